// The sliding panels around the main frame: the G-sensor and map panels
// under it, the playlist at its right edge. A button parks a hidden panel
// behind the frame and starts a 0 ms one-shot timer; the timer slides it
// out. The visible docked panels follow every move and size of the frame.
#include "app/CChildView.h"

#include "platform/window/monitor.h"

#include <algorithm>

namespace {

// The components whose size a panel slides out with.
constexpr eComponentID kSensorPanel = 0x10000021;
constexpr eComponentID kMapPanel = 0x10000027;
constexpr eComponentID kPlaylistPanel = 0x100000CD;
// As soon as the message queue is empty: the button's own click finishes first.
constexpr UINT kShowPanelDelayMs = 0;

int visible(const CWnd& window) { return window.m_hWnd && window.IsWindowVisible() ? 1 : 0; }

} // namespace

BOOL CChildView::IsChannelEnlarged() const
{
    const int channel = m_player.get_display_channel();
    return channel == 0 || channel == 1;
}

void CChildView::DockFloatingDialogs()
{
    // An enlarged channel covers the screen; the panels stay where they are.
    if (IsChannelEnlarged())
        return;
    for (DockedPanel* panel : { static_cast<DockedPanel*>(&m_sensorDlg), static_cast<DockedPanel*>(&m_mapDlg),
             static_cast<DockedPanel*>(&m_playlistDlg) }) {
        if (visible(*panel))
            panel->Redock();
    }
}

void CChildView::PlaceFrameWithItsPanels()
{
    CWnd* frame = GetParent();
    if (!frame || !frame->m_hWnd)
        return;
    CRect placed;
    frame->GetWindowRect(&placed);
    CRect at = placed;
    at.OffsetRect(-at.left, -at.top);
    // The frame and its docked panels as one block, the frame's top-left at 0, 0.
    CRect block = at;
    for (const DockedPanel* panel : { static_cast<const DockedPanel*>(&m_sensorDlg), static_cast<const DockedPanel*>(&m_mapDlg),
             static_cast<const DockedPanel*>(&m_playlistDlg) }) {
        const CRect docked = panel->m_hWnd && panel->IsDocked() ? panel->DockedRect(at) : CRect();
        if (!docked.IsRectEmpty())
            block.UnionRect(block, docked);
    }
    MONITORINFO monitor {};
    if (!GetMonitorInfo(MonitorFromPoint(POINT { 0, 0 }, MONITOR_DEFAULTTOPRIMARY), &monitor))
        return;
    const CRect work = monitor.rcWork;
    // Moved just enough to bring the block's far edge in, then its near edge,
    // which wins when the block is larger than the work area.
    const auto fit = [](LONG frameAt, LONG workBegin, LONG workEnd, LONG blockBegin, LONG blockEnd) {
        return std::max(std::min(frameAt, workEnd - blockEnd), workBegin - blockBegin);
    };
    m_screenOffset = CPoint(fit(placed.left, work.left, work.right, block.left, block.right),
        fit(placed.top, work.top, work.bottom, block.top, block.bottom));
    frame->SetWindowPos(nullptr, m_screenOffset.x, m_screenOffset.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CChildView::ShowFloatingPanels(BOOL show)
{
    struct Panel {
        CWnd& window;
        int& shown;
    };
    const Panel panels[] = { { m_mapDlg, m_mapShown }, { m_sensorDlg, m_sensorShown }, { m_defogDlg, m_defogShown },
        { m_playlistDlg, m_playlistShown }, { m_optDlg, m_optShown } };
    if (!show) {
        for (const Panel& panel : panels)
            panel.shown = visible(panel.window);
        for (const Panel& panel : panels)
            if (panel.window.m_hWnd)
                panel.window.ShowWindow(SW_HIDE);
        return;
    }
    for (const Panel& panel : panels)
        if (panel.window.m_hWnd)
            panel.window.ShowWindow(panel.shown ? SW_SHOWNORMAL : SW_HIDE);
    // The view is a child: the panels go right behind its top-level window, the frame.
    const HWND frame = ::GetAncestorRoot(m_hWnd);
    constexpr UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    for (CWnd* behind : { static_cast<CWnd*>(&m_sensorDlg), static_cast<CWnd*>(&m_playlistDlg) })
        if (behind->m_hWnd)
            ::SetWindowPos(behind->m_hWnd, frame, 0, 0, 0, 0, keep);
    for (CWnd* above : { static_cast<CWnd*>(&m_defogDlg), static_cast<CWnd*>(&m_optDlg) })
        if (above->m_hWnd)
            ::SetWindowPos(above->m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, keep);
}

void CChildView::ShowMainWindow(int flag)
{
    CWnd* frame = GetParent();
    if (flag == 1) {
        if (frame)
            frame->ShowWindow(SW_SHOW);
        ShowFloatingPanels(TRUE);
    } else {
        if (frame)
            frame->ShowWindow(SW_HIDE);
        ShowFloatingPanels(FALSE);
    }
}

void CChildView::ToggleSlidingPanel(UINT buttonId)
{
    DockedPanel* panel = nullptr;
    eComponentID component = 0;
    UINT_PTR timer = 0;
    UINT_PTR* handle = nullptr;
    switch (buttonId) {
    case BTN_SENSOR:
        panel = &m_sensorDlg, component = kSensorPanel, timer = TIMER_SHOW_SENSOR, handle = &m_hTimerShowSensor;
        break;
    case BTN_PLAYLIST:
        panel = &m_playlistDlg, component = kPlaylistPanel, timer = TIMER_SHOW_PLAYLIST, handle = &m_hTimerShowPlaylist;
        break;
    case BTN_MAP:
        panel = &m_mapDlg, component = kMapPanel, timer = TIMER_SHOW_MAP, handle = &m_hTimerShowMap;
        break;
    default:
        return;
    }
    if (!panel->m_hWnd)
        return;
    if (panel->IsWindowVisible()) {
        // The playlist is closed by its own Close button.
        if (buttonId != BTN_PLAYLIST)
            panel->ShowWindow(SW_HIDE);
        return;
    }
    panel->PrepareSlide(CRect(m_resStorage.GetRect(component, RECT {})));
    *handle = SetTimer(timer, kShowPanelDelayMs, nullptr);
}

void CChildView::OnShowPanelTimer(UINT_PTR id)
{
    UINT_PTR* handle = id == TIMER_SHOW_SENSOR ? &m_hTimerShowSensor
        : id == TIMER_SHOW_MAP                 ? &m_hTimerShowMap
                                               : &m_hTimerShowPlaylist;
    // One-shot: killed before the slide, which may wait on the clock.
    KillTimer(*handle);
    *handle = 0;
    switch (id) {
    case TIMER_SHOW_SENSOR:
        m_sensorDlg.SlideOut();
        break;
    case TIMER_SHOW_MAP:
        m_mapDlg.SlideOut();
        m_mapDlg.SetDocked(1);
        break;
    case TIMER_SHOW_PLAYLIST:
        m_playlistDlg.SlideOut();
        m_playlistDlg.SetDocked(1);
        ShowPlaylistButton(SW_HIDE);
        break;
    default:
        break;
    }
}
