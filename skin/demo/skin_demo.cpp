// The skinned controls on a panel drawn from the generated resource package:
// a three-part cache background, region buttons in each state, sliders at 0,
// 50 and 100 %, Korean and English text statics, a grip that moves the
// window, the value graph with a synthetic G-sensor trace, and the playlist
// (demo_playlist.h).
//
//     skin_demo [--seconds N] [--screenshot FILE.png] [--ready-file FILE]
//     skin_demo --help
//
// Without a display (the headless back end) it paints once, writes the
// screenshot (skin_demo.png by default) and ends. On a display it runs until
// closed or for N seconds; --ready-file is created after the first paint,
// and --screenshot then writes what the window shows.
#include "platform/base/text.h"
#include "platform/image/resources.h"
#include "platform/system/resource_strings.h"
#include "platform/testing/demo_options.h"
#include "platform/testing/headless.h"
#include "platform/window/pump.h"
#include "platform/window/window_system.h"
#include "recordings/CameraModel.h"
#include "res/ProgramResources.h"
#include "skin/ButtonEx.h"
#include "skin/PushGraph.h"
#include "skin/ResStorage.h"
#include "skin/Skinning.h"
#include "skin/SliderCtrlEx.h"
#include "skin/StaticEx.h"
#include "skin/demo/demo_playlist.h"
#include "skin/demo/demo_combo.h"
#include "skin/demo/demo_picture_notifier.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Where the demo puts things, in the frame's client coordinates (the X11 test reads them).
constexpr int FRAME_WIDTH = 700, FRAME_HEIGHT = 380;
constexpr DWORD PANEL = 0x1000001A;
constexpr DWORD BUTTONS[] = { 0x1000000B, 0x1000000C, 0x1000000D, 0x1000000E, 0x1000000F, 0x10000010 };
constexpr DWORD VOLUME = 0x10000005;
constexpr DWORD LABEL = 0x1000005D;
constexpr DWORD GRIP = 0x10000029;
constexpr UINT_PTR TIMER_END = 1, TIMER_READY = 2;
// Long enough for the first frame to reach the screen and the notifier to slide out (500 ms).
constexpr UINT READY_DELAY_MS = 1000;

struct QuietSink final : LoadingTextSink {
    void SetLoadingText(const wchar_t*) override { }
};

