// The program started in-process: the creation's order, what is shown once
// idle, the loading texts, devices and the Space key, the drive chooser,
// the teardown and the locale.
#include "app/CUSBListDlg.h"
#include "app/LoadingMsgDlg.h"
#include "platform/base/text.h"
#include "platform/framework/app_services.h"
#include "platform/framework/main_view.h"
#include "platform/gdi/gdi.h"
#include "platform/image/resources.h"
#include "platform/system/files.h"
#include "platform/system/resource_strings.h"
#include "platform/window/standard_controls.h"
#include "res/PackageBuilder.h"
#include "strings/program_text_ids.h"
#include "res/SkinInventory.h"
#include "res/PackageWriter.h"
#include "tests/app/app_fixture.h"
#include "tools/CardBackup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <ctime>

using namespace rovana::test;
namespace fs = std::filesystem;

namespace {

// Drops every entry that starts with "loading text: ", so the creation order can be compared
// without the progress messages, whose number varies between runs.
std::vector<std::string> without_loading_texts(const std::vector<std::string>& log)
{
    std::vector<std::string> kept;
    std::copy_if(log.begin(), log.end(), std::back_inserter(kept), [](const std::string& s) { return !s.starts_with("loading text: "); });
    return kept;
}

// Keeps only the loading texts, in log order, with the 14-character prefix "loading text: " cut
// off; for example, "loading text: Loading the configuration file..." becomes "Loading the
// configuration file...".
std::vector<std::string> loading_texts(const std::vector<std::string>& log)
{
    std::vector<std::string> texts;
    for (const auto& s : log)
        if (s.starts_with("loading text: "))
            texts.push_back(s.substr(14));
    return texts;
}

// Counts only exact matches, so an entry that carries other arguments is not counted.
std::size_t count(const std::vector<std::string>& log, const std::string& entry) { return std::count(log.begin(), log.end(), entry); }

// Reads the window text of the dialog's child control that has the given id.
std::wstring text_of(HWND dialog, int id) { return GetWindowText(GetDlgItem(dialog, id)); }

} // namespace

TEST_F(AppTest, CreationRunsItsStepsInOrder)
{
    ASSERT_TRUE(Start());
    // The whole log without loading texts must equal this list, so any creation step that is
    // added, dropped or moved makes the test fail.
    const std::vector<std::string> expected = {
        "WTSRegisterSessionNotification", // 3
        "SelectDefaultCameraModel",       // 4
        "LoadingMsgDlg.Create(163)",      // 5
        "MovieWndDlg.Create(172) channel 0", "MovieWndDlg.Create(172) channel 1", // 6
        "g_pHookView",                    // 7
        "player_init",                    // 8
        "LoadResourcePackage",            // 9
        "GetLanguageId",                  // 10
        "SensorDlg.Create(161)", "SensorDlg.SetResStorage", "SensorDlg.SetLanguageId(1028)", "SensorDlg.CreateSkinControls",
        "SensorDlg.SetStepDelay(0)", "SensorDlg.SetDirection(3, 0, 0)", "SensorDlg.SetDocked(1)", "SensorDlg.Show", // 11
        "MapBGDlg.Create(184)", "MapBGDlg.SetView", "MapBGDlg.SetResStorage", "MapBGDlg.SetLanguageId(1028)",
        "MapBGDlg.CreateSkinControls", "MapBGDlg.SetStepDelay(0)", "MapBGDlg.SetDirection(3, 2, 0)", "MapBGDlg.Show", // 12
        "OptDlg.Create(166)", "OptDlg.SetResStorage", "OptDlg.SetDataDir", "OptDlg.SetOwnerView", "OptDlg.CreateSkinControls",
        "OptDlg.LoadRegistrySettings", "OptDlg.UseDefaultConfig", // 13
        "PlaybackControlDialog.Create(167)", "PlaybackControlDialog.SetView", "PlaybackControlDialog.SetResStorage",
        "PlaybackControlDialog.CreateControls", // 14
        "CChildView.CreateSkinControls", "PlaybackControlDialog.SetSpeedUnit(0)", // 15
        "PlaybackControlDialog.SetScrollTargets(3 sliders)", // 16
        "DefogDlg.Create(162)", "DefogDlg.SetOwnerView", "DefogDlg.SetResStorage", "DefogDlg.SetLanguageId(1028)",
        "DefogDlg.CreateSkinControls", // 17
        "PlaylistDlg.Create(183)", "PlaylistDlg.SetView", "PlaylistDlg.SetResStorage", "PlaylistDlg.SetDataDirStruct",
        "PlaylistDlg.CreateControls", "PlaylistDlg.SetStepDelay(0)", "PlaylistDlg.SetDirection(1, 4, 0)",
        "PlaylistDlg.SetDocked(1)", // 18
        "DataDirStruct.SetLanguage(1028)", // 19
        "CTaskbarNotifier.Create", "CTaskbarNotifier.SetSkin(314, -1, -1, -1)",
        "CTaskbarNotifier.SetTextFont(Arial, 90, 0, 4)", "CTaskbarNotifier.SetTextColor(0x000000, 0xC80000)",
        "CTaskbarNotifier.SetTextRect(10, 15, 190, 58)", // 20
        "ScanRemovableUsbDrives(0)", // 21-23
        "LoadingMsgDlg.Hide",        // 24
        "ShowVehicleSpeed(    ---)", // 25
        "GetPasswordCheck(0)",       // 26
        "RepairWaitDlg.Create(326)", "RepairWaitDlg.Hide", // 27
    };
    EXPECT_EQ(without_loading_texts(UiSteps()), expected);
    // The player must be initialised exactly once during start, with both the front and the rear
    // channel.
    EXPECT_EQ(m_player.calls, std::vector<std::string> { "player_init(front, rear)" });
}

