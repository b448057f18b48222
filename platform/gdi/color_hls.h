// Hue-luminance-saturation conversions of the shell's colour helpers, each
// component on 0..HLSMAX. Our own implementation of the classic integer algorithm.
#pragma once

#include "platform/base/types.h"

constexpr int HLSMAX = 240;
constexpr int RGBMAX = 255;

void ColorRGBToHLS(COLORREF colour, WORD* hue, WORD* luminance, WORD* saturation);
COLORREF ColorHLSToRGB(WORD hue, WORD luminance, WORD saturation);
// Changes the luminance: with `scale`, by n tenths of a percent of the way
// to white (n > 0) or black (n < 0); without, by n tenths of a percent of HLSMAX.
COLORREF ColorAdjustLuma(COLORREF colour, int n, BOOL scale);
