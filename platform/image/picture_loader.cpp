/*
 * Loads GIF, BMP and JPEG bytes into an IPicture backed by a registered bitmap handle.
 * OleLoadPicture picks the format by its first bytes. Each loader reads the picture's claimed size
 * from the header and checks it with picture_size_allowed before its decoder allocates anything.
 * It then copies the pixels into a Bitmap, registers it with gdi_handles and wraps the handle in a
 * BitmapPicture. A GIF gives only its first frame, and its undrawn pixels are painted a colour
 * that no drawn pixel uses, which BitmapPicture keys out when it renders. BitmapPicture owns its
 * handle and deletes it when its last reference is released.
 */
#include "platform/image/picture_loader.h"

#include "platform/base/byte_reader.h"
#include "platform/base/mul_div.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_object.h"
#include "platform/image/bmp_file.h"
#include "platform/image/bounded_decoder.h"
#include "platform/image/gif_decoder.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_set>

namespace platform {

// Each side must be 1 to max_picture_side and the area at most max_picture_pixels; the product is
// taken in 64 bits so two sides near the limit cannot wrap.
bool picture_size_allowed(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 && width <= max_picture_side && height <= max_picture_side
        && static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= max_picture_pixels;
}

} // namespace platform

namespace {

using platform::Bitmap;
using platform::ByteReader;

// The screen resolution pictures are measured at.
constexpr int PICTURE_DPI = 96;
// A progressive JPEG holds all its coefficients while it decodes, two bytes
// a sample: six a pixel at most, for the largest picture allowed.
constexpr long kJpegMemoryBytes = long(platform::max_picture_pixels * 6 + (16 << 20));

class BitmapPicture final : public IPicture {
public:
    // `key`: the colour the transparent pixels were given, when there are any.
    BitmapPicture(HBITMAP bitmap, LONG width, LONG height, std::optional<COLORREF> key)
        : m_bitmap(bitmap)
        , m_width(width)
        , m_height(height)
        , m_key(key)
    {
    }
    // The count starts at 1 for the reference the loader hands out, so the caller's single Release
    // deletes the picture.
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT get_Handle(OLE_HANDLE* handle) override
    {
        if (!handle)
            return E_POINTER;
        *handle = reinterpret_cast<OLE_HANDLE>(m_bitmap);
        return S_OK;
    }
    HRESULT get_Type(short* type) override
    {
        if (!type)
            return E_POINTER;
        *type = PICTYPE_BITMAP;
        return S_OK;
    }
    // Sizes are in HIMETRIC at PICTURE_DPI, where 96 pixels make HIMETRIC_INCH (2540), so 192
    // pixels give 5080.
    HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) override
    {
        if (!width)
            return E_POINTER;
        *width = MulDiv(m_width, HIMETRIC_INCH, PICTURE_DPI);
        return S_OK;
    }
    HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) override
    {
        if (!height)
            return E_POINTER;
        *height = MulDiv(m_height, HIMETRIC_INCH, PICTURE_DPI);
        return S_OK;
    }
    HRESULT Render(HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
        OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, const RECT*) override;

private:
    // The destructor is private, so only Release's delete ends the picture; it deletes the bitmap
    // handle the picture was given.
    ~BitmapPicture() override { DeleteObject(m_bitmap); }

    std::atomic<ULONG> m_references { 1 };
    HBITMAP m_bitmap;
    LONG m_width, m_height;
    std::optional<COLORREF> m_key;
};