TEST_F(AppTest, StartUpStateOnceIdle)
{
    ASSERT_TRUE(Start());
    CMainFrame& frame = *m_app->GetMainFrame();
    EXPECT_EQ(frame.GetWindowText(), L"Rovana");
    // The global view handle is set while the program runs; the teardown test below checks that it
    // is reset to null.
    EXPECT_EQ(g_hMainView.load(), View().m_hWnd);
    // Before the frame is resized and maximised below (maximised, its docked panels are put away).
    for (const char* shown : { "SensorDlg", "MapBGDlg" })
        EXPECT_TRUE(View().GetPanel(shown).IsWindowVisible()) << shown;
    // Hidden panels must still have been created; a null handle would mean their creation step was
    // skipped, not that they were hidden.
    for (const char* hidden : { "PlaylistDlg", "OptDlg", "PlaybackControlDialog", "DefogDlg", "RepairWaitDlg" }) {
        EXPECT_TRUE(View().GetPanel(hidden).m_hWnd) << hidden;
        EXPECT_FALSE(View().GetPanel(hidden).IsWindowVisible()) << hidden;
    }

    MINMAXINFO limits {};
    // Sent directly so the frame fills in its own limits synchronously; the minimum tracking size
    // must come back as 975 x 490.
    frame.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, 975);
    EXPECT_EQ(limits.ptMinTrackSize.y, 490);

    // A 100 x 50 frame loses 5+3+2+1+1 pixels at each corner; maximised, none.
    frame.MoveWindow(0, 0, 100, 50);
    // An empty region that GetWindowRgn copies the frame's region into; GetWindowRgn returns ERROR
    // when the window has no region, which is the maximised case below.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(frame.m_hWnd, region), ERROR);
    // Counts the pixels of the 100 x 50 frame that fall outside the region. Each corner loses
    // 5+3+2+1+1 = 12 pixels, so four corners give 48.
    int cut = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            cut += !PtInRegion(region, x, y);
    EXPECT_EQ(cut, 4 * 12);
    // The corner pixels themselves are always cut; (5, 0) is the first kept pixel of the top row,
    // because that row loses 5 pixels at each end.
    for (POINT corner : { POINT { 0, 0 }, POINT { 99, 0 }, POINT { 0, 49 }, POINT { 99, 49 } })
        EXPECT_FALSE(PtInRegion(region, corner.x, corner.y));
    EXPECT_TRUE(PtInRegion(region, 5, 0));
    frame.ShowWindow(SW_MAXIMIZE);
    EXPECT_EQ(GetWindowRgn(frame.m_hWnd, region), ERROR);
    // The region belongs to the test and is freed here.
    DeleteObject(region);

    LoadingMsgDlg* loading = View().GetLoadingDialog();
    ASSERT_TRUE(loading);
    EXPECT_FALSE(loading->IsWindowVisible());
    EXPECT_EQ(text_of(loading->m_hWnd, IDC_LOADING_VERSION), L"Version: 1.0.1.06");
    // The picture shows bitmap 323 at its own size.
    CWnd* picture = loading->GetDlgItem(IDC_LOADING_PICTURE);
    ASSERT_TRUE(picture);
    RECT r;
    picture->GetWindowRect(&r);
    EXPECT_EQ(r.right - r.left, 371);
    EXPECT_EQ(r.bottom - r.top, 70);
    // A non-null STM_GETIMAGE result means a bitmap is attached to the picture control, not just
    // the size checked above.
    EXPECT_TRUE(picture->SendMessage(STM_GETIMAGE, IMAGE_BITMAP));
    // The speed field keeps the placeholder that creation passed to ShowVehicleSpeed.
    EXPECT_EQ(View().GetSpeedText(), L"    ---");
    // The card pop-up exists, hidden, its text inside the 200 x 83 skin.
    CTaskbarNotifier& notifier = View().GetNotifier();
    EXPECT_TRUE(notifier.m_hWnd);
    EXPECT_FALSE(notifier.IsWindowVisible());
    EXPECT_EQ(notifier.GetState(), CTaskbarNotifier::STATE_HIDDEN);
    // These are the same values that creation passed to SetTextRect, read back from the notifier.
    const RECT text = notifier.GetTextRect();
    EXPECT_EQ(std::vector<LONG>({ text.left, text.top, text.right, text.bottom }), std::vector<LONG>({ 10, 15, 190, 58 }));
    // A normal start must not show any message box or ask the user anything.
    EXPECT_TRUE(m_user.transcript().empty()) << m_user.transcript_text();
}

