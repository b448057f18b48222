// The defog viewer in the running program: built from the skin, the panes'
// zoom, fit and pan, the level sliders and the filter they start, what an
// empty pane does, new frames, saving (the names and the exists loop) and
// printing.
#include "platform/base/text.h"
#include "platform/image/image_save.h"
#include "platform/system/files.h"
#include "skin/SliderCtrlEx.h"
#include "playback/player.h"
#include "tests/app/app_fixture.h"
#include "tests/support/other_users.h"
#include "tools/DefogDlg.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <thread>

using namespace rovana::test;
using platform::headless::Button;
namespace fs = std::filesystem;

namespace {

// The generated skin's rectangles (viewer client pixels).
constexpr SIZE kViewerSize { 800, 420 };
const CRect kPaneRects[2] = { { 10, 34, 395, 384 }, { 405, 34, 790, 384 } };
const CRect kSliderPanelRect { 110, 388, 700, 418 };
// Relative to the slider panel.
const CRect kSliderRects[2] = { { 10, 8, 210, 22 }, { 310, 8, 510, 22 } };
const CRect kLabelRects[2] = { { 215, 6, 245, 24 }, { 515, 6, 545, 24 } };
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint64_t kTimerTurnMs = 10;

// The save and print functions are the skeleton's stubs until the capture
// work lands: its name rule then adds "-CH1" to a chosen name.
// A 32-bit frame whose pixel (x, y) is colour(x, y), 0x00RRGGBB.
platform::OwnedBitmap MakeFrame(int width, int height, const std::function<std::uint32_t(int, int)>& colour)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] = colour(x, y);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return platform::OwnedBitmap(CreateDIBSectionFromBits(&info, pixels.data()));
}

// A hazy road: a pale sky, a grey road with a dark car and white lane marks,
// every colour pulled towards grey; the rear is mirrored and bluer.
std::uint32_t Hazy(int x, int y, int width, int height, bool rear)
{
    auto haze = [](int r, int g, int b) {
        auto mix = [](int c) { return (c + 2 * 0xB0) / 3; };
        return static_cast<std::uint32_t>(mix(r) << 16 | mix(g) << 8 | mix(b));
    };
    if (rear)
        x = width - 1 - x;
    if (y < height * 2 / 5)
        return haze(0x60, 0x90 + y % 16, rear ? 0xF0 : 0xC0);
    if (std::abs(x - width / 2) < width / 80 && (y / 8) % 2 == 0)
        return haze(0xFF, 0xFF, 0xFF);
    if (x > width / 4 && x < width * 2 / 5 && y > height / 2 && y < height * 3 / 4)
        return haze(0x20, 0x20, 0x30);
    return haze(0x50, 0x50, 0x50);
}

platform::OwnedBitmap HazyFrame(int width, int height, bool rear)
{
    return MakeFrame(width, height, [=](int x, int y) { return Hazy(x, y, width, height, rear); });
}

CRect WindowRect(HWND hwnd)
{
    CRect r;
    ::GetWindowRect(hwnd, &r);
    return r;
}

CRect RectIn(HWND hwnd, HWND parent)
{
    CRect r = WindowRect(hwnd);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

class DefogViewerTest : public AppTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start());
        Viewer().ShowWindow(SW_SHOW);
        m_session.run_until_idle();
    }
    DefogDlg& Viewer() { return dynamic_cast<DefogDlg&>(View().GetPanel("DefogDlg")); }
    void Command(UINT id)
    {
        Viewer().SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        m_session.run_until_idle();
    }
    // What the slider tells the viewer while it is dragged (THUMBTRACK) and
    // when it is let go (ENDSCROLL) at `position`.
    void Slide(int channel, UINT code, int position)
    {
        CSliderCtrlEx& slider = Viewer().GetLevelSlider(channel);
        slider.SetPos(position);
        Viewer().SendMessage(WM_HSCROLL, MakeSliderScrollParam(code, position), reinterpret_cast<LPARAM>(slider.m_hWnd));
        RunTimers();
    }
    // A timer of elapse 0 fires at the window system's shortest turn.
    void RunTimers()
    {
        m_session.run_until_idle();
        m_session.advance(kTimerTurnMs);
        m_session.run_until_idle();
    }
    std::wstring Label(int channel) { return Viewer().GetLevelLabel(channel).GetWindowText(); }
    platform::headless::Image Pane(int channel) { return platform::headless::capture_window(Viewer().GetPane(channel)->m_hWnd); }
    cv::Mat Shown(int channel) { return HBitmapToIplImage(Viewer().GetShownFrame(channel)); }
    cv::Mat Source(int channel) { return HBitmapToIplImage(Viewer().GetSourceFrame(channel)); }
    void ShowFrames(int width = 320, int height = 180)
    {
        Viewer().SetSourceFrames(HazyFrame(width, height, false), HazyFrame(width, height, true));
        m_session.run_until_idle();
    }
    POINT ScreenPoint(HWND window, int x, int y)
    {
        POINT p { x, y };
        ::ClientToScreen(window, &p);
        return p;
    }
};

