// Trace hooks for tests and the benchmark: what was presented when, and where
// a seek landed. Nothing is traced unless a sink is installed; the hooks never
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

class PlaybackTrace {
public:
    virtual ~PlaybackTrace() = default;
    // Event thread, right after the renderers were told to present.
    virtual void on_present(const PresentRecord& record) = 0;
    // Decode thread.
    virtual void on_seek(const SeekRecord& record) = 0;
};

// Installs the sink (nullptr: none); the caller keeps it alive while installed.
void set_playback_trace(PlaybackTrace* trace);
PlaybackTrace* playback_trace();