// A format the program did not finish leaves the card's files in a backup:
// the next start says where they are (its card is not there to take them).
TEST_F(AppTest, AnUnfinishedFormatIsSaidAtTheNextStart)
{
    // The device and mount point describe a card that is not present, so the program can only
    // report the backup folder.
    tools::CardBackup backup;
    backup.device = L"/dev/sdz1";
    backup.mountPoint = L"/media/gone";
    backup.files = { { L"Parameter/config.txt", "MIC Volume=1\r\n" } };
    ASSERT_TRUE(tools::KeepCardBackup(backup, std::time(nullptr)));
    // The expectation is registered before Start because the box appears during start-up;
    // backup.folder is read only after KeepCardBackup has run.
    m_user.expect_message_box().string_id(IDS_FORMAT_UNFINISHED).containing(backup.folder).answer(IDOK);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(m_user.verify()) << m_user.transcript_text();
    // Removes the parent of the backup folder, so later tests do not find this backup when they
    // start.
    fs::remove_all(fs::path(platform::to_utf8(backup.folder)).parent_path());
}

TEST_F(AppTest, PathOfTheCommandLineArrivesAsADrop)
{
    TempDir card;
    write_file(card / "2024_01_01_12_00_00_F_N.avi", "");
    // For each case: the path given on the command line, the handler that must log it, and the
    // number of playlist rows that should result.
    const struct {
        fs::path path;
        const char* handler;
        int rows;
    } cases[] = {
        { card.path(), "OnOpenFolder", 1 },
        { card / "2024_01_01_12_00_00_F_N.avi", "OnOpenRecFile", 1 },
        { card / "gone", "OnOpenRecFile", 0 }, // passed on; the view tells the user
    };
    for (const auto& c : cases) {
        // Only the missing file produces a box, and it appears during Start, so the expectation
        // must come first.
        if (c.rows == 0)
            m_user.expect_message_box().text(L"This video files are not found (" + platform::from_native(c.path) + L" )").answer(IDOK);
        ASSERT_TRUE(Start({}, platform::from_native(c.path)));
        const std::vector<std::string> log = UiSteps();
        // The log entry is built from the handler name and the narrow form of the path.
        const std::string handled = std::string(c.handler) + "(" + c.path.string() + ")";
        // Once, after the creation.
        EXPECT_EQ(count(log, handled), 1u);
        // Comparing the two iterators checks that the handler runs after the last creation step,
        // "RepairWaitDlg.Hide".
        EXPECT_TRUE(std::find(log.begin(), log.end(), handled) > std::find(log.begin(), log.end(), "RepairWaitDlg.Hide"));
        EXPECT_EQ(static_cast<PlaylistDlg&>(View().GetPanel("PlaylistDlg")).GetListCtrl().GetItemCount(), c.rows);
        EXPECT_EQ(m_user.expectations_left(), 0u);
        // Each case exits, so the next one starts a fresh program.
        Exit();
    }
}