bool SameBits(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

} // namespace

TEST_F(DefogViewerTest, IsBuiltFromTheSkin)
{
    DefogDlg& viewer = Viewer();
    CRect client;
    viewer.GetClientRect(&client);
    EXPECT_EQ(client.Size(), CSize(kViewerSize));
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ(RectIn(viewer.GetPane(channel)->m_hWnd, viewer.m_hWnd), kPaneRects[channel]) << channel;

    struct ButtonRow {
        UINT id;
        CRect rect;
        const wchar_t* tip;
    };
    const ButtonRow buttons[] = {
        { 23502, { 700, 3, 724, 27 }, L"Save" }, { 23503, { 730, 3, 754, 27 }, L"Print" },
        { 23504, { 760, 3, 784, 27 }, L"Close" }, { 23505, { 10, 390, 34, 414 }, L"Zoom In" },
        { 23506, { 40, 390, 64, 414 }, L"Zoom Out" }, { 23507, { 70, 390, 94, 414 }, L"Original Size" },
        { 23508, { 710, 390, 734, 414 }, L"Zoom In" }, { 23509, { 740, 390, 764, 414 }, L"Zoom Out" },
        { 23510, { 770, 390, 794, 414 }, L"Original Size" },
    };
    ASSERT_TRUE(viewer.GetToolTip());
    for (const ButtonRow& row : buttons) {
        CWnd* button = viewer.GetDlgItem(static_cast<int>(row.id));
        ASSERT_TRUE(button) << row.id;
        EXPECT_EQ(RectIn(button->m_hWnd, viewer.m_hWnd), row.rect) << row.id;
        EXPECT_EQ(viewer.GetToolTip()->GetText(button), row.tip) << row.id;
    }
    CWnd* panel = viewer.GetDlgItem(DefogDlg::IDC_DEFOG_SLIDER_PANEL);
    ASSERT_TRUE(panel);
    EXPECT_EQ(RectIn(panel->m_hWnd, viewer.m_hWnd), kSliderPanelRect);
    for (int channel = 0; channel < 2; ++channel) {
        CSliderCtrlEx& slider = viewer.GetLevelSlider(channel);
        EXPECT_EQ(::GetParent(slider.m_hWnd), panel->m_hWnd);
        EXPECT_EQ(RectIn(slider.m_hWnd, panel->m_hWnd), kSliderRects[channel]);
        EXPECT_EQ(slider.GetRangeMin(), 0);
        EXPECT_EQ(slider.GetRangeMax(), 15);
        EXPECT_EQ(slider.GetPos(), 0);
        EXPECT_EQ(RectIn(viewer.GetLevelLabel(channel).m_hWnd, panel->m_hWnd), kLabelRects[channel]);
        EXPECT_EQ(Label(channel), L"0");
        EXPECT_EQ(viewer.GetScale(channel), DefogDlg::kInitialScale);
        EXPECT_EQ(viewer.GetOffset(channel), CPoint(0, 0));
    }
}

