// What the view does with its skin buttons, its menus, the playlist header's
// sort and filter, and its private messages.
#include "app/CChildView.h"

#include "app/UiTrace.h"
#include "platform/base/trace.h"
#include "platform/framework/main_view.h"
#include "platform/system/resource_strings.h"
#include "platform/window/menu.h"
#include "recordings/RecordType.h"
#include "strings/string_ids.h"

#include <initializer_list>

namespace {

// The record type each filter command lists.
int filter_of_command(UINT command)
{
    switch (command) {
    case ID_FILTER_ALWAYS: return REC_TYPE_ALWAYS;
    case ID_FILTER_EVENT: return REC_TYPE_EVENT;
    case ID_FILTER_MOTION_EVENT: return REC_TYPE_MOTION_EVENT;
    case ID_FILTER_PARKING_EVENT: return REC_TYPE_PARKING_EVENT;
    case ID_FILTER_ALL: return REC_TYPE_ALL;
    case ID_FILTER_MANUAL: return REC_TYPE_MANUAL;
    default: return -1;
    }
}

struct MenuItem {
    UINT text; // string-library id
    UINT command;
};

// A popup menu made for this one question: the chosen item comes back to
// `owner` as a posted WM_COMMAND.
void track_menu(CWnd* owner, LANGID language, std::initializer_list<MenuItem> items, POINT at)
{
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return;
    for (const MenuItem& item : items)
        menu.AppendMenu(MF_STRING, item.command, LoadString(g_hResStrings, item.text, language).c_str());
    menu.TrackPopupMenu(TPM_RIGHTBUTTON, at.x, at.y, owner);
}

POINT cursor_position()
{
    POINT at {};
    GetCursorPos(&at);
    return at;
}

} // namespace

void CChildView::OnSkinButton(UINT id)
{
    CWnd* mainWindow = AfxGetMainWnd();
    switch (id) {
    case BTN_PASSWORD:
        ShowPasswordDialog();
        break;
    case BTN_EXIT:
        // The frame goes, and this view's window with it: nothing may follow.
        if (mainWindow)
            mainWindow->SendMessage(WM_CLOSE);
        break;
    case BTN_MINIMIZE:
        if (mainWindow)
            mainWindow->ShowWindow(SW_SHOWMINIMIZED);
        break;
    case BTN_SENSOR:
    case BTN_PLAYLIST:
    case BTN_MAP:
        ToggleSlidingPanel(id);
        break;
    case BTN_PREV_FILE:
        PlayPrevious();
        break;
    case BTN_PLAY:
        Play();
        break;
    case BTN_PAUSE:
        Pause();
        break;
    case BTN_STOP:
        Stop(0, 0);
        break;
    case BTN_NEXT_FILE:
        PlayNext();
        break;
    case BTN_NEXT_FRAME:
        StepFrame();
        break;
    case BTN_CAPTURE:
        ShowCaptureMenu();
        break;
    case BTN_DEFOG:
        if (!(m_defogDlg.GetStyle() & WS_VISIBLE))
            ShowDefog(0);
        break;
    case BTN_OPEN:
        ShowOpenMenu();
        break;
    case BTN_FLIP:
        // Only this thread writes it; the renderer reads it per picture.
        g_bFlipRear = g_bFlipRear.load() == 0 ? 1 : 0;
        break;
    default:
        break;
    }
}

void CChildView::ShowOpenMenu()
{
    track_menu(this, m_langId, { { IDS_DRIVE_DIRECTORY, ID_OPEN_DIRECTORY }, { IDS_FILE, ID_OPEN_FILE } }, cursor_position());
}

void CChildView::ShowCaptureMenu()
{
    // Copying or capturing needs a recording in the player.
    if (!HasOpenChannel())
        return;
    track_menu(this, m_langId,
        { { IDS_FILE_COPY, ID_FILE_COPY }, { IDS_CAPTURE_TO_FILE, ID_CAPTURE_TOFILE },
            { IDS_CAPTURE_TO_PRINTER, ID_CAPTURE_TOPRINTER } },
        cursor_position());
}

LRESULT CChildView::OnListHeaderMenu(WPARAM, LPARAM point)
{
    // Signed: a monitor left of or above the primary one has negative coordinates.
    const POINT at = DecodeHeaderPoint(point);
    track_menu(this, m_langId,
        { { IDS_FILTER_ALL, ID_FILTER_ALL }, { IDS_TYPE_ALWAYS, ID_FILTER_ALWAYS }, { IDS_TYPE_EVENT, ID_FILTER_EVENT },
            { IDS_TYPE_MOTION_EVENT, ID_FILTER_MOTION_EVENT }, { IDS_TYPE_PARKING_EVENT, ID_FILTER_PARKING_EVENT } },
        at);
    return 0;
}

LRESULT CChildView::OnListSort(WPARAM, LPARAM)
{
    if (m_playlistDlg.GetListCtrl().GetItemCount() == 0)
        return 0;
    m_sortDirection = m_sortDirection == 1 ? 0 : 1;
    RefillPlaylist(m_sortDirection);
    return 0;
}

void CChildView::OnFilterCommand(int filter)
{
    m_filter = filter;
    m_sortDirection = 1;
    RefillPlaylist(m_sortDirection);
}

