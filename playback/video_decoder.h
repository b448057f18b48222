// A channel's decode thread: packets from the video queue become pictures,
// timed, dropped up to a seek's target, and handed to the picture queue
// (picture_queue.h), which converts them and passes them to the event thread.
#pragma once

#include "playback/video_state.h"

#include <memory>

// What the decode thread knows about the time stamps of the pictures since the
// last flush (decode thread only).
struct DecodeProgress {
    bool draining = false;     // the decoder was sent the end of input
    bool have_pts = false;     // a picture was seen since the flush
    double last_pts = 0;       // s, of the picture before
    double last_duration = 0;  // s, of the picture before
    bool convert_failure_traced = false; // see enqueue_picture
    int serial = 0;            // of the flush marker taken last
    // The last picture a seek dropped, shown in place of the pictures after
    // its target when the input ends before any is shown. A flush frees it.
    struct FrameFree {
        void operator()(AVFrame* f) const { av_frame_free(&f); }
    };
    std::unique_ptr<AVFrame, FrameFree> seek_last;
};

// Starts the decode thread as `is->video_tid` (the read thread, as it opens
// the video stream), or the reader of an installed VideoQueueHook in its
// place: 0, or -1 when it cannot start.
int start_decode_thread(VideoState* is);
// Aborts the video queue and joins the decode thread (the read thread, as it
// closes the video stream).
void stop_decode_thread(VideoState* is);
// The thread routine; returns 0.
int decode_thread(void* arg);
// Next step of the decoder: 1 a picture is in `frame`, 0 none (a packet went
// in without giving one, or a flush marker was handled), -1 the queue was aborted.
int decode_next_picture(VideoState* is, AVFrame* frame, DecodeProgress* progress, AVPacket* pkt);
// No video, or every picture up to the end of input was decoded and presented.
bool video_output_done(VideoState* is);

// Test-only reader of a channel's video queue in place of the decode thread:
// how tests pace the video by hand. Both calls run on the read thread.
struct VideoQueueHook {
    // Starts the reader of `is->videoq` as `is->video_tid`: 0 started, -1
    // failed, 1 the channel keeps its decode thread.
    int (*start)(VideoState* is);
    // After the video queue is aborted, before the reader is joined: wakes a
    // reader that sleeps on a wait of its own.
    void (*wake)();
};
// Installs (or with NULL removes) the hook for the video streams opened from
// then on; the caller keeps it alive while any of them is open.
void set_video_queue_hook(const VideoQueueHook* hook);
