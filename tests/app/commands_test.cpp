// The view's commands: the playlist header's sort and record-type menu, the
// playing row kept through refills and deletes, the skin buttons, the
// private messages and the verification check.
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/framework/main_view.h"
#include "platform/system/files.h"
#include "platform/system/registry.h"
#include "platform/system/user_interaction.h"
#include "platform/window/menu.h"
#include "recordings/CameraModel.h"
#include "recordings/RecordVerify.h"
#include "recordings/Rsa64.h"
#include "tests/app/app_fixture.h"
#include "tests/recordings/support/HashReference.h"
#include "tests/recordings/support/ModelScope.h"
#include "tests/recordings/support/Mp4Builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

using namespace rovana::test;
namespace fs = std::filesystem;

// Stands in for the playing work: opens channels and starts a row playing as
// PlayRecFile will.
struct ChildViewCommandsPeer {
    // The peer reaches the view's private playlist, catalogue and channel slots for the tests
    // below.
    static CSkinListCtrl& list(CChildView& view) { return view.m_playlistDlg.GetListCtrl(); }
    static PlaylistDlg& playlist(CChildView& view) { return view.m_playlistDlg; }
    static DataDirStruct& catalogue(CChildView& view) { return view.m_dataDir; }
    static void open_front(CChildView& view, VideoState* state) { view.m_state[0] = state; }
    // Chooses the row the verification command checks (nothing in the program does).
    static void verify_row(CChildView& view, int row) { view.m_verifyRow = row; }
    static void play_row(CChildView& view, int row)
    {
        // Copies the row's catalogue key, which the view uses to find the recording again after
        // refills. It also sets both the current and playing rows to the same row.
        view.m_playingKey = *DataDirStruct::KeyOfItem(list(view).GetItemData(row));
        view.m_currentRow = view.m_playingRow = row;
    }
};
using Peer = ChildViewCommandsPeer;

namespace {

// Passes every question to the script and keeps where each menu was asked.
class MenuPoints final : public PassThroughUser {
public:
    using PassThroughUser::PassThroughUser;

    // One screen point per popup menu, in the order the menus were asked.
    std::vector<POINT> points;

    // Records the point and then defers to the script, so the test's expectations still answer the
    // menu.
    UINT popup_menu(const platform::PopupMenuRequest& r) override
    {
        points.push_back(r.screen_point);
        return PassThroughUser::popup_menu(r);
    }
};

// A family-B card of zero-length recordings, one a minute from 12:00, with
// the type word of each: N always, E event, S parking event.
void write_card(const fs::path& root)
{
    // Six records, each written as an empty F and an empty R file named
    // "2024_01_01_12_MM_00_C_T.avi".
    const struct {
        const char* folder;
        const char* minute;
        const char* type;
    } records[] = { { "Drive", "00", "N" }, { "DriveEvent", "01", "E" }, { "Drive", "02", "N" },
        { "DriveEvent", "03", "E" }, { "Parking", "04", "S" }, { "Drive", "05", "N" } };
    for (const auto& r : records) {
        fs::create_directories(root / r.folder);
        for (const char* channel : { "F", "R" })
            write_file(root / r.folder / (std::string("2024_01_01_12_") + r.minute + "_00_" + channel + "_" + r.type + ".avi"), "");
    }
}

// The minutes of the listed recordings, top to bottom.
std::string minutes(const CListCtrl& list)
{
    std::string listed;
    for (int row = 0; row < list.GetItemCount(); ++row)
        listed += (listed.empty() ? "" : " ") + platform::to_utf8(list.GetItemText(row, 2).substr(14, 2));
    return listed;
}

// Monitors for one test, the default ones again afterwards.
class ScopedMonitors {
public:
    // Copying is deleted so the reset to defaults in the destructor runs exactly once.
    explicit ScopedMonitors(const std::vector<platform::MonitorDescription>& monitors) { platform::headless::set_monitors(monitors); }
    ~ScopedMonitors() { platform::headless::set_monitors({}); }
    ScopedMonitors(const ScopedMonitors&) = delete;
    ScopedMonitors& operator=(const ScopedMonitors&) = delete;
};

std::vector<int> selected_rows(const CListCtrl& list)
{
    std::vector<int> rows;
    // GetNextItem starts from -1 and walks forward until it returns -1, so the rows come out
    // ascending.
    for (int row = list.GetNextItem(-1, LVNI_SELECTED); row != -1; row = list.GetNextItem(row, LVNI_SELECTED))
        rows.push_back(row);
    return rows;
}

} // namespace