TEST_F(AppTest, CaptureBuffersHoldWhatThePlayerWrites)
{
    // Screen size -> bytes of each buffer: the larger of ten bytes a screen
    // pixel and the player's 1920x1080 surface at four bytes a pixel.
    const struct {
        int width, height;
        std::size_t bytes;
    } cases[] = { { 1024, 768, 8'294'400 }, { 1920, 1080, 20'736'000 }, { 640, 480, 8'294'400 } };
    // For example, 1024x768 gives 10 x 786,432 = 7,864,320 bytes, which is less than 1920 x 1080 x
    // 4 = 8,294,400, so the surface size wins. At 1920x1080 the screen gives 10 x 2,073,600 =
    // 20,736,000 bytes, which is larger.
    for (const auto& c : cases) {
        // Sets a single monitor of the case's size; the app constructed next reads its metrics
        // from it.
        platform::headless::set_monitors({ { RECT { 0, 0, c.width, c.height }, RECT { 0, 0, c.width, c.height }, 32, true } });
        CZorvikViewerApp app; // stores the screen metrics
        CChildView view(ViewServices { .player = &m_player.api() });
        EXPECT_EQ(view.GetCaptureBufferSize(), c.bytes) << c.width << "x" << c.height;
    }
    // Clears the monitor list so that later tests do not inherit the last case's screen.
    platform::headless::set_monitors({});
}

TEST_F(AppTest, LoadingTextsReachTheDialogInOrder)
{
    // A camera reader is added so that start-up finds the card, analyses it and produces the
    // progress texts.
    const fs::path mount = m_machine.add_reader(kCameraVendor, kCameraK5);
    // The setting "2" pairs with the English analysing text and "0" with the Korean one.
    for (const auto& [language, analysing] : { std::pair { L"2", "Analyzing recorded files..." }, { L"0", "녹화 파일 분석 중..." } }) {
        SCOPED_TRACE(platform::to_utf8(language));
        set_language_setting(language);
        ASSERT_TRUE(Start());
        const auto texts = loading_texts(UiSteps());
        // At least the configuration text, one progress text and the analysing text.
        ASSERT_GE(texts.size(), 3u);
        EXPECT_EQ(texts.front(), "Loading the configuration file...");
        // The progress label is string 169 in the view's language; each middle text is that label,
        // a space and a percentage.
        const std::string label = platform::to_utf8(LoadString(g_hResStrings, 169, View().GetLanguageId()));
        int last = -1;
        for (std::size_t i = 1; i + 1 < texts.size(); ++i) {
            ASSERT_TRUE(texts[i].starts_with(label + " ")) << texts[i];
            // The percentage is parsed after the label and its space. It may repeat but must never
            // fall; starting from -1 lets the first value be 0.
            const int percent = std::stoi(texts[i].substr(label.size() + 1));
            EXPECT_GE(percent, last);
            last = percent;
        }
        EXPECT_EQ(texts.back(), analysing);
        // The mounted card is opened exactly once per start.
        EXPECT_EQ(count(UiSteps(), "CChildView.OpenPath(" + mount.string() + ")"), 1u);
        Exit();
    }
}

