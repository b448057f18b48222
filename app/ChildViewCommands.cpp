// What the view does with its skin buttons, its menus, the playlist header's
// sort and filter, and its private messages.
#include "app/CChildView.h"

#include "platform/framework/main_view.h"

void CChildView::OnSkinButton(UINT) { }

void CChildView::ShowOpenMenu() { }

void CChildView::ShowCaptureMenu() { }

void CChildView::SelectPlayingItem() { }

void CChildView::DeleteSelectedItems() { }

void CChildView::OnTimer(UINT_PTR nIDEvent)
{
    switch (nIDEvent) {
    case TIMER_SHOW_SENSOR:
    case TIMER_SHOW_MAP:
    case TIMER_SHOW_PLAYLIST:
        OnShowPanelTimer(nIDEvent);
        break;
    case TIMER_OPEN_DRIVE:
        OnOpenDriveTimer();
        break;
    default:
        break;
    }
    CWnd::OnTimer(nIDEvent);
}

LRESULT CChildView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_OPEN_FOLDER:
        return OnOpenFolder(wParam, lParam);
    case WM_OPEN_RECFILE:
        return OnOpenRecFile(wParam, lParam);
    case WM_TOGGLE_PLAY:
        m_log.push_back("OnTogglePlay");
        return 0;
    case WM_VOLUME_ARRIVED:
        return OnVolumeArrived(wParam, lParam);
    case WM_VOLUME_REMOVED:
        return OnVolumeRemoved(wParam, lParam);
    case WM_NOTIFIER_CLICKED:
        return OnNotifierClicked(wParam, lParam);
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}