class CommandsTest : public AppTest {
protected:
    // Starts the program with the card in the catalogue and the playlist
    // shown at `at` with its header ready (the view as its owner, as the
    // playlist panel makes it); the list is still empty.
    void StartWithCard(POINT at)
    {
        write_card(m_card.path());
        ASSERT_TRUE(Start());
        // Scanning the card folder is expected to return 1; the list stays empty until a
        // record-type command fills it.
        ASSERT_EQ(Peer::catalogue(View()).ScanCardFolder(platform::from_native(m_card.path()).c_str(), 0), 1);
        PlaylistDlg& playlist = Peer::playlist(View());
        // Gives the header the view as its owner, so header clicks reach the view's handlers.
        Peer::list(View()).Init(&View());
        // SWP_NOSIZE and SWP_NOZORDER move the panel without resizing or restacking it.
        playlist.SetWindowPos(nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        playlist.ShowWindow(SW_SHOW);
        m_session.run_until_idle();
    }
    // The middle of the header's first column, on the screen.
    POINT HeaderPoint()
    {
        CRect header;
        Peer::list(View()).GetSkinHeader().GetWindowRect(&header);
        // The point is 20 pixels into the header and halfway down it, in screen coordinates.
        return POINT { header.left + 20, (header.top + header.bottom) / 2 };
    }
    void ClickHeader(platform::headless::Button button)
    {
        platform::headless::click(HeaderPoint(), button);
        m_session.run_until_idle();
        m_session.advance(1000); // the next click is a click of its own, not a double click
    }
    CSkinListCtrl& List() { return Peer::list(View()); }
    void Command(UINT id)
    {
        View().SendMessage(WM_COMMAND, id);
        m_session.run_until_idle();
    }

    TempDir m_card;
};

TEST_F(CommandsTest, HeaderClicksSortAndItsMenuFilters)
{
    using platform::headless::Button;
    // A monitor left of the primary one: its points have negative x.
    ScopedMonitors monitors({ { RECT { 0, 0, 1920, 1080 }, RECT { 0, 0, 1920, 1040 }, 32, true },
        { RECT { -1920, 0, 0, 1080 }, RECT { -1920, 0, 0, 1080 }, 32, false } });
    StartWithCard(POINT { 100, 100 });
    MenuPoints menus(m_user);

    // An empty list stays empty: the click neither sorts nor fills.
    ClickHeader(Button::left);
    EXPECT_EQ(List().GetItemCount(), 0);

    // The test answers with id 32775. Afterwards all six records are listed in ascending order.
    m_user.expect_popup_menu().text(L"All").answer_menu(32775);
    ClickHeader(Button::right);
    ASSERT_EQ(m_user.transcript().size(), 1u);
    // The transcript joins the menu items with "|".
    EXPECT_EQ(m_user.transcript()[0].text, L"All|Always|Event|Motion Event|Parking Event");
    ASSERT_EQ(menus.points.size(), 1u);
    // The menu opens exactly at the clicked point.
    EXPECT_EQ(menus.points[0].x, HeaderPoint().x);
    EXPECT_EQ(menus.points[0].y, HeaderPoint().y);
    EXPECT_EQ(minutes(List()), "00 01 02 03 04 05");
    // Each left click on the header flips the order: descending, ascending, descending.
    ClickHeader(Button::left);
    EXPECT_EQ(minutes(List()), "05 04 03 02 01 00");
    ClickHeader(Button::left);
    EXPECT_EQ(minutes(List()), "00 01 02 03 04 05");
    ClickHeader(Button::left);
    EXPECT_EQ(minutes(List()), "05 04 03 02 01 00");

    // On the left monitor the menu opens where the header was clicked.
    Peer::playlist(View()).SetWindowPos(nullptr, -1500, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    m_session.run_until_idle();
    const POINT left = HeaderPoint();
    ASSERT_LT(left.x, 0);
    // Answered with id 32772, which leaves only the event recordings listed.
    m_user.expect_popup_menu().containing(L"Event").answer_menu(32772);
    ClickHeader(Button::right);
    ASSERT_EQ(menus.points.size(), 2u);
    EXPECT_EQ(menus.points[1].x, left.x);
    EXPECT_EQ(menus.points[1].y, left.y);
    // Events only, and ascending again.
    EXPECT_EQ(minutes(List()), "01 03");
}

TEST_F(CommandsTest, CurrentAndPlayingRowsFollowThePlayingRecording)
{
    StartWithCard(POINT { 100, 100 });
    // Fills the list with all six records, ascending, before a row is chosen to play.
    Command(32775);
    ASSERT_EQ(minutes(List()), "00 01 02 03 04 05");
    // Row 3 is 12:03, an event, so it stays visible under the event filter.
    Peer::play_row(View(), 3); // the event at 12:03
    const std::wstring playing = View().GetPlayingKey();
    const auto select = [&](std::initializer_list<int> rows) {
        // Item -1 applies the state to every row, clearing the whole selection before the given
        // rows are selected.
        List().SetItemState(-1, 0, LVIS_SELECTED);
        for (int row : rows)
            List().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    };

    // The steps share one list and run in order. For example, from "00 01 02 03 04 05" with the
    // playing row at 3, deleting rows 0 and 2 leaves "01 03 04 05" with 03 at row 1.
    const struct {
        const char* step;
        std::function<void()> action;
        const char* listed;
        int row; // of the playing recording, in both the current and the playing row
        std::size_t stops;
    } steps[] = {
        { "Event", [&] { Command(32772); }, "01 03", 1, 0 },
        { "sorted descending", [&] { View().SendMessage(WM_LIST_SORT); }, "03 01", 0, 0 },
        { "Always hides it", [&] { Command(32771); }, "00 02 05", -1, 0 },
        { "All lists it again", [&] { Command(32775); }, "00 01 02 03 04 05", 3, 0 },
        { "Parking Event", [&] { Command(32774); }, "04", -1, 0 },
        { "Manual: none listed", [&] { Command(32776); }, "", -1, 0 },
        { "All again", [&] { Command(32775); }, "00 01 02 03 04 05", 3, 0 },
        { "rows above deleted", [&] { select({ 0, 2 }); View().DeleteSelectedItems(); }, "01 03 04 05", 1, 0 },
        { "a row below deleted", [&] { select({ 3 }); View().DeleteSelectedItems(); }, "01 03 04", 1, 0 },
        { "the playing row deleted with one above", [&] { select({ 0, 1 }); View().DeleteSelectedItems(); }, "04", -1, 1 },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        // Snapshot of the UI log, so only this step's Stop calls are counted.
        const std::size_t stepped = UiSteps().size();
        s.action();
        EXPECT_EQ(minutes(List()), s.listed);
        EXPECT_EQ(View().GetPlayingRow(), s.row);
        EXPECT_EQ(View().GetCurrentRow(), s.row);
        // When the recording is listed, it is the only selected row, the selection mark, and it
        // still carries the playing key.
        if (s.row >= 0) {
            EXPECT_EQ(selected_rows(List()), std::vector<int> { s.row });
            EXPECT_EQ(List().GetSelectionMark(), s.row);
            EXPECT_EQ(*DataDirStruct::KeyOfItem(List().GetItemData(s.row)), playing);
        } else {
            EXPECT_TRUE(selected_rows(List()).empty());
        }
        // UiSteps(stepped) returns only the steps logged since the snapshot.
        const std::vector<std::string> steps = UiSteps(stepped);
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "Stop"), static_cast<std::ptrdiff_t>(s.stops));
    }
    // What was deleted left the catalogue.
    EXPECT_EQ(Peer::catalogue(View()).Records().size(), 1u);
}