class CDemoFrame : public CWnd {
public:
    bool Build(ResStorage& store)
    {
        if (!CreateEx(0, nullptr, L"Rovana skin demo", WS_POPUP | WS_VISIBLE, 0, 0, FRAME_WIDTH, FRAME_HEIGHT, nullptr, nullptr))
            return false;
        const RECT panel_origin = store.GetRect(PANEL, RECT {});
        // The panel at the frame's top, cut to its width: the cache every transparent control reads.
        SkinControl(store, PANEL, RECT { panel_origin.left, panel_origin.top, 0, 0 }, this, m_panel, 100,
            BWF_CACHEBITMAP | SXF_THREEPART);
        m_panel.MoveWindow(0, 0, FRAME_WIDTH, panel_origin.bottom - panel_origin.top);
        for (int i = 0; i < 6; ++i)
            SkinControl(store, BUTTONS[i], panel_origin, this, m_buttons[i], 200 + i,
                BWF_TRANSPARENT | BXF_REGION | BWF_HOVER | (i >= 3 ? BXF_CHECKBOX : 0), m_panel.m_hWnd);
        // normal, hover, pressed (held), disabled, checked, disabled and checked
        m_buttons[1].SendMessage(WM_MOUSEHOVER);
        m_buttons[2].SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(16, 16));
        m_buttons[2].SendMessage(WM_CANCELMODE);
        m_buttons[2].ModifyFlags(0, BXF_CHECKBOX);
        m_buttons[2].SetCheck(TRUE);
        m_buttons[3].EnableWindow(FALSE);
        m_buttons[4].SetCheck(TRUE);
        m_buttons[5].SetCheck(TRUE);
        m_buttons[5].EnableWindow(FALSE);
        const int positions[3] = { 0, 50, 100 };
        for (int i = 0; i < 3; ++i) {
            SkinControl(store, VOLUME, RECT { 0, 0, 0, 0 }, this, m_sliders[i], 300 + i, BWF_TRANSPARENT, m_panel.m_hWnd);
            m_sliders[i].MoveWindow(300 + 100 * i, 6, 80, 14); // on the panel's track
            m_sliders[i].SetPos(positions[i]);
        }
        const wchar_t* texts[2] = { L"안녕하세요 블랙박스", L"Dash camera viewer" };
        for (int i = 0; i < 2; ++i) {
            SkinControl(store, LABEL, RECT {}, this, m_labels[i], 400 + i, SXF_TEXT);
            m_labels[i].MoveWindow(300 + 130 * i, 40, 120, 32);
            m_labels[i].SetTextStyle(100, L"Arial", RGB(255, 255, 255), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            m_labels[i].SetWindowText(texts[i]);
        }
        SkinControl(store, GRIP, RECT {}, this, m_grip, 500, SXF_TEXT);
        m_grip.MoveWindow(560, 80, 40, 16);
        m_grip.SetResizeMode(0x100000, m_hWnd);
        m_graph.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(10, 120, 430, 370), this, 600);
        m_graph.SetPlotRect(10, 10, 410, 210);
        m_graph.SetReadoutRects(CRect(10, 220, 130, 245), CRect(140, 220, 260, 245), CRect(270, 220, 390, 245));
        m_graph.SetShowGrid(true);
        m_graph.SetRange(-2000, 2000);
        const COLORREF colours[3] = { RGB(0, 255, 0), RGB(255, 0, 0), RGB(0, 128, 255) };
        for (int line = 0; line < 3; ++line) {
            m_graph.AddLine(line, colours[line]);
            for (int i = 0; i < 3000; ++i)
                m_graph.Push(static_cast<int>(1500 * std::sin(i / (90.0 + 40 * line)) * (line == 2 ? 0.3 : 1.0)), line);
        }
        m_playlist = BuildDemoPlaylist(store, this);
        // Children join at the bottom: the panel goes below the controls it carries.
        ::SetWindowPos(m_panel.m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        m_combo = CreateDemoCombo(store, *this);
        m_graph.SetCursorPercent(40);
        m_graph.SetReadouts(0.12f, -0.98f, 0.05f);
        return true;
    }
    void end_after(int seconds) { SetTimer(TIMER_END, static_cast<UINT>(seconds) * 1000); }
    void signal_ready(const std::string& ready, const std::string& screenshot)
    {
        m_ready_file = ready;
        m_screenshot = screenshot;
        SetTimer(TIMER_READY, READY_DELAY_MS);
    }

protected:
    void OnTimer(UINT_PTR id) override
    {
        if (id == TIMER_END) {
            DestroyWindow();
            return;
        }
        if (id != TIMER_READY)
            return;
        KillTimer(TIMER_READY);
        if (!m_screenshot.empty())
            platform::headless::save_png(platform::headless::capture_window(m_hWnd), m_screenshot);
        if (!m_ready_file.empty())
            if (std::FILE* f = std::fopen(m_ready_file.c_str(), "w"))
                std::fclose(f);
    }
    BOOL OnEraseBkgnd(CDC* pDC) override
    {
        CRect client;
        GetClientRect(&client);
        pDC->FillSolidRect(&client, RGB(24, 28, 36));
        return TRUE;
    }
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override
    {
        if (msg == WM_CLOSE) {
            DestroyWindow();
            return 0;
        }
        if (msg == WM_DESTROY)
            ::PostQuitMessage(0);
        return CWnd::WindowProc(msg, wp, lp);
    }

private:
    CStaticEx m_panel;
    CButtonEx m_buttons[6];
    CSliderCtrlEx m_sliders[3];
    CStaticEx m_labels[2];
    CStaticEx m_grip;
    C2DPushGraph m_graph;
    DemoPlaylistPtr m_playlist;
    std::unique_ptr<CSkinComboBox> m_combo;
    std::string m_ready_file;
    std::string m_screenshot;
};

} // namespace

int main(int argc, char** argv)
{
    int exit_code = 0;
    const std::optional<platform::demo::Options> options = platform::demo::parse_options("skin_demo", argc, argv, exit_code);
    if (!options)
        return exit_code;
    const int seconds = options->seconds;
    std::string screenshot = options->screenshot;
    const std::string& ready_file = options->ready_file;
    InstallProgramResources();
    CBaseWnd::SetResourceHandle(AfxGetResourceHandle());
    g_hResStrings = LoadLibraryAsDataFile(ROVANA_STRING_LIBRARY);
    SetCameraModel(CAMERA_MODEL_WEXA);
    ResStorage store;
    QuietSink loading;
    if (!store.Load(platform::from_utf8(ROVANA_RESOURCE_PACKAGE).c_str(), &loading)) {
        std::fprintf(stderr, "skin_demo: the resource package %s does not load\n", ROVANA_RESOURCE_PACKAGE);
        return 1;
    }
    CDemoFrame frame;
    if (!frame.Build(store)) {
        std::fprintf(stderr, "skin_demo: the panel could not be created\n");
        return 1;
    }
    CWnd::s_pMainWnd = &frame;
    const auto picture_and_notifier = ShowPictureAndNotifier(frame);
    // The panel is the background of the controls over it: paint it first, then them.
    frame.UpdateWindow();
    for (HWND child = ::GetWindow(frame.m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        ::RedrawWindow(child, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    if (platform::WindowSystem::instance().backend_name() == "headless") {
        platform::run_until_idle();
        if (screenshot.empty())
            screenshot = "skin_demo.png";
        if (!platform::headless::save_png(platform::headless::capture_window(frame.m_hWnd), screenshot))
            return 1;
        std::printf("skin_demo: no display; the panel is in %s\n", screenshot.c_str());
        return 0;
    }
    if (seconds > 0)
        frame.end_after(seconds);
    frame.signal_ready(ready_file, screenshot);
    return platform::run_message_loop();
}
