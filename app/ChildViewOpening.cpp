// How recordings reach the view: a card or folder, single files, a camera
// configuration, and a camera card reader announced when it is plugged in.
// All on the UI thread; a long scan blocks it behind the waiting dialog.
#include "app/CChildView.h"

#include "app/CUSBListDlg.h"
#include "app/UiTrace.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/framework/main_view.h"
#include "platform/system/files.h"
#include "platform/system/resource_strings.h"
#include "platform/system/user_interaction.h"
#include "platform/system/volumes.h"
#include "recordings/CameraModel.h"
#include "strings/string_ids.h"
#include "tools/CSelectDriveDialog.h"
#include "tools/CardReaderDetection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The card pop-up's slide out, stay and slide back, in ms.
constexpr DWORD kNotifierShowMs = 500;
constexpr DWORD kNotifierStayMs = 15000;
constexpr DWORD kNotifierHideMs = 500;
// The card opens this long after the click, so the loading dialog is painted first.
constexpr UINT kOpenDriveDelayMs = 10;
// How long a card's or folder's scan runs before its waiting dialog shows.
constexpr DWORD kWaitingShownAfterMs = 400;
// New folders on a card are the user's; the umask narrows them as usual.
constexpr mode_t kCardFolderMode = 0777;
constexpr mode_t kCardFileMode = 0666;
constexpr const wchar_t* kBoxCaption = L"Rovana";

std::string utf8(const wchar_t* text) { return platform::to_utf8(text ? text : L""); }

} // namespace

platform::VolumeTable& CChildView::Volumes()
{
    return m_services.volumes ? *m_services.volumes : platform::VolumeTable::system();
}

void CChildView::ReportOpenFailure(UINT id, const std::wstring& path)
{
    platform::MessageBoxRequest box;
    box.text = LoadString(g_hResStrings, id, m_langId);
    if (!path.empty())
        box.text += L" (" + path + L" )";
    box.caption = kBoxCaption;
    box.type = MB_OK;
    box.string_id = id;
    platform::user().message_box(box);
}

BOOL CChildView::OpenPath(const wchar_t* path, int flag)
{
    TraceUiStep("CChildView.OpenPath(" + utf8(path) + ")");
    if (!path || !*path)
        return FALSE;
    if (!m_dataDir.ScanCardFolder(path, flag))
        return FALSE;
    m_filter = REC_TYPE_ALL;
    // Ascending whatever the stored direction: the next header click flips from that.
    RefillPlaylist(1);
    m_optDlg.LoadConfig(0);
    TraceUiStep("OptDlg.LoadConfig(0)");
    return TRUE;
}

BOOL CChildView::AddFolder(const wchar_t* path)
{
    if (!path || !*path)
        return FALSE;
    CSkinListCtrl& list = m_playlistDlg.GetListCtrl();
    list.SendMessage(WM_SETREDRAW, FALSE);
    const int added = m_dataDir.AddFolderFiles(path, &list);
    list.SendMessage(WM_SETREDRAW, TRUE);
    ListEveryRecord();
    return added ? TRUE : FALSE;
}

BOOL CChildView::AddFile(const wchar_t* path)
{
    if (!path || !*path)
        return FALSE;
    // A name that went away after it was chosen or dropped: the catalogue
    // would drop it without a word.
    if (!platform::file_info(path)) {
        ReportOpenFailure(IDS_VIDEO_NOT_FOUND, path);
        return FALSE;
    }
    const int added = m_dataDir.AddFileOrFolder(path, &m_playlistDlg.GetListCtrl());
    if (added)
        ListEveryRecord();
    return added ? TRUE : FALSE;
}

void CChildView::ReportWhenNothingReadable(const std::wstring& folder, BOOL card)
{
    // A card's scan replaced the catalogue; a plain folder joined it. An
    // empty folder explains itself.
    const bool found = card ? !m_dataDir.Records().empty() : m_dataDir.HoldsRecordingIn(folder.c_str());
    if (!found && DataDirStruct::HoldsFiles(folder.c_str(), card))
        m_dataDir.ReportNoReadableRecording(folder, true);
}

void CChildView::ListEveryRecord()
{
    const bool filtered = m_filter != REC_TYPE_ALL;
    m_filter = REC_TYPE_ALL;
    // The rows a type filter left out come back, so that the list holds what
    // its filter says, not the filtered rows plus the new ones.
    if (filtered)
        RefillPlaylist(1);
}

