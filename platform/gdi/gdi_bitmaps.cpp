// Bitmap calls: creation, DIB sections and DIB row transfer.
#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_format.h"
#include "platform/gdi/gdi.h"
#include "platform/base/trace.h"

#include <bit>
#include <cstring>

namespace platform {

// Accepts only single-plane, uncompressed 24- or 32-bit headers with a positive width and a
// nonzero height. INT32_MIN is refused because negating it would overflow LONG. The pixel count is
// checked in 64 bits against Bitmap::max_pixels before any size is derived.
std::optional<DibLayout> dib_layout(const BITMAPINFOHEADER& header)
{
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != 1)
        return std::nullopt;
    if (header.biBitCount != 24 && header.biBitCount != 32)
        return std::nullopt;
    if (header.biCompression != BI_RGB)
        return std::nullopt;
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN)
        return std::nullopt;
    DibLayout layout;
    layout.width = header.biWidth;
    layout.height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    layout.bottom_up = header.biHeight > 0;
    layout.bits = header.biBitCount;
    if (static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height) > Bitmap::max_pixels)
        return std::nullopt;
    // Rows are padded to whole 32-bit words. For example, width 3 at 24 bits gives (72 + 31) / 32
    // * 4 = 12 bytes, where 9 bytes hold pixels and 3 are padding.
    layout.row_bytes = (static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.bits) + 31) / 32 * 4;
    layout.image_bytes = layout.row_bytes * static_cast<std::uint64_t>(layout.height);
    return layout;
}

void read_dib_row(const BYTE* source, int bits, std::uint32_t* dest, LONG count)
{
    // B, G, R bytes read as one little-endian word, the fourth byte masked
    // off: one load per pixel. A 24-bit row's last pixel has no fourth byte
    // of its own and is read byte by byte.
    static_assert(std::endian::native == std::endian::little);
    constexpr std::uint32_t rgb = 0x00FFFFFF;
    LONG x = 0;
    // A 32-bit source has a fourth byte for every pixel, so every pixel takes the one-load path.
    if (bits == 32) {
        for (; x < count; ++x, source += 4) {
            std::uint32_t word;
            std::memcpy(&word, source, sizeof word);
            dest[x] = word & rgb;
        }
        return;
    }
    // This stops one pixel short so that the 4-byte load never reaches past the row's last pixel.
    // A count of 1 skips the loop and goes straight to the byte path; a count of 0 writes nothing.
    for (; x + 1 < count; ++x, source += 3) {
        std::uint32_t word;
        std::memcpy(&word, source, sizeof word);
        dest[x] = word & rgb;
    }
    if (x < count)
        dest[x] = static_cast<std::uint32_t>(source[0]) | (static_cast<std::uint32_t>(source[1]) << 8)
            | (static_cast<std::uint32_t>(source[2]) << 16);
}

// Writes only count * step bytes: B, G, R taken from the low three bytes of each word, plus a zero
// fourth byte at 32 bits. Row padding beyond that is left untouched.
void write_dib_row(const std::uint32_t* source, int bits, BYTE* dest, LONG count)
{
    const int step = bits == 32 ? 4 : 3;
    for (LONG x = 0; x < count; ++x, dest += step) {
        const std::uint32_t p = source[x];
        dest[0] = static_cast<BYTE>(p);
        dest[1] = static_cast<BYTE>(p >> 8);
        dest[2] = static_cast<BYTE>(p >> 16);
        if (bits == 32)
            dest[3] = 0;
    }
}

namespace gdi_handles {

// A null bitmap becomes a null handle, so callers can pass a failed Bitmap::create straight
// through.
HBITMAP add_bitmap(std::unique_ptr<Bitmap> bitmap, bool dib_section)
{
    if (!bitmap)
        return nullptr;
    auto object = std::make_shared<BitmapObject>();
    object->bitmap = std::move(bitmap);
    object->dib_section = dib_section;
    return static_cast<HBITMAP>(add(object));
}

} // namespace gdi_handles

} // namespace platform

