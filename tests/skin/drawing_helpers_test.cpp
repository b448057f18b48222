/*
 * Tests the skin drawing helpers on memory-DC canvases: CColor's HSL conversions and recolouring,
 * CPainter's tiled, keyed and opaque drawing, CBitmapHelper's headers and files, and CMyMemDC's
 * deferred copy. Canvas and make_bitmap build small bitmaps pixel by pixel, and pixel_of reads
 * them back, so each test draws something and then compares exact pixels.
 */
#include "platform/base/text.h"
#include "platform/gdi/cdc.h"
#include "platform/gdi/color_hls.h"
#include "skin/BitmapHelper.h"
#include "skin/Color.h"
#include "skin/MyMemDC.h"
#include "skin/Painter.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The colour that keyed drawing treats as transparent and that KEEP_KEY recolouring leaves alone.
constexpr COLORREF KEY = RGB(255, 0, 255);

// A memory DC over a fresh bitmap, for drawing and reading back.
struct Canvas {
    CDC dc;
    CBitmap bitmap;
    CBitmap* old = nullptr;
    Canvas(int w, int h, COLORREF fill = RGB(0, 0, 0))
    {
        dc.CreateCompatibleDC(nullptr);
        bitmap.CreateCompatibleBitmap(&dc, w, h);
        old = dc.SelectObject(&bitmap);
        dc.FillSolidRect(0, 0, w, h, fill);
    }
    // Selects the original bitmap back so the DC releases the canvas bitmap before its CBitmap
    // deletes it.
    ~Canvas() { dc.SelectObject(old); }
    COLORREF at(int x, int y) { return dc.GetPixel(x, y); }
};

