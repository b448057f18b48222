// CColor: colour conversions and the recolouring of skin bitmaps.
//
// Two scales, both 0..240: HLS (the platform's, three WORDs) and our own HSL
// (single precision, packed into an int: hue in the lowest byte, luminance in
// the next, saturation in the third). A 32-bit DIB pixel is the COLORREF with
// red and blue exchanged; the key 0xFF00FF reads the same both ways.
// Recolouring works on one DIB copy per bitmap with a one-entry cache of the
// last source pixel (skin bitmaps are long runs of one colour). UI thread.
#pragma once

#include "platform/base/types.h"
#include "platform/gdi/cbitmap.h"

#include <cstdint>

class CColor {
public:
    // Flag bit of the recolouring calls: leave pixels equal to the key alone.
    static constexpr int KEEP_KEY = 0x1;

    static void RGBToHLS(COLORREF colour, WORD* hue, WORD* luminance, WORD* saturation);
    static COLORREF HLSToRGB(WORD hue, WORD luminance, WORD saturation);
    static COLORREF AdjustLuma(COLORREF colour, int amount, BOOL scale);
    // Channel 'R', 'G', 'B' (0..255) or 'H', 'L', 'S' (0..240), either case;
    // `flag` must be 0. Another letter returns the colour unchanged.
    static COLORREF AdjustChannel(COLORREF colour, char channel, int delta, int flag);
    // Mode 1: in each row, every pixel equal to the row's first pixel becomes `colour`.
    static void ReplaceRowColor(CBitmap* bitmap, int mode, COLORREF colour);

    static int RGBToHSL(COLORREF colour);
    static COLORREF HSLToRGB(int hue, int luminance, int saturation);
    static BYTE HueToRGB(float m1, float m2, float hue);
    static int PixelToHSL(std::uint32_t pixel);
    static void PixelToHLS(std::uint32_t pixel, WORD* hue, WORD* luminance, WORD* saturation);

    // Recolour the block (x, y, w, h) of a top-down row buffer read bottom-up
    // (row i of the picture at buffer row height - i - 1); the block is cut
    // to the picture. The Adjust form adds deltas (clamped to 0..239), the
    // Set form replaces one component (0 hue, 1 luminance, 2 saturation).
    static BOOL AdjustPixelsHLS(std::uint32_t* pixels, int width, int height, int x, int y, int w, int h,
        int hueDelta, int luminanceDelta, int saturationDelta, COLORREF key, int flags);
    static BOOL SetPixelsHSL(std::uint32_t* pixels, int width, int height, int x, int y, int w, int h, BYTE value,
        int component, COLORREF key, int flags);
    // The same on a bitmap; -1 for w or h means to the full width or height.
    // Null or unreadable bitmaps give 0 and change nothing.
    static BOOL AdjustBitmapHLS(HBITMAP bitmap, int x, int y, int w, int h, int hueDelta, int luminanceDelta,
        int saturationDelta, COLORREF key, int flags);
    static BOOL SetBitmapHSL(HBITMAP bitmap, int x, int y, int w, int h, BYTE value, int component, COLORREF key,
        int flags);
};
