// Icons as the display takes them: the largest image of an .ico file as
// straight ARGB, and every damaged file refused.
#include "platform/base/byte_writer.h"
#include "platform/image/icon_file.h"
#include "platform/image/resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::put16le;
using platform::put32le;

// A one-image icon of 2x2 pixels: top row red and green, bottom row blue and
// white; `bits` 24 or 32 (alpha 0x80 on every pixel); the mask marks the
// top-right pixel transparent.
std::string two_by_two(int bits)
{
    std::string image;
    put32le(image, 40);
    put32le(image, 2);
    put32le(image, 4); // colour rows and mask rows
    put16le(image, 1);
    put16le(image, static_cast<unsigned>(bits));
    put32le(image, 0);
    image.append(20, '\0');
    const unsigned rows[2][2] = { { 0x0000FF, 0xFFFFFF }, { 0xFF0000, 0x00FF00 } }; // bottom row first
    for (const auto& row : rows) {
        std::string line;
        for (unsigned pixel : row) {
            line += static_cast<char>(pixel & 0xFF);
            line += static_cast<char>((pixel >> 8) & 0xFF);
            line += static_cast<char>((pixel >> 16) & 0xFF);
            if (bits == 32)
                line += '\x80';
        }
        line.resize((line.size() + 3) & ~std::size_t { 3 }, '\0');
        image += line;
    }
    put32le(image, 0);          // bottom row: both shown
    image += '\x40';          // top row: the right pixel transparent
    image.append(3, '\0');
    std::string icon;
    put16le(icon, 0);
    put16le(icon, 1);
    put16le(icon, 1);
    icon += '\x02';
    icon += '\x02';
    icon.append(2, '\0');
    put16le(icon, 1);
    put16le(icon, static_cast<unsigned>(bits));
    put32le(icon, static_cast<unsigned>(image.size()));
    put32le(icon, 22);
    return icon + image;
}

TEST(IconFile, DecodesTheImageWithItsMask)
{
    const struct {
        int bits;
        std::vector<std::uint32_t> argb;
    } cases[] = {
        { 24, { 0xFFFF0000, 0x0000FF00, 0xFF0000FF, 0xFFFFFFFF } },
        { 32, { 0x80FF0000, 0x8000FF00, 0x800000FF, 0x80FFFFFF } }, // its own alpha wins
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        const std::string bytes = two_by_two(c.bits);
        auto icon = platform::decode_icon(bytes.data(), bytes.size());
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->width, 2);
        EXPECT_EQ(icon->height, 2);
        EXPECT_EQ(icon->argb, c.argb);
    }
}

TEST(IconFile, DamagedIconsAreRefused)
{
    const std::string good = two_by_two(24);
    auto with = [&](std::size_t at, char value) {
        std::string bytes = good;
        bytes[at] = value;
        return bytes;
    };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        { "empty", "" },
        { "a cursor", with(2, 2) },
        { "no image", with(4, 0) },
        { "image past the end", with(18, '\x7F') },
        { "cut in the pixels", good.substr(0, good.size() - 6) },
        { "8-bit palette", with(22 + 14, 8) },
        { "compressed", with(22 + 16, 1) },
        { "PNG inside", good.substr(0, 22) + "\x89PNG\r\n\x1a\n" + std::string(40, '\0') },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(platform::decode_icon(c.bytes.data(), c.bytes.size()));
    }
}

TEST(IconFile, ProgramIconFromTheResourceTable)
{
    static const std::string icon = two_by_two(24);
    static const ResourceEntry table[] = {
        { 128, RT_GROUP_ICON, reinterpret_cast<const unsigned char*>(icon.data()), icon.size() },
    };
    platform::install_resources(table, 1);
    auto found = platform::load_program_icon(128);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->argb[2], 0xFF0000FFu);
    EXPECT_FALSE(platform::load_program_icon(129));
    platform::install_resources(nullptr, 0);
}

} // namespace
