/*
 * Colour maths for the skins: conversions between RGB and two hue, luminance and saturation forms
 * (the platform's HLS and a float HSL packed into an int, both scaled to 240), one-colour
 * adjustments, and in-place recolouring of blocks in 32-bit bottom-up pixel buffers. The bitmap
 * functions copy a bitmap into a 32-bit DIB with read_dib, run the matching pixel function, and
 * store the result with write_dib. Buffer pixels keep blue in the low byte, so each conversion
 * swaps red and blue against COLORREF.
 */
#include "skin/Color.h"

#include "platform/gdi/color_hls.h"

#include <algorithm>
#include <vector>

namespace {

// Swaps the low and third bytes and drops the top one: 0xAA112233 becomes 0x00332211.
constexpr std::uint32_t swap_red_blue(std::uint32_t v)
{
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

// The block of a w x h request cut to the picture; false when nothing is left.
bool cut_block(int width, int height, int& x, int& y, int& w, int& h)
{
    // A width or height of -1 reaches the right or bottom edge from x or y; the block is then
    // clipped, in long long so that x + w cannot overflow. Example: picture width 100, x -10, w 30
    // becomes x 0, w 20.
    if (width <= 0 || height <= 0)
        return false;
    if (w == -1)
        w = width - x;
    if (h == -1)
        h = height - y;
    const long long x0 = std::max(x, 0), y0 = std::max(y, 0);
    const long long x1 = std::min<long long>(static_cast<long long>(x) + w, width);
    const long long y1 = std::min<long long>(static_cast<long long>(y) + h, height);
    if (x1 <= x0 || y1 <= y0)
        return false;
    x = static_cast<int>(x0);
    y = static_cast<int>(y0);
    w = static_cast<int>(x1 - x0);
    h = static_cast<int>(y1 - y0);
    return true;
}

// Walks the block with the one-entry cache; `convert` maps a source pixel to its result.
template <class Convert>
void walk_block(std::uint32_t* pixels, int width, int height, int x, int y, int w, int h, COLORREF key, int flags,
    Convert convert)
{
    // The cache works on whole 32-bit pixels, top byte included, so a run of equal pixels is
    // converted once.
    bool cached = false;
    std::uint32_t last_source = 0, last_result = 0;
    const std::uint32_t key_pixel = swap_red_blue(key);
    for (int i = y; i < y + h; ++i) {
        // Row i, counted from the top, sits at buffer row height - i - 1 because the DIB is
        // bottom-up.
        std::uint32_t* row = pixels + static_cast<std::size_t>(height - i - 1) * width;
        for (int j = x; j < x + w; ++j) {
            const std::uint32_t p = row[j];
            // Key pixels are skipped only with KEEP_KEY, and the match ignores the top byte.
            if ((flags & CColor::KEEP_KEY) && (p & 0xFFFFFF) == key_pixel)
                continue;
            if (!cached || p != last_source) {
                last_source = p;
                last_result = convert(p);
                cached = true;
            }
            row[j] = last_result;
        }
    }
}

// The bitmap as a 32-bit bottom-up DIB; empty when it cannot be read.
struct DibCopy {
    BITMAPINFO info;
    std::vector<std::uint32_t> bits;
};

bool read_dib(HBITMAP bitmap, DibCopy& dib)
{
    BITMAP bm;
    if (!bitmap || !GetObject(bitmap, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0)
        return false;
    dib.info = BITMAPINFO {};
    dib.info.bmiHeader.biWidth = bm.bmWidth;
    dib.info.bmiHeader.biHeight = bm.bmHeight;
    dib.info.bmiHeader.biPlanes = 1;
    dib.info.bmiHeader.biBitCount = 32;
    // Room for width * height 32-bit pixels; the read succeeds only when every row came back.
    dib.bits.assign(static_cast<std::size_t>(bm.bmWidth) * bm.bmHeight, 0);
    HDC screen = CreateCompatibleDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, bm.bmHeight, dib.bits.data(), &dib.info, 0);
    DeleteDC(screen);
    return rows == bm.bmHeight;
}

void write_dib(HBITMAP bitmap, const DibCopy& dib)
{
    HDC screen = CreateCompatibleDC(nullptr);
    SetDIBits(screen, bitmap, 0, dib.info.bmiHeader.biHeight, dib.bits.data(), &dib.info, 0);
    DeleteDC(screen);
}

// The 0 to 239 range used by the block adjustments.
int clamp_hls(int v) { return std::clamp(v, 0, 239); }

} // namespace

void CColor::RGBToHLS(COLORREF colour, WORD* hue, WORD* luminance, WORD* saturation)
{
    *hue = *luminance = *saturation = 0;
    ColorRGBToHLS(colour, hue, luminance, saturation);
}

COLORREF CColor::HLSToRGB(WORD hue, WORD luminance, WORD saturation)
{
    return ColorHLSToRGB(hue, luminance, saturation);
}

COLORREF CColor::AdjustLuma(COLORREF colour, int amount, BOOL scale) { return ColorAdjustLuma(colour, amount, scale); }

COLORREF CColor::AdjustChannel(COLORREF colour, char channel, int delta, int flag)
{
    // Any nonzero flag returns the colour unchanged, as does an unknown channel letter.
    if (flag != 0)
        return colour;
    int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
    switch (channel) {
    // RGB channels clamp to 0 to 255: 'R' plus 20 on RGB(250, 0, 0) gives 255.
    case 'R': case 'r': r = std::clamp(r + delta, 0, 255); break;
    case 'G': case 'g': g = std::clamp(g + delta, 0, 255); break;
    case 'B': case 'b': b = std::clamp(b + delta, 0, 255); break;
    case 'H': case 'h': case 'L': case 'l': case 'S': case 's': {
        WORD hls[3];
        RGBToHLS(colour, &hls[0], &hls[1], &hls[2]);
        const int index = (channel == 'H' || channel == 'h') ? 0 : (channel == 'L' || channel == 'l') ? 1 : 2;
        // HLS channels clamp to 0 to 240, one step wider than the block adjustments.
        hls[index] = static_cast<WORD>(std::clamp(hls[index] + delta, 0, 240));
        return HLSToRGB(hls[0], hls[1], hls[2]);
    }
    default:
        return colour;
    }
    return RGB(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b));
}

