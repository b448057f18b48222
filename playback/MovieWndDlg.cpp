/*
 * Shows one video channel of a player as a child dialog. Painting asks the player to redraw the
 * channel's state, or fills the window black when it has none, and a double click toggles the
 * enlarged display. With two channels, a left-button drag becomes a zoom selection: button down
 * captures the mouse, moves feed ZoomTrack, and button up either selects the zoom (hiding the
 * other channel) or resets it. Dropped folders and regular files go to the main view as open
 * requests.
 */
#include "playback/MovieWndDlg.h"

#include "platform/window/cursor.h"
#include "platform/framework/main_view.h"
#include "platform/base/messages.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

// Built once on first use. WS_EX_ACCEPTFILES makes the window a drop target, so WM_DROPFILES can
// reach it.
const DialogTemplate& movie_window_template()
{
    static const DialogTemplate tmpl = [] {
        DialogTemplate t;
        t.style = WS_CHILD | DS_CONTROL | DS_SETFONT | DS_FIXEDSYS;
        t.ex_style = WS_EX_ACCEPTFILES;
        t.cx = 206;
        t.cy = 140;
        return t;
    }();
    return tmpl;
}

} // namespace

MovieWndDlg::MovieWndDlg(VideoWindowPlayer* player, CWnd* pParent)
    : CDialog(IDD_MOVIE_WND, pParent)
    , m_player(player)
{
}

MovieWndDlg::~MovieWndDlg()
{
    if (m_hWnd)
        DestroyWindow();
}

// The template is registered only while none exists under IDD_MOVIE_WND, so every later window
// reuses the first registration.
BOOL MovieWndDlg::CreateChild(CWnd* parent)
{
    if (!platform::find_dialog_template(IDD_MOVIE_WND))
        platform::register_dialog_template(IDD_MOVIE_WND, movie_window_template());
    return Create(IDD_MOVIE_WND, parent);
}

BOOL MovieWndDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The zoom-selection cursor is a crosshair.
    m_cursor = LoadCursor(nullptr, IDC_CROSS);
    return TRUE;
}

VideoState* MovieWndDlg::view_state(int channel) const
{
    return m_view && (channel == 0 || channel == 1) ? m_view->GetChannelState(channel) : nullptr;
}

void MovieWndDlg::use_zoom_cursor() const
{
    if (m_cursor)
        SetCursor(m_cursor);
}

// Key-downs of Enter and Esc are swallowed so dialog handling never closes the window. Returning
// FALSE sends the other keys on to normal dispatch. An Esc key-up first leaves full screen when
// the player shows channel 0 or 1.
BOOL MovieWndDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE))
        return TRUE; // a video window is no dialog that Enter or Esc could close
    if (pMsg->message == WM_KEYUP && pMsg->wParam == VK_SPACE)
        return FALSE; // the view plays and pauses
    if (pMsg->message == WM_KEYUP && pMsg->wParam == VK_ESCAPE) {
        int channel = m_player->GetDisplayChannel();
        if ((channel == 0 || channel == 1) && m_view)
            m_view->ToggleFullScreen(channel, 0);
        platform::trace("VK_ESCAPE!!!!!!!!!!!!!!!!\n");
        return FALSE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

// Toggles m_enlarged and tells the view only while this channel is displayed, or while an enlarged
// window has lost both channels and must still be able to shrink.
void MovieWndDlg::OnLButtonDblClk(UINT nFlags, CPoint point)
{
    VideoState* own = own_state();
    bool showing = own && m_player->IsDisplayEnabled(own);
    // An enlarged window whose channels were closed meanwhile can still be restored.
    bool empty_enlarged = m_enlarged && !view_state(0) && !view_state(1);
    if ((showing || empty_enlarged) && m_view) {
        m_enlarged = !m_enlarged;
        m_view->ToggleFullScreen(m_channel, m_enlarged);
    }
    CDialog::OnLButtonDblClk(nFlags, point);
}

void MovieWndDlg::OnPaint()
{
    CPaintDC dc(m_hWnd);
    if (VideoState* own = own_state()) {
        m_player->RequestRedraw(own, 1);
        return;
    }
    RECT rc {};
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, RGB(0, 0, 0));
}

BOOL MovieWndDlg::OnEraseBkgnd(CDC*)
{
    return FALSE; // the picture would flicker under an erase
}

void MovieWndDlg::OnLButtonDown(UINT nFlags, CPoint point)
{
    VideoState* own = own_state();
    // A zoom drag starts only when there are two channels, the display channel is 0xFFFF and this
    // channel is shown. The capture keeps the moves and the release coming even when the pointer
    // leaves the window.
    if (two_channels() && m_player->GetDisplayChannel() == 0xFFFF && own && m_player->IsDisplayEnabled(own)) {
        use_zoom_cursor();
        m_drag_pending = 1;
        m_drag_start_x = point.x;
        m_drag_start_y = point.y;
        SetCapture();
    }
    CDialog::OnLButtonDown(nFlags, point);
}

