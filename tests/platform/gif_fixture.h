// A small GIF writer for tests: every pixel goes out as a literal LZW code
// (a clear code before the table would widen the codes), so files are easy
// to build and to damage in one named way.
#pragma once

#include "platform/base/byte_writer.h"
#include <cstdint>
#include <string>
#include <vector>

namespace rovana::test {

struct GifFixtureFrame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> indices; // width x height
    int delay = 0;                     // hundredths of a second
    int disposal = 0;
    int transparent = -1; // index, or -1
    bool interlaced = false;
    bool control = true; // preceded by a graphic control extension
};

class GifFixture {
public:
    int width = 0, height = 0;
    std::vector<std::uint32_t> palette { 0x000000, 0xFF0000, 0x00FF00, 0x0000FF }; // 0x00RRGGBB, 4 entries
    std::vector<GifFixtureFrame> frames;
    bool with_trailer = true;

    std::string bytes() const
    {
        std::string out = "GIF89a";
        platform::put16le(out, width);
        platform::put16le(out, height);
        out += static_cast<char>(0x80 | 0x01); // global table of 4 entries
        out += '\0';
        out += '\0';
        for (std::uint32_t c : palette) {
            out += static_cast<char>(c >> 16);
            out += static_cast<char>(c >> 8);
            out += static_cast<char>(c);
        }
        for (const auto& f : frames) {
            if (f.control) {
                out += "\x21\xF9\x04";
                out += static_cast<char>((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0));
                platform::put16le(out, f.delay);
                out += static_cast<char>(f.transparent >= 0 ? f.transparent : 0);
                out += '\0';
            }
            out += '\x2C';
            platform::put16le(out, f.left);
            platform::put16le(out, f.top);
            platform::put16le(out, f.width);
            platform::put16le(out, f.height);
            out += static_cast<char>(f.interlaced ? 0x40 : 0);
            out += '\x02'; // minimum code size: codes of 3 bits
            append_sub_blocks(out, lzw(f.indices));
        }
        if (with_trailer)
            out += '\x3B';
        return out;
    }

private:
    static std::string lzw(const std::vector<std::uint8_t>& indices)
    {
        constexpr int clear = 4, end = 5, code_bits = 3;
        std::string out;
        std::uint32_t bits = 0;
        int count = 0;
        auto emit = [&](int code) {
            bits |= static_cast<std::uint32_t>(code) << count;
            count += code_bits;
            while (count >= 8) {
                out += static_cast<char>(bits & 0xFF);
                bits >>= 8;
                count -= 8;
            }
        };
        // Two literals after a clear add one table entry (code 6); a third
        // would add code 7 and widen codes to 4 bits, so clear after two.
        int since_clear = 0;
        emit(clear);
        for (std::uint8_t index : indices) {
            if (since_clear == 2) {
                emit(clear);
                since_clear = 0;
            }
            emit(index);
            ++since_clear;
        }
        emit(end);
        if (count > 0)
            out += static_cast<char>(bits & 0xFF);
        return out;
    }

    static void append_sub_blocks(std::string& out, const std::string& data)
    {
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, data.size() - at);
            out += static_cast<char>(n);
            out += data.substr(at, n);
        }
        out += '\0';
    }
};

} // namespace rovana::test
