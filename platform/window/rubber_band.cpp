/*
 * Computes the drag rectangle of a mouse resize and shows it on screen as a frame-only popup
 * window. rubber_band_rect moves the edges picked by the hit code to the cursor. RubberBand::show
 * creates the outline window on first use, registering its class once, or moves the one it already
 * has. It then cuts the window's region down to a one-pixel border, so the grey fill shows only at
 * the edges. hide destroys the window and clears the stored rectangle, and the destructor calls
 * hide, so each RubberBand owns at most one window.
 */
#include "platform/window/rubber_band.h"

#include "platform/gdi/gdi.h"
#include "platform/base/messages.h"
#include "platform/window/window.h"
#include "platform/window/window_dc.h"

#include <algorithm>

namespace platform {

RECT rubber_band_rect(const RECT& window, POINT cursor, int hit_code)
{
    // Which edges each hit code holds: left, top, right, bottom.
    struct Edges {
        int hit;
        bool left, top, right, bottom;
    };
    // Codes not in this table match no row and leave `window` unchanged; a code matches at most
    // one row.
    static constexpr Edges table[] = {
        { HTLEFT, true, false, false, false },
        { HTRIGHT, false, false, true, false },
        { HTTOP, false, true, false, false },
        { HTTOPLEFT, true, true, false, false },
        { HTTOPRIGHT, false, true, true, false },
        { HTBOTTOM, false, false, false, true },
        { HTBOTTOMLEFT, true, false, false, true },
        { HTBOTTOMRIGHT, false, false, true, true },
    };
    RECT r = window;
    for (const auto& e : table) {
        if (e.hit != hit_code)
            continue;
        if (e.left)
            r.left = cursor.x;
        if (e.top)
            r.top = cursor.y;
        if (e.right)
            r.right = cursor.x;
        if (e.bottom)
            r.bottom = cursor.y;
    }
    // Example: window {100,100,300,200}, cursor (50,150), HTRIGHT sets right to 50, then this line
    // raises it to 100, so the result has zero width and show() would hide the outline.
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    return r;
}

namespace {

// Fills the whole client area; the window region set in show() is what leaves only the frame
// visible.
LRESULT outline_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        if (HDC dc = BeginPaint(hwnd, &ps)) {
            RECT r;
            GetClientRect(hwnd, &r);
            HBRUSH brush = CreateSolidBrush(RubberBand::COLOUR);
            FillRect(dc, &r, brush);
            DeleteObject(brush);
            EndPaint(hwnd, &ps);
        }
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

const wchar_t* outline_class()
{
    // The lambda runs once per process; the class name is returned whether or not registration
    // succeeded, and a failure then shows as CreateWindowEx returning null in show().
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = &outline_proc;
        wc.lpszClassName = L"RubberBandOutline";
        return RegisterClass(&wc) != 0;
    }();
    (void)registered;
    return L"RubberBandOutline";
}

} // namespace

RubberBand::~RubberBand()
{
    hide();
}

void RubberBand::show(const RECT& screen)
{
    int width = screen.right - screen.left;
    int height = screen.bottom - screen.top;
    // A zero or inverted rectangle, such as one rubber_band_rect clamped to zero width, hides the
    // outline instead of showing a zero-sized window.
    if (width <= 0 || height <= 0) {
        hide();
        return;
    }
    // IsWindow covers a handle whose window was destroyed elsewhere; a new window is made for it.
    if (!m_hwnd || !IsWindow(m_hwnd)) {
        // Transparent to the mouse, above everything, never activated.
        m_hwnd = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_UNMANAGED, outline_class(), L"", WS_POPUP,
            screen.left, screen.top, width, height, nullptr, nullptr, nullptr, nullptr);
        if (!m_hwnd)
            return;
    } else {
        SetWindowPos(m_hwnd, HWND_TOPMOST, screen.left, screen.top, width, height, SWP_NOACTIVATE);
    }
    m_rect = screen;
    // Only the one-pixel frame belongs to the window.
    HRGN frame = CreateRectRgn(0, 0, width, height);
    // The max(..., 1) keeps the inner rectangle from inverting: for a width of 2 it is {1,1,1,..},
    // which is empty, so the whole 2-pixel-wide window stays visible.
    HRGN inside = CreateRectRgn(1, 1, std::max(width - 1, 1), std::max(height - 1, 1));
    CombineRgn(frame, frame, inside, RGN_DIFF);
    DeleteObject(inside);
    // The frame region is handed to the window and is not deleted here, unlike `inside`.
    SetWindowRgn(m_hwnd, frame, TRUE);
    ShowWindow(m_hwnd, SW_SHOWNA);
}

void RubberBand::hide()
{
    if (m_hwnd && IsWindow(m_hwnd))
        DestroyWindow(m_hwnd);
    // Clearing the handle is what makes visible() false, even when the window was already gone.
    m_hwnd = nullptr;
    m_rect = RECT {};
}

} // namespace platform