TEST_F(AppTest, DriveChooserTakesTheFirstCameraByLetter)
{
    // Readers D..G: another maker's, camera K5, a reader without ids, camera B2.
    m_machine.add_reader("0bda", "0158");
    const fs::path e = m_machine.add_reader(kCameraVendor, kCameraK5);
    m_machine.add_reader("0000", "0000");
    m_machine.add_reader(kCameraVendor, kCameraB2);
    ASSERT_TRUE(Start());
    // Index 4 is E when A counts as 0: E is the first camera by letter, even though G is also a
    // camera.
    EXPECT_EQ(count(UiSteps(), "CUSBListDlg(4)"), 1u);
    EXPECT_EQ(count(UiSteps(), "CChildView.OpenPath(" + e.string() + ")"), 1u);
}

TEST_F(AppTest, CardReaderScanFindsUsbDrivesAndTheChooserKeepsCameras)
{
    // Another maker's reader is a USB drive (the scan says 1), but no camera:
    // the chooser lists nothing and nothing is opened.
    m_machine.add_reader("0bda", "0158");
    ASSERT_TRUE(Start());
    const std::vector<std::string> log = UiSteps();
    // The other maker's reader still counts as a USB drive, but the chooser reports -1 and selects
    // nothing.
    EXPECT_EQ(count(log, "ScanRemovableUsbDrives(1)"), 1u);
    EXPECT_EQ(count(log, "CUSBListDlg(-1)"), 1u);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.starts_with("CChildView.OpenPath("); }), 0);
}