HRESULT BitmapPicture::Render(HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc,
    OLE_YPOS_HIMETRIC ySrc, OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, const RECT*)
{
    OLE_XSIZE_HIMETRIC hm_width = 0;
    OLE_YSIZE_HIMETRIC hm_height = 0;
    get_Width(&hm_width);
    get_Height(&hm_height);
    // Zero source extents are refused, but negative ones are allowed because they mirror the
    // picture.
    if (!dc || cx <= 0 || cy <= 0 || cxSrc == 0 || cySrc == 0 || hm_width <= 0 || hm_height <= 0)
        return E_INVALIDARG;
    // HIMETRIC runs upward from the bottom row; pixels downward from the top.
    const int left = MulDiv(xSrc, m_width, hm_width);
    const int right = MulDiv(xSrc + cxSrc, m_width, hm_width);
    // For a 96-pixel-high picture (2540 HIMETRIC), ySrc 2540 with cySrc -2540 gives top 0 and
    // bottom 96, so it is drawn upright; ySrc 0 with cySrc 2540 gives top 96 and bottom 0, so it
    // is drawn upside down.
    const int top = MulDiv(hm_height - ySrc, m_height, hm_height);
    const int bottom = MulDiv(hm_height - (ySrc + cySrc), m_height, hm_height);
    // A source rectangle that rounds to no whole pixel draws nothing and is refused.
    if (left == right || top == bottom)
        return E_INVALIDARG;
    HDC source = CreateCompatibleDC(dc);
    if (!source)
        return E_FAIL;
    HGDIOBJ old = SelectObject(source, m_bitmap);
    BOOL drawn = FALSE;
    // Without a key, StretchBlt copies every pixel and mirrors by itself when the source extents
    // are negative.
    if (!m_key) {
        drawn = StretchBlt(dc, x, y, cx, cy, source, left, top, right - left, bottom - top, SRCCOPY);
    } else if (left < right && top < bottom) {
        drawn = TransparentBlt(dc, x, y, cx, cy, source, left, top, right - left, bottom - top, *m_key);
    } else {
        // Mirrored with transparent pixels: mirror into a scratch bitmap, then key it out.
        HDC scratch = CreateCompatibleDC(dc);
        // The scratch bitmap holds the mirrored picture at the destination size, so the
        // TransparentBlt after it copies 1:1 with positive extents.
        HBITMAP scratch_bitmap = CreateCompatibleBitmap(dc, cx, cy);
        if (scratch && scratch_bitmap) {
            HGDIOBJ scratch_old = SelectObject(scratch, scratch_bitmap);
            drawn = StretchBlt(scratch, 0, 0, cx, cy, source, left, top, right - left, bottom - top, SRCCOPY)
                && TransparentBlt(dc, x, y, cx, cy, scratch, 0, 0, cx, cy, *m_key);
            SelectObject(scratch, scratch_old);
        }
        DeleteObject(scratch_bitmap);
        DeleteDC(scratch);
    }
    // The bitmap is selected out before the DC is deleted, so the handle can be selected again by
    // the next Render.
    SelectObject(source, old);
    DeleteDC(source);
    return drawn ? S_OK : E_FAIL;
}

HRESULT fail(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return E_FAIL;
}

// Leaves `error` alone when the size is allowed; otherwise it writes the claimed width and height
// into it.
bool too_large(std::int64_t width, std::int64_t height, std::string* error)
{
    if (platform::picture_size_allowed(width, height))
        return false;
    if (error)
        *error = "the picture claims " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    return true;
}

// A colour no drawn pixel of `image` has, to stand for its transparent pixels.
COLORREF free_colour(const Bitmap& image, const std::vector<std::uint8_t>& opaque)
{
    // Only drawn pixels count, since the undrawn ones are overwritten with the chosen colour.
    std::unordered_set<std::uint32_t> used;
    for (LONG y = 0; y < image.height(); ++y)
        for (LONG x = 0; x < image.width(); ++x)
            if (opaque[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width()) + static_cast<std::size_t>(x)])
                used.insert(image.pixel(x, y));
    std::uint32_t candidate = 0xFF00FF;
    // Steps by 0x010101 modulo 2^24, and since the step is odd every 24-bit value comes up before
    // any repeats: 0xFF00FF, then 0x000200, then 0x010301.
    while (used.count(candidate))
        candidate = (candidate + 0x010101) & 0xFFFFFF;
    return platform::colorref_of(candidate);
}

