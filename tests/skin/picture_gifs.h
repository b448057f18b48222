// GIF89a files for the animated-picture tests, compressed by the package
// builder's LZW encoder: frames with their own place, delay and disposal, a
// frame without a graphic control extension, an application extension
// between a control extension and its image, plain-text blocks. Eight
// distinct palette colours, one per index.
#pragma once

#include "platform/base/byte_writer.h"
#include "res/GifEncoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rovana::test {

// Palette index -> 0x00RRGGBB as the GIF stores it.
inline constexpr std::uint32_t GIF_COLOURS[8] = { 0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF,
    0xFF00FF, 0xFFFFFF };
enum GifColour : std::uint8_t { BLACK, RED, GREEN, BLUE, YELLOW, CYAN, MAGENTA, WHITE };

struct PictureGifFrame {
    int left = 0, top = 0, width = 1, height = 1;
    std::uint8_t colour = RED; // the whole frame in one palette index
    int delay = 10;            // hundredths of a second
    int disposal = 1;
    bool control = true;            // a graphic control extension before it
    bool extension_between = false; // an application extension between the control extension and the image
    bool plain_text = false;        // a plain-text block instead of the image
};

struct PictureGif {
    int width = 12, height = 6;
    std::vector<PictureGifFrame> frames;
    bool trailer = true;

    static void sub_blocks(std::string& out, const std::vector<std::uint8_t>& data)
    {
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, data.size() - at);
            out += static_cast<char>(n);
            out.append(reinterpret_cast<const char*>(data.data() + at), n);
        }
        out += '\0';
    }

    std::string bytes() const
    {
        std::string out = "GIF89a";
        platform::put16le(out, width);
        platform::put16le(out, height);
        out += '\xA2'; // a global table of 8 colours (3 bits each)
        out += '\0';
        out += '\0';
        for (std::uint32_t c : GIF_COLOURS) {
            out += static_cast<char>(c >> 16);
            out += static_cast<char>(c >> 8);
            out += static_cast<char>(c);
        }
        for (const PictureGifFrame& f : frames) {
            if (f.control) {
                out += "\x21\xF9\x04";
                out += static_cast<char>(f.disposal << 2);
                platform::put16le(out, f.delay);
                out += '\0';
                out += '\0';
            }
            if (f.extension_between)
                out += std::string("\x21\xFF\x0BROVANATEST1\x03\x01\x00\x00\x00", 19);
            if (f.plain_text) {
                out += std::string("\x21\x01\x0C", 3) + std::string(12, '\x01');
                sub_blocks(out, { 'h', 'i' });
                continue;
            }
            out += '\x2C';
            platform::put16le(out, f.left);
            platform::put16le(out, f.top);
            platform::put16le(out, f.width);
            platform::put16le(out, f.height);
            out += '\0';
            out += '\x03'; // codes start at 4 bits
            const std::vector<std::uint8_t> indexes(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height),
                f.colour);
            sub_blocks(out, res::lzw_encode(indexes, 3));
        }
        if (trailer)
            out += '\x3B';
        return out;
    }
};

} // namespace rovana::test