LRESULT CChildView::OnOpenFolder(WPARAM, LPARAM lParam)
{
    // A copy: the sender's text may be the drive path itself.
    const std::wstring path = reinterpret_cast<const wchar_t*>(lParam) ? reinterpret_cast<const wchar_t*>(lParam) : L"";
    TraceUiStep("OnOpenFolder(" + platform::to_utf8(path) + ")");

    // The waiting dialog shows only once the scan has held the UI thread
    // for a wait a person sees: a small card's would flash up and go, and
    // a window manager still framing it as it goes can leave its frame
    // behind, empty, or the display grabbed.
    CWaitingDialog waiting;
    waiting.CreateDialogWindow();
    waiting.SetMessage(LoadString(g_hResStrings, IDS_READING_FILE_WAIT, m_langId));
    const DWORD start = ::GetTickCount();
    bool shown = false;
    m_dataDir.SetScanProgress([&] {
        if (shown || ::GetTickCount() - start < kWaitingShownAfterMs)
            return;
        shown = true;
        waiting.ShowWindow(SW_SHOW);
        // Painted now: the scan holds the UI thread.
        waiting.UpdateWindow();
        TraceUiStep("CWaitingDialog(" + platform::to_utf8(::GetWindowText(::GetDlgItem(waiting.m_hWnd, IDC_WAITING_TEXT))) + ")");
    });

    // Not a card: a plain folder of recordings, added to what is listed.
    const BOOL card = OpenPath(path.c_str(), 0);
    const BOOL opened = card || AddFolder(path.c_str());
    m_dataDir.SetScanProgress({});
    if (m_playlistDlg.GetListCtrl().GetItemCount() > 0)
        OnSkinButton(BTN_PLAYLIST);
    if (shown)
        TraceUiStep("CWaitingDialog.Destroy");
    waiting.DestroyWindow();
    if (!opened && !path.empty()) {
        ReportOpenFailure(IDS_CANNOT_OPEN_DIRECTORY, path);
    } else if (opened) {
        if (card)
            m_dataDir.ReportUnreadFolders();
        ReportWhenNothingReadable(path, card);
    }
    return 0;
}

LRESULT CChildView::OnOpenRecFile(WPARAM, LPARAM lParam)
{
    const std::wstring path = reinterpret_cast<const wchar_t*>(lParam) ? reinterpret_cast<const wchar_t*>(lParam) : L"";
    TraceUiStep("OnOpenRecFile(" + platform::to_utf8(path) + ")");
    AddFile(path.c_str());
    if (m_playlistDlg.GetListCtrl().GetItemCount() > 0)
        OnSkinButton(BTN_PLAYLIST);
    return 0;
}

void CChildView::OnOpenDirectory()
{
    // Playback closes before the browser opens, so a cancel leaves it stopped.
    Stop(1, 0);
    m_drivePath.clear();
    platform::FolderRequest request;
    request.owner = m_hWnd;
    request.title = LoadString(g_hResStrings, IDS_SELECT_DIRECTORY, m_langId);
    const auto folder = platform::user().choose_folder(request);
    if (!folder || folder->empty())
        return;
    m_drivePath = *folder;
    SendMessage(WM_OPEN_FOLDER, 0, reinterpret_cast<LPARAM>(m_drivePath.c_str()));
    if (m_playlistDlg.GetListCtrl().GetItemCount() > 0)
        OnSkinButton(BTN_PLAYLIST);
}

void CChildView::OnOpenFile()
{
    platform::OpenFileRequest request;
    request.multi_select = true;
    if (IsNonWexaModel())
        request.filters = { { L"MP4 File (*.mp4)", L"*.mp4" }, { L"MOV File (*.mov)", L"*.mov" }, { L"INI File (*.ini)", L"*.ini" } };
    else
        request.filters = { { L"AVI File (*.avi)", L"*.avi" }, { L"INI File (*.ini)", L"*.ini" } };
    // Each path comes back whole, however many are chosen.
    if (const auto files = platform::user().open_file(request)) {
        for (const std::wstring& path : *files) {
            m_filter = REC_TYPE_ALL;
            AddFile(path.c_str());
        }
    }
    if (m_playlistDlg.GetListCtrl().GetItemCount() > 0)
        OnSkinButton(BTN_PLAYLIST);
}

void CChildView::SelectDriveAndOpen()
{
    // As the folder browser: playback closes first, so a cancel leaves it stopped.
    Stop(1, 0);
    CSelectDriveDialog picker(this, LoadString(g_hResStrings, IDS_SELECT_DRIVE, m_langId));
    if (picker.DoModal() != IDOK)
        return;
    // "E: drive": the card opens where the volume of that letter is mounted.
    const std::wstring chosen = picker.GetSelectedDrive();
    const auto volume = chosen.empty() ? std::nullopt : Volumes().find(chosen.front());
    if (!volume || volume->mount_point.empty()) {
        ReportOpenFailure(IDS_CANNOT_OPEN_DIRECTORY, chosen);
        return;
    }
    m_drivePath = volume->mount_point;
    SendMessage(WM_OPEN_FOLDER, 0, reinterpret_cast<LPARAM>(m_drivePath.c_str()));
    if (m_playlistDlg.GetListCtrl().GetItemCount() > 0)
        OnSkinButton(BTN_PLAYLIST);
}