TEST_F(DefogViewerTest, FramesAreFittedAndEmptyPanesAreBlack)
{
    // Nothing yet: both panes black.
    for (int channel = 0; channel < 2; ++channel) {
        const auto pane = Pane(channel);
        ASSERT_EQ(pane.width, kPaneRects[channel].Width());
        for (POINT p : { POINT { 0, 0 }, POINT { 190, 170 }, POINT { 384, 349 } })
            EXPECT_EQ(pane.pixel(p.x, p.y), kBlack) << channel;
    }

    // A 320 x 180 front fills the pane's width and is centred vertically:
    // scale 385 / 320, top (350 - 180 * scale) / 2 = 66.7, truncated.
    Viewer().SetSourceFrames(HazyFrame(320, 180, false), platform::OwnedBitmap());
    m_session.run_until_idle();
    EXPECT_DOUBLE_EQ(Viewer().GetScale(0), 385.0 / 320.0);
    EXPECT_EQ(Viewer().GetOffset(0), CPoint(0, 66));
    EXPECT_TRUE(SameBits(Shown(0), Source(0)));
    EXPECT_NE(Viewer().GetShownFrame(0), Viewer().GetSourceFrame(0));
    const auto front = Pane(0);
    EXPECT_EQ(front.pixel(192, 60), kBlack);
    EXPECT_NE(front.pixel(192, 70), kBlack);
    EXPECT_NE(front.pixel(192, 280), kBlack);
    EXPECT_EQ(front.pixel(192, 290), kBlack);
    // The rear pane stayed empty: black, and its buttons and slider do nothing.
    EXPECT_FALSE(Viewer().GetSourceFrame(1));
    EXPECT_EQ(Pane(1).pixel(192, 175), kBlack);
    for (UINT id : { DefogDlg::IDC_DEFOG_ZOOM_IN_CH2, DefogDlg::IDC_DEFOG_ZOOM_OUT_CH2, DefogDlg::IDC_DEFOG_FIT_CH2 })
        Command(id);
    EXPECT_EQ(Viewer().GetScale(1), DefogDlg::kInitialScale);
    Slide(1, SB_THUMBTRACK, 6);
    Slide(1, SB_ENDSCROLL, 6);
    EXPECT_EQ(Label(1), L"6");
    EXPECT_EQ(Viewer().GetPendingTimer(1), 0u);
    EXPECT_FALSE(Viewer().GetShownFrame(1));
}

TEST_F(DefogViewerTest, ZoomStepsAndItsFloor)
{
    // 770 pixels fitted into the 385-pixel pane: exactly 0.5.
    ShowFrames(770, 432);
    ASSERT_EQ(Viewer().GetScale(0), 0.5);
    struct Step {
        UINT command;
        double scale;
    };
    // Steps of 0.1 in double: 0.4, 0.3, about 0.2 (0.2000...04), then the floor itself.
    const Step steps[] = {
        { DefogDlg::IDC_DEFOG_ZOOM_OUT_CH1, 0.4 }, { DefogDlg::IDC_DEFOG_ZOOM_OUT_CH1, 0.3 },
        { DefogDlg::IDC_DEFOG_ZOOM_OUT_CH1, 0.2 }, { DefogDlg::IDC_DEFOG_ZOOM_OUT_CH1, 0.2 },
        { DefogDlg::IDC_DEFOG_ZOOM_OUT_CH1, 0.2 }, { DefogDlg::IDC_DEFOG_ZOOM_IN_CH1, 0.3 },
    };
    for (const Step& step : steps) {
        Command(step.command);
        EXPECT_NEAR(Viewer().GetScale(0), step.scale, 1e-9);
    }
    Command(DefogDlg::IDC_DEFOG_FIT_CH1);
    for (int i = 0; i < 4; ++i)
        Command(DefogDlg::IDC_DEFOG_ZOOM_OUT_CH1);
    EXPECT_EQ(Viewer().GetScale(0), 0.2);
    // Zooming in has no upper bound; CH2 is apart from CH1.
    for (int i = 0; i < 30; ++i)
        Command(DefogDlg::IDC_DEFOG_ZOOM_IN_CH1);
    EXPECT_NEAR(Viewer().GetScale(0), 3.2, 1e-9);
    EXPECT_EQ(Viewer().GetScale(1), 0.5);
    // Fit brings back the fitted scale and centring.
    Command(DefogDlg::IDC_DEFOG_FIT_CH1);
    EXPECT_EQ(Viewer().GetScale(0), 0.5);
    EXPECT_EQ(Viewer().GetOffset(0), CPoint(0, (350 - 216) / 2));
}