void CColor::ReplaceRowColor(CBitmap* bitmap, int mode, COLORREF colour)
{
    DibCopy dib;
    // Mode 1 only; no other mode and no unreadable bitmap changes anything.
    if (mode != 1 || !bitmap || !read_dib(*bitmap, dib))
        return;
    const int width = dib.info.bmiHeader.biWidth;
    const std::uint32_t value = swap_red_blue(colour);
    // In each row, every pixel equal to that row's first pixel (all 32 bits) takes the new colour.
    for (std::size_t row = 0; row < dib.bits.size(); row += width) {
        const std::uint32_t first = dib.bits[row];
        for (int x = 0; x < width; ++x)
            if (dib.bits[row + x] == first)
                dib.bits[row + x] = value;
    }
    write_dib(*bitmap, dib);
}

int CColor::RGBToHSL(COLORREF colour)
{
    const float r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
    const float mx = std::max({ r, g, b }), mn = std::min({ r, g, b });
    // The hue comes from whichever channel is highest, and a later test wins a tie. Pure green
    // RGB(0, 255, 0) gives l 0.5, s 1 and h 120 degrees, packed as hue 80, luminance 120 in byte 1
    // and saturation 240 in byte 2.
    const float l = (mx + mn) / 510.0f;
    float h = 0.0f, s = 0.0f;
    if (mx != mn) {
        const float d = mx - mn;
        s = l <= 0.5f ? d / (mx + mn) : d / (510.0f - mx - mn);
        const float rc = (mx - r) / d, gc = (mx - g) / d, bc = (mx - b) / d;
        if (r == mx)
            h = (bc + 6.0f - gc) * 60.0f;
        if (g == mx)
            h = (rc + 2.0f - bc) * 60.0f;
        if (b == mx)
            h = (gc + 4.0f - rc) * 60.0f;
        if (h > 360.0f)
            h -= 360.0f;
    }
    const int hue = static_cast<int>(h * 240.0f / 360.0f) & 0xFF;
    const int lum = static_cast<int>(l * 240.0f) & 0xFF;
    const int sat = static_cast<int>(s * 240.0f) & 0xFF;
    return hue | (lum << 8) | (sat << 16);
}

BYTE CColor::HueToRGB(float m1, float m2, float hue)
{
    // The hue is wrapped once; it rises over 0 to 60 degrees, holds at m2 up to 180, falls up to
    // 240 and stays at m1 after that.
    if (hue > 360.0f)
        hue -= 360.0f;
    if (hue < 0.0f)
        hue += 360.0f;
    float v = m1;
    if (hue < 60.0f)
        v = m1 + (m2 - m1) * hue / 60.0f;
    else if (hue < 180.0f)
        v = m2;
    else if (hue < 240.0f)
        v = m1 + (m2 - m1) * (240.0f - hue) / 60.0f;
    return static_cast<BYTE>(std::clamp(static_cast<int>(v * 255.0f), 0, 255));
}

