// The one conversion the scaler is slow at and a user meets at every picture:
// a JPEG-range planar 4:2:0 or 4:2:2 picture (what an MJPEG recording
// decodes to) packed into the video surface's limited-range YUY2 at its own
// size. The scaler takes its generic path for the range change, about ten
// times the cost of this one pass.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

// Packs `frame` into `out` (rows `out_pitch` bytes apart) when it is such a
// picture of `width` x `height`; false, with nothing written, otherwise.
bool pack_full_range_yuy2(const AVFrame* frame, int width, int height, uint8_t* out, int out_pitch);