using namespace platform;

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits)
{
    const UINT depth = planes * bits_per_pixel;
    // Only one plane is accepted, so the depth is simply bits_per_pixel. 8- and 16-bit bitmaps are
    // still made when `bits` is null.
    if (planes != 1 || (depth != 1 && depth != 8 && depth != 16 && depth != 24 && depth != 32))
        return nullptr;
    auto bitmap = Bitmap::create(width, height, static_cast<int>(depth));
    if (!bitmap)
        return nullptr;
    if (bits) {
        // Rows padded to 16 bits, top-down. 8- and 16-bit pixels have no
        // palette here and are not accepted with data.
        const std::uint64_t row_bytes = (static_cast<std::uint64_t>(width) * depth + 15) / 16 * 2;
        const BYTE* row = static_cast<const BYTE*>(bits);
        // The source rows use 16-bit padding. Width 10 at 1 bit is (10 + 15) / 16 * 2 = 2 bytes;
        // width 3 at 24 bits is (72 + 15) / 16 * 2 = 10 bytes.
        for (LONG y = 0; y < height; ++y, row += row_bytes) {
            std::uint32_t* out = bitmap->row(y);
            if (depth == 1) {
                // The most significant bit is the leftmost pixel; a set bit becomes white 0xFFFFFF
                // and a clear bit black.
                for (LONG x = 0; x < width; ++x)
                    out[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFF : 0;
            } else if (depth == 24 || depth == 32) {
                read_dib_row(row, static_cast<int>(depth), out, width);
            } else {
                platform::trace("CreateBitmap: 8- and 16-bit data is not supported");
                // Returning here drops the partly filled bitmap, so no handle is made.
                return nullptr;
            }
        }
    }
    return gdi_handles::add_bitmap(std::move(bitmap));
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height)
{
    // A zero size gives a 1x1 monochrome bitmap, as on Windows.
    if (width == 0 || height == 0)
        return gdi_handles::add_bitmap(Bitmap::create(1, 1, 1));
    return gdi_handles::add_bitmap(Bitmap::create(width, height, 32));
}

namespace {

// Which bitmap row DIB scan line `line` (counted from the DIB's first row in memory) is.
LONG bitmap_row(const DibLayout& layout, LONG bitmap_height, LONG line)
{
    return layout.bottom_up ? bitmap_height - 1 - line : line;
}

// The layout of the DIB section `info` asks for; nothing (traced) when it is not one we make.
std::optional<DibLayout> dib_section_layout(const BITMAPINFO* info)
{
    // A null `info` is treated like an invalid header and traced the same way.
    auto layout = info ? dib_layout(info->bmiHeader) : std::nullopt;
    if (!layout)
        platform::trace("CreateDIBSection: unsupported or invalid header");
    return layout;
}

} // namespace

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD)
{
    // Cleared first so that every failure below leaves the caller's pointer null. The offset
    // argument is ignored.
    if (bits)
        *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || section) {
        platform::trace("CreateDIBSection: only RGB DIBs in process memory are supported");
        return nullptr;
    }
    const auto layout = dib_section_layout(info);
    if (!layout)
        return nullptr;
    auto bitmap = Bitmap::create(layout->width, layout->height, layout->bits, layout->bottom_up);
    if (!bitmap)
        return nullptr;
    // 32-bit DIB memory is our pixel memory itself; a 24-bit DIB has no memory of its own.
    void* memory = layout->bits == 32 ? bitmap->memory() : nullptr;
    // `memory` was read above because the std::move here leaves `bitmap` empty. Only a 32-bit DIB
    // is flagged as a DIB section.
    HBITMAP handle = gdi_handles::add_bitmap(std::move(bitmap), layout->bits == 32);
    if (bits)
        *bits = memory;
    return handle;
}

HBITMAP CreateDIBSectionFromBits(const BITMAPINFO* info, const void* bits)
{
    // A null `bits` fails before the header is looked at, so nothing is traced for it.
    const auto layout = bits ? dib_section_layout(info) : std::nullopt;
    if (!layout)
        return nullptr;
    // Uninitialized memory is enough here because the loop below writes every row in full.
    auto bitmap = Bitmap::create_uninitialized(layout->width, layout->height, layout->bits, layout->bottom_up);
    if (!bitmap)
        return nullptr;
    const BYTE* in = static_cast<const BYTE*>(bits);
    // `in` walks the DIB in memory order with padded strides, and bitmap_row maps each line onto
    // its bitmap row.
    for (LONG line = 0; line < layout->height; ++line, in += layout->row_bytes)
        read_dib_row(in, layout->bits, bitmap->row(bitmap_row(*layout, layout->height, line)), layout->width);
    return gdi_handles::add_bitmap(std::move(bitmap), layout->bits == 32);
}

