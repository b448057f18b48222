/*
 * Checks the GDI emulation of the platform layer by drawing on small Canvas bitmaps and reading
 * results back as letter pictures through legend. It covers blits (BitBlt, StretchBlt,
 * TransparentBlt, StretchDIBits), clipping and viewport origins, pens, brushes and raster ops,
 * saved DC state, regions built from shapes, pixels and set operations, surface DCs drawing into
 * caller-owned memory, and the lifetime of handles and the CDC, CBitmap and CPen wrappers.
 * Expected pictures follow Windows conventions: right and bottom edges are exclusive, and
 * bottom-up DIBs store their last row first. Tests that call CDC::FromHandle end with
 * CDC::DeleteTempMap() to drop the temporary wrapper.
 */
#include "gdi_canvas.h"

#include "platform/gdi/cdc.h"
#include "platform/gdi/dc_surface.h"
#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

#include <random>

using rovana::test::Canvas;
using rovana::test::rows;

namespace {

constexpr COLORREF white = RGB(255, 255, 255);
constexpr COLORREF red = RGB(255, 0, 0);
constexpr COLORREF green = RGB(0, 255, 0);
constexpr COLORREF blue = RGB(0, 0, 255);
constexpr COLORREF black = RGB(0, 0, 0);
constexpr COLORREF magenta = RGB(255, 0, 255);
// Canvas::picture turns pixels into these letters, so expected rows use only them.
const std::map<char, COLORREF> legend { { '.', white }, { 'r', red }, { 'g', green }, { 'b', blue }, { 'k', black },
    { 'm', magenta } };

// A 4x2 source: r g b m / m b g r.
void paint_source(Canvas& c)
{
    // Column x of the top row holds top[x]; the two rows mirror each other, so a row or column
    // mix-up shows.
    const COLORREF top[] = { red, green, blue, magenta }, bottom[] = { magenta, blue, green, red };
    for (int x = 0; x < 4; ++x) {
        SetPixel(c.dc(), x, 0, top[x]);
        SetPixel(c.dc(), x, 1, bottom[x]);
    }
}

} // namespace

TEST(GdiBlit, BitBltCopiesTheBlockAndNothingElse)
{
    Canvas source(4, 2), dest(6, 4);
    paint_source(source);
    // Copies the 3 x 2 block from source column 1 to dest (1,1): g b m over b g r, everything else
    // white.
    ASSERT_TRUE(BitBlt(dest.dc(), 1, 1, 3, 2, source.dc(), 1, 0, SRCCOPY));
    EXPECT_EQ(dest.picture(legend), rows({ "......", ".gbm..", ".bgr..", "......" }));
}

// Whole rows between bitmaps of one width go as one block: rows outside the
// source and outside the clip stay as they were.
TEST(GdiBlit, BitBltOfWholeRowsKeepsTheSourceAndClipBounds)
{
    struct Case {
        int y, height, source_y;
        bool clip_second_row;
        const char* expected; // rows, each ended by a newline
    };
    // Case 1 copies both rows down one; case 2 starts at source row 1, so one row exists to copy;
    // case 3 starts at row -1, so dest rows 0 and 3 have no source; case 4 copies two rows through
    // a clip of row 0 alone.
    const Case cases[] = {
        { 1, 3, 0, false, "....\nrgbm\nmbgr\n....\n" },
        { 0, 2, 1, false, "mbgr\n....\n....\n....\n" },
        { 0, 4, -1, false, "....\nrgbm\nmbgr\n....\n" },
        { 0, 2, 0, true, "rgbm\n....\n....\n....\n" },
    };
    for (const Case& c : cases) {
        Canvas source(4, 2), dest(4, 4);
        paint_source(source);
        if (c.clip_second_row) {
            // SelectClipRgn copies the region, so deleting the handle right after is allowed.
            HRGN clip = CreateRectRgn(0, 0, 4, 1);
            SelectClipRgn(dest.dc(), clip);
            DeleteObject(clip);
        }
        ASSERT_TRUE(BitBlt(dest.dc(), 0, c.y, 4, c.height, source.dc(), 0, c.source_y, SRCCOPY));
        EXPECT_EQ(dest.picture(legend), c.expected) << "at y " << c.y << " from source row " << c.source_y;
    }
}

