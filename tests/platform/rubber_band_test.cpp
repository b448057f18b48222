/*
 * Tests the resize outline: rubber_band_rect moves only the edges a hit-test code names and stops
 * them where they would cross the opposite edge, and RubberBand draws a grey frame over a topmost
 * window while pointer hit-tests still find that window.
 */
#include "platform/gdi/gdi.h"
#include "platform/testing/headless.h"
#include "platform/window/rubber_band.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

namespace {

TEST(RubberBand, EdgesFollowTheHitCodeAndNeverCross)
{
    const RECT window { 100, 100, 300, 200 };
    struct Case {
        int hit;
        POINT cursor;
        RECT expected;
    } cases[] = {
        { HTLEFT, { 50, 0 }, { 50, 100, 300, 200 } },
        { HTRIGHT, { 400, 0 }, { 100, 100, 400, 200 } },
        { HTTOP, { 0, 80 }, { 100, 80, 300, 200 } },
        { HTBOTTOM, { 0, 250 }, { 100, 100, 300, 250 } },
        { HTTOPLEFT, { 90, 90 }, { 90, 90, 300, 200 } },
        { HTTOPRIGHT, { 310, 90 }, { 100, 90, 310, 200 } },
        { HTBOTTOMLEFT, { 90, 210 }, { 90, 100, 300, 210 } },
        { HTBOTTOMRIGHT, { 310, 210 }, { 100, 100, 310, 210 } },
        { HTRIGHT, { 20, 0 }, { 100, 100, 100, 200 } },   // right edge dragged past the left
        { HTBOTTOM, { 0, 20 }, { 100, 100, 300, 100 } },  // bottom above the top
        { HTCLIENT, { 0, 0 }, { 100, 100, 300, 200 } },   // no edge held
    };
    // With HTRIGHT and cursor x 20, the right edge would fall left of 100, so it stops at 100 and
    // the width becomes 0.
    for (const auto& c : cases)
        EXPECT_EQ(platform::rubber_band_rect(window, c.cursor, c.hit), c.expected) << c.hit;
}

TEST(RubberBand, OutlineShowsOverWindowsAndLetsThePointerThrough)
{
    platform::headless::Session session;
    WNDCLASS wc;
    wc.lpszClassName = L"BandBackground";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
    RegisterClass(&wc);
    HWND back = CreateWindowEx(WS_EX_TOPMOST, L"BandBackground", L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    platform::RubberBand band;
    band.show(RECT { 50, 60, 150, 120 });
    session.run_until_idle();
    auto screen = platform::headless::capture_screen();
    constexpr std::uint32_t grey = 0x7D7D7D;
    // Corners and edges of the frame are grey, while a point inside it shows the window below.
    EXPECT_EQ(screen.pixel(50, 60), grey);
    EXPECT_EQ(screen.pixel(149, 119), grey);
    EXPECT_EQ(screen.pixel(100, 60), grey);
    EXPECT_NE(screen.pixel(100, 90), grey) << "inside the frame the window below shows";
    // The frame does not take the hit: the point on its corner still belongs to the window
    // beneath.
    EXPECT_EQ(WindowFromPoint({ 50, 60 }), back);
    band.show(RECT { 10, 10, 20, 20 });
    session.run_until_idle();
    // After the move, the old corner no longer shows grey.
    EXPECT_NE(platform::headless::capture_screen().pixel(50, 60), grey) << "moved";
    EXPECT_EQ(band.rect(), (RECT { 10, 10, 20, 20 }));
    band.hide();
    EXPECT_FALSE(band.visible());
}

} // namespace