TEST_F(CommandsTest, SkinButtons)
{
    ASSERT_TRUE(Start());
    CMainFrame& frame = *m_app->GetMainFrame();
    CWnd& defog = View().GetPanel("DefogDlg");
    // Both helpers read the newest entry. last_menu gives an empty string when nothing has been
    // asked yet.
    const auto last_log = [&] { return UiSteps().back(); };
    const auto last_menu = [&] { return m_user.transcript().empty() ? std::wstring() : m_user.transcript().back().text; };
    // The cases run in order and depend on each other: the second flip undoes the first, stop
    // comes before the defog case, and exit must come last because it destroys the frame.
    const struct {
        const char* name;
        std::function<void()> before; // the world before the press, and the script
        UINT id;
        // The two arguments are the numbers of new UI steps and new questions caused by the press.
        std::function<bool(std::size_t logged, std::size_t asked)> after;
    } cases[] = {
        { "flip mirrors the rear", [] { g_bFlipRear = 0; }, 20034, [](auto, auto) { return g_bFlipRear == 1; } },
        { "flip again", [] {}, 20034, [](auto, auto) { return g_bFlipRear == 0; } },
        { "capture without a channel: no menu", [] {}, 20013, [](auto, std::size_t asked) { return asked == 0; } },
        { "capture with a channel",
            [&] {
                // Opening the front channel makes the capture button show its menu instead of
                // doing nothing.
                Peer::open_front(View(), m_player.state(0));
                m_user.expect_popup_menu().text(L"To File...").cancel();
            },
            20013, [&](auto, std::size_t asked) { return asked == 1 && last_menu() == L"File Copy|To File...|To Printer..."; } },
        { "open", [&] { m_user.expect_popup_menu().text(L"File").cancel(); }, 20019,
            [&](auto, std::size_t asked) { return asked == 1 && last_menu() == L"Drive/Directory|File"; } },
        { "stop", [] {}, 20010, [&](auto, auto) { return last_log() == "Stop"; } },
        { "defog while hidden, nothing playing (stopped above)",
            [&] { m_user.expect_message_box().text(L"No playing video.").answer(IDOK); }, 20016,
            [](auto, std::size_t asked) { return asked == 1; } },
        { "defog while shown: nothing", [&] { defog.ShowWindow(SW_SHOW); }, 20016,
            [](std::size_t logged, auto) { return logged == 0; } },
        { "a slider's id", [] {}, 20003, [](std::size_t logged, std::size_t asked) { return logged + asked == 0; } },
        { "past the buttons", [] {}, 22000, [](std::size_t logged, std::size_t asked) { return logged + asked == 0; } },
        { "minimise", [] {}, 20002, [&](auto, auto) { return frame.IsIconic() != FALSE; } },
        { "exit", [] {}, 20001, [&](auto, auto) { return !IsWindow(frame.m_hWnd); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        const std::size_t logged = UiSteps().size();
        const std::size_t asked = m_user.transcript().size();
        View().SendMessage(WM_COMMAND, c.id);
        m_session.run_until_idle();
        // Each case's check gets the counts measured around this single message.
        EXPECT_TRUE(c.after(UiSteps().size() - logged, m_user.transcript().size() - asked));
    }
}

TEST_F(CommandsTest, PrivateMessagesReachTheirHandlers)
{
    ASSERT_TRUE(Start());
    platform::TraceCapture trace;
    // The config-loaded message shows up as the options dialog's LoadConfig step.
    View().SendMessage(WM_CONFIG_LOADED);
    EXPECT_EQ(UiSteps().back(), "OptDlg.LoadConfig(0)");
    // The display change leaves only a trace line, captured by the TraceCapture above.
    View().SendMessage(WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
    EXPECT_TRUE(trace.contains("WM_DISPLAYCHANGE"));
}

TEST_F(CommandsTest, VerificationCheckTellsWhetherTheRowsRecordingIsSigned)
{
    using B = Mp4Builder;
    ASSERT_TRUE(Start());
    ModelScope family(CAMERA_MODEL_QUENDA); // the view chose family B at its creation
    // Two family-A recordings, the first signed, the second signed and then
    // changed in its media data.
    const std::string body = B::box("ftyp", "isom" + B::be32(0x200) + "isomiso2mp41") + B::box("mdat", std::string(3000, '\x5a'))
        + B::container("moov", { B::box("mvhd", std::string(100, '\x01')) }) + B::box("MD5J", std::string(40, '\0'));
    const fs::path signedFile = m_card / "2020_01_01_12_00_00_F_norm.mp4";
    const fs::path changedFile = m_card / "2020_01_01_12_01_00_F_norm.mp4";
    write_file(signedFile, body);
    // Both files start with identical bytes, so any later difference comes from the single bit
    // flipped below.
    write_file(changedFile, body);
    Rsa64 signer;
    signer.GenerateKey();
    signer.ComputeExponents();
    // Both files are signed with the generated key before one of them is changed.
    ASSERT_TRUE(HashReference::Sign({ signedFile, changedFile }, signer.n(), signer.e()));
    std::string changed = read_file(changedFile);
    // Byte 100 lies inside the mdat data, 36 to 3035, so the change touches media data only.
    changed[100] ^= 1;
    write_file(changedFile, changed);
    ASSERT_TRUE(platform::write_registry_text(recordings::kVerifyKeyRegistryKey, recordings::kVerifyKeyModulusName, std::to_wstring(signer.n())));
    // The value written under the exponent name is signer.d().
    ASSERT_TRUE(platform::write_registry_text(recordings::kVerifyKeyRegistryKey, recordings::kVerifyKeyExponentName, std::to_wstring(signer.d())));
    // Each file is added to the catalogue and the list; both must succeed.
    for (const fs::path& file : { signedFile, changedFile })
        ASSERT_TRUE(Peer::catalogue(View()).AddFileOrFolder(platform::from_native(file).c_str(), &List()));
    ASSERT_EQ(List().GetItemCount(), 2);
    // The list order is not assumed: the first row's path decides which row holds the signed file.
    const int signedRow = Peer::catalogue(View()).GetFilePath(DataDirStruct::KeyOfItem(List().GetItemData(0)), 1)
            == platform::from_native(signedFile) ? 0 : 1;

    // The cases reuse the same key and files. Row 5 lies beyond the two rows, and row -1 means no
    // row is chosen.
    const struct {
        const char* what;
        int row;
        bool enlarged;
        const wchar_t* box; // null: none
    } cases[] = {
        { "no row chosen", -1, false, nullptr },
        { "the signed recording", signedRow, false, L"Success" },
        { "the changed recording", 1 - signedRow, false, L"Fail" },
        { "the signed recording, the front enlarged", signedRow, true, L"Success" },
        { "a row without a recording, the front enlarged", 5, true, L"Files are malformed or are missing." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Peer::verify_row(View(), c.row);
        Peer::open_front(View(), c.enlarged ? m_player.state(0) : nullptr);
        // An enlarged view is modelled by opening the front channel and setting the display
        // channel to 0; 0xFFFF marks no enlarged channel.
        m_player.display_channel = c.enlarged ? 0 : 0xFFFF;
        // The enlarged view is left before the box shows.
        std::optional<std::size_t> askedWhenLeft;
        // Notes how many questions had been asked when the display mode was changed. Matching the
        // pre-command count means the view left the enlarged mode before any box appeared.
        m_player.on_call = [&](const std::string& call) {
            if (call.starts_with("player_set_display_mode("))
                askedWhenLeft = m_user.transcript().size();
        };
        const std::size_t asked = m_user.transcript().size();
        if (c.box)
            m_user.expect_message_box().text(c.box).answer(IDOK);
        Command(ID_VERIFICATION_CHECK);
        m_player.on_call = nullptr;
        EXPECT_EQ(m_user.transcript().size() - asked, c.box ? 1u : 0u);
        // Every case ends with no enlarged channel.
        EXPECT_EQ(m_player.display_channel, 0xFFFF);
        EXPECT_EQ(askedWhenLeft, c.enlarged ? std::optional<std::size_t>(asked) : std::nullopt);
    }
    Peer::open_front(View(), nullptr);
    // Every queued box was consumed.
    EXPECT_EQ(m_user.expectations_left(), 0u);
    HKEY key;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, recordings::kVerifyKeyRegistryKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // The two key values are removed from the registry after the test.
    RegDeleteValue(key, recordings::kVerifyKeyModulusName);
    RegDeleteValue(key, recordings::kVerifyKeyExponentName);
    RegCloseKey(key);
}
