/*
 * Builds, drives and tears down the main view's window and the parts it owns. The constructor
 * installs the low-level keyboard hook and allocates the two capture buffers. OnCreate then shows
 * the loading dialog, creates the two video windows, points g_pHookView at the view and hands the
 * windows' handles to the player. CreatePanels loads the resource package, installs the
 * language-bound text sources and builds each panel in a fixed order, tracing every call; it then
 * offers a card already inserted and ends with the hidden repair wait panel. Cleanup undoes all of
 * this, closing both channels before the player shuts down.
 */
#include "app/CChildView.h"

#include "app/CUSBListDlg.h"
#include "app/UiTrace.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/framework/app_services.h"
#include "platform/framework/main_view.h"
#include "platform/gdi/gdi.h"
#include "platform/image/resources.h"
#include "platform/system/files.h"
#include "platform/system/resource_strings.h"
#include "platform/system/volumes.h"
#include "platform/window/cursor.h"
#include "platform/window/dialog_texts.h"
#include "platform/window/print.h"
#include "platform/window/tooltip.h"
#include "playback/PresentationPlayer.h"
#include "recordings/CameraModel.h"
#include "recordings/LogFile.h"
#include "strings/program_text_ids.h"
#include "skin/ResourcePackage.h"
#include "strings/string_ids.h"
#include "tools/CardReaderDetection.h"

#include <algorithm>
#include <cwchar>

// The view the keyboard hook reports to, and the hook.
CChildView* g_pHookView = nullptr;

