// The card tools of the settings editor's page 4: the drive list, the check
// that a parking-partition change needs a format, and the format flow, which
// keeps the camera's configuration and clock files across the format.
//
// The card is the volume holding the current configuration file, found
// through the volume table; a drive that is not the card is never formatted
// without asking. Before formatting, the card's files are kept in memory and
// in a backup folder under the state folder; after a format they go back
// through the mount point while the card is still mounted, else straight
// onto the fresh volume.
#include "tools/OptDlg.h"

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/system/files.h"
#include "platform/system/resource_strings.h"
#include "platform/system/volumes.h"
#include "recordings/CameraModel.h"
#include "recordings/DataDirStruct.h"
#include "strings/string_ids.h"
#include "strings/program_text_ids.h"
#include "tools/CardBackup.h"
#include "tools/CardClockFiles.h"
#include "tools/CardVolume.h"
#include "tools/Fat32Format.h"
#include "tools/FreshVolumeWriter.h"
#include "tools/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>

namespace {

// The formatter's cluster size for the camera: 64 sectors.
constexpr DWORD kSectorsPerCluster = 64;
// The progress slider is shown this long before the formatter holds the thread.
constexpr DWORD kBeforeFormatMs = 100;
constexpr std::wstring_view kConfigName = L"config.txt";

// The card-relative path with "config.txt" as its last component replaced.
std::wstring ReplaceConfigName(const std::wstring& path, std::wstring_view name)
{
    if (path.size() >= kConfigName.size() && path.compare(path.size() - kConfigName.size(), kConfigName.size(), kConfigName) == 0)
        return path.substr(0, path.size() - kConfigName.size()) + std::wstring(name);
    return path;
}

// The translated question with the drive letter put in for "%c" as text: a
// translation is never used as a format.
std::wstring WithLetter(std::wstring text, wchar_t letter)
{
    if (const size_t at = text.find(L"%c"); at != std::wstring::npos)
        text.replace(at, 2, 1, letter);
    return text;
}

// What ReadFileToBuffer says of a name that holds no regular file of the
// card: nothing there, a link (whose target is no file of the card), a
// folder or FIFO. Anything else is a file the card has but could not give.
bool IsNoCardFile(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EISDIR || error == EINVAL;
}

bool IsMounted(const std::wstring& mountPoint)
{
    if (mountPoint.empty())
        return false;
    const std::string native = platform::to_utf8(mountPoint);
    const auto mounts = platform::VolumeTable::system().mounts();
    return std::any_of(mounts.begin(), mounts.end(), [&](const platform::MountEntry& m) { return m.mount_point == native; });
}

} // namespace

wchar_t OptDlg::CardLetter() const
{
    const wchar_t* config = m_pDataDir ? m_pDataDir->GetFolderPath() : nullptr;
    return config ? platform::VolumeTable::system().letter_of(config) : 0;
}

void OptDlg::FillDriveCombo()
{
    if (!m_cbDrive.m_hWnd)
        return;
    m_cbDrive.ResetContent();
    const DWORD drives = GetLogicalDrives();
    const wchar_t card = CardLetter();
    int remembered = -1;
    for (wchar_t letter = L'D'; letter <= L'Z'; ++letter) {
        if (!(drives & (1u << (letter - L'A'))))
            continue;
        if (GetDriveType(platform::format(L"%c:\\", letter)) != DRIVE_REMOVABLE)
            continue;
        const int index = m_cbDrive.AddString(platform::format(L"%c: drive", letter).c_str());
        if (letter == card)
            remembered = index;
    }
    m_cbDrive.SetCurSel(remembered >= 0 ? remembered : m_cbDrive.GetCount() - 1);
}

int OptDlg::CheckPartitionChange()
{
    CameraSettings& s = m_settings;
    if (GetCameraModel() == CAMERA_MODEL_PELTO2)
        s.memoryPartition = 1;
    if (s.memoryPartition == s.loadedMemoryPartition && s.parkEventRatio == s.loadedParkEventRatio)
        return 1;
    if (Ask(IDS_PARKING_PARTITION_FORMAT, MB_YESNO) != IDYES) {
        s.memoryPartition = s.loadedMemoryPartition;
        s.parkEventRatio = s.loadedParkEventRatio;
        return 1;
    }
    if (const wchar_t card = CardLetter(); card && m_cbDrive.m_hWnd)
        for (int i = 0; i < m_cbDrive.GetCount(); ++i)
            if (m_cbDrive.GetLBText(i).front() == card) {
                m_cbDrive.SetCurSel(i);
                break;
            }
    SendMessage(WM_COMMAND, 22005, reinterpret_cast<LPARAM>(m_hWnd));
    SendMessage(WM_COMMAND, 22079, reinterpret_cast<LPARAM>(m_hWnd));
    return 1;
}

