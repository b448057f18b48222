#include "app/CMainFrame.h"

#include "app/UiTrace.h"
#include "platform/base/trace.h"
#include "platform/framework/main_view.h"
#include "platform/gdi/gdi.h"
#include "platform/system/volumes.h"
#include "platform/window/menu.h"

#include <iterator>

namespace {

// Pixels cut from each corner, one entry per row from the outer edge.
constexpr int kCornerTrim[] = { 5, 3, 2, 1, 1 };
constexpr UINT DBT_DEVNODES_CHANGED = 0x0007;
// The frame paints no non-client area (nothing sends it here; kept as the frame's answer).
constexpr UINT WM_NCPAINT = 0x0085;

} // namespace

CMainFrame::CMainFrame(ViewServices services)
    : m_wndView(std::move(services))
{
}

CMainFrame::~CMainFrame()
{
    // The view first: its clean-up runs before the frame's window goes.
    if (m_wndView.m_hWnd)
        m_wndView.DestroyWindow();
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs)
{
    if (!CFrameWnd::PreCreateWindow(cs))
        return FALSE;
    cs.dwExStyle &= ~WS_EX_CLIENTEDGE;
    cs.style &= ~WS_MAXIMIZEBOX;
    static const wchar_t* const kClass = L"RovanaMainFrame";
    WNDCLASS wc {};
    wc.lpfnWndProc = &::DefWindowProc;
    wc.lpszClassName = kClass;
    RegisterClass(&wc);
    cs.lpszClass = kClass;
    if (cs.cx == CW_USEDEFAULT) {
        cs.cx = kFrameMinWidth;
        cs.cy = kFrameMinHeight;
    }
    if (cs.x == CW_USEDEFAULT)
        cs.x = cs.y = 0;
    return TRUE;
}

int CMainFrame::OnCreate(CREATESTRUCT* cs)
{
    if (CFrameWnd::OnCreate(cs) == -1)
        return -1;
    // The frame's big icon (128) is the display's business: the window system names it.
    if (!m_wndView.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, RECT {}, this, AFX_IDW_PANE_FIRST)) {
        platform::trace("뷰 창을 만들지 못했습니다.\n");
        return -1;
    }
    SetActiveView(&m_wndView);
    HMENU menu = ::GetMenu(m_hWnd);
    ::SetMenu(m_hWnd, nullptr);
    if (menu)
        DestroyMenu(menu);
    m_wndView.ModifyStyleEx(WS_EX_CLIENTEDGE, 0);
    ModifyStyle(WS_CAPTION | WS_THICKFRAME, 0, SWP_NOACTIVATE);
    ModifyStyleEx(WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE, 0, SWP_NOACTIVATE);
    SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    g_hMainView = m_wndView.m_hWnd;
    return 0;
}

BOOL CMainFrame::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYUP && pMsg->wParam == VK_SPACE) {
        SendToMainView(WM_TOGGLE_PLAY, 0, 0);
        platform::trace("VK_SPACE!!!!!!!!!!!!!!!!\n");
    }
    // The frame holds the keys when nothing in it has the focus (the window
    // that had it hid, as the playlist does when a channel is enlarged); what
    // reaches the view has passed it already.
    if (pMsg->message == WM_KEYUP && pMsg->wParam == VK_ESCAPE && pMsg->hwnd == m_hWnd)
        m_wndView.OnEscapeReleased();
    return CFrameWnd::PreTranslateMessage(pMsg);
}

void CMainFrame::OnSize(UINT nType, int cx, int cy)
{
    CFrameWnd::OnSize(nType, cx, cy);
    if (nType == SIZE_MINIMIZED)
        TraceUiStep("minimized");
    // The view fills the client area.
    if (m_wndView.m_hWnd) {
        RECT client;
        GetClientRect(&client);
        m_wndView.MoveWindow(0, 0, client.right, client.bottom);
    }
    SetRoundRegion();
    if (m_wndView.m_hWnd)
        m_wndView.DockFloatingDialogs();
}

void CMainFrame::OnMove(int x, int y)
{
    CFrameWnd::OnMove(x, y);
    if (m_wndView.m_hWnd)
        m_wndView.DockFloatingDialogs();
}

void CMainFrame::OnGetMinMaxInfo(MINMAXINFO* info)
{
    CFrameWnd::OnGetMinMaxInfo(info);
    info->ptMinTrackSize = { kFrameMinWidth, kFrameMinHeight };
}

BOOL CMainFrame::OnEraseBkgnd(CDC*) { return FALSE; }

void CMainFrame::SetRoundRegion()
{
    if (IsZoomed() || ::GetMenu(m_hWnd) || !m_wndView.m_hWnd) {
        SetWindowRgn(nullptr, TRUE);
        return;
    }
    RECT window;
    GetWindowRect(&window);
    const int w = window.right - window.left, h = window.bottom - window.top;
    HRGN region = CreateRectRgn(0, 0, w, h);
    for (int row = 0; row < static_cast<int>(std::size(kCornerTrim)); ++row) {
        const int t = kCornerTrim[row];
        const RECT cuts[] = { { 0, row, t, row + 1 }, { w - t, row, w, row + 1 }, { 0, h - row - 1, t, h - row },
            { w - t, h - row - 1, w, h - row } };
        for (const RECT& cut : cuts) {
            HRGN piece = CreateRectRgnIndirect(&cut);
            CombineRgn(region, region, piece, RGN_DIFF);
            DeleteObject(piece);
        }
    }
    SetWindowRgn(region, TRUE); // the window owns the region from now on
}

BOOL CMainFrame::OnDeviceChange(UINT nEventType, LPARAM dwData)
{
    if (nEventType == DBT_DEVNODES_CHANGED) {
        platform::trace("DBT_DEVNODES_CHANGED\n");
        return TRUE;
    }
    if (nEventType != DBT_DEVICEARRIVAL && nEventType != DBT_DEVICEREMOVECOMPLETE)
        return TRUE;
    const bool arrival = nEventType == DBT_DEVICEARRIVAL;
    const char* name = arrival ? "DBT_DEVICEARRIVAL" : "DBT_DEVICEREMOVECOMPLETE";
    platform::tracef("%s\n", name);
    const auto* header = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(dwData);
    if (!header || header->dbcv_devicetype != DBT_DEVTYP_VOLUME)
        return TRUE;
    const wchar_t letter = platform::letter_of_unit_mask(header->dbcv_unitmask);
    platform::tracef("%s - %c\n", name, static_cast<char>(letter));
    // Sent, so the view has handled the volume before the notification returns.
    SendToMainView(arrival ? WM_VOLUME_ARRIVED : WM_VOLUME_REMOVED, static_cast<WPARAM>(letter), 0);
    return TRUE;
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCPAINT:
        return 0;
    case WM_DEVICECHANGE:
        return OnDeviceChange(static_cast<UINT>(wParam), lParam);
    case WM_RAISE_FRAME:
        ShowWindow(SW_RESTORE);
        SetForegroundWindow(); // a box of ours up comes in front with it
        TraceUiStep("raised for another start");
        return 0;
    default:
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }
}