TEST_F(DefogViewerTest, SlidersFilterOnReleaseOnly)
{
    ShowFrames();
    // Zoomed and panned first: a release at 1-15 keeps both.
    Command(DefogDlg::IDC_DEFOG_ZOOM_IN_CH1);
    const HWND pane = Viewer().GetPane(0)->m_hWnd;
    platform::headless::mouse_down(Button::left, ScreenPoint(pane, 100, 100));
    platform::headless::mouse_up(Button::left, ScreenPoint(pane, 130, 90));
    m_session.run_until_idle();
    const double scale = Viewer().GetScale(0);
    const CPoint offset = Viewer().GetOffset(0);
    ASSERT_EQ(offset, CPoint(30, 66 - 10));

    // Dragging only changes the label.
    const cv::Mat unfiltered = Shown(0);
    for (int position : { 3, 9, 8 }) {
        Slide(0, SB_THUMBTRACK, position);
        EXPECT_EQ(Label(0), std::to_wstring(position));
        EXPECT_EQ(Viewer().GetPendingTimer(0), 0u);
    }
    EXPECT_TRUE(SameBits(Shown(0), unfiltered));

    // The release sets the zero-delay timer; the label is shown before the filter runs.
    CSliderCtrlEx& slider = Viewer().GetLevelSlider(0);
    Viewer().SendMessage(WM_HSCROLL, MakeSliderScrollParam(SB_ENDSCROLL, 8), reinterpret_cast<LPARAM>(slider.m_hWnd));
    EXPECT_EQ(Viewer().GetPendingTimer(0), DefogDlg::TIMER_DEFOG_CH1);
    EXPECT_EQ(Label(0), L"8");
    RunTimers();
    EXPECT_EQ(Viewer().GetPendingTimer(0), 0u);
    EXPECT_EQ(Viewer().GetLevel(0), 8);
    const cv::Mat filtered = Shown(0);
    EXPECT_EQ(filtered.size(), unfiltered.size());
    EXPECT_FALSE(SameBits(filtered, unfiltered));
    EXPECT_EQ(Viewer().GetScale(0), scale);
    EXPECT_EQ(Viewer().GetOffset(0), offset);
    // The filter lifts the haze: the picture spreads wider than the hazy frame.
    double hazyMin, hazyMax, clearMin, clearMax;
    cv::minMaxLoc(unfiltered.reshape(1), &hazyMin, &hazyMax);
    cv::minMaxLoc(filtered.reshape(1), &clearMin, &clearMax);
    EXPECT_GT(clearMax - clearMin, hazyMax - hazyMin);
    // CH2 was left alone.
    EXPECT_TRUE(SameBits(Shown(1), Source(1)));

    // A release at 0 shows the frame itself again, fitted anew.
    Slide(0, SB_ENDSCROLL, 0);
    EXPECT_EQ(Viewer().GetPendingTimer(0), 0u);
    EXPECT_TRUE(SameBits(Shown(0), unfiltered));
    EXPECT_DOUBLE_EQ(Viewer().GetScale(0), 385.0 / 320.0);
    EXPECT_EQ(Viewer().GetOffset(0), CPoint(0, 66));
    EXPECT_EQ(Label(0), L"0");
}

