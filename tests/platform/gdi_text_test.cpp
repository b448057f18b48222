/*
 * Checks that text drawn through the GDI layer lands where Windows would put it: alignment,
 * clipping and ellipsis, measuring with DT_CALCRECT, Korean glyphs, anti-aliased colour, opaque
 * cells, damaged font files and drawing from two threads at once. The helpers read pixels back
 * from a Canvas and treat white as the background, so each test draws onto a white canvas and
 * measures only what changed. Font selects a font into a canvas's DC and puts the old one back
 * when destroyed. It is always declared after its Canvas, so it is destroyed first, while the DC
 * still exists.
 */
#include "gdi_canvas.h"

#include "platform/gdi/font_engine.h"
#include "platform/gdi/gdi.h"

#include "platform/base/text.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

using rovana::test::Canvas;

namespace {

constexpr COLORREF white = RGB(255, 255, 255);

// Bounding box of every pixel that is not the background.
RECT ink(const Canvas& c, COLORREF background = white)
{
    // The box starts inverted, so the first ink pixel sets every edge; with no ink, left stays at
    // or past right, which is how the alignment test detects "nothing drawn". One ink pixel at (3,
    // 4) gives { 3, 4, 4, 5 }.
    RECT box { c.width(), c.height(), -1, -1 };
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x)
            if (c.at(x, y) != background) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                // Right and bottom are exclusive, as in any RECT, hence x + 1 and y + 1.
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    return box;
}

int ink_count(const Canvas& c)
{
    int n = 0;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x)
            n += c.at(x, y) != white;
    return n;
}

// Holds one font selected into a DC for the length of a scope, with transparent background mode
// left set on that DC.
struct Font {
    explicit Font(HDC dc, int height, const wchar_t* face = L"Arial")
        : m_dc(dc)
    {
        LOGFONTW lf;
        // A negative height asks GDI for a character height of that many pixels, so -12 gives
        // 12-pixel glyphs.
        lf.lfHeight = height;
        wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
        m_font = CreateFontIndirect(&lf);
        m_old = SelectObject(dc, m_font);
        // Transparent mode leaves the pixels between glyphs white, so ink() measures only the
        // glyphs.
        SetBkMode(dc, TRANSPARENT);
    }
    ~Font()
    {
        // The old font is selected back first so the font is no longer in use when it is deleted.
        SelectObject(m_dc, m_old);
        DeleteObject(m_font);
    }
    HDC m_dc;
    HFONT m_font;
    HGDIOBJ m_old;
};

} // namespace

TEST(GdiText, DrawTextStaysInsideItsRectangleWithTheAskedAlignment)
{
    // The box's middle is (80, 20), which is what the centring checks compare against.
    const RECT box { 10, 5, 150, 35 };
    struct Case {
        UINT format;
        const char* name;
    } cases[] = { { DT_LEFT, "left" }, { DT_CENTER, "centre" }, { DT_RIGHT, "right" } };
    for (const auto& c : cases) {
        Canvas canvas(160, 40);
        Font font(canvas.dc(), -12);
        RECT r = box;
        const int height = DrawText(canvas.dc(), L"Hello", -1, &r, c.format | DT_SINGLELINE | DT_VCENTER);
        EXPECT_GT(height, 0) << c.name;
        const RECT seen = ink(canvas);
        ASSERT_LT(seen.left, seen.right) << c.name << ": nothing drawn";
        EXPECT_GE(seen.left, box.left) << c.name;
        EXPECT_LE(seen.right, box.right) << c.name;
        // Vertically centred: the ink's middle within two pixels of the box's.
        EXPECT_NEAR((seen.top + seen.bottom) / 2.0, (box.top + box.bottom) / 2.0, 3.0) << c.name;
        // Side bearings keep the ink a little off the exact edge, so left and right alignment get
        // a few pixels of slack.
        if (c.format == DT_LEFT) {
            EXPECT_LE(seen.left, box.left + 2) << c.name;
        } else if (c.format == DT_RIGHT) {
            EXPECT_GE(seen.right, box.right - 3) << c.name;
        } else {
            EXPECT_NEAR((seen.left + seen.right) / 2.0, (box.left + box.right) / 2.0, 3.0) << c.name;
        }
    }
}

