// The main view's one way into the player: a playlist row's recording checked,
// its G-sensor samples and GPS records loaded, its front and rear files
// opened, the progress timer started; a recording without video frames is
// offered for repair. UI thread only.
#include "app/CChildView.h"

#include "app/UiTrace.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/framework/main_view.h"
#include "platform/system/cfile.h"
#include "platform/system/files.h"
#include "platform/system/registry.h"
#include "platform/system/resource_strings.h"
#include "platform/system/user_interaction.h"
#include "recordings/CameraModel.h"
#include "strings/string_ids.h"
#include "tools/RepairFlow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <optional>

namespace {

constexpr const wchar_t* kBoxCaption = L"Rovana";
constexpr UINT kPlayProgressMs = 500;
// The G-sensor graph spans -2 g to +2 g; each value is pushed in millionths
// of g above 4,000,000 (0 g in the middle of the graph's range).
constexpr float kSensorLimitG = 2.0f;
constexpr double kGraphUnitsPerG = 1'000'000.0;
constexpr int kGraphZero = 4'000'000;
// An offset the player can still turn into 64-bit microseconds, with room to
// add it to a position (the settings editor writes a few seconds at most).
constexpr double kMaxRearOffsetSeconds = 1e9;
// Step 3 of the speed sliders: 1x.
constexpr int kNormalSpeedStep = 3;

// The part of a path after its last separator; a path without one, or whose
// only separator is its first character, comes back whole.
std::wstring FileNameOfPath(const std::wstring& path)
{
    const auto slash = path.rfind(L'/');
    if (slash == std::wstring::npos || slash == 0)
        return path;
    return path.substr(slash + 1);
}

// A file about to be handed to the player: its full path, its name, its
// folder with the trailing separator, and the name as the player takes it.
struct PlayerFile {
    std::wstring path;
    std::wstring name;
    std::wstring folder;
    std::string utf8Name;
};

// The file when it opens for reading (a regular file), else nothing and,
// when asked, the errno of the failure.
std::optional<PlayerFile> OpenForPlaying(const wchar_t* path, int* error = nullptr)
{
    CFile file;
    if (!file.Open(std::wstring_view(path), CFile::modeRead | CFile::typeBinary)) {
        if (error)
            *error = file.LastError();
        return std::nullopt;
    }
    PlayerFile f;
    f.path = path;
    f.name = FileNameOfPath(f.path);
    f.folder = f.path.substr(0, f.path.size() - f.name.size());
    f.utf8Name = platform::to_utf8(f.name);
    return f;
}

// One G-sensor value as the graph takes it: limited to the graph's range (a
// value that is not a number at 0 g), so that the conversion stays defined.
int GraphValue(float g)
{
    const float limited = std::isnan(g) ? 0.0f : std::clamp(g, -kSensorLimitG, kSensorLimitG);
    return static_cast<int>(static_cast<double>(limited) * kGraphUnitsPerG) + kGraphZero;
}

// Seconds from the registry's text, read as the settings editor reads it (the
// C locale, whatever the process's locale is). A value that is not finite,
// or one past what the player can hold, gives 0.0, as garbage does.
double ParseSeconds(const std::wstring& text)
{
    const double value = _wtof(text.c_str());
    return std::isfinite(value) && std::fabs(value) <= kMaxRearOffsetSeconds ? value : 0.0;
}

} // namespace

int CChildView::ShowPlayingBox(UINT id, UINT type, const std::wstring& detail)
{
    platform::MessageBoxRequest box;
    box.text = LoadString(g_hResStrings, id, m_langId);
    if (!detail.empty())
        box.text += L"\n" + detail;
    box.caption = kBoxCaption;
    box.type = type;
    box.string_id = id;
    return platform::user().message_box(box);
}

void CChildView::LeaveEnlargedView() { ToggleFullScreen(m_player.get_display_channel(), 0); }