HRESULT load_gif(const void* data, std::size_t size, IPicture** picture, std::string* error)
{
    ByteReader in(data, size);
    // The logical screen size follows the six-byte signature and is checked before
    // GifDecoder::decode allocates anything.
    in.skip(6);
    const std::uint16_t screen_width = in.get16le(), screen_height = in.get16le();
    if (!in.ok())
        return fail(error, "the GIF ends inside its header");
    if (too_large(screen_width, screen_height, error))
        return E_FAIL;
    auto image = platform::GifDecoder::decode(data, size, error);
    if (!image)
        return E_FAIL;
    if (image->frames.empty())
        return fail(error, "the GIF holds no image");
    const platform::GifFrame& frame = image->frames.front();
    // The bitmap has the first frame's size, not the logical screen's; the frame's place on the
    // screen is not used.
    auto bitmap = Bitmap::create_uninitialized(frame.width, frame.height, 32);
    if (!bitmap)
        return fail(error, "no memory for the picture");
    bool transparent = false;
    for (LONG y = 0; y < frame.height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width);
        // Frame pixels are already 0x00RRGGBB words, so each row is copied whole; the search for
        // an undrawn pixel stops at the first one found, but the copying goes on.
        std::memcpy(bitmap->row(y), frame.pixels.data() + row, static_cast<std::size_t>(frame.width) * 4);
        for (LONG x = 0; x < frame.width && !transparent; ++x)
            transparent = !frame.opaque[row + static_cast<std::size_t>(x)];
    }
    std::optional<COLORREF> key;
    // Only a frame with undrawn pixels gets a key; a fully drawn frame renders with a plain
    // StretchBlt.
    if (transparent) {
        key = free_colour(*bitmap, frame.opaque);
        const std::uint32_t word = platform::pixel_of(*key);
        // Undrawn pixels take the key colour in the bitmap's own word form, so TransparentBlt
        // drops exactly those pixels.
        for (LONG y = 0; y < frame.height; ++y)
            for (LONG x = 0; x < frame.width; ++x)
                if (!frame.opaque[static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width) + static_cast<std::size_t>(x)])
                    bitmap->row(y)[x] = word;
    }
    HBITMAP handle = platform::gdi_handles::add_bitmap(std::move(bitmap));
    if (!handle)
        return fail(error, "no bitmap handle for the picture");
    *picture = new BitmapPicture(handle, frame.width, frame.height, key);
    return S_OK;
}

HRESULT load_bmp(const void* data, std::size_t size, IPicture** picture, std::string* error)
{
    ByteReader in(data, size);
    // Skips the 14-byte file header and the 4-byte header size to reach the width and height.
    in.skip(18);
    const auto width = static_cast<std::int32_t>(in.get32le());
    const auto height = static_cast<std::int32_t>(in.get32le());
    if (!in.ok())
        return fail(error, "the BMP ends inside its header");
    // A negative height marks top-down rows and is checked by its absolute value. It is taken in
    // 64 bits so negating the lowest 32-bit value cannot overflow; -480 is checked as 480.
    if (too_large(width, height < 0 ? -static_cast<std::int64_t>(height) : height, error))
        return E_FAIL;
    auto bitmap = platform::BmpFile::decode(data, size, error);
    if (!bitmap)
        return E_FAIL;
    const LONG w = bitmap->width(), h = bitmap->height();
    HBITMAP handle = platform::gdi_handles::add_bitmap(std::move(bitmap));
    if (!handle)
        return fail(error, "no bitmap handle for the picture");
    *picture = new BitmapPicture(handle, w, h, std::nullopt);
    return S_OK;
}