COLORREF CColor::HSLToRGB(int hue, int luminance, int saturation)
{
    const float s = saturation / 240.0f, l = luminance / 240.0f;
    // With zero saturation the result is grey at the luminance alone.
    if (s == 0.0f) {
        const BYTE grey = static_cast<BYTE>(std::clamp(static_cast<int>(l * 255.0f), 0, 255));
        return RGB(grey, grey, grey);
    }
    const float m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float m1 = 2.0f * l - m2;
    const float h = hue * 360.0f / 240.0f;
    // Red reads at hue + 120 and blue at hue - 120. Packed hue 80 with l 0.5 and s 1 gives m2 1
    // and m1 0, so red 0, green 255, blue 0, which is pure green again.
    return RGB(HueToRGB(m1, m2, h + 120.0f), HueToRGB(m1, m2, h), HueToRGB(m1, m2, h - 120.0f));
}

int CColor::PixelToHSL(std::uint32_t pixel) { return RGBToHSL(swap_red_blue(pixel) & 0xFFFFFF); }

void CColor::PixelToHLS(std::uint32_t pixel, WORD* hue, WORD* luminance, WORD* saturation)
{
    RGBToHLS(swap_red_blue(pixel) & 0xFFFFFF, hue, luminance, saturation);
}

BOOL CColor::AdjustPixelsHLS(std::uint32_t* pixels, int width, int height, int x, int y, int w, int h, int hueDelta,
    int luminanceDelta, int saturationDelta, COLORREF key, int flags)
{
    // A null buffer or an empty block changes nothing but still returns TRUE.
    if (!pixels || !cut_block(width, height, x, y, w, h))
        return TRUE;
    walk_block(pixels, width, height, x, y, w, h, key, flags, [&](std::uint32_t p) {
        WORD hls[3];
        PixelToHLS(p, &hls[0], &hls[1], &hls[2]);
        int hue = hls[0], lum = hls[1], sat = hls[2];
        // Only nonzero deltas are applied and clamped; a zero delta leaves that component as
        // converted. The converted pixel's top byte ends up 0.
        if (hueDelta)
            hue = clamp_hls(hue + hueDelta);
        if (luminanceDelta)
            lum = clamp_hls(lum + luminanceDelta);
        if (saturationDelta)
            sat = clamp_hls(sat + saturationDelta);
        return swap_red_blue(HLSToRGB(static_cast<WORD>(hue), static_cast<WORD>(lum), static_cast<WORD>(sat)));
    });
    return TRUE;
}

BOOL CColor::SetPixelsHSL(std::uint32_t* pixels, int width, int height, int x, int y, int w, int h, BYTE value,
    int component, COLORREF key, int flags)
{
    if (!pixels || component < 0 || component > 2 || !cut_block(width, height, x, y, w, h))
        return TRUE;
    walk_block(pixels, width, height, x, y, w, h, key, flags, [&](std::uint32_t p) {
        int hsl = PixelToHSL(p);
        const int shift = 8 * component;
        // Replaces one byte of the packed HSL (0 hue, 1 luminance, 2 saturation) and keeps the
        // pixel's top byte; a component outside 0 to 2 changes nothing.
        hsl = (hsl & ~(0xFF << shift)) | (value << shift);
        const COLORREF rgb = HSLToRGB(hsl & 0xFF, (hsl >> 8) & 0xFF, (hsl >> 16) & 0xFF);
        return (p & 0xFF000000u) | swap_red_blue(rgb);
    });
    return TRUE;
}

BOOL CColor::AdjustBitmapHLS(HBITMAP bitmap, int x, int y, int w, int h, int hueDelta, int luminanceDelta,
    int saturationDelta, COLORREF key, int flags)
{
    DibCopy dib;
    // An unreadable bitmap returns 0; otherwise the whole bitmap is copied and written back,
    // however small the block.
    if (!read_dib(bitmap, dib))
        return 0;
    AdjustPixelsHLS(dib.bits.data(), dib.info.bmiHeader.biWidth, dib.info.bmiHeader.biHeight, x, y, w, h, hueDelta,
        luminanceDelta, saturationDelta, key, flags);
    write_dib(bitmap, dib);
    return TRUE;
}

BOOL CColor::SetBitmapHSL(HBITMAP bitmap, int x, int y, int w, int h, BYTE value, int component, COLORREF key,
    int flags)
{
    DibCopy dib;
    if (!read_dib(bitmap, dib))
        return 0;
    SetPixelsHSL(dib.bits.data(), dib.info.bmiHeader.biWidth, dib.info.bmiHeader.biHeight, x, y, w, h, value,
        component, key, flags);
    write_dib(bitmap, dib);
    return TRUE;
}
