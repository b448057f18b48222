// The settings editor's commands: every WM_COMMAND id from 22001 to 23000,
// the choices, save, apply, export, import, defaults, hide, the camera model
// and the camera clock request.
#include "tools/OptDlg.h"

#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/system/user_interaction.h"
#include "recordings/CameraModel.h"
#include "recordings/DataDirStruct.h"
#include "strings/program_text_ids.h"
#include "strings/string_ids.h"
#include "tools/CardClockFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Import and export offer text files only.
const std::vector<platform::FileFilter>& TextFilters()
{
    static const std::vector<platform::FileFilter> filters { { L"TXT File (*.txt)", L"*.txt" } };
    return filters;
}

// The folder of a chosen file with its trailing '/', empty when it has none.
std::wstring FolderOf(const std::wstring& path)
{
    const size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// A new exported file is made by us and nobody else: 0644, never through a link.
constexpr mode_t kExportMode = 0644;

} // namespace

void OptDlg::OnSettingButton(UINT id)
{
    auto text = [](int n) { return std::to_wstring(n); };
    switch (id) {
    case 22002:
    case 22003:
    case 22004:
        ShowPage(static_cast<int>(id - 22001));
        return;
    case 22006:
        ShowPage(5);
        return;
    case 22005:
        ShowPage(4);
        FillDriveCombo();
        return;
    case 22007:
        Save();
        return;
    case 22008:
        Apply();
        return;
    case 22009:
        Export();
        return;
    case 22010:
        LoadDefaults();
        return;
    case 22011:
    case 22012:
        ShowWindow(SW_HIDE);
        return;
    case 22019:
    case 22014:
    case 22051:
        SetDrivingMode(text(id == 22019 ? 0 : id == 22014 ? 1 : 2).c_str());
        return;
    case 22028:
    case 22029:
        SetRearMirror(text(static_cast<int>(id - 22028)).c_str());
        return;
    case 22032:
    case 22033:
        SetParkingResolution(text(static_cast<int>(id - 22032)).c_str());
        return;
    case 22037:
    case 22038:
    case 22074:
    case 22034:
    case 22035:
    case 22036: {
        const int voltage = id == 22037 || id == 22034 ? 0 : id == 22038 || id == 22035 ? 1 : 2;
        SetCutOffVoltage(text(voltage).c_str());
        SetAccTime(L"0");
        return;
    }
    case 22039:
    case 22044:
    case 22045:
    case 22048:
        SetCutOffVoltage(L"0");
        SetAccTime(text(id == 22039 ? 1 : id == 22044 ? 2 : id == 22045 ? 3 : 4).c_str());
        return;
    case 22046:
    case 22047:
    case 22049:
        if (GetCameraModel() == CAMERA_MODEL_WEXA) {
            SetMemoryPartition(nullptr);
            Ask(IDS_WEXA_NO_PARTITION_CHANGE, MB_OK);
        } else {
            SetMemoryPartition(text(id == 22046 ? 0 : id == 22047 ? 1 : 2).c_str());
        }
        return;
    case 22052:
    case 22053:
        SetGpsSpeedDisplay(text(static_cast<int>(id - 22052)).c_str());
        return;
    case 22063:
    case 22064:
    case 22065:
        SetScreenSaverTime(text(static_cast<int>(id - 22063)).c_str());
        return;
    case 22067:
    case 22068:
        SetPipMode(text(static_cast<int>(id - 22067)).c_str());
        return;
    case 22073:
        WriteClockRequest();
        return;
    case 22075:
        FormatCard(true);
        return;
    case 22079:
        FormatCard(false);
        return;
    case 22083:
    case 22084:
        m_settings.StepRearCamSync(id == 22083);
        if (m_stRearCamSync.m_hWnd) {
            m_stRearCamSync.SetWindowText(m_settings.rearCamSyncText.c_str());
            m_stRearCamSync.Invalidate(FALSE);
        }
        return;
    case 22085:
    case 22086:
        SetUnitOfSpeed(text(static_cast<int>(id - 22085)).c_str());
        SaveRegistry();
        return;
    case 22087:
    case 22088:
        SetNumberOfChannel(text(static_cast<int>(id - 22086)).c_str());
        return;
    case 22089:
    case 22090:
        Set1ChannelDisplay(text(static_cast<int>(id - 22089)).c_str());
        return;
    case 22092:
        Import();
        return;
    case 22097:
    case 22098:
    case 22099:
    case 22100:
        ChangeCameraModel(static_cast<int>(id - 22097));
        return;
    case 22200:
    case 22201:
        SetMicOn(text(static_cast<int>(id - 22200)).c_str());
        return;
    case 22202:
    case 22203:
        SetSpeakOn(text(static_cast<int>(id - 22202)).c_str());
        return;
    case 22204:
    case 22205:
    case 22206:
        SetGSensor(text(static_cast<int>(id - 22204)).c_str());
        return;
    case 22207:
    case 22208:
    case 22209:
        SetMotion(text(static_cast<int>(id - 22207)).c_str());
        return;
    default:
        return;
    }
}

bool OptDlg::SaveRegistry()
{
    const bool written = m_settings.SaveRegistrySettings(m_hWnd);
    if (written && m_pView)
        m_pView->SetSpeedUnit(m_settings.unitOfSpeed);
    return written;
}