TEST_F(DefogViewerTest, ARealSliderDragFiltersOnceAtTheRelease)
{
    ShowFrames();
    CSliderCtrlEx& slider = Viewer().GetLevelSlider(1);
    const CPoint thumb = slider.GetThumbRect().CenterPoint();
    int x = thumb.x;
    while (slider.PosFromPoint(CPoint(x, thumb.y)) < 10)
        ++x;
    platform::headless::mouse_down(Button::left, ScreenPoint(slider.m_hWnd, thumb.x, thumb.y));
    platform::headless::mouse_move(ScreenPoint(slider.m_hWnd, x, thumb.y));
    RunTimers();
    EXPECT_EQ(Label(1), L"10");
    EXPECT_EQ(Viewer().GetLevel(1), 10);
    EXPECT_TRUE(SameBits(Shown(1), Source(1)));
    platform::headless::mouse_up(Button::left, ScreenPoint(slider.m_hWnd, x, thumb.y));
    RunTimers();
    EXPECT_EQ(slider.GetPos(), 10);
    EXPECT_FALSE(SameBits(Shown(1), Source(1)));
    EXPECT_TRUE(SameBits(Shown(0), Source(0)));
}

TEST_F(DefogViewerTest, NewFramesKeepTheLevels)
{
    ShowFrames();
    Slide(1, SB_ENDSCROLL, 12);
    ASSERT_FALSE(SameBits(Shown(1), Source(1)));
    Command(DefogDlg::IDC_DEFOG_ZOOM_OUT_CH2);

    // Shown again with other frames: unfiltered and fitted, the level kept.
    Viewer().SetSourceFrames(HazyFrame(160, 120, false), HazyFrame(160, 120, true));
    m_session.run_until_idle();
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_EQ(Source(channel).size(), cv::Size(160, 120));
        EXPECT_TRUE(SameBits(Shown(channel), Source(channel))) << channel;
        EXPECT_DOUBLE_EQ(Viewer().GetScale(channel), 385.0 / 160.0);
    }
    EXPECT_EQ(Viewer().GetLevel(1), 12);
    EXPECT_EQ(Viewer().GetLevelSlider(1).GetPos(), 12);
    EXPECT_EQ(Label(1), L"12");
    // Frames taken away: both panes empty and black.
    Viewer().SetSourceFrames(platform::OwnedBitmap(), platform::OwnedBitmap());
    m_session.run_until_idle();
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_FALSE(Viewer().GetSourceFrame(channel));
        EXPECT_FALSE(Viewer().GetShownFrame(channel));
        EXPECT_EQ(Pane(channel).pixel(190, 175), kBlack);
    }
}

