/*
 * Converts between packed RGB colours and hue, luminance and saturation in integer arithmetic,
 * rounding each division by first adding half the divisor. ColorAdjustLuma runs both conversions,
 * changes only the luminance and clamps it to 0..HLSMAX.
 */
#include "platform/gdi/color_hls.h"

#include <algorithm>

namespace {

// Hue of a grey, where hue means nothing.
constexpr int undefined_hue = HLSMAX * 2 / 3;

// Gives the channel level for one hue, with n1 and n2 as the low and high levels. The hue is
// wrapped once into 0..HLSMAX; the result then ramps up over the first sixth, holds at n2 until
// the half, ramps down until two thirds, and stays at n1 after that.
int hue_to_rgb(int n1, int n2, int hue)
{
    if (hue < 0)
        hue += HLSMAX;
    if (hue > HLSMAX)
        hue -= HLSMAX;
    if (hue < HLSMAX / 6)
        return n1 + (((n2 - n1) * hue + HLSMAX / 12) / (HLSMAX / 6));
    if (hue < HLSMAX / 2)
        return n2;
    if (hue < HLSMAX * 2 / 3)
        return n1 + (((n2 - n1) * (HLSMAX * 2 / 3 - hue) + HLSMAX / 12) / (HLSMAX / 6));
    return n1;
}

BYTE channel(int value) { return static_cast<BYTE>(std::clamp(value, 0, RGBMAX)); }

} // namespace

void ColorRGBToHLS(COLORREF colour, WORD* hue, WORD* luminance, WORD* saturation)
{
    const int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
    const int high = std::max({ r, g, b }), low = std::min({ r, g, b });
    // Luminance is the mean of max and min, rescaled: white gives (510*240+255)/510 = 240 and
    // black gives 255/510 = 0.
    const int l = ((high + low) * HLSMAX + RGBMAX) / (2 * RGBMAX);
    int h = undefined_hue, s = 0;
    if (high != low) {
        const int range = high - low;
        if (l <= HLSMAX / 2)
            s = (range * HLSMAX + (high + low) / 2) / (high + low);
        else
            s = (range * HLSMAX + (2 * RGBMAX - high - low) / 2) / (2 * RGBMAX - high - low);
        // Each term is that channel's distance from the maximum in sixths of the circle, and the
        // maximum channel's own term is 0. For pure red, gd = bd = (255*40+127)/255 = 40, so h =
        // bd - gd = 0.
        const int rd = ((high - r) * (HLSMAX / 6) + range / 2) / range;
        const int gd = ((high - g) * (HLSMAX / 6) + range / 2) / range;
        const int bd = ((high - b) * (HLSMAX / 6) + range / 2) / range;
        if (r == high)
            h = bd - gd;
        else if (g == high)
            h = HLSMAX / 3 + rd - bd;
        else
            h = HLSMAX * 2 / 3 + gd - rd;
        if (h < 0)
            h += HLSMAX;
        if (h > HLSMAX)
            h -= HLSMAX;
    }
    if (hue)
        *hue = static_cast<WORD>(h);
    if (luminance)
        *luminance = static_cast<WORD>(l);
    if (saturation)
        *saturation = static_cast<WORD>(s);
}

COLORREF ColorHLSToRGB(WORD hue, WORD luminance, WORD saturation)
{
    const int h = hue, l = std::min<int>(luminance, HLSMAX), s = std::min<int>(saturation, HLSMAX);
    // Zero saturation is a grey: luminance 120 maps to 120*255/240 = 127 in every channel.
    if (s == 0) {
        const BYTE grey = channel(l * RGBMAX / HLSMAX);
        return RGB(grey, grey, grey);
    }
    const int m2 = l <= HLSMAX / 2 ? (l * (HLSMAX + s) + HLSMAX / 2) / HLSMAX : l + s - (l * s + HLSMAX / 2) / HLSMAX;
    const int m1 = 2 * l - m2;
    auto scaled = [](int v) { return channel((v * RGBMAX + HLSMAX / 2) / HLSMAX); };
    return RGB(scaled(hue_to_rgb(m1, m2, h + HLSMAX / 3)), scaled(hue_to_rgb(m1, m2, h)),
        scaled(hue_to_rgb(m1, m2, h - HLSMAX / 3)));
}

COLORREF ColorAdjustLuma(COLORREF colour, int n, BOOL scale)
{
    WORD h = 0, l = 0, s = 0;
    ColorRGBToHLS(colour, &h, &l, &s);
    int luminance = l;
    if (scale)
        luminance += n > 0 ? (HLSMAX - luminance) * n / 1000 : luminance * n / 1000;
    else
        luminance += n * HLSMAX / 1000;
    return ColorHLSToRGB(h, static_cast<WORD>(std::clamp(luminance, 0, HLSMAX)), s);
}