void OptDlg::ShowFormatProgress(bool formatting)
{
    if (m_cbDrive.m_hWnd)
        m_cbDrive.ShowWindow(formatting ? SW_HIDE : SW_SHOW);
    if (m_btnFormat.m_hWnd)
        m_btnFormat.ShowWindow(formatting ? SW_HIDE : SW_SHOW);
    for (CWnd* progress : { static_cast<CWnd*>(&m_sliders[SLIDER_FORMAT_PROGRESS]),
             static_cast<CWnd*>(&m_labels[SLIDER_FORMAT_PROGRESS]) })
        if (progress->m_hWnd)
            progress->ShowWindow(formatting ? SW_SHOW : SW_HIDE);
    if (m_pages[3].m_hWnd)
        m_pages[3].RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void OptDlg::FormatProgress(void* context, int percent)
{
    auto* editor = static_cast<OptDlg*>(context);
    // Monotonic milliseconds of the platform's clock (tests advance it).
    const std::uint64_t now = platform::clock().now_ms();
    if (percent != 0 && percent != 100 && now - s_lastProgress < kProgressIntervalMs)
        return;
    s_lastProgress = now;
    if (!editor || !editor->m_hWnd)
        return;
    editor->m_sliders[SLIDER_FORMAT_PROGRESS].SetPos(percent);
    editor->m_formatProgressShown.push_back({ percent, now });
    CStaticEx& label = editor->m_labels[SLIDER_FORMAT_PROGRESS];
    if (label.m_hWnd) {
        label.SetWindowText(std::to_wstring(percent).c_str());
        label.Invalidate(FALSE);
    }
    // No messages are handled while the formatter runs: paint now.
    editor->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void OptDlg::FormatCard(bool ask)
{
    if (GetCameraModel() == CAMERA_MODEL_WEXA) {
        SetMemoryPartition(nullptr);
        Ask(IDS_WEXA_NO_FORMAT, MB_OK);
        return;
    }
    const int selected = m_cbDrive.m_hWnd ? m_cbDrive.GetCurSel() : -1;
    if (selected < 0)
        return;
    const std::wstring entry = m_cbDrive.GetLBText(selected);
    if (entry.empty())
        return;
    const wchar_t letter = entry.front();
    // The volume as it is now, taken once: the format unmounts it.
    const std::optional<platform::Volume> volume = platform::VolumeTable::system().find(letter);
    // Only the card's own volume is formatted unasked (the partition check's
    // format); any other selection asks, as the page's button does.
    if (ask || letter != CardLetter()) {
        const std::wstring question = WithLetter(LoadString(g_hResStrings, IDS_FORMAT_CONFIRM, Language()), letter);
        if (Ask(IDS_FORMAT_CONFIRM, MB_YESNO, question) != IDYES)
            return;
    }
    m_formatProgressShown.clear();
    ShowFormatProgress(true);
    Sleep(kBeforeFormatMs);

    const std::wstring mountPoint = volume ? volume->mount_point : L"";
    // Below the card's root: "Parameter/config.txt" or "config.txt".
    const std::wstring configPath = DataDirStruct::GetConfigPath().substr(1);
    const std::wstring clockPath = ReplaceConfigName(configPath, kRtcTimeName);
    const std::wstring formatTimePath = ReplaceConfigName(configPath, kFormatTimeName);

    // Only regular files that lie inside the card are kept: a link there
    // leads outside it, and what it points at is no file of the card.
    tools::CardBackup backup = volume ? tools::BackupOf(*volume) : tools::CardBackup {};
    for (const std::wstring& relative : { configPath, clockPath }) {
        if (mountPoint.empty())
            break;
        const CardFile file { mountPoint, relative };
        if (std::optional<std::string> bytes = ReadFileToBuffer(file)) {
            backup.files.emplace_back(relative, std::move(*bytes));
        } else if (!IsNoCardFile(errno)) {
            // There, but unreadable: the backup would not be whole.
            RefuseFormat(file.Path(), errno);
            return;
        }
    }
    // No format without the backup on disk: a crash during the format must
    // not take the camera's files with the card.
    if (!backup.files.empty() && !tools::KeepCardBackup(backup, std::time(nullptr))) {
        RefuseFormat(platform::path_join(platform::state_folder(), L"card-backup"), errno);
        return;
    }
    m_lastBackup = backup.folder;

    const std::wstring error = tools::FormatFat32Volume(this, letter, kSectorsPerCluster, FormatProgress);
    if (error.empty())
        Ask(IDS_FORMAT_DONE, MB_OK);
    else // the formatter's own words say what failed
        Ask(IDS_FORMAT_FAILED, MB_OK, LoadString(g_hResStrings, IDS_FORMAT_FAILED, Language()) + L"\n" + error);

    // What goes onto the formatted card: the kept files and the format's time
    // (which makes "Parameter" for family A).
    tools::CardBackup onCard = backup;
    onCard.files.emplace_back(formatTimePath, platform::to_utf8(MakeFormatTimeText(std::time(nullptr))));
    std::wstring failedPath;
    int failedError = 0;
    bool written = false;
    if (IsMounted(mountPoint)) {
        // Still mounted (the format failed before unmounting): through the file system.
        written = tools::RestoreCardFiles(mountPoint, onCard, &failedPath);
        failedError = errno;
    } else if (error.empty() && volume) {
        // Formatted and unmounted: straight onto the fresh volume.
        errno = 0;
        tools::CardVolume card = tools::open_card_volume(*volume);
        if (card.target.problem() == tools::TargetProblem::none) {
            tools::FreshVolumeWriter writer(card.target, tools::local_time_now());
            bool ok = writer.fresh() && (!IsNonWexaModel() || writer.add_folder("Parameter"));
            for (const auto& [relative, bytes] : onCard.files)
                ok = ok && writer.add_file(platform::to_utf8(relative), bytes);
            written = ok && writer.commit();
        }
        if (!written) {
            failedPath = volume->device;
            failedError = errno ? errno : EIO;
        }
    } else {
        // Unmounted and half-built: nothing is written; the backup keeps the files.
        platform::trace(L"format failed; the card's files stay in " + (backup.folder.empty() ? L"(none)" : backup.folder));
    }
    if (written && !backup.folder.empty()) {
        tools::FinishCardBackup(backup, true);
        m_lastBackup.clear();
    }
    ShowFormatProgress(false);
    if (!written && (!failedPath.empty() || !m_lastBackup.empty()))
        TellFilesNotBack(failedPath, failedError, m_lastBackup);
}

void OptDlg::TellFilesNotBack(const std::wstring& failedPath, int error, const std::wstring& backupFolder)
{
    std::wstring text = failedPath.empty() ? LoadProgramText(IDS_CARD_FILES_NOT_BACK, Language())
                                           : LoadFailureText(IDS_CARD_FILES_NOT_BACK, Language(), failedPath, error);
    if (!backupFolder.empty())
        text += L"\n" + LoadProgramText(IDS_CARD_FILES_KEPT, Language()) + L"\n" + backupFolder;
    Ask(IDS_CARD_FILES_NOT_BACK, MB_OK, text);
}

void OptDlg::RefuseFormat(const std::wstring& path, int error)
{
    ShowFormatProgress(false);
    Ask(IDS_FORMAT_NO_BACKUP, MB_OK, LoadFailureText(IDS_FORMAT_NO_BACKUP, Language(), path, error));
}

LANGID OptDlg::Language() const { return m_pResStorage ? m_pResStorage->GetLanguageId() : 0; }

void OptDlg::OfferUnfinishedRestore(bool atStart)
{
    const wchar_t card = CardLetter();
    if (atStart)
        tools::RemoveCardBackupLeftovers();
    for (tools::CardBackup& backup : tools::UnfinishedCardBackups()) {
        std::optional<platform::Volume> volume;
        for (const platform::Volume& v : platform::VolumeTable::system().volumes())
            if (tools::IsCardOf(backup, v))
                volume = v;
        const std::wstring told = LoadProgramText(IDS_FORMAT_UNFINISHED, Language()) + L"\n" + backup.folder;
        if (!volume) {
            // Said at each start until that card is back, so the files are never forgotten.
            if (atStart)
                Ask(IDS_FORMAT_UNFINISHED, MB_OK, told + L"\n" + LoadProgramText(IDS_INSERT_THAT_CARD, Language()));
            continue;
        }
        // Opening a card asks about that card only.
        if (!atStart && volume->letter != card)
            continue;
        const std::wstring question
            = told + L"\n" + LoadProgramText(IDS_WRITE_BACK_QUESTION, Language()) + L"\n" + volume->mount_point;
        if (Ask(IDS_WRITE_BACK_QUESTION, MB_YESNO, question) != IDYES) {
            // Declined: never asked again; the files stay where the box said.
            tools::FinishCardBackup(backup, false);
            continue;
        }
        std::wstring failed;
        if (tools::RestoreCardFiles(volume->mount_point, backup, &failed)) {
            tools::FinishCardBackup(backup, true);
            Ask(IDS_CARD_FILES_BACK, MB_OK,
                LoadProgramText(IDS_CARD_FILES_BACK, Language()) + L"\n" + volume->mount_point);
        } else {
            TellFilesNotBack(failed, errno, backup.folder);
        }
    }
}