BOOL CChildView::PlayRecFile(int index)
{
    TraceUiStep("PlayRecFile(" + std::to_string(index) + ")");
    m_frontPath.clear();
    m_rearPath.clear();
    CSkinListCtrl& list = m_playlistDlg.GetListCtrl();
    const DataDirStruct::Key* rowKey = index >= 0 ? DataDirStruct::KeyOfItem(list.GetItemData(index)) : nullptr;
    if (!rowKey) {
        LeaveEnlargedView();
        ShowPlayingBox(IDS_FILES_MALFORMED, MB_OK);
        return FALSE;
    }
    // A copy: nothing below may depend on the row's element staying put.
    const DataDirStruct::Key key = *rowKey;

    m_playingKey.clear();
    SetPlaySpeed(kNormalSpeedStep, 0);
    CloseStreams(0);
    m_player.reset_renderers();

    const wchar_t* frontPath = m_dataDir.GetFilePath(&key, 1);
    if (!frontPath || !platform::file_info(frontPath)) {
        LeaveEnlargedView();
        ShowPlayingBox(IDS_VIDEO_NOT_FOUND, MB_OK, frontPath ? frontPath : L"");
        return FALSE;
    }
    // A front file that is there but cannot be read (a folder in its place,
    // no permission, a card failing) is told with its cause before anything
    // of the recording is loaded: the view stays stopped, as on the step above.
    int openError = 0;
    const std::optional<PlayerFile> front = OpenForPlaying(frontPath, &openError);
    if (!front) {
        LeaveEnlargedView();
        ShowPlayingBox(IDS_FILES_MALFORMED, MB_OK, std::wstring(frontPath) + L"\n" + platform::from_utf8(std::strerror(openError)));
        return FALSE;
    }

    m_dataDir.ParseRecord(&key);
    const int frames = m_dataDir.GetFrameCount(&key);
    if (frames <= 0 || m_dataDir.IsFrameCountUsable(&key) != 1) {
        LeaveEnlargedView();
        m_currentRow = m_playingRow = -1;
        list.Invalidate(FALSE);
        ShowPlayingBox(IDS_FILES_MALFORMED, MB_OK, frontPath);
        if (!OfferRepair(key))
            return FALSE;
        Stop(0, 1);
        return FALSE;
    }
    m_skin.position.SetRange(0, frames, FALSE);
    m_skin.position.SetPos(0);

    // The graph shows the values limited to its range; the read-outs show
    // them as recorded (an impact's peak is read there).
    int sampleCount = 0;
    const SensorSample* samples = m_dataDir.GetSensorSamples(&key, &sampleCount);
    m_samples = samples;
    m_sampleCount = samples ? sampleCount : 0;
    m_sensorDlg.ClearGraph();
    m_sensorLoaded = 0;
    if (samples && sampleCount > 0) {
        for (int i = 0; i < sampleCount; ++i)
            m_sensorDlg.PushSample(GraphValue(samples[i].x), GraphValue(samples[i].y), GraphValue(samples[i].z));
        m_sensorLoaded = 1;
        ShowSensorAt(0.0, 0, frames);
    }

    m_gpsCount = 0;
    m_gpsRecords = m_dataDir.GetGpsRecords(&key, &m_gpsCount);

    // A channel shown alone keeps the whole picture: the other channel's new
    // stream presents nothing, or it would draw into its hidden window's place.
    const int alone = m_player.get_display_channel();
    const bool unmarked = IsUnmarkedChannelName(std::wstring_view(front->path));
    const bool multi = unmarked && ClassifyRecordingName(front->path.c_str(), 2) != 0;
    m_frontName = front->name;
    m_frontPath = front->path;
    m_state[0] = m_player.open(front->utf8Name.c_str(), front->folder.c_str(), g_nScreenWidth, g_nScreenHeight, 0, 0);
    m_player.set_display_enabled(m_state[0], alone == 1 ? 0 : 1);

    // A multi-channel file plays again as channel 1; an ordinary recording's
    // rear file only when two channels are shown. A rear file that cannot be
    // read leaves the front playing alone, as a recording without one.
    if ((!unmarked && m_numberOfChannel == 2) || multi) {
        const wchar_t* path = m_dataDir.GetFilePath(&key, unmarked ? 1 : 0);
        std::optional<PlayerFile> second;
        if (path && !IsUnmarkedChannelName(std::wstring_view(path))) {
            second = OpenForPlaying(path);
            if (second) {
                m_rearName = second->name;
                m_rearPath = second->path;
            } else {
                platform::tracef("PlayRecFile: the rear file cannot be read, the front plays alone\n");
            }
        } else if (path) {
            second = front;
        }
        if (second) {
            m_state[1] = m_player.open(second->utf8Name.c_str(), second->folder.c_str(), g_nScreenWidth, g_nScreenHeight, 1, 1);
            m_player.set_display_enabled(m_state[1], alone == 0 ? 0 : 1);
        }
    }

    if (!m_state[0] && !m_state[1]) {
        LeaveEnlargedView();
        ShowPlayingBox(IDS_FILES_MALFORMED, MB_OK, m_frontPath);
        return FALSE;
    }
    m_player.set_rear_offset(m_state[0] && m_state[1] ? ReadRearCamSync() : 0.0);

    m_currentRow = m_playingRow = index;
    const int mark = list.GetSelectionMark();
    if (mark != -1)
        list.SetItemState(mark, 0, LVIS_SELECTED);
    list.SetItemState(index, LVIS_SELECTED, LVIS_SELECTED);
    list.SetSelectionMark(index);
    list.EnsureVisible(index, FALSE);

    m_paused = 0;
    if ((alone == 0 && !m_state[0]) || (alone == 1 && !m_state[1])) {
        m_player.set_display_enabled(m_state[1 - alone], 1);
        ToggleFullScreen(alone, 0);
    }

    // The number is shown whole, whatever its length; bytes that are not
    // UTF-8 show as U+FFFD.
    if (const char* carNumber = m_dataDir.GetCarNumber(&key))
        m_carNumber = platform::displayable(platform::from_utf8(carNumber));
    ShowCarNumberOsd(1);

    m_player.set_volume(m_skin.volume.GetPos());
    m_endCount = 0;
    m_shortenedTold = false;
    m_playingKey = key;
    m_hTimerPlayProgress = SetTimer(TIMER_PLAY_PROGRESS, kPlayProgressMs);
    ShowPlayButton(0);
    list.Invalidate(FALSE);
    return TRUE;
}

