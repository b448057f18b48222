// The copy of the playing recording's files: the questions, the targets
// refused or asked about, the worker's progress and result, both languages,
// a full disk and the program closing in the middle of a copy.
#include "app/CChildView.h"
#include "app/CMainFrame.h"
#include "app/CUSBListDlg.h"
#include "platform/base/text.h"
#include "platform/framework/main_view.h"
#include "platform/system/files.h"
#include "platform/testing/headless.h"
#include "platform/window/pump.h"
#include "tests/app/app_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using namespace rovana::test;

// Writes the view's channel state and file paths directly, without playing anything, so each test
// starts the copy from a recording it built itself. An empty rear path becomes an empty name, and
// the "front alone" case then expects only the front to be copied.
struct ChildViewCopyPeer {
    // What PlayRecFile leaves behind for the copy: an open channel and the files' paths.
    static void play(CChildView& view, VideoState* state, const fs::path& front, const fs::path& rear)
    {
        view.m_state[0] = state;
        view.m_frontPath = platform::from_native(front);
        view.m_rearPath = rear.empty() ? std::wstring() : platform::from_native(rear);
    }
};
using Peer = ChildViewCopyPeer;

namespace {

// Both names share one time stamp and differ only in the F or R before the extension. Leftovers
// counts these two names, and only these, as expected entries of the target folder.
constexpr const char* kFront = "2024_01_01_12_00_00_N_F.avi";
constexpr const char* kRear = "2024_01_01_12_00_00_N_R.avi";
// Matched exactly by every case that reaches the question. The Korean run instead matches by
// resource id and part of the text.
constexpr const wchar_t* kEnglishQuestion =
    L"Do you want to copy the playing file?\nCopying may take a long time, depending on the computer.";

// Turns a path into the wide text the boxes use, so expected messages are built the same way the
// program builds its own.
std::wstring W(const fs::path& path) { return platform::from_native(path); }

// Answers as the scripted user, after a step of the test's own when asked
// for the folder (a card pulled while the user chooses).
class AtTheFolder final : public PassThroughUser {
public:
    using PassThroughUser::PassThroughUser;

    // Runs inside choose_folder before the scripted answer, so a case can change the card between
    // the question and the copy. Null means nothing extra runs.
    std::function<void()> step;

    std::optional<std::wstring> choose_folder(const platform::FolderRequest& r) override
    {
        if (step)
            step();
        return PassThroughUser::choose_folder(r);
    }
};

// Holds two temporary folders: m_card keeps the recording under "Drive", and m_target is the
// folder the scripted user picks.
class CopyTest : public AppTest {
protected:
    // The recording's two files in their own folder, each `size` bytes of a pattern.
    void MakeRecording(size_t size, bool rear = true)
    {
        fs::create_directories(m_card.path() / "Drive");
        // Starts zero-filled and is overwritten byte by byte. Each 4 KiB block is block 0 shifted
        // by its block number: byte 4096 is (28672 + 1) & 0xFF = 1, where byte 0 is 0. So blocks
        // fewer than 256 apart differ at every byte.
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
        write_file(Front(), bytes);
        if (rear)
            write_file(m_card.path() / "Drive" / kRear, bytes + "rear");
        // With no rear, an empty path is passed, so the view holds no rear name at all.
        Peer::play(View(), m_player.state(0), Front(), rear ? m_card.path() / "Drive" / kRear : fs::path());
    }
    fs::path Front() const { return m_card.path() / "Drive" / kFront; }
    fs::path Rear() const { return m_card.path() / "Drive" / kRear; }
    fs::path Target(const char* name) const { return m_target.path() / name; }

