// The skinned controls' paint cost, headless, each figure next to its floor
// from the same run:
//  - a full repaint of a panel (a cache-bitmap three-part background with 24
//    transparent region buttons, 6 sliders, 10 statics of which 4 with text,
//    and the graph with 3 lines of 10,000 values in a 500-px plot) against one
//    SRCCOPY BitBlt per window of its client area into the same back buffer
//    (target: within 2x);
//  - the graph's paint after a new value on each line (the graph keeps its
//    picture otherwise, so a paint alone is a copy) at 1,000 ... 1,000,000
//    values per line against the 1,000 figure (target: within 1.2x, i.e.
//    O(plot width)).
// ROVANA_BENCH_SMOKE=1: the smallest fixtures and one repetition (CI checks it runs).
#include "bench/skin_package.h"
#include "bench/smoke.h"
#include "bench/timing.h"
#include "platform/base/text.h"
#include "platform/testing/headless.h"
#include "platform/window/window_dc.h"
#include "skin/ButtonEx.h"
#include "skin/PushGraph.h"
#include "skin/Skinning.h"
#include "skin/SliderCtrlEx.h"
#include "skin/StaticEx.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr DWORD PANEL = 0x1000001A;
constexpr DWORD BUTTON = 0x1000000C;
constexpr DWORD SLIDER = 0x10000005;
constexpr DWORD LABEL = 0x1000005D;
constexpr DWORD PLAIN = 0x1000002A;

void report(const char* what, double ours, const char* floor_name, double floor, double target)
{
    const double ratio = ours / floor;
    std::printf("%-44s ours %8.3f ms   %-18s %8.3f ms   ratio %5.2f   load %5.2f   target %.1f %s\n", what, ours,
        floor_name, floor, ratio, bench::load_average(), target, ratio <= target ? "met" : "NOT MET");
}

class CPanelWnd : public CWnd { };

void fill_graph(C2DPushGraph& graph, int values)
{
    for (int line = 0; line < 3; ++line) {
        graph.RemoveLine(line);
        graph.AddLine(line, RGB(0, 255 - 60 * line, 60 * line));
        // The same curve at every length (three periods across the plot), so
        // that only the number of values changes, not what is drawn.
        for (int i = 0; i < values; ++i)
            graph.Push(static_cast<int>(1500 * std::sin(6.2831853 * (3 + line) * i / values)), line);
    }
}

} // namespace

int main()
{
    bench::announce_smoke("bench_skin_paint");
    const int repetitions = bench::measured_or_smoke(50, 1);
    ResStorage store;
    if (!bench::load_skin_package(store, "bench_skin_paint"))
        return 1;
    platform::headless::Session session;
    CPanelWnd host;
    host.CreateEx(0, nullptr, L"panel", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 980, 560, nullptr, nullptr);
    CStaticEx background;
    SkinControl(store, PANEL, RECT {}, &host, background, 1, BWF_CACHEBITMAP | SXF_THREEPART);
    background.MoveWindow(0, 0, 980, 560);
    std::vector<std::unique_ptr<CBaseWnd>> controls;
    auto place = [&](std::unique_ptr<CBaseWnd> control, DWORD id, int x, int y, int w, int h, DWORD flags) {
        SkinControl(store, id, RECT {}, &host, *control, 100 + static_cast<UINT>(controls.size()), flags, background.m_hWnd);
        control->MoveWindow(x, y, w, h);
        controls.push_back(std::move(control));
    };
    for (int i = 0; i < 24; ++i)
        place(std::make_unique<CButtonEx>(), BUTTON, 10 + (i % 12) * 40, 10 + (i / 12) * 40, 32, 32,
            BWF_TRANSPARENT | BXF_REGION | BWF_HOVER);
    for (int i = 0; i < 6; ++i) {
        place(std::make_unique<CSliderCtrlEx>(), SLIDER, 500 + (i % 2) * 200, 10 + (i / 2) * 30, 180, 14, BWF_TRANSPARENT);
        static_cast<CSliderCtrlEx*>(controls.back().get())->SetPos(20 * i);
    }
    for (int i = 0; i < 10; ++i) {
        const bool text = i < 4;
        place(std::make_unique<CStaticEx>(), text ? LABEL : PLAIN, 10 + i * 95, 100, text ? 90 : 40, text ? 32 : 16,
            text ? SXF_TEXT : 0);
        if (text)
            controls.back()->SetWindowText(L"재생 Play 00:12:34");
    }
    ::SetWindowPos(background.m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    C2DPushGraph graph;
    graph.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(10, 150, 530, 400), &host, 900);
    graph.SetPlotRect(10, 10, 510, 210);
    graph.SetRange(-2000, 2000);
    fill_graph(graph, bench::smoke() ? 1000 : 10'000);
    platform::run_until_idle();

    // Full repaint: invalidate, update and repaint every child.
    const double full = bench::median_ms(repetitions, [&] {
        host.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    });
    // Floor: one BitBlt per window of its client area from a prepared bitmap.
    // Each window's own DC (clipped as its paint is) into the one back buffer.
    struct Target {
        HWND hwnd;
        HDC dc;
        CRect client;
    };
    std::vector<Target> targets;
    for (HWND child = ::GetWindow(host.m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        Target t { child, ::GetDC(child), CRect() };
        ::GetClientRect(child, &t.client);
        targets.push_back(t);
    }
    HDC prepared = CreateCompatibleDC(nullptr);
    HBITMAP prepared_bitmap = CreateCompatibleBitmap(prepared, 980, 560);
    HGDIOBJ old = SelectObject(prepared, prepared_bitmap);
    const double floor = bench::median_ms(repetitions, [&] {
        for (const Target& t : targets)
            BitBlt(t.dc, 0, 0, t.client.Width(), t.client.Height(), prepared, 0, 0, SRCCOPY);
    });
    SelectObject(prepared, old);
    DeleteObject(prepared_bitmap);
    DeleteDC(prepared);
    for (const Target& t : targets)
        ::ReleaseDC(t.hwnd, t.dc);
    std::printf("bench_skin_paint: %zu windows, %d repetitions%s\n", targets.size(), repetitions, bench::smoke() ? " (smoke)" : "");
    report("full repaint of the skinned panel", full, "BitBlt per window", floor, 2.0);

    // The graph against its number of values (after one paint has evened the
    // lines): a value pushed on each line, then the paint that shows it.
    const std::vector<int> sizes = bench::smoke() ? std::vector<int> { 1000 } : std::vector<int> { 1000, 10'000, 100'000, 1'000'000 };
    double base = 0;
    for (int values : sizes) {
        fill_graph(graph, values);
        graph.Update();
        const double took = bench::median_ms(repetitions, [&] {
            for (int line = 0; line < 3; ++line)
                graph.Push(0, line);
            graph.Update();
        });
        if (values == sizes.front())
            base = took;
        char what[64];
        std::snprintf(what, sizeof what, "graph paint, %d values per line", values);
        report(what, took, "1,000 values", base, 1.2);
    }
    return 0;
}