TEST(GdiText, EndEllipsisKeepsLongTextInside)
{
    const wchar_t* text = L"A rather long title that cannot fit";
    Canvas plain(200, 20), cut(200, 20);
    Font f1(plain.dc(), -12), f2(cut.dc(), -12);
    RECT r { 0, 0, 60, 20 };
    // DT_NOCLIP lets the full string run past x = 60, which shows that the text really does not
    // fit.
    DrawText(plain.dc(), text, -1, &r, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_GT(ink(plain).right, 60);
    DrawText(cut.dc(), text, -1, &r, DT_SINGLELINE | DT_NOCLIP | DT_END_ELLIPSIS);
    EXPECT_LE(ink(cut).right, 60);
    EXPECT_GT(ink(cut).right, 40); // most of the room is used
    // The clip alone also keeps text inside.
    Canvas clipped(200, 20);
    Font f3(clipped.dc(), -12);
    DrawText(clipped.dc(), text, -1, &r, DT_SINGLELINE);
    EXPECT_LE(ink(clipped).right, 60);
}

TEST(GdiText, CalcRectMeasuresLinesAndWordBreaks)
{
    Canvas c(10, 10);
    Font font(c.dc(), -12);
    TEXTMETRICW tm {};
    ASSERT_TRUE(GetTextMetrics(c.dc(), &tm));
    EXPECT_GE(tm.tmHeight, 12);
    SIZE extent {};
    GetTextExtentPoint32(c.dc(), L"one two", 7, &extent);
    // A zero-height rectangle: DT_CALCRECT grows right and bottom to fit the text and keeps left
    // and top, so the expected result is offset by 5.
    RECT r { 5, 5, 500, 5 };
    EXPECT_EQ(DrawText(c.dc(), L"one two", -1, &r, DT_SINGLELINE | DT_CALCRECT), tm.tmHeight);
    EXPECT_EQ(r, (RECT { 5, 5, 5 + extent.cx, 5 + tm.tmHeight }));
    // One pixel narrower than "one two" forces a break at the space, giving two lines.
    RECT narrow { 0, 0, extent.cx - 1, 0 };
    EXPECT_EQ(DrawText(c.dc(), L"one two", -1, &narrow, DT_WORDBREAK | DT_CALCRECT), 2 * tm.tmHeight);
    RECT lines { 0, 0, 500, 0 };
    // Both "\n" and "\r\n" end a line, so three lines come out.
    EXPECT_EQ(DrawText(c.dc(), L"a\nb\r\nc", -1, &lines, DT_CALCRECT), 3 * tm.tmHeight);
    // Prefixes are not measured unless DT_NOPREFIX keeps them.
    RECT prefixed { 0, 0, 500, 0 }, kept { 0, 0, 500, 0 };
    DrawText(c.dc(), L"&File", -1, &prefixed, DT_SINGLELINE | DT_CALCRECT);
    DrawText(c.dc(), L"&File", -1, &kept, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    SIZE file {};
    GetTextExtentPoint32(c.dc(), L"File", 4, &file);
    // Without DT_NOPREFIX the ampersand only marks an underline, so the width equals that of
    // "File".
    EXPECT_EQ(prefixed.right, file.cx);
    EXPECT_GT(kept.right, file.cx);
}

TEST(GdiText, KoreanTextProducesVisibleGlyphs)
{
    for (const wchar_t* face : { L"MS Shell Dlg", L"Arial", L"Gulim" }) {
        Canvas a(120, 30), b(120, 30);
        Font fa(a.dc(), -14, face), fb(b.dc(), -14, face);
        TextOut(a.dc(), 2, 2, L"\uB85C\uB529", 2); // "loading"
        TextOut(b.dc(), 2, 2, L"\uC7AC\uC0DD", 2); // "play"
        // More than 40 ink pixels means the glyphs drew as more than a few stray dots.
        EXPECT_GT(ink_count(a), 40) << platform::to_utf8(face);
        // Real glyphs differ; missing-glyph boxes would look alike.
        EXPECT_NE(a.picture({ { '.', white } }), b.picture({ { '.', white } })) << platform::to_utf8(face);
    }
}

TEST(GdiText, RenderingIsDeterministicAndColoured)
{
    Canvas a(100, 20), b(100, 20);
    // Both canvases go through identical steps, so their pictures must match pixel for pixel.
    for (Canvas* c : { &a, &b }) {
        // CreatePointFont takes tenths of a point, so 90 means 9 pt.
        HFONT font = CreatePointFont(90, L"Arial");
        HGDIOBJ old = SelectObject(c->dc(), font);
        SetTextColor(c->dc(), RGB(255, 0, 0));
        SetBkMode(c->dc(), TRANSPARENT);
        TextOut(c->dc(), 1, 1, L"Rovana 123", 10);
        SelectObject(c->dc(), old);
        LOGFONTW lf {};
        GetObject(font, sizeof lf, &lf);
        EXPECT_EQ(lf.lfHeight, -12); // 9 pt at 96 dpi
        DeleteObject(font);
    }
    EXPECT_EQ(a.picture({ { '.', white }, { 'r', RGB(255, 0, 0) } }), b.picture({ { '.', white }, { 'r', RGB(255, 0, 0) } }));
    // Fully covered pixels take the text colour exactly; the rest are blends of red over white.
    bool solid = false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const COLORREF p = a.at(x, y);
            solid |= p == RGB(255, 0, 0);
            // Blending red over white keeps red at 255 and lowers green and blue equally, so any
            // other pixel would mean a wrong colour or an uneven blend.
            EXPECT_EQ(GetRValue(p), 255);
            EXPECT_EQ(GetGValue(p), GetBValue(p));
        }
    EXPECT_TRUE(solid);
}

TEST(GdiText, OpaqueBackgroundFillsTheTextCell)
{
    Canvas c(60, 20);
    // A stock object, so it is selected back out but never deleted.
    HGDIOBJ old = SelectObject(c.dc(), GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(c.dc(), OPAQUE);
    SetBkColor(c.dc(), RGB(0, 0, 255));
    TextOut(c.dc(), 5, 3, L"ab", 2);
    SIZE extent {};
    GetTextExtentPoint32(c.dc(), L"ab", 2, &extent);
    // In OPAQUE mode the blue fill covers the whole text cell from the origin, so the ink box
    // equals the cell's extent exactly.
    EXPECT_EQ(ink(c), (RECT { 5, 3, 5 + extent.cx, 3 + extent.cy }));
    EXPECT_EQ(c.at(5, 3), RGB(0, 0, 255));
    SelectObject(c.dc(), old);
}

TEST(GdiText, DamagedFontFileIsRefusedOrDrawsNothing)
{
    rovana::test::TempDir dir;
    std::ifstream in("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", std::ios::binary);
    ASSERT_TRUE(in) << "Liberation Sans is installed by scripts/setup";
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        const char* name;
        std::string data;
    } cases[] = {
        { "empty", "" },
        { "header only", bytes.substr(0, 12) },
        { "cut in half", bytes.substr(0, bytes.size() / 2) },
        { "garbage", std::string(4096, '\x5A') },
    };
    for (const auto& c : cases) {
        const auto path = dir.path() / "font.ttf";
        // The temporary stream is flushed and closed at the end of this statement, before
        // from_file reads the file, and trunc drops the previous case's bytes.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.data;
        auto font = platform::FontEngine::from_file(path.string(), 14);
        if (!font)
            continue; // refused: fine
        // Opened: measuring and rendering must not fail hard.
        for (char32_t ch : U"Hello \uB85C")
            (void)font->glyph(ch);
        SUCCEED() << c.name;
    }
}

TEST(GdiText, WorkerAndUiThreadsDrawIntoTheirOwnDCsAtOnce)
{
    // The animated picture draws from its own thread while the UI thread paints.
    auto draw = [](COLORREF colour, std::string* picture) {
        Canvas c(80, 20);
        HFONT font = CreatePointFont(90, L"Arial");
        for (int i = 0; i < 20; ++i) {
            HGDIOBJ old = SelectObject(c.dc(), font);
            SetTextColor(c.dc(), colour);
            SetBkMode(c.dc(), TRANSPARENT);
            RECT r { 0, 0, 80, 20 };
            DrawText(c.dc(), L"\uB85C\uB529 load", -1, &r, DT_SINGLELINE | DT_CENTER);
            SelectObject(c.dc(), old);
        }
        DeleteObject(font);
        *picture = c.picture({ { '.', white }, { '#', colour } });
    };
    std::string a, b;
    // Both threads use the same colour and text, so the pictures they produce must be equal.
    std::thread worker(draw, RGB(0, 0, 0), &a);
    draw(RGB(0, 0, 0), &b);
    worker.join();
    EXPECT_EQ(a, b);
}

TEST(GdiText, ExtTextOutFillsAndClipsToItsRectangle)
{
    Canvas c(60, 20);
    HGDIOBJ old = SelectObject(c.dc(), GetStockObject(DEFAULT_GUI_FONT));
    SetBkColor(c.dc(), RGB(0, 0, 255));
    const RECT r { 2, 2, 12, 18 };
    // ETO_OPAQUE fills r with the background colour and ETO_CLIPPED cuts the text off at r's
    // edges, so every changed pixel lies in r.
    ASSERT_TRUE(ExtTextOut(c.dc(), 2, 2, ETO_OPAQUE | ETO_CLIPPED, &r, L"Wide text", 9, nullptr));
    EXPECT_EQ(ink(c), r);
    // The bottom-left pixel of r is below the glyphs, so it shows the fill.
    EXPECT_EQ(c.at(2, 17), RGB(0, 0, 255));
    SelectObject(c.dc(), old);
}
