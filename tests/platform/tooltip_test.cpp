#include "platform/gdi/gdi.h"
#include "platform/testing/headless.h"
#include "platform/window/tooltip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace platform::headless;

// A panel that relays its mouse messages to its tooltip, as the skinned controls do.
class CPanel : public CWnd {
public:
    CToolTipCtrl tips;
    // Shown at the screen's top-left, `width` x 100, with its tooltip control.
    bool Open(int width)
    {
        return CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, width, 100, nullptr, nullptr) && tips.Create(this, TTS_ALWAYSTIP);
    }
    BOOL PreTranslateMessage(MSG* msg) override
    {
        tips.RelayEvent(msg);
        return FALSE;
    }
};

TEST(ToolTips, ToolsAreKeptAndTheTipShowsAfterTheDelay)
{
    Session session;
    CPanel panel;
    ASSERT_TRUE(panel.Open(200));
    RECT left { 0, 0, 100, 100 };
    RECT right { 100, 0, 200, 100 };
    EXPECT_TRUE(panel.tips.AddTool(&panel, L"Play \uC7AC\uC0DD", &left, 1));
    EXPECT_TRUE(panel.tips.AddTool(&panel, 213u, &right, 2));
    EXPECT_EQ(panel.tips.GetToolCount(), 2);
    EXPECT_EQ(panel.tips.GetText(&panel, 1), L"Play \uC7AC\uC0DD");
    EXPECT_EQ(panel.tips.GetTextId(&panel, 2), 213u);
    panel.tips.UpdateTipText(L"Pause", &panel, 1);
    EXPECT_EQ(panel.tips.GetText(&panel, 1), L"Pause");

    mouse_move({ 20, 20 });
    session.advance(TOOLTIP_INITIAL_DELAY_MS - 1);
    EXPECT_EQ(panel.tips.GetShownText(), L"");
    session.advance(1);
    EXPECT_EQ(panel.tips.GetShownText(), L"Pause");
    EXPECT_TRUE(panel.tips.IsWindowVisible());
    mouse_move({ 150, 20 });
    session.run_until_idle();
    EXPECT_FALSE(panel.tips.IsWindowVisible()) << "moving to another tool hides the tip";
    click({ 150, 20 });
    session.advance(2000);
    EXPECT_EQ(panel.tips.GetShownText(), L"") << "a click cancels the pending tip";
    panel.tips.DelTool(&panel, 1);
    EXPECT_EQ(panel.tips.GetToolCount(), 1);
}

// A shown tip goes as soon as the pointer leaves its tool for a place that
// is no tool, whether or not another tip was pending.
TEST(ToolTips, TheTipHidesOffEveryTool)
{
    Session session;
    CPanel panel;
    ASSERT_TRUE(panel.Open(300));
    RECT left { 0, 0, 100, 100 };
    RECT right { 200, 0, 300, 100 };
    panel.tips.AddTool(&panel, L"Play", &left, 1);
    panel.tips.AddTool(&panel, L"Stop", &right, 2);
    mouse_move({ 20, 20 });
    session.advance(TOOLTIP_INITIAL_DELAY_MS);
    ASSERT_EQ(panel.tips.GetShownText(), L"Play");
    mouse_move({ 150, 20 }); // between the two tools
    session.run_until_idle();
    EXPECT_EQ(panel.tips.GetShownText(), L"");
    EXPECT_FALSE(panel.tips.IsWindowVisible());
    session.advance(2000);
    EXPECT_EQ(panel.tips.GetShownText(), L"") << "nothing comes back while the pointer rests off the tools";
    mouse_move({ 250, 20 });
    session.advance(TOOLTIP_INITIAL_DELAY_MS);
    EXPECT_EQ(panel.tips.GetShownText(), L"Stop");
}