TEST(GdiBlit, BitBltOntoItselfHandlesOverlap)
{
    Canvas c(5, 1);
    const COLORREF line[] = { red, green, blue, black, magenta };
    for (int x = 0; x < 5; ++x)
        SetPixel(c.dc(), x, 0, line[x]);
    // Moving 4 pixels one step right over themselves must read each source pixel before
    // overwriting it; an in-place left-to-right copy would smear red along the line.
    ASSERT_TRUE(BitBlt(c.dc(), 1, 0, 4, 1, c.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(c.picture(legend), rows({ "rrgbk" }));
}

TEST(GdiBlit, StretchBltDoublesAndHalvesByNearestPixel)
{
    Canvas source(4, 2), big(8, 4), small(2, 1);
    paint_source(source);
    // Doubling maps each source pixel to a 2 x 2 block.
    ASSERT_TRUE(StretchBlt(big.dc(), 0, 0, 8, 4, source.dc(), 0, 0, 4, 2, SRCCOPY));
    EXPECT_EQ(big.picture(legend), rows({ "rrggbbmm", "rrggbbmm", "mmbbggrr", "mmbbggrr" }));
    ASSERT_TRUE(StretchBlt(small.dc(), 0, 0, 2, 1, source.dc(), 0, 0, 4, 2, SRCCOPY));
    EXPECT_EQ(small.picture(legend), rows({ "br" })); // centres of columns 1 and 3, row 1
}

TEST(GdiBlit, HalftoneShrinkingAveragesTheSourceBlock)
{
    Canvas source(4, 2), dest(2, 1);
    paint_source(source); // each 2x2 block holds red, green, blue and magenta
    SetStretchBltMode(dest.dc(), HALFTONE);
    ASSERT_TRUE(StretchBlt(dest.dc(), 0, 0, 2, 1, source.dc(), 0, 0, 4, 2, SRCCOPY));
    // Each destination pixel averages red, green, blue and magenta: red (255+0+0+255)/4 = 127.5
    // and blue likewise round to 128, green 255/4 = 63.75 to 64.
    EXPECT_EQ(dest.at(0, 0), RGB(128, 64, 128));
    EXPECT_EQ(dest.at(1, 0), RGB(128, 64, 128));
    SetStretchBltMode(dest.dc(), COLORONCOLOR); // nearest again
    StretchBlt(dest.dc(), 0, 0, 2, 1, source.dc(), 0, 0, 4, 2, SRCCOPY);
    EXPECT_EQ(dest.picture(legend), rows({ "br" }));
}

TEST(GdiBlit, TransparentBltSkipsTheKeyWhileStretching)
{
    Canvas source(4, 2), dest(8, 4, black);
    paint_source(source);
    // Magenta pixels are skipped so the black background shows through; the rest doubles as in
    // StretchBlt.
    ASSERT_TRUE(TransparentBlt(dest.dc(), 0, 0, 8, 4, source.dc(), 0, 0, 4, 2, magenta));
    EXPECT_EQ(dest.picture(legend), rows({ "rrggbbkk", "rrggbbkk", "kkbbggrr", "kkbbggrr" }));
    // A negative destination width is refused rather than mirrored.
    EXPECT_FALSE(TransparentBlt(dest.dc(), 0, 0, -8, 4, source.dc(), 0, 0, 4, 2, magenta));
}

TEST(GdiClip, ExclusionsAndIntersectionsLimitEveryDrawing)
{
    Canvas c(6, 4);
    // Intersecting keeps x >= 1; excluding then cuts a 2 x 2 hole at columns 2-3, rows 1-2,
    // leaving a region no single rectangle describes.
    IntersectClipRect(c.dc(), 1, 0, 6, 4);
    ExcludeClipRect(c.dc(), 2, 1, 4, 3);
    RECT box {};
    EXPECT_EQ(GetClipBox(c.dc(), &box), COMPLEXREGION);
    EXPECT_EQ(box, (RECT { 1, 0, 6, 4 }));
    HBRUSH brush = CreateSolidBrush(red);
    const RECT all { 0, 0, 6, 4 };
    FillRect(c.dc(), &all, brush);
    DeleteObject(brush);
    EXPECT_EQ(c.picture(legend), rows({ ".rrrrr", ".r..rr", ".r..rr", ".rrrrr" }));
    // A pixel outside the clip reads back as CLR_INVALID.
    EXPECT_EQ(GetPixel(c.dc(), 2, 1), CLR_INVALID);

    // SaveDC/RestoreDC bring the clip back; a region clip replaces it.
    const int level = SaveDC(c.dc());
    HRGN region = CreateRectRgn(0, 0, 1, 1);
    SelectClipRgn(c.dc(), region);
    EXPECT_EQ(GetClipBox(c.dc(), &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT { 0, 0, 1, 1 }));
    // Restoring the level saved before the region brings back the clip with its hole.
    RestoreDC(c.dc(), level);
    EXPECT_EQ(GetClipBox(c.dc(), &box), COMPLEXREGION);
    // A null region removes the clip, leaving the whole 6 x 4 canvas.
    SelectClipRgn(c.dc(), nullptr);
    EXPECT_EQ(GetClipBox(c.dc(), &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT { 0, 0, 6, 4 }));
    DeleteObject(region);
}

TEST(GdiClip, ViewportOriginMovesDrawingAndClipBox)
{
    Canvas c(4, 3);
    SetViewportOrgEx(c.dc(), 1, 1, nullptr);
    RECT box {};
    GetClipBox(c.dc(), &box);
    // With the viewport origin at (1,1), logical (0,0) is device (1,1), so the clip box in logical
    // units starts at -1.
    EXPECT_EQ(box, (RECT { -1, -1, 3, 2 }));
    CDC* dc = CDC::FromHandle(c.dc());
    // The 2 x 1 fill at logical (0,0) lands at device (1,1) and (2,1).
    dc->FillSolidRect(0, 0, 2, 1, blue);
    EXPECT_EQ(dc->GetBkColor(), blue); // left behind, as MFC does
    EXPECT_EQ(c.picture(legend), rows({ "....", ".bb.", "...." }));
    CDC::DeleteTempMap();
}

TEST(GdiShapes, PensOfWidthOneAndTwo)
{
    // Width 1 stops before the end point, columns 1 to 4; width 2 also covers the row below and
    // reaches column 5.
    struct Case {
        int width;
        std::string expected;
    } cases[] = {
        { 1, rows({ "......", ".kkkk.", "......", "......" }) },
        { 2, rows({ "......", ".kkkkk", ".kkkkk", "......" }) },
    };
    for (const auto& c : cases) {
        Canvas canvas(6, 4);
        HPEN pen = CreatePen(PS_SOLID, c.width, black);
        HGDIOBJ old = SelectObject(canvas.dc(), pen);
        MoveToEx(canvas.dc(), 1, 1, nullptr);
        LineTo(canvas.dc(), 5, 1);
        EXPECT_EQ(canvas.picture(legend), c.expected) << "width " << c.width;
        // Selecting the old pen back returns ours, showing it was the one selected.
        EXPECT_EQ(SelectObject(canvas.dc(), old), pen);
        DeleteObject(pen);
    }
}

TEST(GdiShapes, FarAwayCoordinatesDrawOnlyWhatShows)
{
    Canvas c(4, 3);
    HPEN pen = CreatePen(PS_SOLID, 2, black);
    SelectObject(c.dc(), pen);
    SelectObject(c.dc(), GetStockObject(BLACK_BRUSH));
    // Endpoints of 2e9 must neither overflow nor draw outside; the width-2 line covers rows 1 and
    // 2 across the canvas.
    MoveToEx(c.dc(), -2000000000, 1, nullptr);
    LineTo(c.dc(), 2000000000, 1);
    EXPECT_EQ(c.picture(legend), rows({ "....", "kkkk", "kkkk" }));
    const POINT huge[] = { { -2000000000, -2000000000 }, { 2000000000, -2000000000 }, { 0, 2000000000 } };
    // A triangle far larger than the canvas, filled with the black brush, covers every pixel.
    EXPECT_TRUE(Polygon(c.dc(), huge, 3));
    EXPECT_EQ(c.picture(legend), rows({ "kkkk", "kkkk", "kkkk" }));
    HRGN region = CreateEllipticRgn(-2000000000, -2000000000, 2000000000, 2000000000);
    EXPECT_TRUE(PtInRegion(region, 0, 0));
    DeleteObject(region);
    // The stock pen goes back in before the created pen is deleted.
    SelectObject(c.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

TEST(GdiShapes, RectangleOutlinesWithThePenAndFillsWithTheBrush)
{
    Canvas c(6, 5);
    CDC* dc = CDC::FromHandle(c.dc());
    CPen pen(PS_SOLID, 1, blue);
    CBrush brush(red);
    CPen* old_pen = dc->SelectObject(&pen);
    CBrush* old_brush = dc->SelectObject(&brush);
    // Right and bottom are exclusive: columns 1-5 and rows 0-3, a blue outline around red.
    dc->Rectangle(1, 0, 6, 4);
    EXPECT_EQ(c.picture(legend), rows({ ".bbbbb", ".brrrb", ".brrrb", ".bbbbb", "......" }));
    // Old objects go back before pen and brush are destroyed at the end of scope.
    dc->SelectObject(old_pen);
    dc->SelectObject(old_brush);
    CDC::DeleteTempMap();
}

TEST(GdiShapes, XorPenDrawnTwiceRestoresThePixels)
{
    Canvas c(5, 5, green);
    SetROP2(c.dc(), R2_XORPEN);
    HPEN pen = CreatePen(PS_SOLID, 1, white);
    SelectObject(c.dc(), pen);
    SelectObject(c.dc(), GetStockObject(NULL_BRUSH));
    Rectangle(c.dc(), 0, 0, 5, 5);
    // XOR with a white pen flips every bit: green (0,255,0) becomes magenta (255,0,255).
    EXPECT_EQ(c.at(0, 0), RGB(255, 0, 255));
    // The null brush leaves the interior alone.
    EXPECT_EQ(c.at(2, 2), green);
    Rectangle(c.dc(), 0, 0, 5, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(c.at(x, y), green) << x << "," << y;
    SelectObject(c.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

TEST(GdiShapes, FocusRectDotsTheBorderAndGoesAwayWhenDrawnTwice)
{
    Canvas c(5, 4);
    const RECT r { 0, 0, 5, 4 };
    // Alternate border pixels are inverted from white to black; drawing again inverts them back.
    DrawFocusRect(c.dc(), &r);
    EXPECT_EQ(c.picture(legend), rows({ "k.k.k", ".....", "k...k", ".k.k." }));
    DrawFocusRect(c.dc(), &r);
    EXPECT_EQ(c.picture(legend), rows({ ".....", ".....", ".....", "....." }));
}

TEST(GdiObjects, RestoreDCBringsBackObjectsColoursAndModes)
{
    Canvas c(2, 2);
    HBRUSH brush = CreateSolidBrush(red);
    const int level = SaveDC(c.dc());
    EXPECT_EQ(level, 1);
    HGDIOBJ stock_brush = SelectObject(c.dc(), brush);
    SetTextColor(c.dc(), blue);
    SetBkMode(c.dc(), TRANSPARENT);
    SetROP2(c.dc(), R2_XORPEN);
    SetViewportOrgEx(c.dc(), 3, 4, nullptr);
    // SetStretchBltMode returns the previous mode, here the default BLACKONWHITE.
    EXPECT_EQ(SetStretchBltMode(c.dc(), HALFTONE), BLACKONWHITE);
    EXPECT_EQ(SaveDC(c.dc()), 2);
    // -2 counts back from the current level 2, so the first save is restored and both saved states
    // are dropped.
    EXPECT_TRUE(RestoreDC(c.dc(), -2));
    EXPECT_EQ(GetCurrentObject(c.dc(), OBJ_BRUSH), stock_brush);
    EXPECT_EQ(GetTextColor(c.dc()), black);
    EXPECT_EQ(GetBkMode(c.dc()), OPAQUE);
    EXPECT_EQ(GetROP2(c.dc()), R2_COPYPEN);
    EXPECT_EQ(GetStretchBltMode(c.dc()), BLACKONWHITE);
    POINT origin {};
    GetViewportOrgEx(c.dc(), &origin);
    EXPECT_EQ(origin, (POINT { 0, 0 }));
    EXPECT_FALSE(RestoreDC(c.dc(), 1)); // nothing saved any more
    DeleteObject(brush);
}

TEST(GdiShapes, Draw3dRectPutsTheColoursOnTheirEdges)
{
    Canvas c(4, 3);
    // The first colour paints the top and left edges, the second the right and bottom; the
    // top-right and bottom-left corners take the second.
    CDC::FromHandle(c.dc())->Draw3dRect(0, 0, 4, 3, red, blue);
    EXPECT_EQ(c.picture(legend), rows({ "rrrb", "r..b", "bbbb" }));
    CDC::DeleteTempMap();
}

TEST(GdiRegion, RoundedRectangleLosesOnlyItsCorners)
{
    // The right column and bottom row stay out of round shapes, as on Windows: one more of each gives 100 x 50.
    HRGN round = CreateRoundRectRgn(0, 0, 101, 51, 20, 20);
    RECT box {};
    EXPECT_EQ(GetRgnBox(round, &box), COMPLEXREGION);
    EXPECT_EQ(box, (RECT { 0, 0, 100, 50 }));
    // Corners lose pixels, symmetric on all four; edges away from corners stay.
    for (POINT p : { POINT { 0, 0 }, POINT { 99, 0 }, POINT { 0, 49 }, POINT { 99, 49 }, POINT { 1, 1 } })
        EXPECT_FALSE(PtInRegion(round, p.x, p.y)) << p.x << "," << p.y;
    for (POINT p : { POINT { 10, 0 }, POINT { 0, 10 }, POINT { 89, 49 }, POINT { 99, 39 }, POINT { 50, 25 }, POINT { 3, 3 } })
        EXPECT_TRUE(PtInRegion(round, p.x, p.y)) << p.x << "," << p.y;
    // Each pixel missing from the rectangle must have both mirror images missing, and lie within
    // 10 pixels of a vertical and a horizontal edge, so in a corner square.
    int missing = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            if (!PtInRegion(round, x, y)) {
                ++missing;
                EXPECT_EQ(PtInRegion(round, 99 - x, y), FALSE);
                EXPECT_EQ(PtInRegion(round, x, 49 - y), FALSE);
                EXPECT_TRUE((x < 10 || x >= 90) && (y < 10 || y >= 40)) << x << "," << y;
            }
    // On average between 10 and 30 missing pixels per corner.
    EXPECT_GT(missing, 4 * 10);
    EXPECT_LT(missing, 4 * 30);

    // Drawing through it paints exactly the region's pixels.
    Canvas c(100, 50);
    // The clip holds its own copy, so round can still be queried and deleted afterwards.
    SelectClipRgn(c.dc(), round);
    HBRUSH brush = CreateSolidBrush(red);
    const RECT all { 0, 0, 100, 50 };
    FillRect(c.dc(), &all, brush);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(c.at(x, y), PtInRegion(round, x, y) ? red : white) << x << "," << y;
    DeleteObject(brush);
    DeleteObject(round);
}

TEST(GdiRegion, CombineTable)
{
    // a is (0,0)-(10,10) and b is (5,5)-(15,15), overlapping in a 5 x 5 square; each case gives
    // the result type, bounding box, and points that must be in and out.
    struct Case {
        int mode;
        int type;
        RECT box;
        std::vector<POINT> in, out;
    } cases[] = {
        { RGN_AND, SIMPLEREGION, { 5, 5, 10, 10 }, { { 5, 5 }, { 9, 9 } }, { { 4, 4 }, { 10, 10 } } },
        { RGN_OR, COMPLEXREGION, { 0, 0, 15, 15 }, { { 0, 0 }, { 14, 14 }, { 9, 9 } }, { { 14, 0 }, { 0, 14 } } },
        { RGN_XOR, COMPLEXREGION, { 0, 0, 15, 15 }, { { 0, 0 }, { 14, 14 } }, { { 5, 5 }, { 9, 9 } } },
        { RGN_DIFF, COMPLEXREGION, { 0, 0, 10, 10 }, { { 0, 0 }, { 4, 9 } }, { { 5, 5 }, { 14, 14 } } },
        { RGN_COPY, SIMPLEREGION, { 0, 0, 10, 10 }, { { 0, 0 }, { 9, 9 } }, { { 10, 10 } } },
    };
    for (const auto& c : cases) {
        HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), d = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.type) << c.mode;
        RECT box {};
        GetRgnBox(d, &box);
        EXPECT_EQ(box, c.box) << c.mode;
        for (POINT p : c.in)
            EXPECT_TRUE(PtInRegion(d, p.x, p.y)) << c.mode << ": " << p.x << "," << p.y;
        for (POINT p : c.out)
            EXPECT_FALSE(PtInRegion(d, p.x, p.y)) << c.mode << ": " << p.x << "," << p.y;
        // Offsetting keeps the region's type, and the first inside point moves 100 to the right
        // with it.
        EXPECT_EQ(OffsetRgn(d, 100, 0), c.type);
        EXPECT_EQ(PtInRegion(d, c.in[0].x + 100, c.in[0].y), TRUE);
        DeleteObject(a);
        DeleteObject(b);
        DeleteObject(d);
    }
    // Combining a region with itself, in place.
    HRGN a = CreateRectRgn(0, 0, 10, 10);
    // XOR of a region with itself is empty, even when the result overwrites both operands.
    EXPECT_EQ(CombineRgn(a, a, a, RGN_XOR), NULLREGION);
    // A null second source is an error for AND.
    EXPECT_EQ(CombineRgn(a, a, nullptr, RGN_AND), ERROR);
    DeleteObject(a);
}

// Regions that are apart, empty, or one a rectangle around the other: the
// cases clipping meets most, which skip the band walk.
TEST(GdiRegion, CombinesApartEmptyAndCoveringRegions)
{
    using platform::Region;
    // A 12 x 12 ellipse less a 4 x 4 hole at (4,4)-(8,8).
    const Region ring = Region::combine(Region::ellipse({ 0, 0, 12, 12 }), Region(RECT { 4, 4, 8, 8 }), Region::Op::Diff);
    const Region apart(RECT { 20, 0, 30, 5 });
    const Region around(RECT { -1, -1, 13, 13 });
    const Region touching(RECT { 12, 0, 20, 12 }); // shares only an edge with the ring's box
    const Region none;
    struct Case {
        const char* what;
        const Region& a;
        const Region& b;
        Region::Op op;
        const Region& expected;
    };
    // The expected OR result for a region apart comes from combine itself.
    const Region ring_or_apart = Region::combine(apart, ring, Region::Op::Or);
    const Case cases[] = {
        { "and, apart", ring, apart, Region::Op::And, none },
        { "diff, apart", ring, apart, Region::Op::Diff, ring },
        { "diff, touching", ring, touching, Region::Op::Diff, ring },
        { "or, apart", ring, apart, Region::Op::Or, ring_or_apart },
        { "and, a rectangle around", ring, around, Region::Op::And, ring },
        { "and, inside a rectangle", around, ring, Region::Op::And, ring },
        { "diff, a rectangle around", ring, around, Region::Op::Diff, none },
        { "and, empty", ring, none, Region::Op::And, none },
        { "diff, empty", ring, none, Region::Op::Diff, ring },
        { "diff from empty", none, ring, Region::Op::Diff, none },
        { "or, empty", none, ring, Region::Op::Or, ring },
        { "xor, empty", ring, none, Region::Op::Xor, ring },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Region::combine(c.a, c.b, c.op), c.expected) << c.what;
    EXPECT_FALSE(ring.intersects({ 12, 0, 20, 12 }));
    // The hole spans 4 to 8, so (5,5)-(7,7) lies wholly inside it.
    EXPECT_FALSE(ring.intersects({ 5, 5, 7, 7 })) << "the hole";
    // (3,5)-(5,7) straddles the hole's left edge at x = 4, so column 3 meets the ring.
    EXPECT_TRUE(ring.intersects({ 3, 5, 5, 7 }));
    EXPECT_FALSE(ring.intersects({ 5, 5, 5, 9 })) << "an empty rectangle";
}

// Every combination of random shapes equals the set its pixels make, one
// pixel at a time, in the one form equal sets share.
TEST(GdiRegion, CombineAgreesWithPixelByPixelSets)
{
    using platform::Region;
    constexpr int SIDE = 24;
    // A fixed seed makes every run test the same 400 pairs.
    std::mt19937 random(7);
    // Coordinates run from -2 to SIDE + 2, so shapes can cross the edges, and two equal
    // coordinates give an empty shape.
    std::uniform_int_distribution<int> coordinate(-2, SIDE + 2), pick(0, 3);
    auto shape = [&] {
        RECT r { coordinate(random), coordinate(random), coordinate(random), coordinate(random) };
        if (r.left > r.right)
            std::swap(r.left, r.right);
        if (r.top > r.bottom)
            std::swap(r.top, r.bottom);
        switch (pick(random)) {
        case 0:
            return Region::ellipse(r);
        case 1:
            return Region::rounded_rect(r, 6, 4);
        case 2: {
            const POINT star[] = { { r.left, r.bottom }, { (r.left + r.right) / 2, r.top }, { r.right, r.bottom },
                { r.left, (r.top + r.bottom) / 2 }, { r.right, (r.top + r.bottom) / 2 } };
            // The last argument is picked at random so both of its values are exercised.
            return Region::polygon(star, 5, pick(random) % 2 == 0);
        }
        default:
            return Region(r);
        }
    };
    auto compound = [&] {
        Region out = shape();
        // 0 to 3 further shapes fold into the first, each with a random op taken from pick's 0 to
        // 3 by numeric value.
        for (int i = pick(random); i > 0; --i)
            out = Region::combine(out, shape(), static_cast<Region::Op>(pick(random)));
        return out;
    };
    // in() is the pixel rule for each op; any op not listed counts as difference, a and not b.
    auto in = [](Region::Op op, bool a, bool b) {
        switch (op) {
        case Region::Op::And:
            return a && b;
        case Region::Op::Or:
            return a || b;
        case Region::Op::Xor:
            return a != b;
        default:
            return a && !b;
        }
    };
    constexpr int GRID = SIDE + 8, AT = -4; // the grid reaches past every shape
    for (int i = 0; i < 400; ++i) {
        const Region a = compound(), b = compound();
        for (Region::Op op : { Region::Op::And, Region::Op::Or, Region::Op::Xor, Region::Op::Diff }) {
            std::vector<std::uint32_t> pixels(GRID * GRID, 0);
            for (int y = 0; y < GRID; ++y)
                for (int x = 0; x < GRID; ++x)
                    pixels[y * GRID + x] = in(op, a.contains(x + AT, y + AT), b.contains(x + AT, y + AT)) ? 1 : 0;
            // Cells equal to the key 0 are dropped, so the 1 cells form the expected region,
            // placed back at (-4, -4), with a stride of GRID.
            const Region expected = Region::from_pixels(pixels.data(), GRID, GRID, GRID, 0, AT, AT);
            ASSERT_EQ(Region::combine(a, b, op), expected) << "case " << i << ", op " << static_cast<int>(op);
        }
    }
}

TEST(GdiRegion, FromPixelsKeepsEveryPixelButTheKey)
{
    const std::uint32_t k = 0xFF00FF, o = 0x123456;
    const std::uint32_t pixels[] = { k, o, o, k, o, o, o, k, k, k, k, k };
    // Pixels form 3 rows of 4 with stride 4; key pixels are left out, so row 0 gives x 1 to 3, row
    // 1 gives x 0 to 3, row 2 nothing.
    platform::Region r = platform::Region::from_pixels(pixels, 4, 3, 4, k);
    EXPECT_EQ(r.rects(), (std::vector<RECT> { { 1, 0, 3, 1 }, { 0, 1, 3, 2 } }));
    // Row 2 alone, all key, yields an empty region.
    EXPECT_TRUE(platform::Region::from_pixels(pixels + 8, 4, 1, 4, k).empty());

    // Through handles, moved.
    Canvas c(3, 2, magenta);
    SetPixel(c.dc(), 1, 1, red);
    // BitmapToRegion keeps every non-magenta pixel and shifts the result by (10, 20): the red
    // pixel at (1,1) becomes (11,21)-(12,22).
    HRGN region = BitmapToRegion(c.bitmap(), magenta, 10, 20);
    RECT box {};
    EXPECT_EQ(GetRgnBox(region, &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT { 11, 21, 12, 22 }));
    DeleteObject(region);
}

TEST(GdiSurfaceDC, DrawsAtItsOriginWithinItsClip)
{
    std::vector<std::uint32_t> pixels(8 * 4, 0xFFFFFF);
    // An 8 x 4 surface with a row stride of 8 pixels, all white.
    const platform::PixelSurface surface { pixels.data(), 8, 4, 8 };
    // Device (0,0) at (2,1); only device x < 3 is visible.
    HDC dc = platform::CreateSurfaceDC(surface, { 2, 1 }, platform::Region(RECT { 0, 0, 3, 2 }));
    ASSERT_TRUE(dc);
    RECT box {};
    GetClipBox(dc, &box);
    EXPECT_EQ(box, (RECT { 0, 0, 3, 2 }));
    HBRUSH brush = CreateSolidBrush(red);
    const RECT all { -5, -5, 50, 50 };
    // The oversized fill is clipped to device (0,0)-(3,2), surface columns 2-4 and rows 1-2.
    FillRect(dc, &all, brush);
    ExcludeClipRect(dc, 0, 0, 1, 1);
    // With device (0,0) excluded, the blue fill covers all but surface (2,1), which stays red.
    FillSolidRect(dc, &all, blue);
    std::string seen;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x)
            seen += pixels[static_cast<std::size_t>(y * 8 + x)] == 0xFFFFFF ? '.'
                : pixels[static_cast<std::size_t>(y * 8 + x)] == 0xFF0000    ? 'r'
                                                                              : 'b';
        seen += '\n';
    }
    EXPECT_EQ(seen, rows({ "........", "..rbb...", "..bbb...", "........" }));
    // Moving it keeps the application's clip, made over the surface as it
    // was: device (-2, -1) to (6, 3), less the excluded pixel.
    EXPECT_TRUE(platform::SetSurfaceDCPlacement(dc, { 0, 0 }, platform::Region(RECT { 0, 0, 8, 4 })));
    GetClipBox(dc, &box);
    // Intersecting that clip with the new 8 x 4 visible area gives (0,0)-(6,3).
    EXPECT_EQ(box, (RECT { 0, 0, 6, 3 }));
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
    DeleteObject(brush);
    EXPECT_TRUE(DeleteDC(dc));
    // A surface DC is deleted once; the second delete fails.
    EXPECT_FALSE(DeleteDC(dc));
}

TEST(GdiObjects, HandlesAreCheckedAndNeverReused)
{
    HBRUSH brush = CreateSolidBrush(red);
    LOGBRUSH info {};
    EXPECT_EQ(GetObject(brush, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.lbColor, red);
    EXPECT_TRUE(DeleteObject(brush));
    // A deleted handle is refused by DeleteObject and reports type 0.
    EXPECT_FALSE(DeleteObject(brush));
    EXPECT_EQ(GetObjectType(brush), 0u);
    HBRUSH next = CreateSolidBrush(red);
    // A new brush must not get the freed handle value.
    EXPECT_NE(next, brush);
    DeleteObject(next);
    // Deleting a stock object reports success but leaves it usable.
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), OBJ_BRUSH);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetObjectType(GetSysColorBrush(COLOR_BTNFACE)), OBJ_BRUSH);
}

TEST(GdiObjects, BitmapLivesInOneDcAtATime)
{
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(a, 2, 2);
    HGDIOBJ old = SelectObject(a, bitmap);
    EXPECT_TRUE(old);
    // A bitmap selected into DC a cannot go into b, so SelectObject returns null.
    EXPECT_EQ(SelectObject(b, bitmap), nullptr);
    SelectObject(a, old);
    // Once a holds its original bitmap again, b may select it.
    EXPECT_TRUE(SelectObject(b, bitmap));
    // Deleting a selected bitmap leaves the DC drawing into it safely.
    EXPECT_TRUE(DeleteObject(bitmap));
    // SetPixel returns the colour set, showing b still draws into the deleted bitmap's memory.
    EXPECT_EQ(SetPixel(b, 1, 1, red), red);
    DeleteDC(a);
    DeleteDC(b);
}

TEST(GdiObjects, CBitmapBorrowsWithAttachAndDetach)
{
    HBITMAP handle = CreateCompatibleBitmap(nullptr, 3, 2);
    {
        CBitmap borrowed;
        // Attach makes the wrapper refer to handle, and FromHandle then finds that same wrapper.
        ASSERT_TRUE(borrowed.Attach(handle));
        BITMAP info {};
        borrowed.GetBitmap(&info);
        EXPECT_EQ(info.bmWidth, 3);
        EXPECT_EQ(info.bmBitsPixel, 32);
        EXPECT_EQ(CBitmap::FromHandle(handle), &borrowed);
        EXPECT_EQ(borrowed.Detach(), handle);
    }
    EXPECT_EQ(GetObjectType(handle), OBJ_BITMAP); // still alive: detached before destruction
    {
        // A wrapper still attached at the end of its scope deletes the handle, so its type reads 0
        // afterwards.
        CBitmap owner;
        owner.Attach(handle);
    }
    EXPECT_EQ(GetObjectType(handle), 0u);
}

TEST(GdiBlit, StretchDIBitsReadsBottomUpAndTopDownDibs)
{
    // A 2x2 image: top row red, green; bottom row blue, black.
    const std::uint32_t top_down[] = { 0xFF0000, 0x00FF00, 0x0000FF, 0x000000 };
    // The same image with its rows stored bottom first.
    const std::uint32_t bottom_up[] = { 0x0000FF, 0x000000, 0xFF0000, 0x00FF00 };
    // 24-bit rows are 2 x 3 = 6 bytes padded to 8, each pixel blue, green, red, so the bottom
    // row's blue pixel is FF 00 00.
    const std::uint8_t bottom_up_24[] = { 0xFF, 0, 0, 0, 0, 0, 0, 0, /* bottom row, padded */ 0, 0, 0xFF, 0, 0xFF, 0, 0, 0 };
    struct Case {
        const char* name;
        const void* bits;
        LONG height;
        WORD depth;
    } cases[] = {
        { "32-bit top-down", top_down, -2, 32 },
        { "32-bit bottom-up", bottom_up, 2, 32 },
        { "24-bit bottom-up", bottom_up_24, 2, 24 },
    };
    for (const auto& c : cases) {
        Canvas canvas(4, 4);
        BITMAPINFO info {};
        info.bmiHeader.biWidth = 2;
        info.bmiHeader.biHeight = c.height;
        info.bmiHeader.biBitCount = c.depth;
        // StretchDIBits returns the number of source rows used, here 2, and doubles each pixel
        // into a 2 x 2 block.
        EXPECT_EQ(StretchDIBits(canvas.dc(), 0, 0, 4, 4, 0, 0, 2, 2, c.bits, &info, DIB_RGB_COLORS, SRCCOPY), 2) << c.name;
        EXPECT_EQ(canvas.picture(legend), rows({ "rrgg", "rrgg", "bbkk", "bbkk" })) << c.name;
        // The source rectangle's y counts from the bottom row in a bottom-up DIB: row 0 is the blue/black one.
        Canvas one(2, 1);
        StretchDIBits(one.dc(), 0, 0, 2, 1, 0, 0, 2, 1, c.bits, &info, DIB_RGB_COLORS, SRCCOPY);
        // A top-down DIB's row 0 is its top row, red and green.
        EXPECT_EQ(one.picture(legend), c.height > 0 ? rows({ "bk" }) : rows({ "rg" })) << c.name;
    }
}