    // Runs the pump until the copy's result was shown; the longest single
    // pass of the pump meanwhile (the window's worst stall).
    std::chrono::milliseconds WaitForCopy()
    {
        using Clock = std::chrono::steady_clock;
        // Bounds the wait, so a copy that never ends fails the EXPECT below instead of hanging the
        // suite.
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        Clock::duration longest {};
        // Each pass is timed on its own, and only the slowest is kept. That slowest pass is what
        // the progress test holds to under a second.
        while (View().IsCopying() && Clock::now() < deadline) {
            const auto start = Clock::now();
            m_session.run_until_idle();
            longest = std::max(longest, Clock::now() - start);
            // Yields to the copy's worker between passes instead of spinning on IsCopying.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One more pump after the copy ends, so whatever it left queued, such as the result box,
        // is handled before the caller verifies the script.
        m_session.run_until_idle();
        EXPECT_FALSE(View().IsCopying());
        return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
    }

    void Copy()
    {
        // The question and the folder are answered from the script during this call. After it
        // returns, the copy may still be running, which is why WaitForCopy follows.
        View().SendMessage(WM_COMMAND, ID_FILE_COPY);
        WaitForCopy();
    }

    // The files beside the targets that are neither: temp files left behind.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> names;
        // Skips only the two recording names. Any other entry, such as a temp file or a stray
        // name, makes the list non-empty.
        for (const auto& entry : fs::directory_iterator(m_target.path())) {
            const std::string name = entry.path().filename().string();
            if (name != kFront && name != kRear)
                names.push_back(name);
        }
        return names;
    }

