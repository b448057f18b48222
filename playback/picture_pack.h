// The conversion a user meets at every picture, done in one pass: a planar
// 4:2:0 or 4:2:2 picture at the video surface's own size packed into its
// limited-range YUY2. H.264 and HEVC recordings decode to limited range and
// are only interleaved; MJPEG decodes to JPEG range and is range-scaled on
// the way. The scaler interleaves in plain C (about fifteen times the cost of
// this pass at 1080p) and takes its generic path for the range change (about
// ten times).
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

// Packs `frame` into `out` (rows `out_pitch` bytes apart) when it is such a
// picture of `width` x `height`; false, with nothing written, otherwise.
bool pack_yuy2(const AVFrame* frame, int width, int height, uint8_t* out, int out_pitch);