int GetDIBits(HDC, HBITMAP handle, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage)
{
    auto object = gdi_handles::find_as<BitmapObject>(handle);
    if (!object || !info || usage != DIB_RGB_COLORS)
        return 0;
    const Bitmap& b = *object->bitmap;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER))
        return 0;
    // A zero bit count is a query: the header is filled in and no pixels are copied.
    if (h.biBitCount == 0) {
        // Describe the bitmap: its size and nominal depth.
        h.biWidth = b.width();
        h.biHeight = b.height();
        h.biPlanes = 1;
        // A nominal depth of 24 is reported as 24; any other depth (1, 8, 16, 32) is reported as
        // 32. The height is written positive, so the description is bottom-up.
        h.biBitCount = static_cast<WORD>(b.depth() == 24 ? 24 : 32);
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<DWORD>(dib_layout(h)->image_bytes);
        return b.height();
    }
    // The header must match the bitmap's width and its height in either orientation.
    if (h.biWidth != b.width() || (h.biHeight != b.height() && h.biHeight != -b.height()))
        return 0;
    auto layout = dib_layout(h);
    if (!layout)
        return 0;
    if (layout->image_bytes > UINT32_MAX)
        return 0;
    h.biSizeImage = static_cast<DWORD>(layout->image_bytes);
    // With no buffer, only biSizeImage is filled in and the full height is returned.
    if (!bits)
        return b.height();
    if (start >= static_cast<UINT>(b.height()))
        return 0;
    const LONG count = static_cast<LONG>(std::min<UINT>(lines, static_cast<UINT>(b.height()) - start));
    BYTE* out = static_cast<BYTE*>(bits);
    for (LONG i = 0; i < count; ++i, out += layout->row_bytes) {
        // The padding bytes at the end of each row are zeroed here, since write_dib_row does not
        // touch them.
        std::memset(out, 0, layout->row_bytes);
        write_dib_row(b.row(bitmap_row(*layout, b.height(), static_cast<LONG>(start) + i)), layout->bits, out, b.width());
    }
    return count;
}

int SetDIBits(HDC, HBITMAP handle, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage)
{
    auto object = gdi_handles::find_as<BitmapObject>(handle);
    if (!object || !info || !bits || usage != DIB_RGB_COLORS)
        return 0;
    auto layout = dib_layout(info->bmiHeader);
    if (!layout)
        return 0;
    Bitmap& b = *object->bitmap;
    // Scan lines count in the DIB's height; the part that falls outside the bitmap is dropped.
    if (start >= static_cast<UINT>(layout->height))
        return 0;
    // Lines are counted in the DIB's own height, not the bitmap's, and the width is clamped to the
    // narrower of the two.
    const LONG count = static_cast<LONG>(std::min<UINT>(lines, static_cast<UINT>(layout->height) - start));
    const LONG width = std::min(layout->width, b.width());
    const BYTE* in = static_cast<const BYTE*>(bits);
    for (LONG i = 0; i < count; ++i, in += layout->row_bytes) {
        const LONG row = bitmap_row(*layout, layout->height, static_cast<LONG>(start) + i);
        if (row >= 0 && row < b.height())
            read_dib_row(in, layout->bits, b.row(row), width);
    }
    // The count includes lines that were skipped for falling outside the bitmap.
    return count;
}

BOOL GetBitmapDimensionEx(HBITMAP handle, SIZE* size)
{
    if (!gdi_handles::find_as<BitmapObject>(handle) || !size)
        return FALSE;
    *size = {}; // SetBitmapDimensionEx is never used: the dimension stays zero
    // Every valid bitmap reports a zero size.
    return TRUE;
}
