// Where the AAC frames of a run of raw AAC bytes begin. The run goes to the
// decoder as one packet; the decoder tells of each frame it returns the
// bytes the packet still held when the frame began (pkt_size), so the
// differences are the frames' exact sizes. No frame header is needed, which
// raw AAC in MP4/MOV does not have. Any thread, one decoder per thread.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace converter {

struct AacFrame {
    size_t offset; // from the run's start
    int samples;
};

// Decodes [data, data + size) as one packet with `decoder` (flushed first)
// and lists the frames it held, in order, until the decoder stops or
// `stopBefore(offset)` is true for a frame after the first; that offset
// goes to `*stoppedAt` (else it is left alone). The last frame listed may
// be cut short by the end of the run or by what stopped the decoder.
std::vector<AacFrame> AacFramesOf(AVCodecContext* decoder, const uint8_t* data, size_t size,
    const std::function<bool(size_t offset)>& stopBefore = {}, size_t* stoppedAt = nullptr);

} // namespace converter