void OptDlg::SaveConfig()
{
    // A file not written has been told by the catalogue's box; the display
    // settings are saved all the same.
    m_settings.SaveConfig(m_pDataDir);
    SaveRegistry();
}

void OptDlg::FindCard()
{
    if (!m_pDataDir || m_pDataDir->GetFolderPath())
        return;
    Ask(IDS_REMOVABLE_PATH_NOT_SET, MB_OK);
    ShowWindow(SW_HIDE);
    if (m_pView)
        m_pView->OnOpenDirectory();
    if (m_pDataDir->GetFolderPath())
        return;
    if (m_pView)
        m_pView->OpenCameraConfig();
    if (!m_pDataDir->GetFolderPath()) {
        Ask(IDS_REMOVABLE_PATH_CANCELED, MB_OK);
        return;
    }
    Ask(IDS_REMOVABLE_PATH_SET, MB_OK);
    // The new card gets the package's configuration, not what the editor showed.
    UseDefaultConfig();
    LoadConfig(0);
}

void OptDlg::Save()
{
    FindCard();
    SaveConfig();
    LoadRegistrySettings();
    if (m_pView) {
        m_pView->Set1ChannelDisplay(m_settings.oneChannelDisplay);
        m_pView->SetNumberOfChannel(m_settings.numberOfChannel);
        m_pView->Relayout();
        m_pView->Stop(0, 0);
        m_pView->Play();
    }
    ShowWindow(SW_HIDE);
}

void OptDlg::Apply()
{
    CheckPartitionChange();
    FindCard();
    SaveConfig();
}

void OptDlg::Export()
{
    if (m_pDataDir) {
        platform::SaveFileRequest request;
        request.owner = m_hWnd;
        request.file_name = L"*.txt";
        request.filters = TextFilters();
        request.default_extension = L"txt";
        if (const auto chosen = platform::user().save_file(request); chosen && !chosen->empty())
            ExportTo(*chosen);
    }
    SaveRegistry();
}

bool OptDlg::ExportTo(const std::wstring& path)
{
    // A family-B file is only ever rewritten in place, so a new one is made
    // here first (exclusively: another file of that name is never taken).
    // Until the save succeeded, the current file and the clock folder stay.
    const std::string native = platform::to_utf8(path);
    bool created = false;
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kExportMode);
    if (fd >= 0) {
        ::close(fd);
        created = true;
    } else if (errno != EEXIST) {
        platform::trace(L"export: cannot create " + path);
    }
    const wchar_t* current = m_pDataDir->GetFolderPath();
    const std::wstring previousPath = current ? current : L"";
    const std::wstring previousFolder = m_settings.exportFolder;
    m_settings.exportFolder = FolderOf(path);
    m_pDataDir->SetPath(path.c_str());
    if (!m_settings.SaveConfig(m_pDataDir)) {
        m_pDataDir->SetPath(previousPath.empty() ? nullptr : previousPath.c_str());
        m_settings.exportFolder = previousFolder;
        if (created)
            ::unlink(native.c_str());
        return false;
    }
    m_pDataDir->LoadConfigFile(path.c_str());
    LoadConfig(0);
    return true;
}

void OptDlg::Import()
{
    if (!m_pDataDir)
        return;
    platform::OpenFileRequest request;
    request.owner = m_hWnd;
    request.filters = TextFilters();
    const auto chosen = platform::user().open_file(request);
    if (!chosen || chosen->empty() || chosen->front().empty())
        return;
    const std::wstring& path = chosen->front();
    // The clock folder follows only a file that loaded: a failed import
    // leaves the next save's "RTC_time.ini" where it was.
    if (!m_pDataDir->TryLoadConfigFile(path.c_str()))
        return;
    m_settings.exportFolder = FolderOf(path);
    LoadConfig(0);
}

void OptDlg::LoadDefaults()
{
    if (!m_pDataDir)
        return;
    UseDefaultConfig();
    LoadConfig(0);
}

void OptDlg::ChangeCameraModel(int model)
{
    if (Ask(IDS_MODEL_CHANGE_RESTART, MB_YESNO) == IDYES) {
        SetCameraModel(model);
        if (CWnd* main = AfxGetMainWnd())
            main->PostMessage(WM_CLOSE, 0, 0);
    }
    CheckModelButtons();
}

void OptDlg::WriteClockRequest()
{
    const wchar_t* config = m_pDataDir ? m_pDataDir->GetFolderPath() : nullptr;
    // Without a configuration file the user is asked for the card; a clock
    // file not written is said with its reason. Neither says the clock was set.
    if (!config) {
        Ask(IDS_REMOVABLE_PATH_NOT_SET, MB_OK);
        return;
    }
    const CardFile request = ClockFileBeside(config, kSetDateTimeName);
    RefreshClock(); // the clock ticks only while the editor is shown
    if (!WriteClockFile(request, m_settings.clockText)) {
        const int error = errno;
        const LANGID language = m_pResStorage ? m_pResStorage->GetLanguageId() : 0;
        Ask(IDS_FILE_NOT_SAVED, MB_OK, LoadFailureText(IDS_FILE_NOT_SAVED, language, request.Path(), error));
        return;
    }
    MessageBox(m_hWnd, L"Time has been completed", kBoxCaption, MB_OK | MB_ICONINFORMATION);
}
