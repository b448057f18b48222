#include "playback/picture_pack.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

// x / 255 rounded down, exact for every x this file makes (below 61,500).
inline uint8_t divide_by_255(uint16_t x) { return static_cast<uint8_t>(static_cast<uint16_t>(x + 1 + (x >> 8)) >> 8); }

// BT.601 full range to limited, rounded to nearest: luma 0..255 to 16..235,
// chroma 0..255 to 16..240 about 128.
inline uint8_t limited_luma(uint8_t y) { return divide_by_255(static_cast<uint16_t>(y * 219 + 16 * 255 + 127)); }
inline uint8_t limited_chroma(uint8_t c) { return divide_by_255(static_cast<uint16_t>(c * 224 + 128 * 31 + 127)); }

// One row each: plain loops over the row, which the vectorizer turns into
// whole registers of pixels (this file is built with it on).
void pack_row(const uint8_t* __restrict y, const uint8_t* __restrict u, const uint8_t* __restrict v,
    uint8_t* __restrict out, int pairs)
{
    for (int k = 0; k < pairs; ++k) {
        out[4 * k] = y[2 * k];
        out[4 * k + 1] = u[k];
        out[4 * k + 2] = y[2 * k + 1];
        out[4 * k + 3] = v[k];
    }
}

void pack_full_range_row(const uint8_t* __restrict y, const uint8_t* __restrict u, const uint8_t* __restrict v,
    uint8_t* __restrict out, int pairs)
{
    for (int k = 0; k < pairs; ++k) {
        out[4 * k] = limited_luma(y[2 * k]);
        out[4 * k + 1] = limited_chroma(u[k]);
        out[4 * k + 2] = limited_luma(y[2 * k + 1]);
        out[4 * k + 3] = limited_chroma(v[k]);
    }
}

} // namespace

bool pack_yuy2(const AVFrame* frame, int width, int height, uint8_t* out, int out_pitch)
{
    bool half_height_chroma = false, full_range = false;
    switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
        half_height_chroma = true;
        break;
    case AV_PIX_FMT_YUV422P:
        break;
    case AV_PIX_FMT_YUVJ420P:
        half_height_chroma = full_range = true;
        break;
    case AV_PIX_FMT_YUVJ422P:
        full_range = true;
        break;
    default:
        return false;
    }
    if (frame->width != width || frame->height != height || width <= 0 || height <= 0 || width % 2 != 0)
        return false;
    auto* row_packer = full_range ? pack_full_range_row : pack_row;
    for (int row = 0; row < height; ++row) {
        const int chroma_row = half_height_chroma ? row / 2 : row;
        row_packer(frame->data[0] + static_cast<std::ptrdiff_t>(row) * frame->linesize[0],
            frame->data[1] + static_cast<std::ptrdiff_t>(chroma_row) * frame->linesize[1],
            frame->data[2] + static_cast<std::ptrdiff_t>(chroma_row) * frame->linesize[2],
            out + static_cast<std::ptrdiff_t>(row) * out_pitch, width / 2);
    }
    return true;
}
