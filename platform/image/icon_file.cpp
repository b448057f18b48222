/*
 * Turns an .ico file's bytes into top-first ARGB pixels. decode_icon walks the directory to pick
 * the entry with the widest side and checks that entry's byte range against the file. It then
 * reads the entry's BITMAPINFOHEADER, its bottom-up colour rows and its AND mask. Red, green and
 * blue come from the colour rows. Alpha comes from the fourth byte of a 32-bit image, or from the
 * mask for 24-bit images and for 32-bit ones whose alpha is all zero. load_program_icon passes the
 * bytes of a group-icon resource to decode_icon.
 */
#include "platform/image/icon_file.h"

#include "platform/base/byte_reader.h"
#include "platform/image/resources.h"

namespace platform {

namespace {

// Icons larger than this are damaged or not meant for a window's icon.
constexpr int kMaxIconSide = 512;
constexpr std::size_t kIconDirBytes = 6;
constexpr std::size_t kIconEntryBytes = 16;
constexpr std::uint32_t kBitmapInfoBytes = 40;

} // namespace

std::optional<IconPixels> decode_icon(const void* data, std::size_t size)
{
    ByteReader file(data, size);
    // Reserved must be 0 and type 1; a count of zero leaves nothing to pick.
    const std::uint16_t reserved = file.get16le();
    const std::uint16_t type = file.get16le();
    const std::uint16_t count = file.get16le();
    if (!file.ok() || reserved != 0 || type != 1 || count == 0)
        return std::nullopt;
    // The largest image: a window manager scales down better than up.
    std::uint32_t best_offset = 0, best_bytes = 0;
    int best_side = -1;
    for (std::uint16_t i = 0; i < count; ++i) {
        // Entry i starts at 6 + 16 * i, so the third entry (i = 2) starts at byte 38; the seven
        // skipped bytes are the rest of the entry before its byte count and offset.
        file.seek(kIconDirBytes + i * kIconEntryBytes);
        const int width = file.get8();
        file.skip(7);
        const std::uint32_t bytes = file.get32le();
        const std::uint32_t offset = file.get32le();
        if (!file.ok())
            return std::nullopt;
        // A width byte of 0 means 256; the strict comparison keeps the first of several entries of
        // equal width.
        const int side = width == 0 ? 256 : width;
        if (side > best_side) {
            best_side = side;
            best_offset = offset;
            best_bytes = bytes;
        }
    }
    // The offset is compared with size first, so size - best_offset cannot wrap; an entry reaching
    // past the end of the file is refused.
    if (best_offset > size || best_bytes > size - best_offset)
        return std::nullopt;
    ByteReader image(static_cast<const std::uint8_t*>(data) + best_offset, best_bytes);
    const std::uint32_t header = image.get32le();
    const auto width = static_cast<std::int32_t>(image.get32le());
    // The stored height covers the colour rows and the mask rows together, so it must be even and
    // is halved.
    const auto double_height = static_cast<std::int32_t>(image.get32le());
    image.skip(2); // planes
    const std::uint16_t bits = image.get16le();
    const std::uint32_t compression = image.get32le();
    if (!image.ok() || header < kBitmapInfoBytes || compression != 0 || (bits != 24 && bits != 32) || width <= 0
        || width > kMaxIconSide || double_height <= 0 || double_height % 2 || double_height / 2 > kMaxIconSide)
        return std::nullopt;
    const int height = double_height / 2;
    // Colour rows are padded to 4 bytes: 10 pixels at 24 bits take 30 bytes and a stride of 32.
    // Mask rows hold one bit a pixel padded to 32 bits: 10 pixels take 4 bytes, 33 take 8.
    const std::size_t colour_stride = (static_cast<std::size_t>(width) * bits / 8 + 3) & ~std::size_t { 3 };
    const std::size_t mask_stride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
    // 24- and 32-bit images carry no palette, so the colour rows start right after the header and
    // the mask rows follow them.
    image.seek(header);
    const std::uint8_t* colours = image.bytes(colour_stride * static_cast<std::size_t>(height));
    const std::uint8_t* mask = image.bytes(mask_stride * static_cast<std::size_t>(height));
    if (!image.ok())
        return std::nullopt;

    IconPixels icon;
    icon.width = width;
    icon.height = height;
    icon.argb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    bool any_alpha = false;
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom first.
        const std::uint8_t* row = colours + colour_stride * static_cast<std::size_t>(height - 1 - y);
        const std::uint8_t* mask_row = mask + mask_stride * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = row + static_cast<std::size_t>(x) * bits / 8;
            // Mask bits run from the high bit of each byte; a set bit marks a transparent pixel.
            const bool transparent = (mask_row[x / 8] >> (7 - x % 8)) & 1;
            // Pixel bytes are blue, green, red, then alpha at 32 bits.
            std::uint32_t alpha = bits == 32 ? p[3] : (transparent ? 0 : 0xFF);
            any_alpha = any_alpha || (bits == 32 && alpha != 0);
            icon.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]
                = alpha << 24 | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
        }
    }
    // A 32-bit image whose alpha is all zero was drawn for the mask alone.
    if (bits == 32 && !any_alpha) {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* mask_row = mask + mask_stride * static_cast<std::size_t>(height - 1 - y);
            for (int x = 0; x < width; ++x) {
                const bool transparent = (mask_row[x / 8] >> (7 - x % 8)) & 1;
                // Only unmasked pixels get alpha 0xFF; masked ones keep alpha 0 and their colour.
                if (!transparent)
                    icon.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] |= 0xFF000000u;
            }
        }
    }
    return icon;
}

std::optional<IconPixels> load_program_icon(UINT id)
{
    // The resource bytes are decoded as a whole .ico file, directory included; a missing resource
    // or a failed lock gives nullopt.
    HRSRC found = FindResource(nullptr, MAKEINTRESOURCE(id), RT_GROUP_ICON);
    if (!found)
        return std::nullopt;
    const void* bytes = LockResource(LoadResource(nullptr, found));
    return bytes ? decode_icon(bytes, SizeofResource(nullptr, found)) : std::nullopt;
}

} // namespace platform