void MovieWndDlg::OnMouseMove(UINT nFlags, CPoint point)
{
    if (m_view && m_channel >= 0 && m_player->GetDisplayChannel() == m_channel) {
        // Only while this window's channel is the one displayed does a pointer within
        // CONTROL_BAR_ZONE_PX of g_nMonitorHeight bring the control bar back.
        if (point.y >= g_nMonitorHeight - CONTROL_BAR_ZONE_PX) {
            // The bar hides itself again after a while.
            CWnd* bar = m_view->GetControlBar();
            if (bar && bar->GetSafeHwnd()) {
                bar->ShowWindow(SW_SHOW);
                bar->SetWindowPos(this, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
            }
        }
    } else if (two_channels()) {
        use_zoom_cursor();
        if (m_drag_pending)
            m_player->ZoomTrack(own_state(), m_drag_start_x, m_drag_start_y, point.x, point.y);
    }
    CDialog::OnMouseMove(nFlags, point);
}

// A move smaller than ZOOM_DRAG_MIN_PX on either axis counts as a click. A release left of or
// above pixel 1, or past the client width or height, counts as outside; for a 206-wide client, a
// release at x 250 is outside. Either case resets the zoom. Otherwise the other channel is
// switched off and the dragged rectangle is selected.
void MovieWndDlg::OnLButtonUp(UINT nFlags, CPoint point)
{
    if (two_channels() && m_drag_pending) {
        use_zoom_cursor();
        if (VideoState* own = own_state()) {
            RECT rc {};
            GetClientRect(&rc);
            bool click = std::abs(m_drag_start_x - point.x) < ZOOM_DRAG_MIN_PX
                || std::abs(m_drag_start_y - point.y) < ZOOM_DRAG_MIN_PX;
            bool outside = point.x < 1 || point.y < 1 || point.x > rc.right - rc.left || point.y > rc.bottom - rc.top;
            if (click || outside) {
                reset_zoom();
            } else {
                m_player->SetDisplayEnabled(other_state(), 0);
                m_player->ZoomSelect(own, 1, m_drag_start_x, m_drag_start_y, point.x, point.y);
            }
        } else {
            reset_zoom();
        }
        m_drag_pending = 0;
    }
    // The capture is released even when no drag was pending, but only if this window holds it.
    if (m_hWnd && ::GetCapture() == m_hWnd)
        ReleaseCapture();
    CDialog::OnLButtonUp(nFlags, point);
}

void MovieWndDlg::reset_zoom()
{
    // Zoom off, passing a zero-size rectangle at the drag start. The other channel's window is
    // redrawn and its display enabled again.
    m_player->ZoomSelect(own_state(), 0, m_drag_start_x, m_drag_start_y, m_drag_start_x, m_drag_start_y);
    m_drag_pending = 0;
    if (m_channel == 0)
        m_view->RedrawRearWnd();
    else if (m_channel == 1)
        m_view->RedrawFrontWnd();
    m_player->SetDisplayEnabled(other_state(), 1);
}

void MovieWndDlg::OnRButtonDown(UINT nFlags, CPoint point)
{
    if (two_channels())
        reset_zoom();
    CDialog::OnRButtonDown(nFlags, point);
}

void MovieWndDlg::OnDropFiles(HDROP hDropInfo)
{
    // Passing 0xFFFFFFFF asks for the number of names. For each name, a query with no buffer gives
    // its length, and it is then fetched with room for the terminator. The resize keeps only the
    // characters copied.
    UINT count = DragQueryFile(hDropInfo, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // Whole names, however long: a cut name could name another file.
        UINT length = DragQueryFile(hDropInfo, i, nullptr, 0);
        std::wstring name(static_cast<size_t>(length) + 1, L'\0');
        name.resize(DragQueryFile(hDropInfo, i, name.data(), length + 1));
        struct stat status {};
        // Dangling links and unreadable names are skipped; FIFOs and devices are
        // no recordings (stat never opens them, so nothing blocks).
        if (name.empty() || ::stat(platform::to_utf8(name).c_str(), &status) != 0)
            continue;
        // The pointer is good only during the synchronous send, while `name` lives.
        auto path = reinterpret_cast<LPARAM>(name.c_str());
        if (S_ISDIR(status.st_mode))
            SendToMainView(WM_OPEN_FOLDER, 0, path);
        else if (S_ISREG(status.st_mode))
            SendToMainView(WM_OPEN_RECFILE, 0, path);
    }
    CDialog::OnDropFiles(hDropInfo);
    // Frees the drop list once the base handler has run; the handle is not used after it.
    DragFinish(hDropInfo);
}
