// Composite scenes against small checked-in pictures: a button row in mixed
// states, the main window's row of panel buttons once per state (so that a
// change that scrambles their glyphs fails), a slider strip and the graph
// with three lines and read-outs.
// Glyph edges may differ slightly between font builds: channels within 4
// levels, at most 1 % of the pixels beyond. After a person has looked at a
// changed scene, ROVANA_UPDATE_GOLDENS=1 rewrites the pictures.
#include "platform/gdi/bitmap.h"
#include "platform/image/bmp_file.h"
#include "skin/ButtonEx.h"
#include "skin/PushGraph.h"
#include "skin/Skinning.h"
#include "skin/SliderCtrlEx.h"
#include "skin/StaticEx.h"
#include "tests/skin/skin_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace platform::headless;
using rovana::test::CHostWnd;
using rovana::test::skin_component;
using rovana::test::skin_store;

constexpr DWORD PANEL = 0x1000001A;
constexpr int CHANNEL_TOLERANCE = 4;
constexpr double PIXELS_BEYOND = 0.01;
// Where the view's panel buttons stand in the panel, and a scene tall enough for them.
constexpr int kButtonRowTop = 28;
constexpr int kButtonRowHeight = kButtonRowTop + 36;

void compare_with_golden(HWND hwnd, const char* name)
{
    const Image shown = capture_window(hwnd);
    ASSERT_GT(shown.width, 0);
    ASSERT_LE(shown.width, 480);
    ASSERT_LE(shown.height, 100);
    const std::filesystem::path golden = std::filesystem::path(ROVANA_SKIN_GOLDENS) / (std::string(name) + ".bmp");
    auto picture = platform::Bitmap::create(shown.width, shown.height, 24);
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x)
            picture->row(y)[x] = shown.pixel(x, y);
    const char* update = std::getenv("ROVANA_UPDATE_GOLDENS");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(platform::BmpFile::save(golden, *picture));
        std::printf("rewrote %s\n", golden.c_str());
        return;
    }
    std::string error;
    const auto expected = platform::BmpFile::load(golden, &error);
    ASSERT_TRUE(expected) << golden << ": " << error << " (ROVANA_UPDATE_GOLDENS=1 writes it)";
    ASSERT_EQ(expected->width(), shown.width);
    ASSERT_EQ(expected->height(), shown.height);
    int beyond = 0;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) {
            const std::uint32_t a = expected->pixel(x, y), b = shown.pixel(x, y);
            for (int shift : { 0, 8, 16 })
                if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > CHANNEL_TOLERANCE) {
                    ++beyond;
                    break;
                }
        }
    EXPECT_LE(beyond, static_cast<int>(PIXELS_BEYOND * shown.width * shown.height)) << name;
}

