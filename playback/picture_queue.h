// A channel's picture queue: two slots between the decode thread, which
// converts each picture, writes it into the renderers and queues it, and the
// event thread, which presents the slot at the read index and releases it (at
// most one picture waits). The count and the waits are under pictq_mutex;
// each index is written by one side only.
#pragma once

#include "playback/picture_output.h"
#include "playback/video_state.h"

// Converts the picture, writes it into the picture output and queues it
// (decode thread). `serial` is that of the flush marker the
// decoder took last: a seek queued after it makes the picture one of the old
// position. `*conversion_failure_traced` keeps a failing conversion to one
// line on the error stream. 1 queued, 0 not (an old position, no conversion
// possible, no memory), -1 aborted.
int enqueue_picture(VideoState* is, AVFrame* frame, double pts, int64_t position, double duration, int serial,
    bool* conversion_failure_traced);
// The event thread is done with the slot at the read index.
void release_picture_slot(VideoState* is);
