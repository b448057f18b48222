#include "platform/testing/headless.h"
#include "platform/window/tooltip.h"

#include <gtest/gtest.h>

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