void CChildView::RefillPlaylist(int direction)
{
    CSkinListCtrl& list = m_playlistDlg.GetListCtrl();
    // One paint for the whole list, not one per row (a message box the
    // catalogue shows runs the pump).
    list.SendMessage(WM_SETREDRAW, FALSE);
    m_dataDir.FillListCtrl(&list, m_filter, direction);
    list.SendMessage(WM_SETREDRAW, TRUE);
    SelectPlayingItem();
}

void CChildView::SelectPlayingItem()
{
    // Rows move with every refill and delete: the current row (where previous
    // and next count from) follows the playing recording too, or both rows
    // are -1 when it is not listed, so that no stale index picks a neighbour.
    CSkinListCtrl& list = m_playlistDlg.GetListCtrl();
    int found = -1;
    if (!m_playingKey.empty()) {
        const int rows = list.GetItemCount();
        for (int row = 0; row < rows && found < 0; ++row) {
            const DataDirStruct::Key* key = DataDirStruct::KeyOfItem(list.GetItemData(row));
            if (key && *key == m_playingKey)
                found = row;
        }
    }
    m_playingRow = found;
    m_currentRow = found;
    if (found >= 0) {
        const int mark = list.GetSelectionMark();
        if (mark != -1)
            list.SetItemState(mark, 0, LVIS_SELECTED);
        list.SetItemState(found, LVIS_SELECTED, LVIS_SELECTED);
        list.SetSelectionMark(found);
        list.EnsureVisible(found, FALSE);
    }
    if (list.m_hWnd)
        list.Invalidate(FALSE);
}

void CChildView::DeleteSelectedItems()
{
    CSkinListCtrl& list = m_playlistDlg.GetListCtrl();
    for (int row = list.GetNextItem(-1, LVNI_SELECTED); row != -1; row = list.GetNextItem(-1, LVNI_SELECTED)) {
        // The key lives in the record: compare before the record goes.
        const DataDirStruct::Key* key = DataDirStruct::KeyOfItem(list.GetItemData(row));
        if (key && *key == m_playingKey)
            Stop(0, 0);
        if (key)
            m_dataDir.RemoveRecord(key);
        if (!list.DeleteItem(row))
            break;
    }
    SelectPlayingItem();
}

LRESULT CChildView::OnConfigLoaded(WPARAM, LPARAM)
{
    m_optDlg.LoadConfig(0);
    TraceUiStep("OptDlg.LoadConfig(0)");
    return 0;
}


BOOL CChildView::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    // Menu items and button clicks; other notification codes go on.
    if (nCode == BN_CLICKED) {
        if (nID >= kSkinCommandFirst && nID <= kSkinCommandLast) {
            OnSkinButton(nID);
            return TRUE;
        }
        if (const int filter = filter_of_command(nID); filter >= 0) {
            OnFilterCommand(filter);
            return TRUE;
        }
        switch (nID) {
        case ID_OPEN_DIRECTORY:
            OnOpenDirectory();
            return TRUE;
        case ID_OPEN_FILE:
            OnOpenFile();
            return TRUE;
        case ID_VERIFICATION_CHECK:
            OnVerificationCheck();
            return TRUE;
        case ID_FILE_COPY:
        case ID_CAPTURE_TOFILE:
        case ID_CAPTURE_TOPRINTER:
            // The capture menu's commands ask in dialogs: an enlarged channel
            // returns first, so that they open over the window, not over a
            // bare picture that stays black behind them.
            LeaveEnlargedView();
            if (nID == ID_FILE_COPY)
                OnFileCopy();
            else if (nID == ID_CAPTURE_TOFILE)
                OnCaptureToFile();
            else
                OnCaptureToPrinter();
            return TRUE;
        default:
            break;
        }
    }
    return CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CChildView::OnTimer(UINT_PTR nIDEvent)
{
    switch (nIDEvent) {
    case TIMER_PLAY_PROGRESS:
        OnPlayProgressTimer();
        break;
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
    case WM_CONFIG_LOADED:
        return OnConfigLoaded(wParam, lParam);
    case WM_LIST_HEADER_MENU:
        return OnListHeaderMenu(wParam, lParam);
    case WM_LIST_SORT:
        return OnListSort(wParam, lParam);
    case WM_TOGGLE_PLAY:
        return OnTogglePlay(wParam, lParam);
    case WM_PLAY_ERROR:
        return OnPlayError(wParam, lParam);
    case WM_PLAYER_RESET:
        return OnPlayerReset(wParam, lParam);
    case WM_GRAPH_SEEK:
        return OnGraphSeek(wParam, lParam);
    case WM_VOLUME_ARRIVED:
        return OnVolumeArrived(wParam, lParam);
    case WM_VOLUME_REMOVED:
        return OnVolumeRemoved(wParam, lParam);
    case WM_NOTIFIER_CLICKED:
        return OnNotifierClicked(wParam, lParam);
    case WM_FILE_COPY_PROGRESS:
        return OnFileCopyProgress(wParam, lParam);
    case WM_FILE_COPY_DONE:
        return OnFileCopyDone(wParam, lParam);
    case WM_DISPLAYCHANGE:
        platform::trace("WM_DISPLAYCHANGE\n");
        return CWnd::WindowProc(message, wParam, lParam);
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}
