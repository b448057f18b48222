// Pictures made to probe decoders: PNGs of every colour kind and layout,
// with data no row needs behind their rows, and JPEGs of many scans. Made in
// memory by zlib and OpenCV's encoder, byte by byte where a damage is meant.
#pragma once

#include <string>

namespace rovana::test {

// A PNG chunk: length, type, data, CRC.
std::string png_chunk(const std::string& type, const std::string& data);

// A PNG of `side` square, 8-bit grey (colour type 0) or 16-bit RGBA (6),
// every sample `level`; `ancillary` chunks go before the image data, which
// continues with `extraMiB` MiB of zeros that no row needs (1 MiB compresses
// to about 1 KiB, so 1024 make a file of 1 MiB that inflates to 1 GiB).
std::string png_file(int side, int colour, bool interlaced, int level, int extraMiB = 0,
    const std::string& ancillary = {});

// A JPEG of `side` square in one colour (blue 0x99, green 0x66, red 0x33),
// baseline or progressive (about ten scans).
std::string jpeg_file(int side, bool progressive);

// A progressive 512 x 512 JPEG followed by `scans` more scans of 12 bytes
// each, every one a walk over all 4096 blocks of the first component: 86,000
// of them fit in 1 MiB and cost a decoder without a scan limit seconds.
std::string jpeg_of_many_scans(int scans);

} // namespace rovana::test
