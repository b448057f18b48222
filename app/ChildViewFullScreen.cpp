// One video channel enlarged to the whole monitor that holds the main view,
// and back to the skin's layout: the frame covers the monitor, the channel's
// window fills it, the other channel and the floating panels hide, the player
// shows only that channel, and the control bar waits at the monitor's bottom
// edge. The player's display mode is the record of which channel is enlarged.
#include "app/CChildView.h"

#include "platform/framework/main_view.h"
#include "platform/window/full_screen.h"
#include "platform/window/monitor.h"

int CChildView::ToggleFullScreen(int channel, int enlarge)
{
    // 1. The monitor nearest the view, refreshed at every call (the bar and
    // the video windows read these values).
    CRect viewRect;
    GetWindowRect(&viewRect);
    MONITORINFO info {};
    if (GetMonitorInfo(MonitorFromRect(&viewRect, MONITOR_DEFAULTTONEAREST), &info)) {
        // The monitor's own left and top: a monitor above, below or left of
        // the primary, or a panel at its left or top, must not shift the frame.
        g_nMonitorLeft = info.rcMonitor.left;
        g_nMonitorTop = info.rcMonitor.top;
        g_nMonitorWidth = info.rcMonitor.right - info.rcMonitor.left;
        g_nMonitorHeight = info.rcMonitor.bottom - info.rcMonitor.top;
    }
    // 2.
    if (channel != 0 && channel != 1)
        return 0;
    MovieWndDlg& own = GetVideoWindow(channel);
    MovieWndDlg& other = GetVideoWindow(1 - channel);
    CWnd* frame = GetParent();
    const int left = g_nMonitorLeft, top = g_nMonitorTop, width = g_nMonitorWidth, height = g_nMonitorHeight;
    const CRect& skinArea = channel == 0 ? m_skinFront : m_skinRear;

    // 3.
    own.SetFullScreen(enlarge);
    if (m_state[channel]) {
        // 4.
        m_player.set_display_enabled(m_state[1 - channel], enlarge ? 0 : 1);
        m_player.set_display_mode(m_state[channel], 0, enlarge);
        if (enlarge) {
            m_savedViewRect = viewRect;
            m_controlBar.PlaceBar(width, height);
            if (frame) {
                ::SetWindowPos(frame->m_hWnd, HWND_TOP, left, top, width, height, 0);
                platform::set_fullscreen(frame->m_hWnd, true);
            }
            // After the frame: its new size lays the view out again first.
            if (own.m_hWnd)
                own.SetWindowPos(nullptr, 0, 0, width, height, SWP_NOZORDER);
            own.Invalidate(TRUE);
            if (other.m_hWnd)
                other.ShowWindow(SW_HIDE);
            ShowFloatingPanels(FALSE);
        } else {
            if (m_controlBar.m_hWnd)
                m_controlBar.ShowWindow(SW_HIDE);
            RestoreFrame(m_savedViewRect ? m_savedViewRect->Size() : m_skinMainSize);
            // With one channel the layout alone places the front picture.
            if (own.m_hWnd && (channel == 1 || m_numberOfChannel == 2))
                own.MoveWindow(skinArea.left, skinArea.top, skinArea.Width(), skinArea.Height(), TRUE);
            Relayout();
            if (other.m_hWnd)
                other.ShowWindow(SW_SHOW);
            ShowFloatingPanels(TRUE);
        }
        if (channel == 0)
            RedrawFrontWnd();
    } else {
        // 5. Nothing plays on this channel: the normal layout, whatever was
        // asked; the player's record of it enlarged, which outlives the
        // streams that set it, goes too.
        if (m_player.get_display_channel() == channel)
            m_player.set_display_mode(nullptr, 0, 0);
        if (m_controlBar.m_hWnd)
            m_controlBar.ShowWindow(SW_HIDE);
        RestoreFrame(m_skinMainSize);
        if (own.m_hWnd)
            own.MoveWindow(skinArea.left, skinArea.top, skinArea.Width(), skinArea.Height(), TRUE);
        if (other.m_hWnd)
            other.ShowWindow(SW_SHOW);
        ShowFloatingPanels(TRUE);
    }
    // 6.
    ShowCarNumberOsd(1);
    return 1;
}

void CChildView::RestoreFrame(CSize size)
{
    CWnd* frame = GetParent();
    if (!frame)
        return;
    platform::set_fullscreen(frame->m_hWnd, false);
    const CPoint at = SavedFramePosition();
    frame->SetWindowPos(nullptr, at.x, at.y, size.cx, size.cy, SWP_NOZORDER);
}