// The first tip of a fresh control has the size of every later one and its
// text drawn in it (it came up as an empty strip, measured on its own window
// while that was still 0 x 0).
TEST(ToolTips, TheFirstTipIsSizedToItsTextLikeEveryLaterOne)
{
    Session session;
    CPanel panel;
    ASSERT_TRUE(panel.Open(200));
    panel.tips.SetMaxTipWidth(200);
    panel.tips.AddTool(&panel, L"Next file");
    std::vector<SIZE> sizes;
    for (const POINT at : { POINT { 20, 20 }, POINT { 30, 30 } }) {
        mouse_move(at);
        session.advance(TOOLTIP_INITIAL_DELAY_MS);
        ASSERT_EQ(panel.tips.GetShownText(), L"Next file");
        RECT r;
        panel.tips.GetWindowRect(&r);
        sizes.push_back(SIZE { r.right - r.left, r.bottom - r.top });
        const Image tip = capture_window(panel.tips.m_hWnd);
        const COLORREF text = GetSysColor(COLOR_INFOTEXT);
        const std::uint32_t ink = (GetRValue(text) << 16) | (GetGValue(text) << 8) | GetBValue(text);
        int inked = 0;
        for (int y = 1; y + 1 < tip.height; ++y)
            for (int x = 1; x + 1 < tip.width; ++x)
                inked += tip.pixel(x, y) == ink;
        EXPECT_GT(inked, 0) << "hover " << sizes.size() << ": the text is drawn";
        click(at); // hides it
        session.run_until_idle();
    }
    EXPECT_GT(sizes[0].cy, 10);
    EXPECT_LT(sizes[0].cx, 200) << "a short text makes a narrow tip";
    EXPECT_EQ(sizes[0].cx, sizes[1].cx);
    EXPECT_EQ(sizes[0].cy, sizes[1].cy);
}

// A tip near the screen's edges (a maximised window's exit button at the
// top right) stays wholly on the screen, clear of the pointer.
TEST(ToolTips, TheTipStaysOnTheScreen)
{
    Session session;
    const RECT screen { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
    CPanel panel;
    ASSERT_TRUE(panel.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, screen.right, screen.bottom, nullptr, nullptr));
    ASSERT_TRUE(panel.tips.Create(&panel, TTS_ALWAYSTIP));
    panel.tips.AddTool(&panel, L"Exit the program");
    const struct {
        const char* what;
        POINT pointer;
    } cases[] = {
        { "mid screen", { 900, 500 } },
        { "the top right corner", { screen.right - 6, 8 } },
        { "the bottom right corner", { screen.right - 2, screen.bottom - 3 } },
        { "the bottom left corner", { 1, screen.bottom - 1 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mouse_move(c.pointer);
        session.advance(TOOLTIP_INITIAL_DELAY_MS);
        ASSERT_EQ(panel.tips.GetShownText(), L"Exit the program");
        RECT r;
        panel.tips.GetWindowRect(&r);
        EXPECT_GE(r.left, screen.left);
        EXPECT_GE(r.top, screen.top);
        EXPECT_LE(r.right, screen.right);
        EXPECT_LE(r.bottom, screen.bottom);
        EXPECT_FALSE(c.pointer.x >= r.left && c.pointer.x < r.right && c.pointer.y >= r.top && c.pointer.y < r.bottom)
            << "the tip is not under the pointer";
        click(c.pointer); // hides it
        session.run_until_idle();
    }
}

} // namespace

namespace {

TEST(ToolTips, ToolsByStringIdShowTheInstalledSourcesTextOrNothing)
{
    struct Case {
        bool installed;
        std::wstring shown;
    };
    for (const Case& c : { Case { true, L"Next file \uB2E4\uC74C" }, Case { false, L"" } }) {
        Session session;
        if (c.installed)
            platform::set_tooltip_text_source([](UINT id) { return id == 213 ? L"Next file \uB2E4\uC74C" : L"?"; });
        CPanel panel;
        ASSERT_TRUE(panel.Open(200));
        panel.tips.AddTool(&panel, 213u);
        EXPECT_EQ(panel.tips.GetText(&panel), c.shown);
        mouse_move({ 20, 20 });
        session.advance(TOOLTIP_INITIAL_DELAY_MS);
        EXPECT_EQ(panel.tips.GetShownText(), c.shown);
        EXPECT_EQ(panel.tips.IsWindowVisible() != FALSE, c.installed) << "no number is ever shown";
        platform::set_tooltip_text_source(nullptr);
    }
}

} // namespace
