// A small program that shows what the platform layer draws: a captionless
// frame with a title, a label in Korean and English, two buttons with hover
// and press states, an edit box and a drop-down list, and a bar moved by a timer. On a display it runs until
// closed (Esc, the Close button, or --seconds); headless it paints once,
// writes a screenshot and ends.
//
//     platform_demo [--seconds N] [--screenshot FILE.png] [--ready-file FILE]
//     platform_demo --help
//
// --ready-file: on a display, the file is created once the first frame has
// been painted and shown (scripts wait for it before taking a screenshot).
#include "platform/controls/controls.h"
#include "platform/window/cwnd.h"
#include "platform/gdi/gdi.h"
#include "platform/testing/demo_options.h"
#include "platform/testing/headless.h"
#include "platform/window/pump.h"
#include "platform/window/window_system.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Colours a screenshot test looks for.
const COLORREF FRAME_COLOUR = RGB(32, 48, 80);
const COLORREF BUTTON_COLOUR = RGB(200, 200, 200);
const COLORREF BAR_COLOUR = RGB(0, 160, 0);
const COLORREF LABEL_COLOUR = RGB(250, 240, 200);

// Command ids of the four child controls; the two button ids are matched in CDemoFrame::OnCmdMsg.
constexpr UINT IDC_PLAY = 101;
constexpr UINT IDC_CLOSE = 102;
constexpr UINT IDC_NAME = 103;
constexpr UINT IDC_SPEED = 104;
// Timer ids: the bar's 50 ms tick, the --seconds end and the one-shot ready signal.
constexpr UINT_PTR TIMER_BAR = 1;
constexpr UINT_PTR TIMER_END = 2;
constexpr UINT_PTR TIMER_READY = 3;
// Paints come before timers, so by this time the first frame is on the screen.
constexpr UINT READY_DELAY_MS = 200;

// A hand-painted push button: hover and pressed flags choose the face, and a click is reported to
// the parent as WM_COMMAND with BN_CLICKED.
class CDemoButton : public CWnd {
public:
    BOOL Create(const wchar_t* text, const RECT& rect, CWnd* parent, UINT id)
    {
        // The static initialiser registers the class once per process, on the first Create.
        static const bool registered = [] {
            WNDCLASS wc;
            wc.style = CS_DBLCLKS;
            wc.lpszClassName = L"DemoButton";
            return RegisterClass(&wc) != 0;
        }();
        (void)registered;
        return CWnd::Create(L"DemoButton", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP, rect, parent, id);
    }

protected:
    void OnPaint() override
    {
        CPaintDC dc(m_hWnd);
        CRect r;
        GetClientRect(&r);
        // Pressed outranks hover, so a button held down under the mouse shows the dark face.
        COLORREF face = m_pressed ? RGB(150, 150, 150) : (m_hover ? RGB(225, 225, 225) : BUTTON_COLOUR);
        dc.FillSolidRect(&r, face);
        // The light and dark edges swap when pressed, which draws the face as sunken.
        dc.Draw3dRect(&r, m_pressed ? RGB(90, 90, 90) : RGB(255, 255, 255), m_pressed ? RGB(255, 255, 255) : RGB(90, 90, 90));
        // The font is made and deleted within each paint, and the old object is selected back
        // before DeleteObject.
        HFONT font = CreatePointFont(100, L"MS Shell Dlg");
        HGDIOBJ old = SelectObject(dc, font);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(0, 0, 0));
        CRect text = r;
        // The text sits in the lower part so that the face colour shows above it.
        text.top += r.Height() / 3;
        dc.DrawText(GetWindowText(), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectObject(dc, old);
        DeleteObject(font);
    }
    void OnMouseMove(UINT, CPoint) override
    {
        // Leave tracking is requested once per entry; WM_MOUSELEAVE then clears m_hover, so the
        // next move asks again.
        if (!m_hover) {
            m_hover = true;
            TRACKMOUSEEVENT tme;
            tme.dwFlags = TME_LEAVE;
            tme.hwndTrack = m_hWnd;
            TrackMouseEvent(&tme);
            Invalidate(FALSE);
        }
    }
    void OnMouseLeave() override
    {
        m_hover = false;
        Invalidate(FALSE);
    }
    void OnLButtonDown(UINT, CPoint) override
    {
        m_pressed = true;
        // With the capture, the button-up reaches this window even when the mouse is released
        // outside it.
        SetCapture();
        Invalidate(FALSE);
    }
    void OnLButtonUp(UINT, CPoint point) override
    {
        bool was_pressed = m_pressed;
        m_pressed = false;
        if (GetCapture() == this)
            ReleaseCapture();
        Invalidate(FALSE);
        CRect r;
        GetClientRect(&r);
        // A click counts only when the press began here and the release lies inside the client
        // area; dragging off and releasing cancels it.
        if (was_pressed && r.PtInRect(point))
            GetParent()->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), BN_CLICKED), reinterpret_cast<LPARAM>(m_hWnd));
    }

