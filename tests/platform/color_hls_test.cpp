/*
 * Tests the colour conversions between RGB and hue, lightness and saturation, and the lightness
 * adjustment built on them. The cube's corners, grey and a 16-step grid are run both ways. As the
 * cases show, lightness and saturation run from 0 to 240, and a colour with no saturation reports
 * hue 160.
 */
#include "platform/gdi/color_hls.h"

#include <gtest/gtest.h>

TEST(ColorHls, ConvertsTheCornersOfTheColourCube)
{
    struct Case {
        COLORREF rgb;
        WORD h, l, s;
    } cases[] = {
        { RGB(255, 0, 0), 0, 120, 240 },
        { RGB(0, 255, 0), 80, 120, 240 },
        { RGB(0, 0, 255), 160, 120, 240 },
        { RGB(255, 255, 0), 40, 120, 240 },
        { RGB(255, 255, 255), 160, 240, 0 },
        { RGB(0, 0, 0), 160, 0, 0 },
        { RGB(128, 128, 128), 160, 120, 0 },
    };
    for (const auto& c : cases) {
        // Outputs start at 1 rather than 0, so a conversion that left an output unwritten would
        // fail the cases that expect 0.
        WORD h = 1, l = 1, s = 1;
        ColorRGBToHLS(c.rgb, &h, &l, &s);
        EXPECT_EQ(h, c.h) << std::hex << c.rgb;
        EXPECT_EQ(l, c.l) << std::hex << c.rgb;
        EXPECT_EQ(s, c.s) << std::hex << c.rgb;
        // Mid grey 128 converts to lightness 120 (half of 240), and half of 255 comes back as 127,
        // so only that case expects a different colour on the return trip.
        EXPECT_EQ(ColorHLSToRGB(c.h, c.l, c.s), c.rgb == RGB(128, 128, 128) ? RGB(127, 127, 127) : c.rgb)
            << std::hex << c.rgb;
    }
}

TEST(ColorHls, RoundTripsWithinOneStep)
{
    // Stepping by 17 visits 16 values per channel, 0 to 255, which gives 4096 colours.
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 17) {
                WORD h, l, s;
                const COLORREF c = RGB(r, g, b);
                ColorRGBToHLS(c, &h, &l, &s);
                const COLORREF back = ColorHLSToRGB(h, l, s);
                EXPECT_NEAR(GetRValue(back), r, 4);
                EXPECT_NEAR(GetGValue(back), g, 4);
                EXPECT_NEAR(GetBValue(back), b, 4);
            }
}

TEST(ColorHls, AdjustLumaMovesTowardsWhiteOrBlack)
{
    // With scaling on, the amount is thousandths of the way to white or black. So ±1000 reaches
    // either end, and 500 takes pure red from lightness 120 halfway up to 180 while its hue stays
    // 0.
    EXPECT_EQ(ColorAdjustLuma(RGB(255, 0, 0), 1000, TRUE), RGB(255, 255, 255));
    EXPECT_EQ(ColorAdjustLuma(RGB(255, 0, 0), -1000, TRUE), RGB(0, 0, 0));
    EXPECT_EQ(ColorAdjustLuma(RGB(255, 0, 0), 0, TRUE), RGB(255, 0, 0));
    WORD h, l, s;
    ColorRGBToHLS(ColorAdjustLuma(RGB(255, 0, 0), 500, TRUE), &h, &l, &s);
    EXPECT_EQ(l, 180);
    EXPECT_EQ(h, 0);
}