// Odd frames go through the filter whole: the result has the frame's size
// and only finite values reach the bitmap. White stays white.
TEST_F(DefogViewerTest, OddFramesFilterCleanly)
{
    struct Row {
        const char* name;
        int width, height;
        std::uint32_t colour; // 0xFFFFFFFF: the hazy picture
        int low, high;        // the range of every byte of the result
    };
    // Uniform grey is 0.5 after the filter, a hair below in float: 127 or 128.
    const Row rows[] = {
        { "1x1", 1, 1, 0x808080, 0, 255 },
        { "99x1", 99, 1, 0xFFFFFFFF, 0, 255 },
        { "all black", 64, 36, 0x000000, 0, 255 },
        { "all white", 64, 36, 0xFFFFFF, 255, 255 },
        { "uniform grey", 64, 36, 0x505050, 127, 128 },
        { "4096 wide", 4096, 4, 0xFFFFFFFF, 0, 255 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Viewer().SetSourceFrames(MakeFrame(row.width, row.height,
                                     [&](int x, int y) {
                                         return row.colour == 0xFFFFFFFF ? Hazy(x, y, row.width, row.height, false)
                                                                         : row.colour;
                                     }),
            platform::OwnedBitmap());
        Slide(0, SB_ENDSCROLL, 15);
        const cv::Mat shown = Shown(0);
        ASSERT_EQ(shown.size(), cv::Size(row.width, row.height));
        std::vector<cv::Mat> planes;
        cv::split(shown, planes);
        for (int plane = 0; plane < 3; ++plane) {
            double low, high;
            cv::minMaxLoc(planes[plane], &low, &high);
            EXPECT_GE(low, row.low) << plane;
            EXPECT_LE(high, row.high) << plane;
        }
    }
}

TEST_F(DefogViewerTest, PanningMovesOnlyTheDraggedPaneWhileInsideIt)
{
    ShowFrames();
    const HWND front = Viewer().GetPane(0)->m_hWnd;
    const HWND rear = Viewer().GetPane(1)->m_hWnd;
    const CPoint start = Viewer().GetOffset(0);
    const CPoint rearStart = Viewer().GetOffset(1);
    using platform::headless::mouse_down;
    using platform::headless::mouse_move;
    using platform::headless::mouse_up;
    mouse_down(Button::left, ScreenPoint(front, 200, 200));
    mouse_move(ScreenPoint(front, 210, 205));
    m_session.run_until_idle();
    EXPECT_EQ(Viewer().GetOffset(0), CPoint(start.x + 10, start.y + 5));
    // Over the other pane, nothing moves; back inside, the movement counts
    // from the last point inside.
    mouse_move(ScreenPoint(rear, 50, 50));
    m_session.run_until_idle();
    EXPECT_EQ(Viewer().GetOffset(0), CPoint(start.x + 10, start.y + 5));
    EXPECT_EQ(Viewer().GetOffset(1), rearStart);
    mouse_move(ScreenPoint(front, 220, 215));
    mouse_up(Button::left, ScreenPoint(front, 221, 216));
    m_session.run_until_idle();
    EXPECT_EQ(Viewer().GetOffset(0), CPoint(start.x + 21, start.y + 16));
    EXPECT_EQ(Viewer().GetOffset(1), rearStart);
    EXPECT_FALSE(::GetCapture());
    // A release outside the pane ends the drag without moving.
    mouse_down(Button::left, ScreenPoint(front, 100, 100));
    mouse_up(Button::left, ScreenPoint(rear, 100, 100));
    mouse_move(ScreenPoint(front, 150, 150));
    m_session.run_until_idle();
    EXPECT_EQ(Viewer().GetOffset(0), CPoint(start.x + 21, start.y + 16));
    // The picture is drawn where the offset puts it: black above its top edge.
    const auto image = Pane(0);
    EXPECT_EQ(image.pixel(100, start.y + 16 - 2), kBlack);
    EXPECT_NE(image.pixel(100, start.y + 16 + 2), kBlack);
}

TEST_F(DefogViewerTest, CloseHidesAndTheViewerPicture)
{
    ShowFrames(640, 360);
    Slide(1, SB_ENDSCROLL, 8);
    // For a person to look at: the front as captured, the rear at level 8.
    const fs::path png = fs::path(ROVANA_APP_DIR).parent_path() / "tests" / "app" / "defog-viewer.png";
    const auto image = platform::headless::capture_window(Viewer().m_hWnd);
    ASSERT_EQ(image.width, kViewerSize.cx);
    EXPECT_TRUE(platform::headless::save_png(image, png));
    EXPECT_NE(image.pixel(200, 200), kBlack);
    EXPECT_NE(image.pixel(600, 200), kBlack);

    const HWND close = Viewer().GetDlgItem(DefogDlg::IDC_DEFOG_CLOSE)->m_hWnd;
    platform::headless::click(ScreenPoint(close, 12, 12));
    m_session.run_until_idle();
    EXPECT_FALSE(Viewer().IsWindowVisible());
    EXPECT_TRUE(Viewer().GetSourceFrame(0));
}

// Esc and Enter close the viewer as a dialog's Cancel and OK, shown over
// the main window that had the keys.
TEST_F(DefogViewerTest, EscAndEnterCloseIt)
{
    for (const UINT key : { VK_ESCAPE, VK_RETURN }) {
        SCOPED_TRACE(key == VK_ESCAPE ? "Esc" : "Enter");
        Viewer().ShowWindow(SW_HIDE);
        ::SetActiveWindow(::GetAncestorRoot(View().m_hWnd));
        m_session.run_until_idle();
        Viewer().ShowWindow(SW_SHOW);
        m_session.run_until_idle();
        platform::headless::key_press(key);
        m_session.run_until_idle();
        EXPECT_FALSE(Viewer().IsWindowVisible());
    }
}

TEST_F(DefogViewerTest, SaveAsksAgainWhileAChannelsFileExists)
{
    ShowFrames();
    TempDir folder;
    const std::wstring chosen = platform::from_native(folder.path() / "a.bmp");
    const std::wstring names[2] = { platform::ChannelImagePath(chosen, 0), platform::ChannelImagePath(chosen, 1) };

    // Cancelled: nothing.
    m_user.expect_save_file().cancel();
    Command(DefogDlg::IDC_DEFOG_SAVE);

    // Each channel's existing file names itself, the dialog comes again, and nothing is written.
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        write_file(platform::native_path(names[channel]), "kept");
        m_user.expect_save_file().answer_path(chosen);
        m_user.expect_message_box().text(L"File aleary exists. (" + names[channel] + L")").answer(IDOK);
        m_user.expect_save_file().cancel();
        Command(DefogDlg::IDC_DEFOG_SAVE);
        EXPECT_EQ(read_file(platform::native_path(names[channel])), "kept");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
        fs::remove(platform::native_path(names[channel]));
    }
    EXPECT_TRUE(m_user.verify());
}