namespace {

// Every key passes on untouched (and the platform never calls the procedure:
// the hook sees no other program's keys).
LRESULT LowLevelKeyboardProc(int code, WPARAM wParam, LPARAM lParam)
{
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The screen saver's system command.
constexpr WPARAM SC_SCREENSAVE = 0xF140;

// Template ids of the panels the view creates.
constexpr UINT IDD_SENSOR = 161;
constexpr UINT IDD_DEFOG = 162;
constexpr UINT IDD_OPTIONS = 166;
constexpr UINT IDD_CONTROL_BAR = 167;
constexpr UINT IDD_PLAYLIST = 183;
constexpr UINT IDD_MAP = 184;
constexpr UINT IDD_REPAIR_WAIT = 326;
// The notifier's skin bitmap.
constexpr UINT IDB_NOTIFIER_SKIN = 314;
// Bytes per screen pixel the capture buffers hold: room for a frame of the
// screen's size in any of the capture formats.
constexpr std::size_t kCaptureBytesPerScreenPixel = 10;
// What the player writes per surface pixel (32-bit pixels).
constexpr std::size_t kCaptureBytesPerSurfacePixel = 4;

// Names the session events PreTranslateMessage reacts to; any other event gives null, and the
// caller then neither traces nor acts on it.
const char* session_event_name(WPARAM event)
{
    switch (event) {
    case WTS_CONSOLE_CONNECT: return "WTS_CONSOLE_CONNECT";
    case WTS_CONSOLE_DISCONNECT: return "WTS_CONSOLE_DISCONNECT";
    case WTS_SESSION_LOCK: return "WTS_SESSION_LOCK";
    case WTS_SESSION_UNLOCK: return "WTS_SESSION_UNLOCK";
    case WTS_SESSION_REMOTE_CONTROL: return "WTS_SESSION_REMOTE_CONTROL";
    default: return nullptr;
    }
}

// Each size is read once from the shared atomics, and a negative value is clamped to 0, so a size
// not yet known contributes 0 and the other term decides.
std::size_t capture_buffer_bytes()
{
    // Sized by the screen alone, a 1024x768 screen gives 7,864,320 bytes while
    // the player writes a 1920x1080 surface of 8,294,400: take the larger.
    const std::size_t screen = std::size_t(std::max(0, g_nScreenWidth.load()))
        * std::size_t(std::max(0, g_nScreenHeight.load())) * kCaptureBytesPerScreenPixel;
    const std::size_t surface = std::size_t(std::max(0, g_nSurfaceBaseWidth.load()))
        * std::size_t(std::max(0, g_nSurfaceBaseHeight.load())) * kCaptureBytesPerSurfacePixel;
    return std::max(screen, surface);
}

} // namespace

// m_player binds to *m_services.player, which works because m_services is declared before
// m_player; the player pointer must not be null. Both video windows draw through the same
// video_windows object.
CChildView::CChildView(ViewServices services)
    : m_services(std::move(services))
    , m_player(*m_services.player)
    , m_front(m_services.video_windows)
    , m_rear(m_services.video_windows)
{
    // Thread id 0 hooks every thread on the desktop; if installation fails the handle stays null
    // and Cleanup skips the unhook.
    m_keyboardHook = SetWindowsHookEx(WH_KEYBOARD_LL, &LowLevelKeyboardProc, AfxGetInstanceHandle(), 0);
    // Sized once from the screen and surface sizes known at construction; later changes to those
    // sizes do not resize the buffers.
    m_captureBytes = capture_buffer_bytes();
    // Not cleared: a capture writes before anything reads, and clearing
    // 40 MB would touch every page at start.
    m_captureFront = std::make_unique_for_overwrite<BYTE[]>(m_captureBytes);
    m_captureRear = std::make_unique_for_overwrite<BYTE[]>(m_captureBytes);
}

// Cleanup runs while the window handle still exists, and session notifications are unregistered
// only if a window was ever created.
CChildView::~CChildView()
{
    Cleanup();
    if (m_hWnd)
        WTSUnRegisterSessionNotification(m_hWnd);
}

// Registers the view's own class under a fixed name, with DefWindowProc as its procedure,
// double-click messages and a full redraw on every resize.
BOOL CChildView::PreCreateWindow(CREATESTRUCT& cs)
{
    if (!CWnd::PreCreateWindow(cs))
        return FALSE;
    cs.dwExStyle |= WS_EX_CLIENTEDGE;
    // WS_CLIPCHILDREN stops the view's own painting from drawing over the video windows and panels
    // placed inside it.
    cs.style = (cs.style | WS_CLIPCHILDREN) & ~WS_BORDER;
    static const wchar_t* const kClass = L"RovanaMainView";
    WNDCLASS wc {};
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &::DefWindowProc;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // A class background brush is given as a system colour index plus one, so this is the window
    // colour.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
    wc.lpszClassName = kClass;
    RegisterClass(&wc); // a class already registered counts as registered
    cs.lpszClass = kClass;
    return TRUE;
}

// Returning -1 makes window creation fail, either when the base OnCreate fails or when
// CreatePanels cannot load the package.
int CChildView::OnCreate(CREATESTRUCT* cs)
{
    if (CWnd::OnCreate(cs) < 0)
        return -1;
    // Removes the client edge that PreCreateWindow added, so the created window ends up with
    // neither a border nor a client edge.
    ModifyStyleEx(WS_EX_CLIENTEDGE, 0);
    WTSRegisterSessionNotification(m_hWnd, NOTIFY_FOR_THIS_SESSION);
    TraceUiStep("WTSRegisterSessionNotification");
    SelectDefaultCameraModel();
    TraceUiStep("SelectDefaultCameraModel");

    m_pLoadingDlg = std::make_unique<LoadingMsgDlg>(this);
    m_pLoadingDlg->CreateDialogWindow();
    m_pLoadingDlg->ShowWindow(SW_SHOW);
    m_pLoadingDlg->Invalidate();
    TraceUiStep("LoadingMsgDlg.Create(163)");

    // GetVideoWindow maps channel 0 to m_front and 1 to m_rear; both must exist before
    // m_player.init, which takes their handles.
    for (int channel : { 0, 1 }) {
        MovieWndDlg& window = GetVideoWindow(channel);
        window.CreateChild(this);
        window.ShowWindow(SW_SHOW);
        window.SetView(this);
        window.SetChannel(channel);
        TraceUiStep("MovieWndDlg.Create(172) channel " + std::to_string(channel));
    }
    // Cleanup clears this global only while it still points at this view.
    g_pHookView = this;
    TraceUiStep("g_pHookView");
    m_player.init(m_front.m_hWnd, m_rear.m_hWnd);
    TraceUiStep("player_init");
    return CreatePanels();
}

int CChildView::CreatePanels()
{
    TraceUiStep("LoadResourcePackage");
    // On failure no panel has been created yet, and the -1 is passed up as a failed OnCreate.
    if (!LoadResourcePackage(m_resStorage, m_services.package_path.c_str(), *this))
        return -1;
    m_langId = m_resStorage.GetLanguageId();
    TraceUiStep("GetLanguageId");
    // The language is captured by value here, so these sources keep the package's language for as
    // long as they stay installed.
    platform::set_tooltip_text_source([language = m_langId](UINT id) { return LoadString(g_hResStrings, id, language); });
    platform::set_dialog_text_source([language = m_langId](platform::DialogText text) {
        // Dialog texts are consecutive string ids: the enum value is added to IDS_DIALOG_TEXTS.
        return LoadProgramText(IDS_DIALOG_TEXTS + static_cast<UINT>(text), language);
    });
    InstallPrintFailureReport();

    auto sensor = [](const std::string& call) { TraceUiStep("SensorDlg." + call); };
    m_sensorDlg.Create(IDD_SENSOR, this);
    sensor("Create(" + std::to_string(IDD_SENSOR) + ")");
    m_sensorDlg.SetResStorage(&m_resStorage);
    sensor("SetResStorage");
    m_sensorDlg.SetLanguageId(m_langId);
    sensor("SetLanguageId(" + std::to_string(m_langId) + ")");
    m_sensorDlg.CreateSkinControls();
    sensor("CreateSkinControls");
    m_sensorDlg.SetStepDelay(0);
    sensor("SetStepDelay(0)");
    m_sensorDlg.SetDirection(3, 0, 0);
    sensor("SetDirection(3, 0, 0)");
    m_sensorDlg.SetDocked(1);
    sensor("SetDocked(1)");
    m_sensorDlg.ShowWindow(SW_SHOW);
    sensor("Show");
    // Marks the G-sensor panel as shown, for ShowFloatingPanels to restore; the map panel below
    // keeps m_mapShown the same way.
    m_sensorShown = 1;

    auto map = [](const std::string& call) { TraceUiStep("MapBGDlg." + call); };
    m_mapDlg.Create(IDD_MAP, this);
    map("Create(" + std::to_string(IDD_MAP) + ")");
    m_mapDlg.SetView(this);
    map("SetView");
    m_mapDlg.SetResStorage(&m_resStorage);
    map("SetResStorage");
    m_mapDlg.SetLanguageId(m_langId);
    map("SetLanguageId(" + std::to_string(m_langId) + ")");
    m_mapDlg.CreateSkinControls();
    map("CreateSkinControls");
    m_mapDlg.SetStepDelay(0);
    map("SetStepDelay(0)");
    m_mapDlg.SetDirection(3, 2, 0);
    map("SetDirection(3, 2, 0)");
    m_mapDlg.ShowWindow(SW_SHOW);
    map("Show");
    m_mapShown = 1;

    auto settings = [](const char* call) { TraceUiStep(std::string("OptDlg.") + call); };
    m_optDlg.Create(IDD_OPTIONS, this);
    settings("Create(166)");
    m_optDlg.SetResStorage(&m_resStorage);
    settings("SetResStorage");
    m_optDlg.SetDataDir(&m_dataDir, nullptr);
    settings("SetDataDir");
    // The editor is given the forwarding link object, not the view, so every call it makes goes
    // through SettingsViewLink.
    m_optDlg.SetOwnerView(&m_settingsLink);
    settings("SetOwnerView");
    m_optDlg.CreateSkinControls();
    settings("CreateSkinControls");
    m_optDlg.LoadRegistrySettings();
    settings("LoadRegistrySettings");
    m_optDlg.UseDefaultConfig();
    settings("UseDefaultConfig");

    auto bar = [](const std::string& call) { TraceUiStep("PlaybackControlDialog." + call); };
    m_controlBar.Create(IDD_CONTROL_BAR, this);
    bar("Create(" + std::to_string(IDD_CONTROL_BAR) + ")");
    m_controlBar.SetView(this);
    bar("SetView");
    m_controlBar.SetResStorage(&m_resStorage);
    bar("SetResStorage");
    m_controlBar.CreateControls();
    bar("CreateControls");

    // This must come before SetScrollTargets: the slider handles stay null until the view's skin
    // controls exist.
    CreateSkinControls();
    m_controlBar.SetScrollTargets(GetPositionSlider(), GetVolumeSlider(), GetSpeedSlider());
    bar(std::string("SetScrollTargets(")
        + (GetPositionSlider() && GetVolumeSlider() && GetSpeedSlider() ? "3 sliders" : "missing sliders") + ")");

    auto defog = [](const std::string& call) { TraceUiStep("DefogDlg." + call); };
    m_defogDlg.Create(IDD_DEFOG, this);
    defog("Create(" + std::to_string(IDD_DEFOG) + ")");
    m_defogDlg.SetOwnerView(this);
    defog("SetOwnerView");
    m_defogDlg.SetResStorage(&m_resStorage);
    defog("SetResStorage");
    m_defogDlg.SetLanguageId(m_langId);
    defog("SetLanguageId(" + std::to_string(m_langId) + ")");
    m_defogDlg.CreateSkinControls();
    defog("CreateSkinControls");

    auto playlist = [](const char* call) { TraceUiStep(std::string("PlaylistDlg.") + call); };
    m_playlistDlg.Create(IDD_PLAYLIST, this);
    playlist("Create(183)");
    m_playlistDlg.SetView(this);
    playlist("SetView");
    m_playlistDlg.SetResStorage(&m_resStorage);
    playlist("SetResStorage");
    m_playlistDlg.SetDataDirStruct(&m_dataDir);
    playlist("SetDataDirStruct");
    m_playlistDlg.CreateControls();
    playlist("CreateControls");
    m_playlistDlg.SetStepDelay(0);
    playlist("SetStepDelay(0)");
    m_playlistDlg.SetDirection(1, 4, 0);
    playlist("SetDirection(1, 4, 0)");
    m_playlistDlg.SetDocked(1);
    playlist("SetDocked(1)");
    // Centred on the screen alone, the panels docked under the frame would
    // run off a 1080-line screen: the frame moves up until they fit.
    PlaceFrameWithItsPanels();

    // The catalogue gets the same package language as the panels.
    m_dataDir.SetLanguage(m_langId);
    TraceUiStep("DataDirStruct.SetLanguage(" + std::to_string(m_langId) + ")");

    m_notifier.Create(this);
    TraceUiStep("CTaskbarNotifier.Create");
    m_notifier.SetSkin(IDB_NOTIFIER_SKIN, -1, -1, -1);
    TraceUiStep("CTaskbarNotifier.SetSkin(" + std::to_string(IDB_NOTIFIER_SKIN) + ", -1, -1, -1)");
    m_notifier.SetTextFont(L"Arial", 90, 0, 4);
    TraceUiStep("CTaskbarNotifier.SetTextFont(Arial, 90, 0, 4)");
    m_notifier.SetTextColor(RGB(0, 0, 0), RGB(0, 0, 200));
    TraceUiStep("CTaskbarNotifier.SetTextColor(0x000000, 0xC80000)");
    // Right after SetSkin the text rectangle is the whole skin.
    const RECT skin = m_notifier.GetTextRect();
    // The text rectangle is inset from the skin; for example, a 200 by 120 skin gives a rectangle
    // of (10, 15, 190, 95).
    m_notifier.SetTextRect(RECT { 10, 15, skin.right - 10, skin.bottom - 25 });
    const RECT text = m_notifier.GetTextRect();
    // The rectangle is read back, so the trace shows what the notifier kept rather than what was
    // asked for.
    TraceUiStep(platform::format("CTaskbarNotifier.SetTextRect(%d, %d, %d, %d)", static_cast<int>(text.left),
        static_cast<int>(text.top), static_cast<int>(text.right), static_cast<int>(text.bottom)));

    WriteLogLine(L"before Scan drive");
    // This runs while the loading dialog is still shown, so the "analyzing" text set during the
    // scan can appear in it.
    ScanCardAtStart();
    WriteLogLine(L"after Scan drive");

    // The dialog may already be gone if BeforeLoadFailureBox destroyed it during loading.
    if (m_pLoadingDlg) {
        m_pLoadingDlg->ShowWindow(SW_HIDE);
        TraceUiStep("LoadingMsgDlg.Hide");
    }
    // Sets the speed read-out to its no-speed state before any recording plays; the trace shows
    // the resulting text.
    ShowVehicleSpeed(-1.0);
    TraceUiStep("ShowVehicleSpeed(" + platform::to_utf8(m_speedText) + ")");

    // Either way the creation goes on, so the repair window exists.
    m_passwordCheck = m_resStorage.GetPasswordCheck();
    TraceUiStep("GetPasswordCheck(" + std::to_string(m_passwordCheck) + ")");
    if (m_passwordCheck > 0)
        RunStartupPasswordBlock();

    // The repair wait panel is created with no parent and left hidden until a repair worker's step
    // shows it.
    m_repairWaitDlg.CreatePanel(IDD_REPAIR_WAIT, nullptr);
    m_repairWaitDlg.Invalidate();
    m_repairWaitDlg.ShowPanel(SW_HIDE);
    return 0;
}

void CChildView::ScanCardAtStart()
{
    // Both tables are zeroed and indexed per drive letter; the scan fills in the entries for USB
    // drives it finds.
    int vendorIds[kDriveLetters] = {};
    int productIds[kDriveLetters] = {};
    platform::VolumeTable& volumes = m_services.volumes ? *m_services.volumes : platform::VolumeTable::system();
    // TRUE when any removable drive sits on USB; the chooser keeps the cameras.
    const int found = tools::ScanRemovableUsbDrives(vendorIds, productIds);
    TraceUiStep("ScanRemovableUsbDrives(" + std::to_string(found) + ")");
    // Any result other than 1 ends the start-up scan without showing the chooser.
    if (found != 1)
        return;
    CUSBListDlg chooser;
    chooser.SetUsbTables(vendorIds, productIds);
    chooser.SetResStorage(&m_resStorage);
    chooser.DoModal();
    const int selection = chooser.GetSelection();
    TraceUiStep("CUSBListDlg(" + std::to_string(selection) + ")");
    // A selection of -1 means nothing was chosen.
    if (selection == -1)
        return;
    SetLoadingText(LoadString(g_hResStrings, IDS_ANALYZING_FILES, m_langId).c_str());
    // The card is opened at its mount point; a volume gone since the scan has none.
    auto volume = volumes.find(static_cast<wchar_t>(L'A' + selection));
    m_rootPath = volume ? volume->mount_point : std::wstring();
    // Unread folders are reported only after the path opened successfully.
    if (OpenPath(m_rootPath.c_str(), 0))
        m_dataDir.ReportUnreadFolders();
}

void CChildView::SetLoadingText(const wchar_t* text)
{
    // Does nothing before the loading dialog's window exists and after BeforeLoadFailureBox has
    // destroyed it.
    if (!m_pLoadingDlg || !m_pLoadingDlg->m_hWnd)
        return;
    // SendMessage returns only after the dialog has handled the text, so the caller's string only
    // needs to live for the length of this call.
    m_pLoadingDlg->SendMessage(WM_SET_LOADING_TEXT, 0, reinterpret_cast<LPARAM>(text));
    TraceUiStep("loading text: " + platform::to_utf8(::GetWindowText(::GetDlgItem(m_pLoadingDlg->m_hWnd, IDC_LOADING_TEXT))));
}

void CChildView::BeforeLoadFailureBox()
{
    // Destroying the dialog and nulling the pointer makes every later SetLoadingText call, and the
    // hide step in CreatePanels, skip it.
    if (!m_pLoadingDlg)
        return;
    m_pLoadingDlg->ShowWindow(SW_HIDE);
    m_pLoadingDlg->DestroyWindow();
    m_pLoadingDlg.reset();
    TraceUiStep("LoadingMsgDlg.Destroy");
}

VideoState* CChildView::GetChannelState(int channel)
{
    // Any channel other than 0 or 1 gets null.
    return channel == 0 || channel == 1 ? m_state[channel] : nullptr;
}

void CChildView::RedrawFrontWnd() { m_front.Invalidate(TRUE); }

void CChildView::RedrawRearWnd() { m_rear.Invalidate(TRUE); }

BOOL CChildView::PreTranslateMessage(MSG* pMsg)
{
    // Every message the view pre-translates is passed to the tooltip first, so tips track mouse
    // movement over the controls.
    if (m_pToolTip && m_pToolTip->m_hWnd)
        m_pToolTip->RelayEvent(pMsg);
    // The low four bits of a system command are masked off before comparing; returning TRUE
    // swallows the screen saver request.
    if (pMsg->message == WM_SYSCOMMAND && (pMsg->wParam & 0xFFF0) == SC_SCREENSAVE)
        return TRUE;
    if (pMsg->message == WM_WTSSESSION_CHANGE) {
        if (const char* name = session_event_name(pMsg->wParam)) {
            platform::tracef("%s %s\n", name, "WM_WTSSESSION_CHANGE");
            // Only the remote-control event stops playback; the other session events are only
            // traced.
            if (pMsg->wParam == WTS_SESSION_REMOTE_CONTROL)
                Stop(0, 0);
        }
    } else if (pMsg->message == WM_KEYUP && pMsg->wParam == VK_ESCAPE) {
        // The Esc release is also passed on to the base class below.
        OnEscapeReleased();
    }
    return CWnd::PreTranslateMessage(pMsg);
}

void CChildView::OnEscapeReleased()
{
    // Display channel 0 or 1 means one channel is enlarged; any other value (0xFFFF) only traces
    // the key.
    const int channel = m_player.get_display_channel();
    if (channel == 0 || channel == 1)
        ToggleFullScreen(channel, 0);
    platform::trace("VK_ESCAPE!!!!!!!!!!!!!!!!\n");
}

void CChildView::OnVerificationCheck()
{
    // With the row left at -1 this returns at once.
    if (m_verifyRow < 0)
        return;
    const DataDirStruct::Key* rowKey = DataDirStruct::KeyOfItem(m_playlistDlg.GetListCtrl().GetItemData(m_verifyRow));
    // A row whose item data maps to no catalogue key is reported as malformed files, without
    // verifying anything.
    if (!rowKey) {
        LeaveEnlargedView();
        ShowPlayingBox(IDS_FILES_MALFORMED, MB_OK);
        return;
    }
    const int verified = m_dataDir.VerifyRecord(rowKey);
    LeaveEnlargedView();
    // Only a result of exactly 1 counts as success; every other value shows the failure text.
    ShowPlayingBox(verified == 1 ? IDS_VERIFY_SUCCESS : IDS_VERIFY_FAIL, MB_OK);
}

// The paint only validates the update region; the child windows and skin controls paint
// themselves.
void CChildView::OnPaint()
{
    PAINTSTRUCT ps;
    BeginPaint(m_hWnd, &ps);
    EndPaint(m_hWnd, &ps);
}

// Returning FALSE leaves the background unerased, which avoids flicker behind the video windows.
BOOL CChildView::OnEraseBkgnd(CDC*) { return FALSE; }

CWnd& CChildView::GetPanel(const char* name)
{
    const std::string n = name;
    if (n == "SensorDlg")
        return m_sensorDlg;
    if (n == "MapBGDlg")
        return m_mapDlg;
    if (n == "OptDlg")
        return m_optDlg;
    if (n == "PlaybackControlDialog")
        return m_controlBar;
    if (n == "DefogDlg")
        return m_defogDlg;
    if (n == "PlaylistDlg")
        return m_playlistDlg;
    // Any name not matched above returns the repair wait panel.
    return m_repairWaitDlg;
}

void CChildView::Cleanup()
{
    // A copy still running stops here and leaves no temp file behind.
    CancelFileCopy();
    if (m_pLoadingDlg) {
        m_pLoadingDlg->DestroyWindow();
        m_pLoadingDlg.reset();
    }
    // Both channels are closed before the player shuts down, and the states are nulled so that
    // HasOpenChannel reports none open.
    m_player.close({ m_state[0], m_state[1] });
    m_state[0] = m_state[1] = nullptr;
    m_player.shutdown();
    if (m_keyboardHook) {
        UnhookWindowsHookEx(m_keyboardHook);
        m_keyboardHook = nullptr;
    }
    m_captureFront.reset();
    m_captureRear.reset();
    // These clear the process-wide print failure and dialog text callbacks that CreatePanels
    // installed.
    platform::set_print_failure_report(nullptr);
    platform::set_dialog_text_source(nullptr);
    if (g_pHookView == this)
        g_pHookView = nullptr;
}
