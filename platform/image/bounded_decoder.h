// PNG and JPEG pictures from outside (a tile folder, a tile server, a skin) decoded
// with their work bounded, not only their size: a JPEG may have no more than
// a given number of scans (each scan walks the whole picture again), a PNG
// is inflated only as far as its rows need (data behind the last row, or in
// text and colour-profile chunks, is never inflated), and a stop flag is
// looked at on every row, so a decode can be ended at once.
//
// Any thread; calls share nothing. The caller owns the pixels.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

struct DecodeLimits {
    // A picture wider or taller than this is refused before any row is decoded.
    int max_side = 512;
    // A progressive JPEG of more scans than this is refused when it reaches the next one.
    int max_jpeg_scans = 100;
    // What a JPEG decode may hold at once (its coefficients, for a progressive
    // one): a 512 x 512 picture needs about 1.5 MB.
    long max_jpeg_memory_bytes = 64L << 20;
    // Set from another thread to end a decode at its next row; null: never.
    const std::atomic<bool>* stop = nullptr;
};

enum class DecodeOutcome {
    decoded,
    // Neither a PNG nor a JPEG, or damaged, or of a kind this decoder does not read.
    unreadable,
    // Larger than max_side, or more scans than max_jpeg_scans: the work it asks is refused.
    too_costly,
    // The stop flag was set.
    stopped,
};

// Rows top-down, three bytes a pixel in blue, green, red order; an alpha
// channel is dropped, grey and palette pictures are expanded, 16-bit samples
// cut to 8.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;
};

DecodeOutcome decode_bounded_picture(std::string_view bytes, const DecodeLimits& limits, DecodedPicture& picture);

} // namespace platform
