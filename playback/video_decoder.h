// A channel's decode thread and its picture queue: packets from the video
// queue become pictures, converted to the renderers' surface and written into
// them, then handed to the event thread through two slots (at most one waits).
#pragma once

#include "playback/picture_output.h"
#include "playback/video_state.h"

// What the decode thread knows about the time stamps of the pictures since the
// last flush (decode thread only).
struct DecodeProgress {
    bool draining = false;     // the decoder was sent the end of input
    bool have_pts = false;     // a picture was seen since the flush
    double last_pts = 0;       // s, of the picture before
    double last_duration = 0;  // s, of the picture before
    bool convert_failure_traced = false;
    int serial = 0;            // of the flush marker taken last
};

// Starts and joins the decode thread (the read thread, when it opens and
// closes the video stream). The joiner aborts the video queue first.
int start_decode_thread(VideoState* is);
// The thread routine; returns 0.
int decode_thread(void* arg);
// Next step of the decoder: 1 a picture is in `frame`, 0 none (a packet went
// in without giving one, or a flush marker was handled), -1 the queue was aborted.
int decode_next_picture(VideoState* is, AVFrame* frame, DecodeProgress* progress, AVPacket* pkt);
// Converts the picture into the free slot, writes it into the renderers and
// queues it. 1 queued, 0 not (no conversion possible, no memory), -1 aborted.
int enqueue_picture(VideoState* is, AVFrame* frame, double pts, int64_t position, double duration,
    DecodeProgress* progress);
// Makes the free slot's buffer for the surface when it has none of that size
// (decode thread). false when memory runs out.
bool allocate_picture_buffer(VideoState* is, const PictureSurface& surface);
// No video, or every picture up to the end of input was decoded and presented.
bool video_output_done(VideoState* is);
// The event thread is done with the slot at the read index.
void release_picture_slot(VideoState* is);