// A bitmap painted by `paint(x, y)`.
HBITMAP make_bitmap(int w, int h, const std::function<COLORREF(int, int)>& paint)
{
    Canvas c(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            c.dc.SetPixel(x, y, paint(x, y));
    // Deselected before Detach so the returned handle is not left in a DC that is about to be
    // destroyed; the caller owns it and must delete it.
    c.dc.SelectObject(c.old);
    c.old = nullptr;
    return static_cast<HBITMAP>(c.bitmap.Detach());
}

COLORREF pixel_of(HBITMAP bitmap, int x, int y)
{
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    COLORREF c = dc.GetPixel(x, y);
    ::SelectObject(dc, old);
    return c;
}

TEST(Color, OwnHslConversions)
{
    struct Case {
        COLORREF rgb;
        int hue, luminance, saturation;
    };
    for (const Case& c : { Case { RGB(255, 0, 0), 240, 120, 240 }, Case { RGB(0, 255, 0), 80, 120, 240 },
             Case { RGB(0, 0, 255), 160, 120, 240 }, Case { RGB(255, 255, 0), 40, 120, 240 },
             Case { RGB(128, 128, 128), 0, 120, 0 } }) {
        // The packed result holds hue in the low byte, luminance in the next and saturation in the
        // third, each on a 0 to 240 scale.
        const int hsl = CColor::RGBToHSL(c.rgb);
        EXPECT_EQ(hsl & 0xFF, c.hue) << std::hex << c.rgb;
        EXPECT_EQ((hsl >> 8) & 0xFF, c.luminance) << std::hex << c.rgb;
        EXPECT_EQ((hsl >> 16) & 0xFF, c.saturation) << std::hex << c.rgb;
    }
    EXPECT_EQ(CColor::HSLToRGB(0, 120, 240), RGB(255, 0, 0));
    EXPECT_EQ(CColor::HSLToRGB(0, 240, 0), RGB(255, 255, 255));
}

TEST(Color, RecolouringKeepsKeysClampsAndCaches)
{
    // Luminance +20 on a pixel of luminance 230 gives 239, not 240.
    const COLORREF bright = ColorHLSToRGB(80, 230, 240);
    // A 4 by 3 bitmap whose column 1 is the key colour and whose other pixels are bright green.
    HBITMAP bitmap = make_bitmap(4, 3, [&](int x, int) { return x == 1 ? KEY : bright; });
    // The block 0, 0, -1, -1 covers the whole picture, as the later check on pixel 3, 1 confirms.
    ASSERT_TRUE(CColor::AdjustBitmapHLS(bitmap, 0, 0, -1, -1, 0, 20, 0, KEY, CColor::KEEP_KEY));
    WORD h, l, s;
    ColorRGBToHLS(pixel_of(bitmap, 0, 0), &h, &l, &s);
    EXPECT_EQ(l, 239);
    EXPECT_EQ(pixel_of(bitmap, 1, 2), KEY);
    // Hue set everywhere but on keys; a block outside the picture changes nothing and reads nothing out of bounds.
    ASSERT_TRUE(CColor::SetBitmapHSL(bitmap, 0, 0, -1, -1, 160, 0, KEY, CColor::KEEP_KEY));
    EXPECT_EQ(CColor::RGBToHSL(pixel_of(bitmap, 3, 1)) & 0xFF, 160);
    EXPECT_EQ(pixel_of(bitmap, 1, 0), KEY);
    const COLORREF before = pixel_of(bitmap, 0, 0);
    // Both blocks lie wholly outside the 4 by 3 picture (one from 50, 50, the other from -5 to
    // -2), so both succeed and change nothing.
    EXPECT_TRUE(CColor::SetBitmapHSL(bitmap, 50, 50, 10, 10, 0, 0, KEY, 0));
    EXPECT_TRUE(CColor::AdjustBitmapHLS(bitmap, -5, -5, 3, 3, 0, -100, 0, KEY, 0));
    EXPECT_EQ(pixel_of(bitmap, 3, 2), before);
    // A null bitmap returns 0.
    EXPECT_EQ(CColor::SetBitmapHSL(nullptr, 0, 0, -1, -1, 0, 0, KEY, 0), 0);
    DeleteObject(bitmap);
}

TEST(Color, ChannelsAndRowColours)
{
    struct Case {
        char channel;
        int delta;
        COLORREF expected;
    };
    const COLORREF base = RGB(250, 10, 100);
    // Channel letters are case-insensitive, results clamp to 0 to 255 (250 + 20 gives 255, 10 - 20
    // gives 0), and an unknown letter leaves the colour as it was.
    for (const Case& c : { Case { 'R', 20, RGB(255, 10, 100) }, Case { 'g', -20, RGB(250, 0, 100) },
             Case { 'B', 5, RGB(250, 10, 105) }, Case { 'x', 5, base } })
        EXPECT_EQ(CColor::AdjustChannel(base, c.channel, c.delta, 0), c.expected) << c.channel;
    WORD h, l, s;
    // 'L' works on luminance and clamps at its top of 240.
    ColorRGBToHLS(CColor::AdjustChannel(RGB(0, 0, 0), 'L', 500, 0), &h, &l, &s);
    EXPECT_EQ(l, 240);

    // A checkerboard of two colours: RGB(1,1,1) where x + y is odd and RGB(2,2,2) where it is
    // even.
    HBITMAP bitmap = make_bitmap(3, 2, [](int x, int y) { return (x + y) % 2 ? RGB(1, 1, 1) : RGB(2, 2, 2); });
    CBitmap wrapper;
    wrapper.Attach(bitmap);
    // Afterwards, in row 0 the RGB(2,2,2) pixels and in row 1 the pixel at x 0 hold RGB(9,9,9),
    // while the other colour in each row stays.
    CColor::ReplaceRowColor(&wrapper, 1, RGB(9, 9, 9));
    EXPECT_EQ(pixel_of(bitmap, 0, 0), RGB(9, 9, 9));
    EXPECT_EQ(pixel_of(bitmap, 2, 0), RGB(9, 9, 9));
    EXPECT_EQ(pixel_of(bitmap, 1, 0), RGB(1, 1, 1));
    EXPECT_EQ(pixel_of(bitmap, 0, 1), RGB(9, 9, 9));
    EXPECT_EQ(pixel_of(bitmap, 1, 1), RGB(2, 2, 2));
}

TEST(Painter, TilesAreUnstretchedAndTheLastOneIsCut)
{
    // A 10-px block whose columns carry their index; tiled into 25 px: 10, 10 and 5.
    HBITMAP block = make_bitmap(10, 4, [](int x, int) { return RGB(static_cast<BYTE>(x * 10), 50, 50); });
    CBitmap bitmap;
    bitmap.Attach(block);
    Canvas horizontal(30, 6, RGB(1, 2, 3));
    // 25 pixels from x 2 take whole tiles of columns 0 to 9 twice, then columns 0 to 4, so x maps
    // to column (x - 2) % 10.
    CPainter(&horizontal.dc).DrawHorzTiled(&bitmap, CRect(2, 1, 27, 5), CRect(), KEY);
    for (int x = 2; x < 27; ++x)
        EXPECT_EQ(horizontal.at(x, 2), RGB(static_cast<BYTE>(((x - 2) % 10) * 10), 50, 50)) << x;
    EXPECT_EQ(horizontal.at(27, 2), RGB(1, 2, 3)) << "nothing past the destination";
    EXPECT_EQ(horizontal.at(5, 0), RGB(1, 2, 3));

    HBITMAP rows = make_bitmap(3, 10, [](int, int y) { return RGB(50, static_cast<BYTE>(y * 10), 50); });
    CBitmap vertical_bitmap;
    vertical_bitmap.Attach(rows);
    Canvas vertical(5, 30, RGB(1, 2, 3));
    CPainter(&vertical.dc).DrawVertTiled(&vertical_bitmap, CRect(0, 0, 5, 25), CRect(), KEY);
    // Row 24 of the destination is tile row 4 (24 % 10), whose green is 40.
    EXPECT_EQ(vertical.at(1, 24), RGB(50, 40, 50));
    EXPECT_EQ(vertical.at(4, 24), RGB(1, 2, 3)) << "unstretched: what the 3-px block lacks stays as it was";
    EXPECT_EQ(vertical.at(1, 25), RGB(1, 2, 3));
}

TEST(Painter, KeyedStretchOpaqueCopyAndEmptyBitmaps)
{
    HBITMAP source = make_bitmap(2, 2, [](int x, int y) { return x == 0 && y == 0 ? KEY : RGB(0, 200, 0); });
    CBitmap bitmap;
    bitmap.Attach(source);
    Canvas keyed(8, 8, RGB(7, 7, 7));
    CPainter painter(&keyed.dc);
    // The 2 by 2 source is stretched to 8 by 8, so each source pixel covers a 4 by 4 quarter, and
    // the key's quarter is left untouched.
    EXPECT_TRUE(painter.DrawTransparent(&bitmap, CRect(0, 0, 2, 2), KEY, CRect(0, 0, 8, 8)));
    EXPECT_EQ(keyed.at(1, 1), RGB(7, 7, 7)) << "the key's quarter shows what was beneath";
    EXPECT_EQ(keyed.at(3, 3), RGB(7, 7, 7));
    EXPECT_EQ(keyed.at(4, 0), RGB(0, 200, 0));
    EXPECT_EQ(keyed.at(7, 7), RGB(0, 200, 0));

    Canvas opaque(4, 4, RGB(7, 7, 7));
    // An empty source rectangle copies the whole 2 by 2 bitmap to 1..2, with no key applied.
    CPainter(&opaque.dc).DrawBitmap(&bitmap, CPoint(1, 1), CRect());
    EXPECT_EQ(opaque.at(1, 1), KEY) << "an opaque copy keeps key pixels";
    EXPECT_EQ(opaque.at(2, 2), RGB(0, 200, 0));
    EXPECT_EQ(opaque.at(3, 3), RGB(7, 7, 7));

    CBitmap none;
    CBitmap tiny;
    tiny.Attach(make_bitmap(1, 1, [](int, int) { return RGB(9, 9, 9); }));
    Canvas c(5, 5);
    CPainter p(&c.dc);
    // An empty CBitmap fails, while a null bitmap in tiling counts as success with nothing drawn.
    EXPECT_FALSE(p.DrawTransparent(&none, CRect(0, 0, 1, 1), KEY, CRect(0, 0, 5, 5)));
    EXPECT_TRUE(p.DrawHorzTiled(nullptr, CRect(0, 0, 5, 5), CRect(), KEY));
    EXPECT_TRUE(p.DrawHorzTiled(&tiny, CRect(0, 0, 5, 5), CRect(), KEY));
    EXPECT_TRUE(p.DrawVertTiled(&tiny, CRect(5, 5, 0, 0), CRect(), KEY));
    EXPECT_EQ(c.at(4, 0), RGB(9, 9, 9));
    // Row 1 stays black: the inverted rectangle drew nothing there, and horizontal tiling with a
    // 1-pixel-high block covered row 0 only.
    EXPECT_EQ(c.at(4, 1), RGB(0, 0, 0)) << "a 1-px block covers one row";
    EXPECT_FALSE(p.DrawBitmap(&none, CPoint(0, 0), CRect()));
    // Gradient bands, one with a negative width, are only called; nothing is checked.
    p.DrawGradientBand(CRect(0, 0, 5, 3), 160, 150, 100);
    p.DrawGradientBand(CRect(0, 0, -5, 3), 160, 150, 100);
    CBitmap copy;
    EXPECT_TRUE(CPainter::CopyBitmap(&copy, &tiny, CRect(0, 0, 1, 1)));
    EXPECT_EQ(pixel_of(copy, 0, 0), RGB(9, 9, 9));
}

TEST(BitmapHelper, HeadersAndASavedFileThatIdentifyReads)
{
    struct Case {
        int bits;
        DWORD image_size;
        DWORD colours;
    };
    // Rows are padded to 4 bytes: 6 pixels at 24 bits are 18 bytes, padded to 20, giving 60 for 3
    // rows. Palettes have 2 or 16 entries at 1 and 3 bits and none at 24 or 32.
    for (const Case& c : { Case { 1, 4 * 3, 2 }, Case { 3, 4 * 3, 16 }, Case { 24, 20 * 3, 0 }, Case { 32, 24 * 3, 0 } }) {
        BitmapInfoBlock info = CBitmapHelper::CreateBitmapInfo(6, 3, c.bits);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->bmiHeader.biSizeImage, c.image_size) << c.bits;
        EXPECT_EQ(info->bmiHeader.biClrUsed, c.colours) << c.bits;
    }
    rovana::test::TempDir dir;
    HBITMAP bitmap = make_bitmap(7, 5, [](int x, int y) { return RGB(static_cast<BYTE>(x * 30), static_cast<BYTE>(y * 40), 9); });
    const std::wstring path = platform::from_utf8((dir.path() / "saved.bmp").string());
    ASSERT_TRUE(CBitmapHelper::SaveBitmap(path, bitmap));
    // The size read back from the saved file's header must match the 7 by 5 bitmap.
    EXPECT_EQ(CBitmapHelper::GetBitmapFileSize(path), CSize(7, 5));
    EXPECT_TRUE(CBitmapHelper::ConvertBitmapFile(path, 24));
    // A missing file reports (-1, -1) instead of a size.
    EXPECT_EQ(CBitmapHelper::GetBitmapFileSize(L"/nonexistent.bmp"), CSize(-1, -1));
    EXPECT_FALSE(CBitmapHelper::SaveBitmap(path, nullptr));
    DeleteObject(bitmap);
    // The external check needs ImageMagick's identify; the checks above it still run without it.
    if (!rovana::test::have_program("identify"))
        GTEST_SKIP() << "ImageMagick identify is missing";
    std::string output;
    ASSERT_EQ(rovana::test::run_program({ "identify", "-format", "%w %h %m", platform::to_utf8(path) }, &output), 0);
    EXPECT_EQ(output.rfind("7 5 BMP", 0), 0u) << output; // BMP or BMP3
}

TEST(MyMemDC, CopiesBackOnlyWhenDestroyed)
{
    Canvas target(6, 6, RGB(1, 1, 1));
    {
        CMyMemDC mem(&target.dc, CRect(0, 0, 6, 6));
        mem.FillSolidRect(0, 0, 6, 6, RGB(200, 0, 0));
        // Drawing into the memory DC leaves the target unchanged until the memory DC is destroyed
        // at the end of the scope.
        EXPECT_EQ(target.at(3, 3), RGB(1, 1, 1));
    }
    EXPECT_EQ(target.at(3, 3), RGB(200, 0, 0));
    // An empty rectangle only has to construct and destroy without error.
    CMyMemDC empty(&target.dc, CRect(0, 0, 0, 0));
}

} // namespace
