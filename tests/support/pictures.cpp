#include "tests/support/pictures.h"

#include <opencv2/imgcodecs.hpp>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace rovana::test {

namespace {

std::string be32(std::uint32_t v)
{
    return { char(v >> 24), char(v >> 16), char(v >> 8), char(v) };
}

} // namespace

std::string png_chunk(const std::string& type, const std::string& data)
{
    const std::string body = type + data;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return be32(std::uint32_t(data.size())) + body + be32(std::uint32_t(crc));
}

std::string png_file(int side, int colour, bool interlaced, int level, int extraMiB, const std::string& ancillary)
{
    const int depth = colour == 0 ? 8 : 16;
    const int bytesPerPixel = colour == 0 ? 1 : 8;
    std::string raw;
    const auto addRows = [&](int width, int height) {
        for (int y = 0; y < height; ++y)
            raw += '\0' + std::string(std::size_t(width) * bytesPerPixel, char(level));
    };
    if (!interlaced) {
        addRows(side, side);
    } else {
        // The seven Adam7 passes' sub-pictures.
        const int starts[7][2] = { { 0, 0 }, { 4, 0 }, { 0, 4 }, { 2, 0 }, { 0, 2 }, { 1, 0 }, { 0, 1 } };
        const int steps[7][2] = { { 8, 8 }, { 8, 8 }, { 4, 8 }, { 4, 4 }, { 2, 4 }, { 2, 2 }, { 1, 2 } };
        for (int pass = 0; pass < 7; ++pass) {
            const int width = (side - starts[pass][0] + steps[pass][0] - 1) / steps[pass][0];
            const int height = (side - starts[pass][1] + steps[pass][1] - 1) / steps[pass][1];
            if (width > 0 && height > 0)
                addRows(width, height);
        }
    }
    z_stream z {};
    deflateInit(&z, 9);
    std::string compressed;
    const auto deflateAll = [&](const std::string& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = uInt(in.size());
        char out[65536];
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, flush);
            compressed.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0);
    };
    deflateAll(raw, Z_FULL_FLUSH);
    if (extraMiB > 0) {
        // One flushed block of zeros, repeated: a full flush keeps it free of
        // references to what came before, so the copies are valid data.
        const std::size_t before = compressed.size();
        deflateAll(std::string(1 << 20, '\0'), Z_FULL_FLUSH);
        const std::string block = compressed.substr(before);
        for (int i = 1; i < extraMiB; ++i)
            compressed += block;
    }
    deflateAll({}, Z_FINISH);
    deflateEnd(&z);
    const std::string header = be32(std::uint32_t(side)) + be32(std::uint32_t(side)) + char(depth) + char(colour)
        + '\0' + '\0' + char(interlaced ? 1 : 0);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + ancillary + png_chunk("IDAT", compressed)
        + png_chunk("IEND", "");
}

std::string jpeg_file(int side, bool progressive)
{
    const cv::Mat picture(side, side, CV_8UC3, cv::Scalar(0x99, 0x66, 0x33)); // BGR
    std::vector<uchar> bytes;
    cv::imencode(".jpg", picture, bytes, { cv::IMWRITE_JPEG_PROGRESSIVE, progressive ? 1 : 0 });
    return { bytes.begin(), bytes.end() };
}

// An AC table of one code, then scans of coefficient 63 of the first
// component that each hold one run of 4096 empty blocks.
std::string jpeg_of_many_scans(int scans)
{
    std::string bytes = jpeg_file(512, true);
    bytes.resize(bytes.size() - 2); // the end marker
    // DHT: AC table 1, one code of length 1 for symbol 0xC0 (a run of 2^12 + 12 bits blocks).
    bytes += std::string("\xFF\xC4\x00\x14\x11\x01", 6) + std::string(15, '\0') + '\xC0';
    // SOS: one component (id 1), tables 0/1, Ss = Se = 63, Ah = Al = 0; then
    // the code 0 and twelve 0 bits of run length, padded with ones.
    const std::string scan("\xFF\xDA\x00\x08\x01\x01\x01\x3F\x3F\x00\x00\x07", 12);
    for (int i = 0; i < scans; ++i)
        bytes += scan;
    return bytes + "\xFF\xD9";
}

} // namespace rovana::test