BOOL CChildView::OfferRepair(const DataDirStruct::Key& key)
{
    if (ShowPlayingBox(IDS_ASK_REPAIR, MB_YESNO) != IDYES)
        return TRUE;
    RepairAviJob job;
    job.key = key;
    if (const wchar_t* path = m_dataDir.GetFilePath(&key, 1))
        job.frontPath = path;
    if (const wchar_t* path = m_dataDir.GetFilePath(&key, 0))
        job.rearPath = path;
    job.rearFrameCount = m_dataDir.GetRearFrameCount(&key);
    job.cameraModel = GetCameraModel();
    job.frontClip = FrontRefClip(job.cameraModel);
    job.rearClip = RearRefClip(job.cameraModel);
    job.language = m_langId;
    job.toolsFolder = m_repairToolsFolder;
    GetWindowRect(&job.viewRect);
    if (!m_repairStarter.Start(std::move(job))) {
        platform::trace("Draw: Couldn't start a Repair thread\n");
        return FALSE;
    }
    return TRUE;
}

int CChildView::MoveRepairedRecord(const RepairMoveRequest& request)
{
    const DataDirStruct::Key oldKey(request.oldKey);
    const DataDirStruct::Key newKey(request.newKey);
    if (!m_dataDir.Records().count(oldKey) || request.newFrontPath.empty())
        return 0;
    CSkinListCtrl& list = m_playlistDlg.GetListCtrl();
    const auto rowOf = [&list](const DataDirStruct::Key& key) {
        for (int row = 0; row < list.GetItemCount(); ++row) {
            const DataDirStruct::Key* rowKey = DataDirStruct::KeyOfItem(list.GetItemData(row));
            if (rowKey && *rowKey == key)
                return row;
        }
        return -1;
    };
    // A record already under the new key gives way: neither its row nor its
    // playback (which reads its samples and fixes) may outlive it.
    if (newKey != oldKey && m_dataDir.Records().count(newKey)) {
        if (m_playingKey == newKey)
            Stop(0, 0);
        if (const int row = rowOf(newKey); row != -1) {
            list.DeleteItem(row);
            SelectPlayingItem();
        }
    }
    const int row = rowOf(oldKey);
    const int moved = m_dataDir.MoveRecord(request.newFrontPath.c_str(), &oldKey, &newKey, row != -1 ? &list : nullptr, row);
    if (moved && m_playingKey == oldKey)
        m_playingKey = newKey;
    list.Invalidate(FALSE);
    return moved;
}

void CChildView::OnRepairStep(const RepairWaitStep& step)
{
    switch (step.kind) {
    case RepairWaitStep::show: {
        CRect window;
        m_repairWaitDlg.GetWindowRect(&window);
        const POINT at = CenterOver(step.over, window);
        ::SetWindowPos(m_repairWaitDlg.m_hWnd, HWND_TOP, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
        m_repairWaitDlg.ShowPanel(SW_SHOWNA);
        break;
    }
    case RepairWaitStep::hide:
        m_repairWaitDlg.ShowPanel(SW_HIDE);
        break;
    case RepairWaitStep::message: {
        platform::MessageBoxRequest box;
        box.text = step.text;
        box.caption = kBoxCaption;
        box.type = MB_OK;
        platform::user().message_box(box);
        break;
    }
    }
}

BOOL CChildView::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message == WM_REPAIR_MOVE_RECORD) {
        const auto* request = reinterpret_cast<const RepairMoveRequest*>(lParam);
        *pResult = request ? MoveRepairedRecord(*request) : 0;
        return TRUE;
    }
    if (message == WM_REPAIR_STEP) {
        if (const auto* step = reinterpret_cast<const RepairWaitStep*>(lParam))
            OnRepairStep(*step);
        *pResult = 0;
        return TRUE;
    }
    return CWnd::OnWndMsg(message, wParam, lParam, pResult);
}

double CChildView::ReadRearCamSync()
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Rovana\\conf", 0, nullptr, REG_OPTION_NON_VOLATILE,
            KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return 0.0;
    // Room for a short text; a longer value is no offset.
    alignas(wchar_t) BYTE buffer[256] = {};
    DWORD size = sizeof buffer;
    const LSTATUS status = RegQueryValueExW(key, L"RearCamSync", nullptr, nullptr, buffer, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return 0.0;
    const auto* text = reinterpret_cast<const wchar_t*>(buffer);
    return ParseSeconds(std::wstring(text, wcsnlen(text, std::min<size_t>(size, sizeof buffer) / sizeof(wchar_t))));
}