TEST_F(DefogViewerTest, SaveWritesEachPaneWithAPicture)
{
    ShowFrames();
    Slide(1, SB_ENDSCROLL, 8);
    TempDir folder;
    struct Row {
        const char* chosen;
        const char* front;
        const char* rear;
        const char* format; // ImageMagick's name of it
    };
    const Row rows[] = {
        { "a.bmp", "a-CH1.bmp", "a-CH2.bmp", "BMP3" },
        { "scene.png", "scene-CH1.png", "scene-CH2.png", "PNG" },
        { "scene.jpeg", "scene-CH1.jpeg", "scene-CH2.jpeg", "JPEG" },
        { "noext", "noext-CH1.jpg", "noext-CH2.jpg", "JPEG" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.chosen);
        m_user.expect_save_file().answer_path(platform::from_native(folder.path() / row.chosen));
        Command(DefogDlg::IDC_DEFOG_SAVE);
        for (const char* name : { row.front, row.rear }) {
            std::string output;
            EXPECT_EQ(run_program({ "identify", "-format", "%m %w %h", (folder.path() / name).string() }, &output), 0);
            EXPECT_EQ(output, std::string(row.format) + " 320 180") << name;
        }
    }
    // A save that fails names the first picture's path and the system's reason; nothing is written.
    const fs::path locked = folder.path() / "locked";
    fs::create_directory(locked);
    ::chmod(locked.c_str(), 0500);
    const struct {
        const char* what;
        fs::path chosen;
        fs::path named;
        int error;
    } failures[] = {
        { "a folder that is not there", folder.path() / "missing" / "a.png", folder.path() / "missing" / "a-CH1.png", ENOENT },
        { "a folder that cannot be written", locked / "a.png", locked / "a-CH1.png", EACCES },
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.what);
        m_user.expect_save_file().answer_path(platform::from_native(failure.chosen));
        m_user.expect_message_box().text(L"Cannot save the image.\n" + platform::from_native(failure.named) + L"\n"
            + platform::errno_text(failure.error));
        {
            // Root writes anywhere: the save meets the modes as their owner would.
            const rovana::test::WithoutFileCapabilities asTheOwner;
            ASSERT_TRUE(asTheOwner.dropped());
            Command(DefogDlg::IDC_DEFOG_SAVE);
        }
        EXPECT_TRUE(m_user.verify()) << m_user.transcript_text();
    }
    EXPECT_FALSE(fs::exists(folder.path() / "missing"));
    EXPECT_TRUE(fs::is_empty(locked));
    ::chmod(locked.c_str(), 0700);
}

TEST_F(DefogViewerTest, PrintMakesOneJobPerPaneWithAPicture)
{
    TempDir prints;
    {
        rovana::test::ScopedEnv folder("ROVANA_PRINT_DIR", prints.path().c_str());
        Viewer().SetSourceFrames(HazyFrame(320, 180, false), platform::OwnedBitmap());
        m_user.expect_print_dialog().answer_print({ L"PDF file", true });
        Command(DefogDlg::IDC_DEFOG_PRINT);
        ShowFrames();
        m_user.expect_print_dialog().answer_print({ L"PDF file", true });
        m_user.expect_print_dialog().answer_print({ L"PDF file", true });
        Command(DefogDlg::IDC_DEFOG_PRINT);
    }
    EXPECT_TRUE(m_user.verify());
    EXPECT_EQ(std::distance(fs::directory_iterator(prints.path()), fs::directory_iterator()), 3);
}