void CChildView::OpenCameraConfig()
{
    const std::wstring root = m_drivePath;
    // Without a chosen folder every name below would land in "/" or the working folder.
    if (root.empty())
        return;
    Stop(1, 0);
    // The camera's own folder names, which the card scan does not know: the
    // folder made here still opens as a plain folder.
    const bool familyA = IsNonWexaModel();
    std::vector<std::wstring> folders;
    if (familyA)
        folders.push_back(platform::path_join(root, L"Parameter"));
    for (const wchar_t* name : { L"Blackbox", L"Event", L"Parking", L"ParkingEvent" })
        folders.push_back(platform::path_join(root, name));
    for (const std::wstring& folder : folders)
        ::mkdir(platform::to_utf8(folder).c_str(), kCardFolderMode); // one already there is kept; failures are not told

    // Created empty when missing; an existing file (or anything in its place) is left alone.
    const std::wstring config = platform::path_join(familyA ? folders.front() : root, L"config.txt");
    const int fd = ::open(platform::to_utf8(config).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kCardFileMode);
    if (fd >= 0)
        ::close(fd);
    SendMessage(WM_OPEN_FOLDER, 0, reinterpret_cast<LPARAM>(m_drivePath.c_str()));
}

LRESULT CChildView::OnVolumeArrived(WPARAM wParam, LPARAM)
{
    const auto letter = static_cast<wchar_t>(wParam);
    TraceUiStep(std::string("OnVolumeArrived(") + static_cast<char>(letter) + ")");
    platform::tracef("%s - %c\n", "DBT_DEVICEARRIVAL", static_cast<char>(letter));
    // The drive's USB ids stay 0 for a volume that is not on USB or is gone already.
    int vendorId = 0, productId = 0;
    tools::ScanAllUsbDrives(letter, &vendorId, &productId);
    const sDeviceInfo* camera = m_resStorage.FindDevice(vendorId, productId);
    if (!camera)
        return 0;
    m_notifier.SetDriveLetter(static_cast<char>(letter));
    const std::wstring text
        = platform::format(L"%s [%s]", LoadString(g_hResStrings, IDS_USB_DETECTED_OPEN, m_langId).c_str(), camera->name);
    TraceUiStep("CTaskbarNotifier.Show(" + platform::to_utf8(text) + ", " + std::to_string(kNotifierShowMs) + ", "
        + std::to_string(kNotifierStayMs) + ", " + std::to_string(kNotifierHideMs) + ")");
    m_notifier.Show(text.c_str(), kNotifierShowMs, kNotifierStayMs, kNotifierHideMs);
    return 0;
}

LRESULT CChildView::OnVolumeRemoved(WPARAM letter, LPARAM)
{
    // Playback and the list stay: a recording being read reports its own error.
    TraceUiStep(std::string("OnVolumeRemoved(") + static_cast<char>(letter) + ")");
    platform::tracef("%s - %c\n", "DBT_DEVICEREMOVECOMPLETE", static_cast<char>(letter));
    return 0;
}

LRESULT CChildView::OnNotifierClicked(WPARAM, LPARAM)
{
    TraceUiStep("OnNotifierClicked");
    m_notifier.Hide();
    // The card is opened at its mount point; a volume gone since it arrived has none.
    const auto volume = Volumes().find(static_cast<wchar_t>(m_notifier.GetDriveLetter()));
    m_drivePath = volume ? volume->mount_point : std::wstring();
    if (m_pLoadingDlg) {
        m_pLoadingDlg->ShowWindow(SW_SHOW);
        TraceUiStep("LoadingMsgDlg.Show");
    }
    ShowMainWindow(0);
    SetLoadingText(LoadString(g_hResStrings, IDS_ANALYZING_FILES, m_langId).c_str());
    m_hTimerOpenDrive = SetTimer(TIMER_OPEN_DRIVE, kOpenDriveDelayMs);
    return 0;
}

void CChildView::OnOpenDriveTimer()
{
    if (m_hTimerOpenDrive) {
        KillTimer(m_hTimerOpenDrive);
        m_hTimerOpenDrive = 0;
    }
    if (!OpenPath(m_drivePath.c_str(), 0)) {
        ReportOpenFailure(IDS_CANNOT_OPEN_DIRECTORY, {});
    } else {
        m_dataDir.ReportUnreadFolders();
        ReportWhenNothingReadable(m_drivePath, TRUE);
    }
    if (m_pLoadingDlg) {
        m_pLoadingDlg->ShowWindow(SW_HIDE);
        TraceUiStep("LoadingMsgDlg.Hide");
    }
    ShowMainWindow(1);
}