// The frame size of a JPEG from its first start-of-frame marker, read before
// the decoder allocates anything for it.
bool jpeg_size(const void* data, std::size_t size, int& width, int& height)
{
    ByteReader in(data, size);
    // The FF D8 itself is not checked here; OleLoadPicture chose this loader by those bytes.
    in.skip(2); // start of image
    while (in.ok()) {
        std::uint8_t marker = in.get8();
        if (marker != 0xFF)
            return false;
        // Any number of 0xFF fill bytes may come before the marker code.
        while (in.ok() && (marker = in.get8()) == 0xFF) { } // fill bytes
        if (!in.ok() || marker == 0xD9 || marker == 0xDA) // end of image, or scan data before any frame
            return false;
        // TEM and the restart markers RST0 to RST7 stand alone, with no length field.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        const std::size_t start = in.offset();
        const std::uint16_t length = in.get16be();
        if (!in.ok() || length < 2)
            return false;
        // Start-of-frame markers are C0 to CF except C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic conditioning).
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            in.get8(); // sample precision
            // After the precision byte, the frame header gives height before width, both
            // big-endian.
            height = in.get16be();
            width = in.get16be();
            return in.ok();
        }
        // The length counts its own two bytes, so start + length is the next marker; a segment of
        // length 16 starting at offset 2 ends at 18.
        in.seek(start + length);
    }
    return false;
}

HRESULT load_jpeg(const void* data, std::size_t size, IPicture** picture, std::string* error)
{
    int width = 0, height = 0;
    if (!jpeg_size(data, size, width, height))
        return fail(error, "the JPEG has no frame header");
    if (too_large(width, height, error))
        return E_FAIL;
    platform::DecodeLimits limits;
    limits.max_side = platform::max_picture_side;
    limits.max_jpeg_memory_bytes = kJpegMemoryBytes;
    platform::DecodedPicture decoded;
    switch (platform::decode_bounded_picture(std::string_view(static_cast<const char*>(data), size), limits, decoded)) {
    case platform::DecodeOutcome::decoded:
        break;
    // Too many scans is reported on its own; unreadable and stopped data give the same message.
    case platform::DecodeOutcome::too_costly:
        return fail(error, "the JPEG has more scans than a picture needs");
    case platform::DecodeOutcome::unreadable:
    case platform::DecodeOutcome::stopped:
        return fail(error, "the JPEG does not decode");
    }
    auto bitmap = Bitmap::create_uninitialized(decoded.width, decoded.height, 24);
    if (!bitmap)
        return fail(error, "no memory for the picture");
    const std::uint8_t* bgr = decoded.bgr.data();
    for (int y = 0; y < decoded.height; ++y) {
        std::uint32_t* out = bitmap->row(y);
        // Decoded samples come as blue, green, red bytes and are packed into 0x00RRGGBB words.
        for (int x = 0; x < decoded.width; ++x, bgr += 3)
            out[x] = (std::uint32_t { bgr[2] } << 16) | (std::uint32_t { bgr[1] } << 8) | bgr[0];
    }
    HBITMAP handle = platform::gdi_handles::add_bitmap(std::move(bitmap));
    if (!handle)
        return fail(error, "no bitmap handle for the picture");
    *picture = new BitmapPicture(handle, decoded.width, decoded.height, std::nullopt);
    return S_OK;
}

} // namespace

HRESULT OleLoadPicture(const void* data, std::size_t size, IPicture** picture, std::string* error)
{
    // A null out pointer gives E_POINTER; otherwise *picture is cleared first, so it stays null on
    // every failure.
    if (!picture)
        return E_POINTER;
    *picture = nullptr;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // At least four bytes are required, so the three-byte JPEG test below stays inside the data.
    if (!bytes || size < 4)
        return fail(error, "too short for a picture");
    // The format comes from the leading bytes alone: GIF first, then "BM", then the JPEG start of
    // image followed by a marker.
    if (platform::GifDecoder::is_gif(data, size))
        return load_gif(data, size, picture, error);
    if (bytes[0] == 'B' && bytes[1] == 'M')
        return load_bmp(data, size, picture, error);
    if (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return load_jpeg(data, size, picture, error);
    return fail(error, "not a GIF, BMP or JPEG picture");
}