namespace {

// The frame number a picture of the sample card's --short drive spells in
// its eight columns (column k lit when bit k is set; on the rear, dark);
// -1 when a column is neither.
int FrameNumberOf(const cv::Mat& bgra, bool rear)
{
    int number = 0;
    for (int k = 0; k < 8; ++k) {
        const cv::Vec4b pixel = bgra.at<cv::Vec4b>(bgra.rows / 2, (2 * k + 1) * bgra.cols / 16);
        const int level = (pixel[0] + pixel[1] + pixel[2]) / 3;
        if (level > 64 && level < 192)
            return -1;
        if ((level >= 192) != rear)
            number |= 1 << k;
    }
    return number;
}

// The picture the channel's window shows now, as the player holds it.
int ShownFrameNumber(VideoState* state, std::size_t capacity, int channel)
{
    std::vector<BYTE> buffer(capacity);
    int width = 0, height = 0, stride = 0;
    if (player_capture_frame(state, buffer.data(), buffer.size(), &width, &height, &stride) != 0 || width <= 0)
        return -2;
    return FrameNumberOf(cv::Mat(height, width, CV_8UC4, buffer.data(), static_cast<std::size_t>(stride)), channel == 1);
}

// The real player: the viewer opened while a recording plays.
class DefogViewerPlayingTest : public AppTest {
protected:
    DefogViewerPlayingTest() { m_realPlayer = true; }
};

} // namespace

// Opened while a recording plays, the viewer shows, saves and prints the
// pictures the view shows once paused, not the ones it showed when asked.
TEST_F(DefogViewerPlayingTest, TheViewerTakesThePicturesThePausedViewShows)
{
    TempDir dir;
    const fs::path card = dir / "card";
    ASSERT_TRUE(MakeShortCard(card));
    ASSERT_TRUE(Start());
    OpenFolder(card);
    ASSERT_TRUE(DoubleClickRow(0));
    CChildView& view = View();
    DefogDlg& viewer = dynamic_cast<DefogDlg&>(view.GetPanel("DefogDlg"));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        VideoState* states[2] = { view.GetChannelState(0), view.GetChannelState(1) };
        ASSERT_TRUE(states[0] && states[1]);
        if (round > 0)
            view.Play();
        // Playing, a few pictures on from where it was.
        const double from = player_get_position(states[0]);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (player_get_position(states[0]) < from + 0.08 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(view.IsPaused(), 0);
        view.ShowDefog(0);
        // Whatever the paused view still presents has been presented by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        m_session.run_until_idle();
        for (int channel = 0; channel < 2; ++channel) {
            const int shown = ShownFrameNumber(states[channel], view.GetCaptureBufferSize(), channel);
            ASSERT_GE(shown, 0) << channel;
            EXPECT_EQ(FrameNumberOf(HBitmapToIplImage(viewer.GetSourceFrame(channel)), channel == 1), shown) << channel;
            if (round == 2 && channel == 0) {
                // Its save writes that picture too.
                m_user.expect_save_file().answer_path(platform::from_native(dir / "shot.png"));
                viewer.SendMessage(WM_COMMAND, MAKEWPARAM(DefogDlg::IDC_DEFOG_SAVE, BN_CLICKED), 0);
                m_session.run_until_idle();
                const cv::Mat saved = cv::imread((dir / "shot-CH1.png").string(), cv::IMREAD_UNCHANGED);
                ASSERT_FALSE(saved.empty());
                cv::Mat bgra = saved;
                if (saved.channels() == 3)
                    cv::cvtColor(saved, bgra, cv::COLOR_BGR2BGRA);
                EXPECT_EQ(FrameNumberOf(bgra, false), shown);
            }
        }
        viewer.ShowWindow(SW_HIDE);
    }
    view.Stop(0, 0);
}