    TempDir m_card;
    TempDir m_target;
};

TEST_F(CopyTest, QuestionsTargetsAndResults)
{
    ASSERT_TRUE(Start());
    // Replaces m_user's folder answer with one that can run a step first. Only the last case sets
    // a step, and each iteration clears it at the end.
    AtTheFolder atTheFolder(m_user);
    const struct Case {
        const char* name;
        bool rear;
        std::function<void()> before; // the files before, and the script
        std::vector<const char*> copied;       // equal to their sources afterwards
        // An extra check run after the copy. Null skips it.
        std::function<bool()> after;
    } cases[] = {
        { "front and rear", true,
            [this] {
                m_user.expect_message_box().text(kEnglishQuestion).answer(IDYES);
                m_user.expect_folder().answer_path(W(m_target.path()));
                // The completion box lists the bare file names, not the folder, one per line with
                // the front first.
                m_user.expect_message_box()
                    .text(L"Copy completed.\n" + W(kFront) + L"\n" + W(kRear))
                    .answer(IDOK);
            },
            { kFront, kRear }, nullptr },
        { "front alone", false,
            [this] {
                m_user.expect_message_box().text(kEnglishQuestion).answer(IDYES);
                m_user.expect_folder().answer_path(W(m_target.path()));
                // Without a rear only the front is named, and after it the rear target must not
                // exist.
                m_user.expect_message_box().text(L"Copy completed.\n" + W(kFront)).answer(IDOK);
            },
            { kFront }, [this] { return !fs::exists(Target(kRear)); } },
        { "No to the question", true,
            [this] { m_user.expect_message_box().text(kEnglishQuestion).answer(IDNO); }, {},
            [this] { return fs::is_empty(m_target.path()); } },
        { "folder dialog cancelled", true,
            [this] {
                m_user.expect_message_box().text(kEnglishQuestion).answer(IDYES);
                // A cancelled folder dialog ends the copy with no further box and an empty target.
                m_user.expect_folder().cancel();
            },
            {}, [this] { return fs::is_empty(m_target.path()); } },
        { "the source's own folder", true,
            [this] {
                m_user.expect_message_box().text(kEnglishQuestion).answer(IDYES);
                // Picking the card's own folder makes each target its own source. The refusal
                // names the front, and its size is still 4096, so the source was not truncated.
                m_user.expect_folder().answer_path(W(Front().parent_path()));
                m_user.expect_message_box().text(L"Cannot copy a file onto itself.\n" + W(Front())).answer(IDOK);
            },
            {}, [this] { return fs::file_size(Front()) == 4096 && fs::is_empty(m_target.path()); } },
        { "an existing target kept", true,
            [this] {
                // Only the rear exists beforehand, yet answering No leaves no front copy either.
                // The existence question is settled before anything is written.
                write_file(Target(kRear), "older");
                m_user.expect_message_box().text(kEnglishQuestion).answer(IDYES);
                m_user.expect_folder().answer_path(W(m_target.path()));
                m_user.expect_message_box()
                    .text(W(Target(kRear)) + L"\nalready exists. Replace it?")
                    .answer(IDNO);
            },
            {}, [this] { return read_file(Target(kRear)) == "older" && !fs::exists(Target(kFront)); } },
        { "an existing target replaced", true,
            [this] {
                // Answering Yes replaces the old front, and then the rear is copied too.
                write_file(Target(kFront), "older");
                m_user.expect_message_box().text(kEnglishQuestion).answer(IDYES);
                m_user.expect_folder().answer_path(W(m_target.path()));
                m_user.expect_message_box()
                    .text(W(Target(kFront)) + L"\nalready exists. Replace it?")
                    .answer(IDYES);
                m_user.expect_message_box().containing(L"Copy completed.").answer(IDOK);
            },
            { kFront, kRear }, nullptr },
        { "a folder where the target belongs", true,
            [this] {
                // A directory is not treated as an existing file to replace: no question is asked.
                // The failure carries the system's EISDIR text, and the rear is not copied either.
                fs::create_directory(Target(kFront));
                m_user.expect_message_box().text(kEnglishQuestion).answer(IDYES);
                m_user.expect_folder().answer_path(W(m_target.path()));
                m_user.expect_message_box()
                    .text(L"Copy failed.\n" + W(Target(kFront)) + L"\nIs a directory")
                    .answer(IDOK);
            },
            {}, [this] { return fs::is_directory(Target(kFront)) && !fs::exists(Target(kRear)); } },
        { "a FIFO where the target belongs", true,
            [this] {
                ::mkfifo(Target(kRear).c_str(), 0600);
                // A FIFO in the rear's place fails the copy. Only the prefix is matched, and the
                // front must not be left behind.
                m_user.expect_message_box().text(kEnglishQuestion).answer(IDYES);
                m_user.expect_folder().answer_path(W(m_target.path()));
                m_user.expect_message_box().containing(L"Copy failed.\n" + W(Target(kRear))).answer(IDOK);
            },
            {}, [this] { return fs::is_fifo(Target(kRear)) && !fs::exists(Target(kFront)); } },
        { "a link where the target belongs, never followed", true,
            [this] {
                write_file(m_card.path() / "elsewhere", "kept");
                // The link points at a file outside the target. It is refused with "File exists"
                // instead of being asked about or written through, and the file it points at keeps
                // its content.
                fs::create_symlink(m_card.path() / "elsewhere", Target(kFront));
                m_user.expect_message_box().text(kEnglishQuestion).answer(IDYES);
                m_user.expect_folder().answer_path(W(m_target.path()));
                m_user.expect_message_box()
                    .text(L"Copy failed.\n" + W(Target(kFront)) + L"\nFile exists")
                    .answer(IDOK);
            },
            {}, [this] { return read_file(m_card.path() / "elsewhere") == "kept" && !fs::exists(Target(kRear)); } },
        { "the source gone first (a card pulled during playback): named, nothing asked", true,
            [this] {
                // The rear is gone before the command, so the failure comes first. The script
                // holds no question and no folder.
                fs::remove(Rear());
                m_user.expect_message_box().text(L"Copy failed.\n" + W(Rear()) + L"\nNo such file or directory").answer(IDOK);
            },
            {}, [this] { return fs::is_empty(m_target.path()); } },
        { "the source gone while the folder is chosen: named", true,
            [this, &atTheFolder] {
                // The front disappears while the folder dialog is open, so the failure is found
                // only after the answer and names the front.
                atTheFolder.step = [this] { fs::remove(Front()); };
                m_user.expect_message_box().text(kEnglishQuestion).answer(IDYES);
                m_user.expect_folder().answer_path(W(m_target.path()));
                m_user.expect_message_box()
                    .text(L"Copy failed.\n" + W(Front()) + L"\nNo such file or directory")
                    .answer(IDOK);
            },
            {}, [this] { return fs::is_empty(m_target.path()); } },
    };
    // Each case starts clean: card and target emptied, then a fresh 4096-byte recording with or
    // without a rear.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_card.path() / "Drive");
        // Removes the folder's entries rather than the folder itself, so m_target's directory
        // still exists for the next case.
        for (const auto& entry : fs::directory_iterator(m_target.path()))
            fs::remove_all(entry.path());
        MakeRecording(4096, c.rear);
        // Runs after MakeRecording, so files a case writes or removes act on the fresh recording.
        c.before();
        Copy();
        EXPECT_TRUE(m_user.verify()) << m_user.transcript_text();
        for (const char* name : c.copied)
            EXPECT_EQ(read_file(Target(name)), read_file(m_card.path() / "Drive" / name)) << name;
        if (c.after) {
            EXPECT_TRUE(c.after());
        }
        EXPECT_TRUE(Leftovers().empty());
        // Every case, refused or not, leaves the view paused.
        EXPECT_TRUE(View().IsPaused());
        // Cleared, so the next case's folder answer runs no leftover step.
        atTheFolder.step = nullptr;
    }
}

