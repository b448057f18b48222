// The main view's face: its skinned controls once created, their layout at
// any size in both channel modes, the frame's border drag and the rules its
// release ends with, and the display settings.
#include "app/ViewGeometry.h"
#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/system/registry.h"
#include "platform/system/files.h"
#include "platform/window/tooltip.h"
#include "res/PackageBuilder.h"
#include "res/SkinInventory.h"
#include "res/PackageWriter.h"
#include "tests/app/app_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>

using namespace rovana::test;

namespace {

// The generated skin: a 980 x 560 main window, 6-px borders, an 8-px divider,
// the video area from y 30, a 110-px control panel.
constexpr int kSkinWidth = 980, kSkinHeight = 560;
constexpr int kBorders = 6 + 6 + 8;
constexpr int kTitle = 30, kPanel = 110;

constexpr int ID_BACKGROUND = 20020, ID_PANEL = 20024, ID_GROUP = 20024, ID_DIVIDER = 20022;
constexpr int ID_EXIT = 20001, ID_MINIMIZE = 20002, ID_PASSWORD = 20000;
constexpr int ID_PLAY = 20008, ID_PAUSE = 20009, ID_PLAYLIST = 20006, ID_POSITION = 20017;
constexpr int ID_KMH = 20028, ID_MPH = 20029;
// The panel buttons in their skin order, left to right (pause aside).
constexpr int kPanelButtons[] = { 20019, 20007, 20008, 20010, 20012, 20011, 20013, 20016, 20015, 20005, 20034, 20006 };

HWND item(HWND parent, int id) { return parent ? ::GetDlgItem(parent, id) : nullptr; }

// A window's rectangle in its parent's client coordinates.
RECT placed(HWND hwnd)
{
    RECT r {};
    ::GetWindowRect(hwnd, &r);
    ::MapWindowPoints(nullptr, ::GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

RECT window_rect(HWND hwnd)
{
    RECT r {};
    ::GetWindowRect(hwnd, &r);
    return r;
}

std::string text(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x"
        + std::to_string(r.bottom - r.top);
}

// Whether `upper` comes before `lower` among their parent's children (top first).
bool above(HWND upper, HWND lower)
{
    for (HWND w = ::GetWindow(::GetParent(upper), GW_CHILD); w; w = ::GetWindow(w, GW_HWNDNEXT)) {
        if (w == upper)
            return true;
        if (w == lower)
            return false;
    }
    return false;
}

// A pixel of a bitmap as 0x00RRGGBB.
std::uint32_t bitmap_pixel(HBITMAP bitmap, int x, int y)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const COLORREF c = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteDC(dc);
    return (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// The contrast ratio of two 0x00RRGGBB colours as the web's accessibility
// guidelines reckon it: 1 (alike) to 21 (black on white).
double contrast(std::uint32_t a, std::uint32_t b)
{
    const auto luminance = [](std::uint32_t c) {
        double l = 0;
        const double weights[3] = { 0.2126, 0.7152, 0.0722 };
        for (int i = 0; i < 3; ++i) {
            const double v = ((c >> (16 - 8 * i)) & 0xFF) / 255.0;
            l += weights[i] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return l;
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class LayoutTest : public AppTest {
protected:
    HWND view() { return View().m_hWnd; }
    HWND frame() { return m_app->GetMainFrame()->m_hWnd; }
    HWND panel() { return item(view(), ID_PANEL); }
    // Sizes the frame (and so the view) and lets the layout run.
    void size_view(int width, int height)
    {
        RECT r = window_rect(frame());
        ::MoveWindow(frame(), r.left, r.top, width, height, TRUE);
        m_session.run_until_idle();
    }
};

} // namespace

TEST_F(LayoutTest, ControlsExistWithTheirIdsAndTheViewShowsTheSkin)
{
    ASSERT_TRUE(Start());
    // The frame at the skin's size, centred across the 1920 x 1080 screen and
    // moved up so that the panels docked under it end at the work area's
    // bottom (1040): 1040 - 560 - 320 (the map panel).
    EXPECT_EQ(window_rect(frame()), (RECT { 470, 160, 470 + kSkinWidth, 160 + kSkinHeight }));
    const HWND background = item(view(), ID_BACKGROUND);
    const HWND group = item(panel(), ID_GROUP);
    const struct {
        HWND parent;
        std::vector<int> ids;
    } families[] = {
        { view(), { ID_BACKGROUND, 20021, ID_DIVIDER, 20023, ID_PANEL } },
        { background, { ID_EXIT, ID_MINIMIZE, ID_PASSWORD } },
        { panel(), { 20019, 20007, ID_PLAY, ID_PAUSE, 20010, 20012, 20011, 20013, 20016, 20015, 20005, 20034, ID_PLAYLIST,
                       ID_GROUP, ID_POSITION, 20025, ID_KMH, ID_MPH, 20027 } },
        { group, { 20004, 20018 } },
    };
    int total = 0;
    for (const auto& family : families) {
        ASSERT_TRUE(family.parent);
        for (int id : family.ids) {
            EXPECT_TRUE(item(family.parent, id)) << id;
            ++total;
        }
    }
    EXPECT_EQ(total, 29);
    // Hidden: pause (play shows), the password button (no password option), mph (km/h is the unit).
    for (HWND hidden : { item(panel(), ID_PAUSE), item(background, ID_PASSWORD), item(panel(), ID_MPH) })
        EXPECT_FALSE(::IsWindowVisible(hidden));
    EXPECT_TRUE(::IsWindowVisible(item(panel(), ID_KMH)));
    EXPECT_EQ(GetWindowText(item(panel(), 20025)), L"    ---");
    EXPECT_EQ(GetWindowText(item(panel(), 20027)), L"1x");
    // The big statics stacked title, panel, left, right, divider.
    EXPECT_TRUE(above(background, panel()));
    EXPECT_TRUE(above(panel(), item(view(), 20021)));
    EXPECT_TRUE(above(item(view(), 20023), item(view(), ID_DIVIDER)));
    // Every button but the hidden password one has its tip.
    ASSERT_TRUE(View().GetToolTip());
    EXPECT_EQ(View().GetToolTip()->GetToolCount(), 15);
    EXPECT_EQ(View().GetToolTip()->GetText(CWnd::FromHandle(item(panel(), ID_PLAY))), L"Play");
    EXPECT_EQ(View().GetToolTip()->GetText(CWnd::FromHandle(item(background, ID_EXIT))), L"Exit");

    // What the view shows at the skin size is the package's bitmaps.
    ResStorage store;
    ASSERT_TRUE(store.Load(platform::from_utf8(ROVANA_RESOURCE_PACKAGE).c_str(), &View()));
    const auto shot = platform::headless::capture_window(view());
    ASSERT_EQ(shot.width, kSkinWidth);
    ASSERT_EQ(shot.height, kSkinHeight);
    const struct {
        const char* what;
        eComponentID component;
        POINT in_view, in_bitmap;
    } probes[] = {
        { "title bar", 0x10000035, { 1, 10 }, { 1, 10 } },
        { "control panel", 0x1000001A, { 1, 451 }, { 1, 1 } },
        { "left border", 0x10000017, { 1, 201 }, { 1, 1 } },
        { "play button", 0x1000000C, { 93, 481 }, { 3, 3 } },
        { "exit button", 0x10000002, { 953, 8 }, { 3, 3 } },
    };
    for (const auto& p : probes) {
        const HBITMAP bitmap = store.GetBitmaps(p.component)[0];
        ASSERT_TRUE(bitmap) << p.what;
        EXPECT_EQ(shot.pixel(p.in_view.x, p.in_view.y), bitmap_pixel(bitmap, p.in_bitmap.x, p.in_bitmap.y)) << p.what;
    }
}

// A tip shows once the pointer has rested on a control for the delay: the
// buttons' tips by string id, and one given as a text (AddToolTipText).
TEST_F(LayoutTest, TipsShowWhenThePointerRestsOnAControl)
{
    ASSERT_TRUE(Start());
    View().AddToolTipText(CWnd::FromHandle(item(panel(), 20025)), L"Vehicle speed");
    const struct {
        HWND control;
        const wchar_t* tip;
    } rows[] = {
        { item(panel(), ID_PLAY), L"Play" },
        { item(panel(), 20013), L"Capture" },
        { item(item(view(), ID_BACKGROUND), ID_EXIT), L"Exit" },
        { item(item(view(), ID_BACKGROUND), ID_MINIMIZE), L"Minimize" },
        { item(panel(), 20025), L"Vehicle speed" },
        { item(panel(), ID_POSITION), L"" }, // a slider has none
    };
    for (const auto& row : rows) {
        const RECT r = window_rect(row.control);
        platform::headless::mouse_move(POINT { (r.left + r.right) / 2, (r.top + r.bottom) / 2 });
        m_session.run_until_idle();
        EXPECT_EQ(View().GetToolTip()->GetShownText(), L"") << "not before the delay: " << platform::to_utf8(row.tip);
        m_session.advance(TOOLTIP_INITIAL_DELAY_MS);
        EXPECT_EQ(View().GetToolTip()->GetShownText(), row.tip);
        // Away from every control before the next row.
        platform::headless::mouse_move(POINT { (r.left + r.right) / 2, r.top - 200 });
        m_session.run_until_idle();
    }
}

TEST_F(LayoutTest, VideoWindowsInBothChannelModes)
{
    ASSERT_TRUE(Start());
    // One channel leaves the video area between the borders; two split it
    // around the divider. Each case lays out after its settings change, as
    // the settings editor has the view do.
    const struct {
        const char* name;
        int channels, display;
        int width, area_height; // the view's width, the video area's height
        RECT front;             // in the view
        bool divider_shown;
        RECT rear;
        bool rear_enabled;
    } cases[] = {
        { "16:9 in a 1000 x 500 area: full height, centred across", 1, 1, 1000 + 12, 500, { 62, 30, 62 + 888, 30 + 500 },
            false, { 6, 30, 1006, 530 }, false },
        { "16:9 in a 1000 x 600 area: full width, centred down", 1, 1, 1000 + 12, 600, { 6, 49, 1006, 49 + 562 }, false,
            { 6, 30, 1006, 630 }, false },
        { "one channel filling the area", 1, 0, 1000 + 12, 500, { 6, 30, 1006, 530 }, false, { 6, 30, 1006, 530 }, false },
        { "two channels side by side", 2, 0, 1000 + 12, 500, { 6, 30, 502, 530 }, true, { 510, 30, 1006, 530 }, true },
        { "back to one channel at the same size", 1, 1, 1000 + 12, 500, { 62, 30, 62 + 888, 30 + 500 }, false,
            { 6, 30, 1006, 530 }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        View().SetNumberOfChannel(c.channels);
        View().Set1ChannelDisplay(c.display);
        size_view(c.width, c.area_height + kTitle + kPanel);
        View().Relayout();
        const HWND front = View().GetVideoWindow(0).m_hWnd, rear = View().GetVideoWindow(1).m_hWnd;
        EXPECT_EQ(text(placed(front)), text(c.front));
        EXPECT_EQ(text(placed(rear)), text(c.rear));
        EXPECT_EQ(::IsWindowVisible(item(view(), ID_DIVIDER)) != FALSE, c.divider_shown);
        EXPECT_EQ(::IsWindowEnabled(rear) != FALSE, c.rear_enabled);
        EXPECT_TRUE(::IsWindowVisible(front));
        // The front picture is never under the rear window that surrounds it.
        if (c.channels == 1) {
            EXPECT_TRUE(above(front, rear));
        }
        EXPECT_TRUE(above(rear, panel()));
    }
}

TEST_F(LayoutTest, PanelControlsShiftWithTheWidthAndKeepTheirOrder)
{
    ASSERT_TRUE(Start());
    std::vector<int> skin_x;
    for (int id : kPanelButtons)
        skin_x.push_back(placed(item(panel(), id)).left);
    const RECT exit_skin = placed(item(item(view(), ID_BACKGROUND), ID_EXIT));
    const struct {
        int width, cx;
    } cases[] = { { 1200, 110 }, { 600, -190 }, { 981, 0 }, { kSkinWidth, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        size_view(c.width, kSkinHeight);
        int previous = INT_MIN;
        for (std::size_t i = 0; i < std::size(kPanelButtons); ++i) {
            const int x = placed(item(panel(), kPanelButtons[i])).left;
            if (kPanelButtons[i] == ID_PLAYLIST) {
                EXPECT_EQ(x, (c.width - 32) / 2); // centred
                continue;
            }
            EXPECT_EQ(x, skin_x[i] + c.cx) << kPanelButtons[i];
            EXPECT_GT(x, previous) << kPanelButtons[i];
            previous = x;
        }
        EXPECT_EQ(placed(item(panel(), ID_PAUSE)), placed(item(panel(), ID_PLAY)));
        EXPECT_EQ(placed(item(panel(), ID_POSITION)).right, c.width - 10);
        EXPECT_EQ(placed(panel()), (RECT { 0, kSkinHeight - kPanel, c.width, kSkinHeight }));
        EXPECT_EQ(placed(item(item(view(), ID_BACKGROUND), ID_EXIT)).left, exit_skin.left + c.width - kSkinWidth);
        EXPECT_EQ(placed(item(view(), 20023)).left, c.width - 6);
    }
}

// Every slider shows the range its thumb moves in, in the main view (at its
// skin width and wider) and on the control bar: with the thumb at the start,
// the slider's far end is drawn (the track, not the bare panel above it); at
// the end the thumb stands there; and the track ahead of the thumb differs
// from the fill behind it.
TEST_F(LayoutTest, EverySliderShowsItsWholeTrack)
{
    ASSERT_TRUE(Start());
    const auto own = [](HWND hwnd) { return dynamic_cast<CSliderCtrlEx*>(CWnd::FromHandlePermanent(hwnd)); };
    const HWND group = item(panel(), ID_GROUP);
    PlaybackControlDialog& bar = View().GetControlBarDialog();
    const struct {
        const char* what;
        CSliderCtrlEx* slider;
        HWND drawn; // the window whose picture holds the slider
        int view_width;
    } rows[] = {
        { "position", own(item(panel(), ID_POSITION)), view(), kSkinWidth },
        { "position in a wider view", own(item(panel(), ID_POSITION)), view(), 1400 },
        { "volume", own(item(group, 20004)), view(), kSkinWidth },
        { "speed", own(item(group, 20018)), view(), kSkinWidth },
        { "the bar's position", &bar.GetPositionSlider(), bar.m_hWnd, kSkinWidth },
        { "the bar's volume", &bar.GetVolumeSlider(), bar.m_hWnd, kSkinWidth },
        { "the bar's speed", &bar.GetSpeedSlider(), bar.m_hWnd, kSkinWidth },
    };
    bar.ShowWindow(SW_SHOW);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(row.slider && row.slider->m_hWnd);
        size_view(row.view_width, kSkinHeight);
        RECT r = window_rect(row.slider->m_hWnd);
        ::MapWindowPoints(nullptr, row.drawn, reinterpret_cast<POINT*>(&r), 2);
        const int y = (r.top + r.bottom) / 2, far_end = r.right - 2, middle = (r.left + r.right) / 2;
        std::uint32_t ahead = 0, behind = 0;
        for (const bool at_end : { false, true }) {
            row.slider->SetPos(at_end ? row.slider->GetRangeMax() : 0);
            m_session.run_until_idle();
            const auto shot = platform::headless::capture_window(row.drawn);
            EXPECT_NE(shot.pixel(far_end, y), shot.pixel(far_end, r.top - 1)) << (at_end ? "at the end" : "at the start");
            (at_end ? behind : ahead) = shot.pixel(middle, y);
        }
        EXPECT_NE(ahead, behind);
    }
}

// Beside the speed, in the main view and on the control bar, its unit's box
// shows the unit set ("km/h" or "mph"): ink that reads on the box and on the
// panel around it, and a picture of its own for each unit.
TEST_F(LayoutTest, TheSpeedShowsItsUnit)
{
    ASSERT_TRUE(Start());
    PlaybackControlDialog& bar = View().GetControlBarDialog();
    bar.ShowWindow(SW_SHOW);
    const struct {
        const char* what;
        HWND drawn; // the window whose picture holds the box
        HWND boxes[2]; // km/h, mph
    } rows[] = {
        { "the main view", view(), { item(panel(), ID_KMH), item(panel(), ID_MPH) } },
        { "the control bar", bar.m_hWnd, { bar.GetUnitIcon(0).m_hWnd, bar.GetUnitIcon(1).m_hWnd } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::uint32_t> pictures[2];
        for (int unit : { 0, 1 }) {
            SCOPED_TRACE(unit == 1 ? "mph" : "km/h");
            View().SetSpeedUnit(unit);
            m_session.run_until_idle();
            ASSERT_TRUE(::IsWindowVisible(row.boxes[unit]));
            ASSERT_FALSE(::IsWindowVisible(row.boxes[1 - unit]));
            RECT r = window_rect(row.boxes[unit]);
            ::MapWindowPoints(nullptr, row.drawn, reinterpret_cast<POINT*>(&r), 2);
            const auto shot = platform::headless::capture_window(row.drawn);
            ASSERT_GT(shot.width, r.right);
            std::map<std::uint32_t, int> counts;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) {
                    pictures[unit].push_back(shot.pixel(x, y));
                    ++counts[shot.pixel(x, y)];
                }
            // The box's ground is its commonest colour; the ink, what stands out from it most.
            const std::uint32_t ground = std::max_element(counts.begin(), counts.end(),
                [](const auto& a, const auto& b) { return a.second < b.second; })->first;
            std::uint32_t ink = ground;
            int inked = 0;
            for (std::uint32_t pixel : pictures[unit]) {
                if (contrast(pixel, ground) > contrast(ink, ground))
                    ink = pixel;
                inked += contrast(pixel, ground) >= 3.0;
            }
            EXPECT_GT(inked, 20) << "the box shows no text";
            EXPECT_GE(contrast(ink, ground), 4.5);
            EXPECT_GE(contrast(ink, shot.pixel(r.left - 1, (r.top + r.bottom) / 2)), 4.5) << "on the panel";
        }
        EXPECT_NE(pictures[0], pictures[1]);
    }
    View().SetSpeedUnit(0);
}

TEST(ViewGeometry, ReleaseRules)
{
    const SIZE skin { kSkinWidth, kSkinHeight };
    // Frame rectangles before and after the minimum-size rule.
    const struct {
        const char* name;
        RECT dragged;
        int hit;
        RECT expected;
    } minimum[] = {
        { "right edge dragged too far left", { 100, 100, 600, 800 }, 11, { 100, 100, 1080, 800 } },
        { "left edge dragged too far right", { 500, 100, 1200, 800 }, 10, { 220, 100, 1200, 800 } },
        { "top-right corner too small", { 100, 400, 600, 800 }, 14, { 100, 240, 1080, 800 } },
        { "bottom-left corner too small", { 500, 100, 1200, 300 }, 16, { 220, 100, 1200, 660 } },
        { "bottom-right corner too small", { 100, 100, 600, 300 }, 17, { 100, 100, 1080, 660 } },
        { "top edge too low", { 100, 500, 1200, 800 }, 12, { 100, 240, 1200, 800 } },
        { "large enough", { 0, 0, 1500, 900 }, 17, { 0, 0, 1500, 900 } },
    };
    for (const auto& c : minimum)
        EXPECT_EQ(text(view_geometry::ApplyMinimumSize(c.dragged, c.hit, skin)), text(c.expected)) << c.name;
    // Video-area sizes (what the borders, title and panel leave) before and after the even-size rule.
    const struct {
        int width, height, even_width, even_height;
    } even[] = {
        { 1022, 500, 1024, 500 }, // half is odd: +2
        { 1023, 500, 1024, 500 }, // odd: +1
        { 1020, 501, 1020, 502 }, // odd height: +1
        { 960, 420, 960, 420 },
    };
    for (const auto& c : even) {
        const RECT r { 10, 20, 10 + c.width + kBorders, 20 + c.height + kTitle + kPanel };
        const RECT grown = view_geometry::ApplyEvenSize(r, kBorders, kTitle + kPanel);
        EXPECT_EQ(grown.right - grown.left - kBorders, c.even_width) << c.width;
        EXPECT_EQ(grown.bottom - grown.top - kTitle - kPanel, c.even_height) << c.height;
        EXPECT_EQ(grown.left, r.left);
        EXPECT_EQ(grown.top, r.top);
    }
}

TEST_F(LayoutTest, BorderDragShowsAnOutlineAndResizesTheFrameOnRelease)
{
    ASSERT_TRUE(Start());
    const struct {
        const char* name;
        int border_id;
        int press_x; // in the border static
        int move_x;  // how far the pointer goes
        RECT expected; // from a frame at (300, 200) 1200 x 700
    } cases[] = {
        { "right edge too far left: the skin width, left edge kept", 20023, 5, -800, { 300, 200, 300 + kSkinWidth, 900 } },
        { "left edge too far right: the skin width, right edge kept", 20021, 2, 800, { 1500 - kSkinWidth, 200, 1500, 900 } },
        { "right edge out by 43: the video area's odd width grows by 1", 20023, 5, 43, { 300, 200, 1544, 900 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::MoveWindow(frame(), 300, 200, 1200, 700, TRUE);
        m_session.run_until_idle();
        RECT border;
        ::GetWindowRect(item(view(), c.border_id), &border);
        const POINT press { border.left + c.press_x, border.top + 300 };
        const POINT to { press.x + c.move_x, press.y };
        platform::headless::mouse_down(platform::headless::Button::left, press);
        platform::headless::mouse_move(POINT { press.x + c.move_x / 2, press.y });
        platform::headless::mouse_move(to);
        m_session.run_until_idle();
        // The outline is drawn where the dragged edge is (a right edge is exclusive), in the drag grey.
        const auto screen = platform::headless::capture_screen();
        EXPECT_EQ(screen.pixel(c.border_id == 20023 ? to.x - 1 : to.x, 600), 0x7D7D7Du);
        EXPECT_EQ(window_rect(frame()), (RECT { 300, 200, 1500, 900 })); // nothing moves before the release
        platform::headless::mouse_up(platform::headless::Button::left, to);
        m_session.run_until_idle();
        EXPECT_EQ(text(window_rect(frame())), text(c.expected));
        RECT client;
        ::GetClientRect(view(), &client);
        EXPECT_EQ(client.right, c.expected.right - c.expected.left); // laid out at the new size
        EXPECT_EQ(placed(item(view(), 20023)).left, client.right - 6);
    }
}

TEST_F(LayoutTest, DisplaySettingsReachTheIconsAndTheControlBar)
{
    ASSERT_TRUE(Start());
    const struct {
        int unit;
        bool mph, kmh;
    } cases[] = { { 1, true, false }, { 0, false, true }, { 7, false, true } };
    for (const auto& c : cases) {
        View().SetSpeedUnit(c.unit);
        EXPECT_EQ(::IsWindowVisible(item(panel(), ID_MPH)) != FALSE, c.mph) << c.unit;
        EXPECT_EQ(::IsWindowVisible(item(panel(), ID_KMH)) != FALSE, c.kmh) << c.unit;
        EXPECT_EQ(UiSteps().back(), "PlaybackControlDialog.SetSpeedUnit(" + std::to_string(c.unit) + ")");
    }
    View().ShowPlaylistButton(SW_HIDE);
    EXPECT_FALSE(::IsWindowVisible(item(panel(), ID_PLAYLIST)));
    View().ShowPlaylistButton(SW_SHOW);
    EXPECT_TRUE(::IsWindowVisible(item(panel(), ID_PLAYLIST)));
}

TEST_F(LayoutTest, SettingsOfTheRegistryApplyFromTheStart)
{
    // One key for the whole test program: the defaults come back at the end.
    struct Setting {
        const wchar_t* name;
        const wchar_t* value;
        const wchar_t* fallback;
    } settings[] = { { L"UnitOfSpeed", L"1", L"0" }, { L"NumberOfChannel", L"1", L"2" }, { L"1ChannelDisplay", L"1", L"0" } };
    for (const Setting& s : settings)
        platform::write_registry_text(L"SOFTWARE\\Rovana\\conf", s.name, s.value);
    struct Restore {
        Setting (&settings)[3];
        ~Restore()
        {
            for (const Setting& s : settings)
                platform::write_registry_text(L"SOFTWARE\\Rovana\\conf", s.name, s.fallback);
        }
    } restore { settings };
    ASSERT_TRUE(Start());
    EXPECT_TRUE(::IsWindowVisible(item(panel(), ID_MPH)));
    size_view(1000 + 12, 500 + kTitle + kPanel);
    EXPECT_EQ(text(placed(View().GetVideoWindow(0).m_hWnd)), text(RECT { 62, 30, 62 + 888, 530 }));
}

TEST_F(LayoutTest, ComponentsMissingFromThePackageGiveZeroSizeControls)
{
    // A package without the divider and the play button.
    auto inventory = *res::load_inventory(ROVANA_SKIN_INVENTORY);
    std::erase_if(inventory, [](const res::InventoryComponent& c) { return c.id == 0x10000018 || c.id == 0x1000000C; });
    TempDir folder;
    write_file(folder / "ResStorage.dat", res::pack_package(res::build_package_entries(inventory).value()));
    ASSERT_TRUE(Start(platform::from_native(folder / "ResStorage.dat")));
    View().SetNumberOfChannel(2);
    size_view(1000 + 12, 640);
    View().Relayout();
    const HWND play = item(panel(), ID_PLAY), divider = item(view(), ID_DIVIDER);
    ASSERT_TRUE(play);
    ASSERT_TRUE(divider);
    EXPECT_EQ(text(placed(play)), "16,0 0x0"); // its empty skin rectangle, shifted by cx 16
    EXPECT_EQ(placed(item(panel(), ID_PAUSE)), placed(play));
    // Without a divider the two pictures share its width.
    EXPECT_EQ(text(placed(divider)), "506,0 0x640");
    EXPECT_EQ(text(placed(View().GetVideoWindow(0).m_hWnd)), "6,30 500x500");
    EXPECT_EQ(text(placed(View().GetVideoWindow(1).m_hWnd)), "506,30 500x500");
}