private:
    bool m_hover = false;
    bool m_pressed = false;
};

// The main window: it owns the children, fonts and timers, paints the title, label and bar, and
// closes on Esc, the Close button, WM_CLOSE or the end timer, each through DestroyWindow.
class CDemoFrame : public CWnd {
public:
    BOOL Create()
    {
        int width = 640;
        int height = 400;
        // Centred on the screen: on a 1920 by 1080 screen the frame sits at (640, 340).
        int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
        // WS_CLIPCHILDREN keeps the frame's fill from painting over the buttons, edit and list.
        return CreateEx(0, nullptr, L"Rovana platform demo", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, width, height, nullptr, nullptr);
    }

protected:
    int OnCreate(CREATESTRUCT*) override
    {
        m_play.Create(L"재생 Play", CRect(40, 300, 200, 350), this, IDC_PLAY);
        m_close.Create(L"닫기 Close", CRect(440, 300, 600, 350), this, IDC_CLOSE);
        // Standard controls between the two buttons.
        m_name.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, CRect(220, 300, 420, 322), this, IDC_NAME);
        m_name.SetWindowText(L"12가 3456");
        m_speed.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, CRect(220, 328, 420, 350), this, IDC_SPEED);
        for (const wchar_t* speed : { L"x1 보통 Normal", L"x2 빠르게 Fast", L"x0.5 느리게 Slow" })
            m_speed.AddString(speed);
        m_speed.SetCurSel(0);
        // The bar timer ticks every 50 ms; each tick advances m_step.
        SetTimer(TIMER_BAR, 50);
        m_title_font = CreatePointFont(180, L"Arial");
        m_label_font = CreatePointFont(140, L"MS Shell Dlg");
        return 0;
    }
    void OnDestroy() override
    {
        // The fonts were made in OnCreate; PostQuitMessage then ends the message loop that main
        // runs.
        DeleteObject(m_title_font);
        DeleteObject(m_label_font);
        PostQuitMessage(0);
    }
    void OnPaint() override
    {
        CPaintDC dc(m_hWnd);
        CRect r;
        GetClientRect(&r);
        dc.FillSolidRect(&r, FRAME_COLOUR);
        dc.SetBkMode(TRANSPARENT);
        HGDIOBJ old = SelectObject(dc, m_title_font);
        dc.SetTextColor(RGB(255, 255, 255));
        CRect title(20, 20, r.right - 20, 80);
        dc.DrawText(L"Rovana 플랫폼 데모", &title, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
        SelectObject(dc, m_label_font);
        dc.SetTextColor(LABEL_COLOUR);
        CRect label(20, 100, r.right - 20, 220);
        // m_status stays empty until Play is pressed, so at first the label shows only two lines.
        std::wstring text = L"안녕하세요! 블랙박스 영상 뷰어입니다.\nHello! This is the dash-camera viewer.\n" + m_status;
        dc.DrawText(text.c_str(), -1, &label, DT_LEFT | DT_WORDBREAK);
        SelectObject(dc, old);
        // The bar: a track and a moving green part.
        CRect track(40, 240, 600, 270);
        dc.FillSolidRect(&track, RGB(20, 30, 50));
        CRect bar = track;
        // The bar grows in 20-pixel steps and wraps after 28 ticks: step 5 ends at 160, and step
        // 27 ends at 600, the track's right edge.
        bar.right = track.left + 20 + (m_step % 28) * 20;
        dc.FillSolidRect(&bar, BAR_COLOUR);
    }
    void OnTimer(UINT_PTR id) override
    {
        if (id == TIMER_END) {
            DestroyWindow();
            return;
        }
        if (id == TIMER_READY) {
            // Killed first, so the ready file is written once.
            KillTimer(TIMER_READY);
            // Only the file's existence matters; it is created empty.
            if (std::FILE* f = std::fopen(m_ready_file.c_str(), "w"))
                std::fclose(f);
            return;
        }
        ++m_step;
        CRect track(40, 240, 600, 270);
        // Only the track is invalidated, so each tick repaints the bar area and not the texts.
        InvalidateRect(&track, FALSE);
    }
    void OnKeyDown(UINT vk, UINT, UINT) override
    {
        if (vk == VK_ESCAPE)
            DestroyWindow();
    }
    // Button clicks arrive here by control id; other ids go on to CWnd.
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* info) override
    {
        if (id == IDC_CLOSE) {
            DestroyWindow();
            return TRUE;
        }
        if (id == IDC_PLAY) {
            m_status = L"재생을 눌렀습니다 (Play pressed).";
            Invalidate(FALSE);
            return TRUE;
        }
        return CWnd::OnCmdMsg(id, code, extra, info);
    }
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override
    {
        // The window manager's close box arrives as WM_CLOSE; destroying here ends the program
        // through OnDestroy.
        if (msg == WM_CLOSE) {
            DestroyWindow();
            return 0;
        }
        return CWnd::WindowProc(msg, wp, lp);
    }