// The panel's top as a cache background, `width` x `height`, with the controls
// a scene adds where the view has them: sliders on the track in rows 6 to 19,
// buttons from row 28 on.
struct Scene {
    Session session;
    CHostWnd host { 480, 120 };
    CStaticEx panel;
    explicit Scene(int width = 200, int height = 40)
    {
        SkinControl(skin_store(), PANEL, RECT { 0, 450, 0, 450 }, &host, panel, 1, BWF_CACHEBITMAP | SXF_THREEPART);
        panel.MoveWindow(0, 0, width, height);
    }
    void paint()
    {
        rovana::test::to_bottom(panel.m_hWnd);
        host.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        session.run_until_idle();
        // The controls again, now that the panel's cache holds its image.
        for (HWND child = ::GetWindow(host.m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
            if (child != panel.m_hWnd)
                ::RedrawWindow(child, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        session.run_until_idle();
    }
};

TEST(SkinGoldens, ButtonRow)
{
    Scene scene(200, kButtonRowHeight);
    constexpr DWORD buttons[] = { 0x1000000B, 0x1000000C, 0x1000000D, 0x1000000E, 0x1000000F };
    CButtonEx row[5];
    for (int i = 0; i < 5; ++i) {
        SkinControl(skin_store(), buttons[i], RECT {}, &scene.host, row[i], 10 + i,
            BWF_TRANSPARENT | BXF_REGION | BXF_CHECKBOX, scene.panel.m_hWnd);
        row[i].MoveWindow(6 + 38 * i, kButtonRowTop, 32, 32);
    }
    row[1].SendMessage(WM_MOUSEHOVER);
    row[2].SetCheck(TRUE);
    row[3].EnableWindow(FALSE);
    row[4].SetCheck(TRUE);
    row[4].EnableWindow(FALSE);
    scene.paint();
    compare_with_golden(scene.panel.m_hWnd, "button_row");
}

// The main window's panel buttons in their row order (pause after play, whose
// place it takes), all in one state: one picture per state.
TEST(SkinGoldens, MainWindowButtonRowInEachState)
{
    constexpr DWORD buttons[] = { 0x1000002F, 0x1000000B, 0x1000000C, 0x10000011, 0x1000000D, 0x1000000E, 0x1000000F,
        0x10000010, 0x10000013, 0x10000012, 0x10000014, 0x10000036, 0x10000008 };
    constexpr int kCount = static_cast<int>(std::size(buttons));
    const struct {
        const char* golden;
        void (*set)(CButtonEx&);
    } states[] = {
        { "main_row_normal", [](CButtonEx&) {} },
        { "main_row_hover", [](CButtonEx& b) { b.SendMessage(WM_MOUSEHOVER); } },
        { "main_row_pressed", [](CButtonEx& b) { b.SetCheck(TRUE); } },
        { "main_row_disabled", [](CButtonEx& b) { b.EnableWindow(FALSE); } },
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.golden);
        Scene scene(6 + 34 * kCount, kButtonRowHeight);
        CButtonEx row[kCount];
        for (int i = 0; i < kCount; ++i) {
            SkinControl(skin_store(), buttons[i], RECT {}, &scene.host, row[i], 10 + i,
                BWF_TRANSPARENT | BXF_REGION | BXF_CHECKBOX, scene.panel.m_hWnd);
            row[i].MoveWindow(4 + 34 * i, kButtonRowTop, 32, 32);
            state.set(row[i]);
        }
        scene.paint();
        compare_with_golden(scene.panel.m_hWnd, state.golden);
    }
}

TEST(SkinGoldens, SliderStrip)
{
    Scene scene;
    CSliderCtrlEx sliders[3];
    for (int i = 0; i < 3; ++i) {
        SkinControl(skin_store(), 0x10000005, RECT {}, &scene.host, sliders[i], 10 + i, BWF_TRANSPARENT, scene.panel.m_hWnd);
        sliders[i].MoveWindow(4 + 65 * i, 6, 60, 14);
        sliders[i].SetPos(50 * i);
    }
    scene.paint();
    compare_with_golden(scene.panel.m_hWnd, "slider_strip");
}

TEST(SkinGoldens, GraphWithThreeLinesAndReadouts)
{
    Session session;
    CHostWnd host(220, 120);
    C2DPushGraph graph;
    ASSERT_TRUE(graph.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 100), &host, 5));
    graph.SetPlotRect(4, 4, 196, 70);
    graph.SetReadoutRects(CRect(4, 76, 64, 96), CRect(68, 76, 128, 96), CRect(132, 76, 196, 96));
    graph.SetShowGrid(true);
    graph.SetGridSize(20);
    graph.SetRange(-1000, 1000);
    const COLORREF colours[3] = { RGB(0, 255, 0), RGB(255, 0, 0), RGB(0, 128, 255) };
    for (int line = 0; line < 3; ++line) {
        graph.AddLine(line, colours[line]);
        for (int i = 0; i < 400; ++i)
            graph.Push(static_cast<int>(800 * std::sin(i / (20.0 + 9 * line)) * (1.0 - 0.3 * line)), line);
    }
    graph.SetCursorPercent(30);
    graph.SetReadouts(0.12f, -0.98f, 1.5f);
    graph.Update();
    session.run_until_idle();
    compare_with_golden(graph.m_hWnd, "graph");
}

} // namespace
