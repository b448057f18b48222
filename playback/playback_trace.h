// Trace hooks for tests and the benchmark: what was presented when, where a
// seek landed, and what sound the device was playing. Nothing is traced unless a sink is installed; the hooks never
// reach the user's output.
#pragma once

#include <cstdint>

struct PresentRecord {
    int channel = 0;
    double pts = 0;       // s, the stream's own time
    double due = 0;       // s on the player clock: the frame timer the picture was due at
    double handed = 0;    // s on the player clock: when it went to the renderers
    bool step = false;    // presented by a frame step, without waiting
};

struct SeekRecord {
    int channel = 0;
    int64_t target_us = 0; // absolute, start time included
    double first_pts = 0;  // the first picture at or near the target (not shown itself)
};

// The steps of a seek before its target picture is decoded (on_seek), in order.
enum class SeekPhase {
    flushed,       // read thread: the demuxer moved and the flush markers are queued
    key_frame_read // read thread: the first video packet from the new place is queued
};

struct AudioCallbackRecord {
    int channel = 0;
    double time = 0;       // s on the monotonic clock the player uses: when the callback ran
    double device_pts = 0; // s, stream time of the sound leaving the device at `time`
                           // (two device buffers and the unplayed rest of the chunk taken off)
    int bytes_requested = 0;
    int bytes_sound = 0;   // of those, bytes mixed from decoded sound (the rest stayed silence)
};

class PlaybackTrace {
public:
    virtual ~PlaybackTrace() = default;
    // Event thread, right after the renderers were told to present.
    virtual void on_present(const PresentRecord& record) = 0;
    // Decode thread.
    virtual void on_seek(const SeekRecord& record) = 0;
    // Read thread, as each phase of a seek ends.
    virtual void on_seek_phase(int channel, SeekPhase phase) { (void)channel, (void)phase; }
    // SDL's audio thread, at the end of each callback that played at 1x.
    // Keep it short: it runs under SDL's audio lock.
    virtual void on_audio_callback(const AudioCallbackRecord&) { }
};

// Installs the sink (nullptr: none); the caller keeps it alive while installed.
void set_playback_trace(PlaybackTrace* trace);
PlaybackTrace* playback_trace();
