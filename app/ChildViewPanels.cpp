// The sliding panels around the main frame: the G-sensor and map panels
// under it, the playlist at its right edge. A button parks a hidden panel
// behind the frame and starts a 0 ms one-shot timer; the timer slides it
// out. The visible docked panels follow every move and size of the frame;
// while it fills the work area they are put away, and come back docked.
#include "app/CChildView.h"

#include "platform/window/monitor.h"

#include <algorithm>
#include <utility>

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

std::array<DockedPanel*, 3> CChildView::SidePanels() { return { &m_sensorDlg, &m_mapDlg, &m_playlistDlg }; }

CChildView::FramePlace CChildView::GetFramePlace() const
{
    const CWnd* frame = GetParent();
    if (!frame || !frame->m_hWnd)
        return FramePlace::normal;
    if (frame->IsIconic())
        return FramePlace::minimized;
    if (frame->IsZoomed())
        return FramePlace::fillsWorkArea;
    // A window manager's maximise is a size given from outside.
    CRect placed;
    frame->GetWindowRect(&placed);
    MONITORINFO monitor {};
    if (!GetMonitorInfo(MonitorFromRect(&placed, MONITOR_DEFAULTTONEAREST), &monitor))
        return FramePlace::normal;
    const CRect work = monitor.rcWork;
    CRect covered;
    covered.IntersectRect(placed, work);
    return covered == work ? FramePlace::fillsWorkArea : FramePlace::normal;
}

void CChildView::DockFloatingDialogs()
{
    // An enlarged channel covers the screen; the panels stay where they are.
    if (IsChannelEnlarged())
        return;
    const FramePlace place = GetFramePlace();
    const auto panels = SidePanels();
    for (std::size_t i = 0; i < panels.size(); ++i) {
        DockedPanel& panel = *panels[i];
        if (place == FramePlace::fillsWorkArea && visible(panel) && panel.IsDocked()) {
            panel.ShowWindow(SW_HIDE);
            m_panelAway[i] = true;
        } else if (place == FramePlace::normal && m_panelAway[i]) {
            m_panelAway[i] = false;
            panel.Redock(); // shows it
        } else if (visible(panel)) {
            panel.Redock();
        }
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
    for (const DockedPanel* panel : SidePanels()) {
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
    constexpr int kNotSide = -1;
    struct Panel {
        CWnd& window;
        int& shown;
        int side; // the index of a side panel in SidePanels(), else kNotSide
    };
    const Panel panels[] = { { m_mapDlg, m_mapShown, 1 }, { m_sensorDlg, m_sensorShown, 0 }, { m_defogDlg, m_defogShown, kNotSide },
        { m_playlistDlg, m_playlistShown, 2 }, { m_optDlg, m_optShown, kNotSide } };
    const auto sides = SidePanels();
    if (!show) {
        // A side panel put away counts as shown, and is only hidden now.
        for (const Panel& panel : panels) {
            bool away = false;
            if (panel.side != kNotSide)
                away = std::exchange(m_panelAway[panel.side], false);
            panel.shown = visible(panel.window) || away ? 1 : 0;
        }
        for (const Panel& panel : panels)
            if (panel.window.m_hWnd)
                panel.window.ShowWindow(SW_HIDE);
        return;
    }
    // Back on a frame that fills the work area, the docked side panels stay away.
    const bool keepAway = GetFramePlace() == FramePlace::fillsWorkArea;
    for (const Panel& panel : panels) {
        if (!panel.window.m_hWnd)
            continue;
        if (panel.shown && panel.side != kNotSide && keepAway && sides[panel.side]->IsDocked()) {
            m_panelAway[panel.side] = true;
            continue;
        }
        panel.window.ShowWindow(panel.shown ? SW_SHOWNORMAL : SW_HIDE);
    }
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
    std::size_t side = 0; // in SidePanels()
    eComponentID component = 0;
    UINT_PTR timer = 0;
    UINT_PTR* handle = nullptr;
    switch (buttonId) {
    case BTN_SENSOR:
        side = 0, component = kSensorPanel, timer = TIMER_SHOW_SENSOR, handle = &m_hTimerShowSensor;
        break;
    case BTN_PLAYLIST:
        side = 2, component = kPlaylistPanel, timer = TIMER_SHOW_PLAYLIST, handle = &m_hTimerShowPlaylist;
        break;
    case BTN_MAP:
        side = 1, component = kMapPanel, timer = TIMER_SHOW_MAP, handle = &m_hTimerShowMap;
        break;
    default:
        return;
    }
    DockedPanel* panel = SidePanels()[side];
    if (!panel->m_hWnd)
        return;
    // A panel put away while the frame fills the work area counts as shown.
    bool& away = m_panelAway[side];
    if (panel->IsWindowVisible() || away) {
        // The playlist is closed by its own Close button.
        if (buttonId != BTN_PLAYLIST) {
            panel->ShowWindow(SW_HIDE);
            away = false;
        }
        return;
    }
    if (GetFramePlace() == FramePlace::fillsWorkArea) {
        // Its docked place lies off the screen: it comes out when the frame is restored.
        panel->SetDocked(1);
        away = true;
        if (buttonId == BTN_PLAYLIST)
            ShowPlaylistButton(SW_HIDE);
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