public:
    // The seconds become milliseconds in UINT: 5 gives 5000.
    void end_after(int seconds) { SetTimer(TIMER_END, static_cast<UINT>(seconds) * 1000); }
    void signal_ready(const std::string& path)
    {
        m_ready_file = path;
        SetTimer(TIMER_READY, READY_DELAY_MS);
    }

private:
    CDemoButton m_play;
    CDemoButton m_close;
    CEdit m_name;
    CComboBox m_speed;
    HFONT m_title_font = nullptr;
    HFONT m_label_font = nullptr;
    int m_step = 0;
    std::wstring m_status;
    std::string m_ready_file;
};

} // namespace

int main(int argc, char** argv)
{
    int exit_code = 0;
    // On nullopt, main returns the exit_code that parse_options set.
    const std::optional<platform::demo::Options> options = platform::demo::parse_options("platform_demo", argc, argv, exit_code);
    if (!options)
        return exit_code;
    const int seconds = options->seconds;
    std::string screenshot = options->screenshot;
    const std::string& ready_file = options->ready_file;
    CDemoFrame frame;
    if (!frame.Create()) {
        std::fprintf(stderr, "platform_demo: the frame could not be created\n");
        return 1;
    }
    CWnd::s_pMainWnd = &frame;
    bool headless = platform::WindowSystem::instance().backend_name() == "headless";
    if (headless) {
        // Pending paints are processed first so the capture holds a drawn frame; without
        // --screenshot the image goes to platform_demo.png.
        platform::run_until_idle();
        if (screenshot.empty())
            screenshot = "platform_demo.png";
        if (!platform::headless::save_png(platform::headless::capture_screen(), screenshot))
            return 1;
        std::printf("platform_demo: no display; the screen is in %s\n", screenshot.c_str());
        return 0;
    }
    // On a display, the timers are armed only after the frame exists, since both set timers on its
    // window.
    if (seconds > 0)
        frame.end_after(seconds);
    if (!ready_file.empty())
        frame.signal_ready(ready_file);
    return platform::run_message_loop();
}
