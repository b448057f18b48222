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
#include "tools/CardClockFiles.h"
#include "tools/CardVolume.h"
#include "tools/Fat32Format.h"
#include "tools/FreshVolumeWriter.h"
#include "tools/WholeFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

namespace {

// The formatter's cluster size for the camera: 64 sectors.
constexpr DWORD kSectorsPerCluster = 64;
// The progress slider is shown this long before the formatter holds the thread.
constexpr DWORD kBeforeFormatMs = 100;
constexpr std::wstring_view kConfigName = L"config.txt";
// Backups hold the user's camera settings: theirs alone.
constexpr unsigned kBackupMode = 0700;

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

bool IsMounted(const std::wstring& mountPoint)
{
    if (mountPoint.empty())
        return false;
    const std::string native = platform::to_utf8(mountPoint);
    const auto mounts = platform::VolumeTable::system().mounts();
    return std::any_of(mounts.begin(), mounts.end(), [&](const platform::MountEntry& m) { return m.mount_point == native; });
}

std::wstring BackupFolderName(std::time_t now)
{
    std::tm t {};
    localtime_r(&now, &t);
    return platform::format(L"%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
        t.tm_min, t.tm_sec);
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
        const LANGID language = m_pResStorage ? m_pResStorage->GetLanguageId() : 0;
        const std::wstring question = WithLetter(LoadString(g_hResStrings, IDS_FORMAT_CONFIRM, language), letter);
        if (Ask(IDS_FORMAT_CONFIRM, MB_YESNO, question) != IDYES)
            return;
    }
    m_formatProgressShown.clear();
    ShowFormatProgress(true);
    Sleep(kBeforeFormatMs);

    const std::wstring mountPoint = volume ? volume->mount_point : L"";
    const std::wstring configPath = DataDirStruct::GetConfigPath(); // "/Parameter/config.txt" or "/config.txt"
    const std::wstring clockPath = ReplaceConfigName(configPath, kRtcTimeName);
    const std::wstring formatTimePath = ReplaceConfigName(configPath, kFormatTimeName);
    std::optional<std::string> config, clock;
    if (!mountPoint.empty()) {
        config = ReadFileToBuffer(mountPoint + configPath);
        clock = ReadFileToBuffer(mountPoint + clockPath);
    }
    m_lastBackup.clear();
    std::wstring backup;
    if (config || clock) {
        backup = platform::path_join(platform::state_folder(), L"card-backup/" + BackupFolderName(std::time(nullptr)));
        const bool kept = platform::ensure_folder(backup, kBackupMode)
            && (!config || WriteBufferToFile(platform::path_join(backup, kConfigName), *config))
            && (!clock || WriteBufferToFile(platform::path_join(backup, kRtcTimeName), *clock));
        if (!kept) {
            platform::trace(L"format: the card's files could not be backed up in " + backup);
            backup.clear();
        }
    }

    const std::wstring error = tools::FormatFat32Volume(this, letter, kSectorsPerCluster, FormatProgress);
    Ask(error.empty() ? IDS_FORMAT_DONE : IDS_FORMAT_FAILED, MB_OK);

    const bool familyA = IsNonWexaModel();
    const std::string formatTime = platform::to_utf8(MakeFormatTimeText(std::time(nullptr)));
    bool restored = false;
    if (IsMounted(mountPoint)) {
        // Still mounted (the format failed before unmounting): through the file system.
        if (familyA)
            ::mkdir(platform::to_utf8(mountPoint + L"/Parameter").c_str(), 0777);
        restored = (!config || WriteBufferToFile(mountPoint + configPath, *config))
            && (!clock || WriteBufferToFile(mountPoint + clockPath, *clock));
        WriteBufferToFile(mountPoint + formatTimePath, formatTime);
    } else if (error.empty() && volume) {
        // Formatted and unmounted: straight onto the fresh volume.
        tools::CardVolume card = tools::open_card_volume(*volume);
        if (card.target.problem() == tools::TargetProblem::none) {
            tools::FreshVolumeWriter writer(card.target, tools::local_time_now());
            const std::string configName = platform::to_utf8(configPath.substr(1));
            bool ok = writer.fresh() && (!familyA || writer.add_folder("Parameter"));
            ok = ok && (!config || writer.add_file(configName, *config));
            ok = ok && (!clock || writer.add_file(platform::to_utf8(clockPath.substr(1)), *clock));
            ok = ok && writer.add_file(platform::to_utf8(formatTimePath.substr(1)), formatTime);
            restored = ok && writer.commit();
        }
        if (!restored)
            platform::trace(L"format: the camera's files could not be written onto the formatted card");
    } else {
        // Unmounted and half-built: nothing is written; the backup keeps the files.
        platform::trace(L"format failed; the card's files stay in " + (backup.empty() ? L"(none)" : backup));
    }
    if (!backup.empty()) {
        if (restored) {
            std::error_code ec;
            std::filesystem::remove_all(platform::to_utf8(backup), ec);
        } else {
            m_lastBackup = backup;
        }
    }
    ShowFormatProgress(false);
}