// A card's file name is one entry of the chosen folder, exactly as it is: its
// backslashes are characters, even where a folder of the name's first part
// would lead them out of the folder. A name that can be no entry is refused.
TEST_F(CopyTest, ACardsNameIsOneEntryOfTheChosenFolder)
{
    ASSERT_TRUE(Start());
    // Copies go into a subfolder, so anything written beside it shows up in the count of
    // m_target's entries.
    const fs::path chosen = m_target.path() / "chosen";
    // On this system a backslash is an ordinary character, so each name is one file in the card's
    // folder.
    const std::string front = "2020_01_01_12_00_00_F_norm.mp4\\..\\..\\outside.mp4";
    const std::string rear = "2020_01_01_12_00_00_R_norm.mp4\\..\\..\\outside.mp4";
    const fs::path drive = m_card.path() / "Drive";
    // A NUL ends the name the system is given: the file is found, its name is no entry.
    const fs::path withNul = drive / (front + std::string(1, '\0') + "x");
    const struct Case {
        const char* what;
        fs::path front, rear; // the playing files
        bool asked;           // the question and the folder come first
        std::wstring box;
        std::vector<std::string> copied;
    } cases[] = {
        { "backslashes in both names", drive / front, drive / rear, true,
            L"Copy completed.\n" + W(front) + L"\n" + W(rear), { front, rear } },
        { "a name that is no entry", withNul, fs::path(), true,
            L"Copy failed.\n" + W(withNul) + L"\nInvalid argument", {} },
        { "a folder for a file, refused before anything is asked", drive / "..", fs::path(), false,
            L"Copy failed.\n" + W(drive / "..") + L"\nIs a directory", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(drive);
        fs::remove_all(chosen);
        fs::create_directories(drive);
        // Folders named like each name's first part. If backslashes were separators,
        // chosen/2020_01_01_12_00_00_F_norm.mp4/../../outside.mp4 would land in m_target beside
        // chosen, and the count at 298 would catch it.
        for (const char* part : { "2020_01_01_12_00_00_F_norm.mp4", "2020_01_01_12_00_00_R_norm.mp4" })
            fs::create_directories(chosen / part);
        write_file(drive / front, "front");
        write_file(drive / rear, "rear");
        Peer::play(View(), m_player.state(0), c.front, c.rear);
        // The ".." case is refused before the question, so its script holds only the failure box.
        if (c.asked) {
            m_user.expect_message_box().text(kEnglishQuestion).answer(IDYES);
            m_user.expect_folder().answer_path(W(chosen));
        }
        m_user.expect_message_box().text(c.box).answer(IDOK);
        Copy();
        EXPECT_TRUE(m_user.verify()) << m_user.transcript_text();
        for (const std::string& name : c.copied)
            EXPECT_EQ(read_file(chosen / name), read_file(drive / name)) << name;
        // Nothing beside the chosen folder, nothing in it but the copies.
        EXPECT_EQ(std::distance(fs::directory_iterator(m_target.path()), fs::directory_iterator()), 1);
        // Two decoy folders plus the copies: 4 entries after the backslash case, 2 after either
        // refusal.
        EXPECT_EQ(std::distance(fs::directory_iterator(chosen), fs::directory_iterator()), 2 + std::ssize(c.copied));
    }
}

TEST_F(CopyTest, KoreanRunAsksTheLibrarysQuestionAndAnswersInKorean)
{
    // Under the setting "0" this run shows its texts in Korean, as the boxes below expect.
    set_language_setting(L"0");
    ASSERT_TRUE(Start());
    MakeRecording(4096);
    m_user.expect_message_box().string_id(234).containing(L"재생중인 파일을 복사하시겠습니까?").answer(IDYES);
    m_user.expect_folder().answer_path(W(m_target.path()));
    m_user.expect_message_box().text(L"복사가 완료되었습니다.\n" + W(kFront) + L"\n" + W(kRear)).answer(IDOK);
    Copy();
    EXPECT_TRUE(m_user.verify()) << m_user.transcript_text();

    // An existing target is asked about in Korean too.
    m_user.expect_message_box().string_id(234).answer(IDYES);
    m_user.expect_folder().answer_path(W(m_target.path()));
    m_user.expect_message_box().text(W(Target(kFront)) + L"\n파일이 이미 존재합니다. 덮어쓰시겠습니까?").answer(IDNO);
    Copy();
    EXPECT_TRUE(m_user.verify()) << m_user.transcript_text();
}

TEST_F(CopyTest, AFullDiskFailsWithTheSystemsTextAndLeavesNoTempFile)
{
    ASSERT_TRUE(Start());
    // A 3 MiB recording against the 1 MiB limit set below, so writing the front's copy must hit
    // the limit.
    MakeRecording(size_t { 3 } << 20);
    m_user.expect_message_box().text(kEnglishQuestion).answer(IDYES);
    m_user.expect_folder().answer_path(W(m_target.path()));
    m_user.expect_message_box().text(L"Copy failed.\n" + W(Target(kFront)) + L"\nFile too large").answer(IDOK);
    // Files of this process may not grow past 1 MiB while the copy runs.
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG ("File too large") instead
    // of ending the process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The limit covers the whole process, including the copy's worker thread.
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Copy();
    // Restored right after the copy and before any check, so a failed expectation cannot leave
    // later tests under the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(m_user.verify()) << m_user.transcript_text();
    // Neither a partial copy nor a temp file is left in the target.
    EXPECT_TRUE(fs::is_empty(m_target.path()));
    EXPECT_EQ(fs::file_size(Front()), size_t { 3 } << 20);
}

TEST_F(CopyTest, ProgressRisesWhileTheWindowKeepsAnswering)
{
    ASSERT_TRUE(Start());
    // 96 MiB gives the copy many pump passes, so both the progress steps and the stall can be
    // observed.
    MakeRecording(size_t { 96 } << 20);
    m_user.expect_message_box().text(kEnglishQuestion).answer(IDYES);
    m_user.expect_folder().answer_path(W(m_target.path()));
    m_user.expect_message_box().containing(L"Copy completed.").answer(IDOK);
    View().SendMessage(WM_COMMAND, ID_FILE_COPY);
    // The command has returned, but the copy still runs on the worker.
    ASSERT_TRUE(View().IsCopying());
    EXPECT_EQ(View().GetCopyProgressText(), L"File Copy\n" + W(kFront) + L" 0%");
    const auto stall = WaitForCopy();
    EXPECT_TRUE(m_user.verify()) << m_user.transcript_text();
    // The rear is copied last, so equal bytes show the whole run finished.
    EXPECT_EQ(read_file(Target(kRear)), read_file(Rear()));

    // Each file's percents as the window showed them: from 0 up to 100.
    std::vector<int> percents[2];
    for (const std::string& line : UiSteps()) {
        int index = 0, percent = 0;
        // The index bound keeps a malformed step from writing outside percents.
        if (std::sscanf(line.c_str(), "FileCopyProgress(%d, %d)", &index, &percent) == 2 && index >= 0 && index < 2)
            percents[index].push_back(percent);
    }
    for (const auto& file : percents) {
        ASSERT_FALSE(file.empty());
        EXPECT_TRUE(std::is_sorted(file.begin(), file.end()));
        EXPECT_EQ(file.back(), 100);
        EXPECT_GT(file.size(), 3u); // 8 MiB steps: a dozen in between
    }
    // Loose: the bench holds the 50 ms figure on a quiet machine.
    EXPECT_LT(stall.count(), 1000);
}

// The percent as the user reads it: each new text of the waiting dialog is
// painted, not only stored (a 1.6 GB copy showed "0 %" for all its 6 s).
TEST_F(CopyTest, TheWaitingDialogPaintsEachNewPercent)
{
    ASSERT_TRUE(Start());
    CWaitingDialog dialog;
    ASSERT_TRUE(dialog.CreateDialogWindow());
    dialog.ShowWindow(SW_SHOW);
    // Sets the text, pumps so the dialog paints, then captures what is on screen rather than what
    // is stored.
    const auto shown = [&](const std::wstring& text) {
        dialog.SetMessage(text);
        m_session.run_until_idle();
        return platform::headless::capture_window(dialog.m_hWnd).pixels;
    };
    const std::vector<std::uint32_t> zero = shown(L"File Copy\n" + W(kFront) + L" 0%");
    ASSERT_FALSE(zero.empty());
    EXPECT_NE(shown(L"File Copy\n" + W(kFront) + L" 37%"), zero);
    // Going back to 0% must give the first picture again, so the difference at 37% comes from the
    // text alone.
    EXPECT_EQ(shown(L"File Copy\n" + W(kFront) + L" 0%"), zero);
    dialog.DestroyWindow();
}

TEST_F(CopyTest, ClosingTheProgramCancelsTheCopyAndRemovesItsTempFile)
{
    ASSERT_TRUE(Start());
    // One 256 MiB front and no rear. The checks below accept a close that lands either mid-copy or
    // after the copy ended.
    MakeRecording(size_t { 256 } << 20, false);
    m_user.expect_message_box().text(kEnglishQuestion).answer(IDYES);
    m_user.expect_folder().answer_path(W(m_target.path()));
    View().SendMessage(WM_COMMAND, ID_FILE_COPY);
    ASSERT_TRUE(View().IsCopying());
    // The close goes to the main frame, not the view, as the program's own close would.
    m_app->GetMainFrame()->SendMessage(WM_CLOSE);
    m_session.run_until_idle();
    Exit();
    // Either the copy was stopped (nothing left) or it had already finished whole.
    for (const auto& entry : fs::directory_iterator(m_target.path()))
        EXPECT_EQ(entry.path().filename(), kFront);
    // Any copy that remains must be whole: 256 MiB.
    if (fs::exists(Target(kFront))) {
        EXPECT_EQ(fs::file_size(Target(kFront)), size_t { 256 } << 20);
    }
    EXPECT_TRUE(m_user.verify()) << m_user.transcript_text();
}

// The copy as a user makes it with the real player: a sample card's first
// row played by a double click, then the capture menu's "File Copy".
TEST_F(CopyTest, EndToEndWithTheRealPlayerCopiesThePlayingPair)
{
    m_realPlayer = true;
    const fs::path card = m_card.path() / "card";
    ASSERT_TRUE(MakeShortCard(card));
    ASSERT_TRUE(Start());
    OpenFolder(card);
    // Each precondition is asserted, so a card that failed to open stops the test before the
    // copy's script runs.
    ASSERT_GT(View().GetPlaylist().GetListCtrl().GetItemCount(), 0);
    ASSERT_TRUE(DoubleClickRow(0));
    ASSERT_NE(View().GetChannelState(0), nullptr);
    ASSERT_FALSE(View().GetRearPath().empty());
    // The playing paths are taken from the view, so the expected names follow whatever row 0 of
    // the sample card plays.
    const fs::path front = platform::native_path(View().GetFrontPath());
    const fs::path rear = platform::native_path(View().GetRearPath());

    m_user.expect_popup_menu().text(L"File Copy").answer_menu(ID_FILE_COPY);
    m_user.expect_message_box().text(kEnglishQuestion).answer(IDYES);
    m_user.expect_folder().text(L"Select...").answer_path(W(m_target.path()));
    m_user.expect_message_box()
        .text(L"Copy completed.\n" + W(front.filename()) + L"\n" + W(rear.filename()))
        .answer(IDOK);
    // The capture button opens the popup menu. The scripted choice of ID_FILE_COPY then runs the
    // same command as the other tests.
    View().OnSkinButton(BTN_CAPTURE);
    m_session.run_until_idle();
    WaitForCopy();
    EXPECT_TRUE(m_user.verify()) << m_user.transcript_text();
    EXPECT_EQ(read_file(m_target.path() / front.filename()), read_file(front));
    EXPECT_EQ(read_file(m_target.path() / rear.filename()), read_file(rear));
    // Exactly the two playing files, and nothing else, end up in the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_target.path()), fs::directory_iterator()), 2);
    EXPECT_TRUE(View().IsPaused());
}

} // namespace
