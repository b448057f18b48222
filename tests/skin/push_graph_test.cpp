/*
 * Tests for C2DPushGraph: its column walk against a plain floating-point loop, how values map to
 * heights, line bookkeeping, painting of lines, cursor and read-outs, seek messages sent on
 * clicks, odd plot rectangles, that each setter shows on the next paint, and replacing a static
 * control. Graphs live as children of a CHostWnd inside a headless Session. Each paint is
 * requested with Update and only happens once run_until_idle runs the queue; pixels are then read
 * back with shown_at or capture_window.
 */
#include "platform/framework/main_view.h"
#include "skin/PushGraph.h"
#include "tests/skin/skin_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

namespace {

using namespace platform::headless;
using rovana::test::CHostWnd;
using rovana::test::shown_at;

// The columns as the plain loop finds them: x = trunc(W * j / n) in floating
// point, a point whenever x differs from the last drawn one.
std::vector<std::pair<int, std::int64_t>> literal_walk(std::int64_t n, std::int64_t width)
{
    std::vector<std::pair<int, std::int64_t>> points;
    // Starting at 0 means column 0 is never a point: j = 0 always gives x = 0, so the first point
    // is the first j whose x reaches 1.
    int last = 0;
    for (std::int64_t j = 0; j < n; ++j) {
        // With widths up to 1500 and lengths up to 50 000, the product stays below 2^53, so the
        // double is exact before the division, and the cast truncates toward zero.
        const int x = static_cast<int>(static_cast<double>(width) * static_cast<double>(j) / static_cast<double>(n));
        if (x != last) {
            points.emplace_back(x, j);
            last = x;
        }
    }
    return points;
}

TEST(PushGraph, TheColumnWalkEqualsThePlainLoop)
{
    // A fixed seed makes the 60 random length and width pairs the same on every run.
    std::mt19937 random(19);
    std::uniform_int_distribution<int> lengths(1, 50'000), widths(1, 1'500);
    std::vector<std::pair<int, std::int64_t>> walked;
    for (int i = 0; i < 60; ++i) {
        const int n = lengths(random), w = widths(random);
        // The same vector is reused for every call, so equality only holds if WalkColumns replaces
        // what the previous call left in it.
        C2DPushGraph::WalkColumns(n, w, walked);
        ASSERT_EQ(walked, literal_walk(n, w)) << n << " values over " << w << " px";
    }
    // Edge cases: one value gives no point, a width of 1 gives no point, and 3 values over 1500 px
    // give points at x = 500 and x = 1000.
    for (auto [n, w] : { std::pair { 1, 200 }, std::pair { 1000, 200 }, std::pair { 5, 1 }, std::pair { 3, 1500 } }) {
        C2DPushGraph::WalkColumns(n, w, walked);
        EXPECT_EQ(walked, literal_walk(n, w)) << n << " over " << w;
    }
    // 1000 values over 200 px: x = j / 5 first reaches 1 at j = 5, and reaches 199 at j = 995, so
    // there are 199 points.
    C2DPushGraph::WalkColumns(1000, 200, walked);
    ASSERT_EQ(walked.size(), 199u);
    EXPECT_EQ(walked[0], std::make_pair(1, std::int64_t { 5 })) << "the first of every five values";
}

TEST(PushGraph, ValuesRangesAndLines)
{
    struct Case {
        const char* name;
        int minimum, maximum, plot_height, value, y; // y relative to the plot's top
    };
    // Middle case: 4 000 000 lies halfway through 2 000 000..6 000 000, and half of 100 px is 50.
    // The whole-int-range cases have a span INT_MAX − INT_MIN that does not fit an int. The
    // inverted range puts 7 on the bottom edge.
    const Case cases[] = {
        { "middle of a wide range", 2'000'000, 6'000'000, 100, 4'000'000, 50 },
        { "above the maximum", 2'000'000, 6'000'000, 100, 9'000'000, 0 },
        { "below the minimum", 2'000'000, 6'000'000, 100, -5, 100 },
        { "tall plot", 2'000'000, 6'000'000, 1000, 4'000'000, 500 },
        { "the whole int range", INT_MIN, INT_MAX, 1000, 0, 500 },
        { "the whole int range, top", INT_MIN, INT_MAX, 1000, INT_MAX, 0 },
        { "an inverted range", 10, 5, 100, 7, 100 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        C2DPushGraph graph;
        graph.SetMinValue(c.minimum);
        graph.SetMaxValue(c.maximum);
        ASSERT_TRUE(graph.AddLine(1, RGB(255, 0, 0)));
        ASSERT_TRUE(graph.Push(c.value, 1));
        // The plot's top is 20, so subtracting plot.top makes the expected y relative to the plot.
        const CRect plot(10, 20, 110, 20 + c.plot_height);
        EXPECT_EQ(graph.ValueY(plot, graph.FindLine(1)->values[0]) - plot.top, c.y);
    }
    C2DPushGraph graph;
    EXPECT_FALSE(graph.Push(5, 3)) << "no line";
    // Two lines share id 3. Push and GetLineColor reach the later one, and one RemoveLine takes
    // both away.
    graph.AddLine(3, RGB(1, 1, 1));
    graph.AddLine(3, RGB(2, 2, 2));
    EXPECT_TRUE(graph.Push(5, 3));
    EXPECT_EQ(graph.Lines()[0].values.size(), 0u);
    EXPECT_EQ(graph.Lines()[1].values.size(), 1u) << "the newer line wins";
    EXPECT_EQ(graph.GetLineColor(3), RGB(2, 2, 2));
    graph.RemoveLine(3);
    EXPECT_TRUE(graph.Lines().empty());
    // A grid size of 2 is read back as 3.
    graph.SetGridSize(2);
    EXPECT_EQ(graph.GetGridSize(), 3);
}

// A view that records the seeks it is sent.
class CSeekView : public CWnd {
public:
    // The lParam of each WM_GRAPH_SEEK message, in the order received.
    std::vector<LPARAM> seeks;
    CSeekView() { CreateEx(0, nullptr, L"view", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Handled here and answered with 0; all other messages take the default path.
        if (message == WM_GRAPH_SEEK) {
            seeks.push_back(lParam);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

TEST(PushGraph, PaintsLinesCursorAndReadoutsAndSeeksOnClicks)
{
    Session session;
    CHostWnd host(500, 300);
    CSeekView view;
    C2DPushGraph graph;
    ASSERT_TRUE(graph.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 420, 260), &host, 5));
    graph.SetPlotRect(10, 10, 410, 210);
    graph.SetReadoutRects(CRect(10, 220, 100, 240), CRect(110, 220, 200, 240), CRect(210, 220, 300, 240));
    // Range −100..100 over a plot 200 px tall from y = 10: 50 lies 50 px below the top (y = 60),
    // and −50 lies 150 px below it (y = 160).
    graph.SetRange(-100, 100);
    graph.AddLine(1, RGB(255, 0, 0));
    graph.AddLine(2, RGB(0, 0, 255));
    graph.AddLine(3, RGB(255, 255, 0));
    for (int i = 0; i < 1000; ++i)
        graph.Push(50, 1);
    graph.Push(-50, 2);
    // 50% of the 400 px plot width from x = 10 is x = 210, the column checked for the cursor's
    // grey.
    graph.SetCursorPercent(50);
    graph.SetReadouts(1.5f, -0.25f, 100.0f);
    graph.Update();
    session.run_until_idle();
    EXPECT_EQ(graph.Lines()[1].values.size(), 1000u) << "the short line is filled up with its last value";
    EXPECT_EQ(graph.Lines()[2].values.size(), 1000u) << "an empty line starts at the minimum";
    EXPECT_EQ(shown_at(graph.m_hWnd, 100, 60), RGB(255, 0, 0)) << "50 in -100..100 lies at a quarter of 200 px";
    EXPECT_EQ(shown_at(graph.m_hWnd, 100, 160), RGB(0, 0, 255));
    EXPECT_EQ(shown_at(graph.m_hWnd, 210, 100), RGB(125, 125, 125)) << "the cursor at half the plot";
    int green = 0;
    // Counts green pixels inside the first read-out rectangle, 10..100 by 220..240.
    for (int x = 10; x < 100; ++x)
        for (int y = 220; y < 240; ++y)
            green += shown_at(graph.m_hWnd, x, y) == RGB(0, 255, 0);
    EXPECT_GT(green, 0) << "the first read-out";

    // Clicks: the plot's left edge, its middle, its last column, and outside.
    for (int x : { 10, 210, 409, 5 })
        click({ x, 50 });
    session.run_until_idle();
    // With g_hMainView null, clicks send no seek.
    EXPECT_TRUE(view.seeks.empty()) << "nothing is sent before the view exists";
    g_hMainView = view.m_hWnd;
    for (int x : { 10, 210, 409, 5 })
        click({ x, 50 });
    session.run_until_idle();
    // Cleared again so the global does not keep the handle of this test's view.
    g_hMainView = nullptr;
    // Each seek is (x − 10) × 10000 / 400: x = 210 gives 5000 and x = 409 gives 9975, while x = 5
    // is left of the plot and sends nothing.
    EXPECT_EQ(view.seeks, (std::vector<LPARAM> { 0, 5000, 9975 }));
}

TEST(PushGraph, AwkwardPlotsPaintWithoutHarm)
{
    Session session;
    CHostWnd host(300, 200);
    C2DPushGraph graph;
    ASSERT_TRUE(graph.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 100), &host, 5));
    graph.AddLine(1, RGB(255, 0, 0));
    graph.SetShowGrid(true);
    graph.SetShowLabels(true);
    graph.SetMiddleLabels(L"75%", L"50%", L"25%");
    // A million values, then a plot larger than the window, an empty plot and an inverted plot,
    // each with cursor percentages far outside 0..100. Only the absence of faults and the kept
    // value count are checked.
    for (int i = 0; i < 1'000'000; ++i)
        graph.Push(i % 100, 1);
    for (CRect plot : { CRect(-500, -500, 5000, 5000), CRect(50, 50, 50, 50), CRect(100, 90, 10, 10) }) {
        graph.SetPlotRect(plot.left, plot.top, plot.right, plot.bottom);
        for (int cursor : { -1000, 0, 100, 100000 }) {
            graph.SetCursorPercent(cursor);
            graph.Update();
            session.run_until_idle();
        }
    }
    graph.SetLineBars(1, true);
    graph.SetPlotRect(0, 0, 200, 100);
    graph.Update();
    session.run_until_idle();
    EXPECT_EQ(graph.Lines()[0].values.size(), 1'000'000u);
}

// The graph keeps its picture between paints: every setter must reach the
// next paint, which shows what a new graph given the same calls shows.
TEST(PushGraph, EverySetterReachesTheNextPaint)
{
    Session session;
    CHostWnd host(460, 150);
    // The Case fields are plain function pointers, so their lambdas cannot capture; static locals
    // are reachable from them without a capture.
    static HBITMAP background = nullptr;
    background = CreateCompatibleBitmap(nullptr, 200, 130);
    static auto paint_background = [](COLORREF colour) {
        HDC mem = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(mem, background);
        const RECT all { 0, 0, 200, 130 };
        FillSolidRect(mem, &all, colour);
        // The old object is selected back before DeleteDC so the bitmap is not left selected into
        // a memory DC that is about to be deleted.
        SelectObject(mem, old);
        DeleteDC(mem);
    };
    struct Case {
        const char* name;
        void (*prepare)(C2DPushGraph&); // before the first paint
        void (*change)(C2DPushGraph&);
    };
    // A lambda without captures, so it converts to the Case function-pointer fields.
    auto none = [](C2DPushGraph&) {};
    const Case cases[] = {
        { "background colour", none, [](C2DPushGraph& g) { g.SetBkColor(RGB(20, 20, 60)); } },
        { "label colour", none, [](C2DPushGraph& g) { g.SetLabelColor(RGB(0, 255, 255)); } },
        { "grid colour", none, [](C2DPushGraph& g) { g.SetGridColor(RGB(90, 90, 90)); } },
        { "grid size", none, [](C2DPushGraph& g) { g.SetGridSize(7); } },
        { "top label", none, [](C2DPushGraph& g) { g.SetTopLabel(L"max"); } },
        { "bottom label", none, [](C2DPushGraph& g) { g.SetBottomLabel(L"min"); } },
        { "middle labels", none, [](C2DPushGraph& g) { g.SetMiddleLabels(L"a", L"b", L"c"); } },
        { "labels hidden", none, [](C2DPushGraph& g) { g.SetShowLabels(false); } },
        { "grid hidden", none, [](C2DPushGraph& g) { g.SetShowGrid(false); } },
        { "plot moved", none, [](C2DPushGraph& g) { g.SetPlotRect(40, 20, 180, 80); } },
        { "read-outs moved", none,
            [](C2DPushGraph& g) { g.SetReadoutRects(CRect(5, 95, 60, 115), CRect(70, 95, 120, 115), CRect(130, 95, 190, 115)); } },
        { "range", none, [](C2DPushGraph& g) { g.SetRange(-50, 50); } },
        { "maximum", none, [](C2DPushGraph& g) { g.SetMaxValue(300); } },
        { "minimum", none, [](C2DPushGraph& g) { g.SetMinValue(-300); } },
        { "bar step", none, [](C2DPushGraph& g) { g.SetInterval(4); } },
        { "line added", none, [](C2DPushGraph& g) { g.AddLine(3, RGB(0, 255, 0)); } },
        { "line removed", none, [](C2DPushGraph& g) { g.RemoveLine(1); } },
        { "value pushed", none, [](C2DPushGraph& g) { g.Push(100, 1); } },
        { "line colour", none, [](C2DPushGraph& g) { g.SetLineColor(RGB(255, 128, 0), 1); } },
        { "line as bars", none, [](C2DPushGraph& g) { g.SetLineBars(1, true); } },
        { "cursor", none, [](C2DPushGraph& g) { g.SetCursorPercent(70); } },
        { "read-out values", none, [](C2DPushGraph& g) { g.SetReadouts(4.0f, 5.0f, 6.0f); } },
        { "background bitmap", none, [](C2DPushGraph& g) { g.SetBkBitmap(background); } },
        { "the bitmap's pixels changed and given again", [](C2DPushGraph& g) { g.SetBkBitmap(background); },
            [](C2DPushGraph& g) {
                // The pixels change but the handle stays the same, so the graph must not skip a
                // bitmap it was already given.
                paint_background(RGB(0, 60, 0));
                g.SetBkBitmap(background);
            } },
        { "resized", none,
            [](C2DPushGraph& g) { ::SetWindowPos(g.m_hWnd, nullptr, 0, 0, 180, 120, SWP_NOMOVE | SWP_NOZORDER); } },
    };
    // The same starting state for both graphs. The fresh one is placed at x = 230, beside the kept
    // one, inside the 460 px host.
    auto base = [&](C2DPushGraph& g, int x) {
        ASSERT_TRUE(g.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(x, 0, x + 200, 130), &host, 5));
        g.SetPlotRect(30, 10, 190, 90);
        g.SetReadoutRects(CRect(10, 95, 70, 115), CRect(75, 95, 135, 115), CRect(140, 95, 200, 115));
        g.SetRange(-100, 100);
        g.SetShowGrid(true);
        g.SetShowLabels(true);
        g.SetMiddleLabels(L"75", L"50", L"25");
        g.AddLine(1, RGB(255, 0, 0));
        g.AddLine(2, RGB(0, 0, 255));
        g.SetLineBars(2, true);
        for (int i = 0; i < 50; ++i) {
            g.Push(i * 4 - 100, 1);
            g.Push(50 - i, 2);
        }
        g.SetCursorPercent(30);
        g.SetReadouts(1.0f, 2.0f, 3.0f);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset every case because the previous case may have painted the shared bitmap green.
        paint_background(RGB(40, 0, 40));
        // kept is painted before and after the change, while fresh gets every call before its
        // first paint. kept's final picture must differ from its earlier one and match fresh.
        C2DPushGraph kept, fresh;
        base(kept, 0);
        c.prepare(kept);
        kept.Update();
        session.run_until_idle();
        const auto before = capture_window(kept.m_hWnd).pixels;
        c.change(kept);
        kept.Update();
        session.run_until_idle();
        base(fresh, 230);
        c.prepare(fresh);
        c.change(fresh);
        fresh.Update();
        session.run_until_idle();
        const auto after = capture_window(kept.m_hWnd).pixels;
        EXPECT_NE(after, before) << "the change shows";
        EXPECT_EQ(after, capture_window(fresh.m_hWnd).pixels) << "as a new graph shows it";
    }
    DeleteObject(background);
}

TEST(PushGraph, ReplacesAStatic)
{
    Session session;
    CHostWnd host(300, 200);
    CWnd placeholder;
    placeholder.CreateEx(0, L"Static", L"", WS_CHILD | WS_VISIBLE, CRect(20, 30, 120, 80), &host, 44);
    C2DPushGraph graph;
    // An id with no child window and a null parent both fail. Success removes the static and takes
    // its rectangle and id 44.
    EXPECT_FALSE(graph.CreateFromStatic(45, &host));
    EXPECT_FALSE(graph.CreateFromStatic(44, nullptr));
    ASSERT_TRUE(graph.CreateFromStatic(44, &host));
    EXPECT_FALSE(::IsWindow(placeholder.m_hWnd));
    CRect rect;
    graph.GetWindowRect(&rect);
    EXPECT_EQ(rect, CRect(20, 30, 120, 80));
    EXPECT_EQ(graph.GetDlgCtrlID(), 44);
}

} // namespace