namespace {

// The chooser as the view runs it, with the entries it listed read back.
class ListedChooser : public CUSBListDlg {
public:
    // Filled once the dialog is initialised; each entry is one combo box line, in combo order.
    std::vector<std::wstring> entries;
    BOOL OnInitDialog() override
    {
        // The base class runs first, so the combo box is already filled when it is read back.
        CUSBListDlg::OnInitDialog();
        HWND combo = ::GetDlgItem(m_hWnd, IDC_USB_COMBO);
        const int n = static_cast<int>(::SendMessage(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            wchar_t text[64] = {};
            ::SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            entries.push_back(text);
        }
        // Returns TRUE whatever the base class returned.
        return TRUE;
    }
};

} // namespace

TEST_F(AppTest, DriveChooserTable)
{
    ASSERT_TRUE(Start());
    // The chooser is given its own storage, loaded from the same package the program uses.
    ResStorage store;
    ASSERT_TRUE(store.Load(platform::from_utf8(ROVANA_RESOURCE_PACKAGE).c_str(), &View()));
    const struct {
        const char* name;
        std::vector<std::pair<int, std::pair<int, int>>> drives; // index, (vid, pid)
        std::vector<std::wstring> entries;
        int selection;
    } cases[] = {
        { "cameras on E and G", { { 4, { 0x1d6b, 0x0105 } }, { 6, { 0x1d6b, 0x0106 } }, { 3, { 0x0bda, 0x0158 } } },
            { L"Drive E (Rovana K5)", L"Drive G (Rovana B2)" }, 4 },
        { "no match", { { 3, { 0x0bda, 0x0158 } } }, {}, -1 },
        { "a 0/0 pair matches nothing", { { 5, { 0, 0 } } }, {}, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drives that are not listed keep 0 / 0; the third case shows that such a pair matches
        // nothing.
        int vendors[kDriveLetters] = {}, products[kDriveLetters] = {};
        for (const auto& [drive, ids] : c.drives) {
            vendors[drive] = ids.first;
            products[drive] = ids.second;
        }
        ListedChooser chooser;
        chooser.SetUsbTables(vendors, products);
        chooser.SetResStorage(&store);
        // Only cameras are listed, in letter order: E before G, even though the table names drive
        // 6 before drive 3. The selection is the first camera's index.
        EXPECT_EQ(chooser.DoModal(), IDOK);
        EXPECT_EQ(chooser.entries, c.entries);
        EXPECT_EQ(chooser.GetSelection(), c.selection);
    }
}

TEST_F(AppTest, VolumeNotificationsReachTheViewBeforeTheyReturn)
{
    ASSERT_TRUE(Start());
    CMainFrame& frame = *m_app->GetMainFrame();
    const struct {
        const char* name;
        UINT event;
        DWORD device_type;
        wchar_t letter;
        const char* expected; // null: nothing
    } cases[] = {
        { "arrival of F", DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, L'F', "OnVolumeArrived(F)" },
        { "removal of E", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, L'E', "OnVolumeRemoved(E)" },
        { "a device interface (a hub)", DBT_DEVICEARRIVAL, 5, L'F', nullptr },
        { "nodes changed", 0x0007, DBT_DEVTYP_VOLUME, L'F', nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log size before the message, so that UiSteps(before) returns only the entries this
        // message added.
        const std::size_t before = UiSteps().size();
        // Only the device type and the unit mask are set; the handler is expected to read no other
        // field.
        DEV_BROADCAST_VOLUME volume;
        volume.dbcv_devicetype = c.device_type;
        // Turns the drive letter into its bit in the unit mask.
        volume.dbcv_unitmask = platform::unit_mask_of(c.letter);
        // SendMessage runs the handler synchronously, and every case, ignored events included,
        // must return TRUE.
        EXPECT_EQ(frame.SendMessage(WM_DEVICECHANGE, c.event, reinterpret_cast<LPARAM>(&volume)), TRUE);
        const std::vector<std::string> added = UiSteps(before);
        // Events that are ignored must add nothing to the log.
        EXPECT_EQ(added, c.expected ? std::vector<std::string> { c.expected } : std::vector<std::string> {});
    }
}

namespace {

// A child that counts the key-ups it is given.
class KeyProbe : public CWnd {
public:
    int key_ups = 0;

protected:
    // Counts every key-up that is delivered to this window.
    void OnKeyUp(UINT, UINT, UINT) override { ++key_ups; }
};

} // namespace

TEST_F(AppTest, SpaceReleasedAnywhereInTheFrameTogglesPlayOnce)
{
    ASSERT_TRUE(Start());
    KeyProbe probe;
    // A child of the first video window, so it sits deep inside the frame.
    ASSERT_TRUE(probe.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, RECT { 0, 0, 10, 10 }, &View().GetVideoWindow(0), 1));
    // Focus goes first to the probe, then to the view; each release must toggle play exactly once.
    for (HWND focus : { probe.m_hWnd, View().m_hWnd }) {
        ::SetFocus(focus);
        const std::size_t before = count(UiSteps(), "OnTogglePlay");
        platform::headless::key_up(VK_SPACE);
        // Lets the queued key message reach the frame before the log is counted.
        m_session.run_until_idle();
        EXPECT_EQ(count(UiSteps(), "OnTogglePlay"), before + 1);
    }
    // Only the first pass gives the probe focus, so it sees exactly one key-up.
    EXPECT_EQ(probe.key_ups, 1); // delivered as well
}

TEST_F(AppTest, SessionEventsStopPlaybackOnlyForRemoteControl)
{
    ASSERT_TRUE(Start());
    const struct {
        WPARAM event;
        std::size_t stops;
    } cases[] = { { WTS_SESSION_LOCK, 0 }, { WTS_SESSION_UNLOCK, 0 }, { WTS_CONSOLE_CONNECT, 0 }, { WTS_SESSION_REMOTE_CONTROL, 1 } };
    for (const auto& c : cases) {
        const std::size_t before = count(UiSteps(), "Stop");
        // Posted, not sent, so the session must run until idle before counting.
        View().PostMessage(WM_WTSSESSION_CHANGE, c.event, 0);
        m_session.run_until_idle();
        // Only the remote-control event stops playback; lock, unlock and console connect add no
        // "Stop".
        EXPECT_EQ(count(UiSteps(), "Stop") - before, c.stops) << c.event;
    }
}

TEST_F(AppTest, TeardownRemovesTheLoadingDialogThenClosesThePlayer)
{
    ASSERT_TRUE(Start());
    const HWND loading = View().GetLoadingDialog()->m_hWnd;
    bool loading_gone_at_close = false;
    // Records, at the moment player_close is called, whether the loading dialog window is already
    // gone.
    m_player.on_call = [&](const std::string& call) {
        if (call.starts_with("player_close"))
            loading_gone_at_close = !IsWindow(loading);
    };
    EXPECT_EQ(Exit(), 0);
    EXPECT_TRUE(loading_gone_at_close);
    // The last two player calls; this needs at least two calls to have been logged.
    const std::vector<std::string> tail(m_player.calls.end() - 2, m_player.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string> { "player_close({ null, null })", "player_shutdown" }));
    // Teardown resets the global view handle.
    EXPECT_EQ(g_hMainView.load(), nullptr);
}

TEST_F(AppTest, DamagedOrMissingPackageShowsOneBoxWithNoLoadingDialogBehind)
{
    TempDir folder;
    // Builds a package from the skin inventory and removes cfg/cfg.xml, which makes the package
    // count as damaged.
    auto entries = res::build_package_entries(*res::load_inventory(ROVANA_SKIN_INVENTORY)).value();
    std::erase_if(entries, [](const res::ZipEntry& e) { return e.name == "cfg/cfg.xml"; });
    write_file(folder / "ResStorage.dat", res::pack_package(entries));
    const struct {
        const char* name;
        fs::path package;
        std::wstring text; // exact
    } cases[] = {
        { "without cfg.xml", folder / "ResStorage.dat",
            L"The resource file is damaged!! Please re-install the software.\n" + platform::from_native(folder / "ResStorage.dat") },
        { "missing", folder / "none.dat",
            L"Cannot open the file " + platform::from_native(folder / "none.dat") + L": No such file or directory." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_user.expect_message_box().text(c.text).answer(IDOK);
        // Start fails in both cases, after the one expected box.
        EXPECT_FALSE(Start(platform::from_native(c.package)));
        const std::vector<std::string> log = UiSteps();
        ASSERT_GE(log.size(), 2u);
        // The loading dialog is destroyed last, and the view no longer holds it.
        EXPECT_EQ(log.back(), "LoadingMsgDlg.Destroy");
        EXPECT_EQ(View().GetLoadingDialog(), nullptr);
        // The main frame never gets a window, and the exit code is 1.
        EXPECT_FALSE(m_app->GetMainFrame()->m_hWnd);
        EXPECT_EQ(Exit(), 1);
        EXPECT_EQ(m_user.expectations_left(), 0u);
    }
    // Across both cases the user sees exactly two boxes, one per case.
    EXPECT_EQ(m_user.transcript().size(), 2u);
}

TEST(AppLocale, NumbersForMachinesKeepTheDot)
{
    // Probes whether the German locale exists and skips the test if it does not.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    // Resets the locale to C, so any German setting must come from the app reading LC_ALL from the
    // environment.
    std::setlocale(LC_ALL, "C");
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    {
        platform::headless::Session session;
        CZorvikViewerApp app;
        // After the app is constructed, the numeric decimal point stays "." while LC_CTYPE follows
        // the German environment.
        EXPECT_STREQ(std::localeconv()->decimal_point, ".");
        EXPECT_NE(std::string(std::setlocale(LC_CTYPE, nullptr)).find("de_DE"), std::string::npos);
        char text[16];
        // Formatting with snprintf and platform::format, and parsing with strtod, all use the dot.
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        EXPECT_STREQ(text, "0.5");
        EXPECT_EQ(platform::format(L"%.6f", 37.5), L"37.500000");
        EXPECT_EQ(std::strtod("0.5", nullptr), 0.5);
    }
    // Restores the environment and the C locale for the tests that follow.
    unsetenv("LC_ALL");
    std::setlocale(LC_ALL, "C");
}
