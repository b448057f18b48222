// The capture commands: pictures to image files (names, the exists loop,
// failures), to the printer (a job per channel), and to the defog viewer
// (ownership handed over once); a picture larger than the capture buffer is
// refused, and playback stays paused.
#include "platform/base/text.h"
#include "platform/framework/main_view.h"
#include "platform/system/files.h"
#include "platform/gdi/gdi.h"
#include "playback/player.h"
#include "skin/SkinListCtrl.h"
#include "tests/app/app_fixture.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

using namespace rovana::test;
namespace fs = std::filesystem;

// Stands in for the playing work: channels open and playing.
struct ChildViewCapturePeer {
    // Sets the view's two channel slots straight from the fake player, leaving a slot null when
    // its channel is off. It also clears m_paused, so a later paused flag can only have come from
    // the command under test.
    static void play(CChildView& view, bool front, bool rear)
    {
        view.m_state[0] = front ? FakePlayer::current().state(0) : nullptr;
        view.m_state[1] = rear ? FakePlayer::current().state(1) : nullptr;
        view.m_paused = 0;
    }
    // Both accessors reach private members of the view, so tests can look at the defog viewer and
    // the playlist without going through the program's own paths.
    static DefogDlg& defog(CChildView& view) { return view.m_defogDlg; }
    static CSkinListCtrl& list(CChildView& view) { return view.m_playlistDlg.GetListCtrl(); }
};
using Peer = ChildViewCapturePeer;

namespace {

// ROVANA_PRINT_DIR for the life of the object.
struct PrintFolder : rovana::test::ScopedEnv {
    explicit PrintFolder(const fs::path& folder) : ScopedEnv("ROVANA_PRINT_DIR", folder.c_str()) { }
};

// Walks subfolders too and keeps paths relative to the folder, so a capture in "out" appears as
// "out/a-CH1.png". Sorting makes the result independent of directory order. Byte order puts
// capitals first, which is why "A-CH1.BMP" heads the expected lists.
std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// If GetObject fails, the zero-initialised BITMAP yields a size of 0 by 0, which no check here
// expects.
SIZE bitmap_size(HBITMAP bitmap)
{
    BITMAP info {};
    GetObject(bitmap, sizeof info, &info);
    return SIZE { info.bmWidth, info.bmHeight };
}

class CaptureTest : public AppTest {
protected:
    // Builds the same wide path the save dialog answers and message boxes use, so expected texts
    // can be compared exactly.
    std::wstring path(const std::string& name) const { return platform::from_native(m_dir / name); }
    // Runs a command with channels playing; playback is paused afterwards.
    void Command(UINT id, bool front, bool rear)
    {
        // The order matters: the channels are opened, the command is sent, and queued work is
        // drained before the paused flag is read.
        Peer::play(View(), front, rear);
        View().SendMessage(WM_COMMAND, id);
        m_session.run_until_idle();
        // Without a channel the command does nothing at all.
        EXPECT_EQ(View().IsPaused(), front || rear ? 1 : 0);
    }

    // Each test's own temporary folder; every file the captures write lands under it.
    TempDir m_dir;
};

TEST_F(CaptureTest, ToFileNamesEachChannelAndNeverReplaces)
{
    ASSERT_TRUE(Start());
    fs::create_directory(m_dir / "out");
    // The cases run in order and share m_dir, so each expected file list includes whatever the
    // earlier cases left behind.
    const struct {
        const char* what;
        bool rear;
        std::vector<std::string> answers; // save-dialog answers under the folder; a last "" cancels
        std::vector<std::wstring> boxes;  // in order, after the answers they follow
        std::vector<std::string> files;   // in the folder afterwards
    } cases[] = {
        { "two channels", true, { "out/a.png" }, {}, { "out/a-CH1.png", "out/a-CH2.png" } },
        { "a-CH2.png exists: asked again, a-CH1.png not written", true, { "out/a.png", "" },
            { L"File aleary exists. (" + path("out/a-CH2.png") + L")" }, { "out/a-CH2.png" } },
        { "the front alone", false, { "out/b.png" }, {}, { "out/a-CH2.png", "out/b-CH1.png" } },
        { "jpeg", false, { "shot.jpeg" }, {}, { "out/a-CH2.png", "out/b-CH1.png", "shot-CH1.jpeg" } },
        { "BMP in capitals", false, { "A.BMP" }, {},
            { "A-CH1.BMP", "out/a-CH2.png", "out/b-CH1.png", "shot-CH1.jpeg" } },
        { "no extension", false, { "noext" }, {},
            { "A-CH1.BMP", "noext-CH1.jpg", "out/a-CH2.png", "out/b-CH1.png", "shot-CH1.jpeg" } },
        { "a missing folder", true, { "gone/c.png" }, { L"Cannot save the image.\n" + path("gone/c-CH1.png") + L"\nNo such file or directory" },
            { "A-CH1.BMP", "noext-CH1.jpg", "out/a-CH2.png", "out/b-CH1.png", "shot-CH1.jpeg" } },
        { "cancelled", true, { "" }, {},
            { "A-CH1.BMP", "noext-CH1.jpg", "out/a-CH2.png", "out/b-CH1.png", "shot-CH1.jpeg" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Prepares the collision. It removes the CH1 file written by the first case and puts
        // foreign bytes into a-CH2.png. The first answer then finds CH2 taken, the box is shown,
        // and the final "" cancels, so neither channel is written.
        if (std::string(c.what).starts_with("a-CH2.png exists")) {
            fs::remove(m_dir / "out/a-CH1.png");
            rovana::test::write_file(m_dir / "out/a-CH2.png", "theirs");
        }
        // Queues answer i and then box i, the order in which the program asks them: a save dialog,
        // then any box it causes.
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            if (c.answers[i].empty())
                m_user.expect_save_file().cancel();
            else
                m_user.expect_save_file().answer_path(path(c.answers[i]));
            if (i < c.boxes.size())
                m_user.expect_message_box().text(c.boxes[i]).answer(IDOK);
        }
        // The question count is taken before the command, so the check below counts only this
        // case's dialogs and boxes.
        const std::size_t asked = m_user.transcript().size();
        Command(ID_CAPTURE_TOFILE, true, c.rear);
        EXPECT_EQ(m_user.transcript().size() - asked, c.answers.size() + c.boxes.size());
        // The whole folder is compared, which also proves that nothing extra was written, such as
        // a CH1 file in the collision case.
        EXPECT_EQ(names_in(m_dir.path()), c.files);
        if (std::string(c.what).starts_with("a-CH2.png exists")) {
            // The existing file keeps its own content, so the collision never overwrote it.
            EXPECT_EQ(rovana::test::read_file(m_dir / "out/a-CH2.png"), "theirs");
        }
    }
    // JPEG data begins with the bytes FF D8, so the ".jpeg" name really produced JPEG content.
    EXPECT_EQ(rovana::test::read_file(m_dir / "shot-CH1.jpeg").substr(0, 2), "\xFF\xD8");

    // The pictures at the surface's size with the player's pixels (PNG and BMP are exact).
    for (const auto& [file, channel] : { std::pair { "out/b-CH1.png", 0 }, { "A-CH1.BMP", 0 } }) {
        SCOPED_TRACE(file);
        const cv::Mat decoded = cv::imread((m_dir / file).string(), cv::IMREAD_COLOR);
        ASSERT_EQ(decoded.cols, m_player.surface_width);
        ASSERT_EQ(decoded.rows, m_player.surface_height);
        // The four corners of the 1920 by 1080 surface plus one inner point; 1919 and 1079 are the
        // last column and row.
        for (const auto& [x, y] : { std::pair { 0, 0 }, { 1919, 0 }, { 0, 1079 }, { 1919, 1079 }, { 777, 333 } }) {
            const cv::Vec3b bgr = decoded.at<cv::Vec3b>(y, x);
            // OpenCV gives blue, green, red; they are packed as 0xRRGGBB and compared with the low
            // 24 bits of the fake player's pattern, ignoring its top byte.
            EXPECT_EQ((std::uint32_t(bgr[2]) << 16) | (std::uint32_t(bgr[1]) << 8) | bgr[0],
                FakePlayer::capture_pattern(channel, x, y) & 0xFFFFFF)
                << x << "," << y;
        }
    }
    // This is an independent size check with an outside tool, and it is skipped where the tool is
    // not installed.
    if (rovana::test::have_program("identify")) {
        std::string size;
        EXPECT_EQ(rovana::test::run_program({ "identify", "-format", "%w %h", (m_dir / "out/b-CH1.png").string() }, &size), 0);
        EXPECT_EQ(size, "1920 1080");
    }
}

TEST_F(CaptureTest, APictureLargerThanTheBufferIsRefusedNotWritten)
{
    ASSERT_TRUE(Start());
    // Past what the buffers hold (they were sized from the screen and the surface at start).
    m_player.surface_width = 3840;
    // At 4 bytes per pixel, 3840 by 4320 needs 3840 * 4 * 4320 = 66,355,200 bytes. The assertion
    // makes sure the buffers sized at start are smaller than that.
    m_player.surface_height = 2160 * 2;
    ASSERT_LT(View().GetCaptureBufferSize(), std::size_t(3840) * 4 * 4320);
    m_user.expect_save_file().answer_path(path("big.png"));
    // Unlike the missing-folder case, this box has no system reason line after the path.
    m_user.expect_message_box().text(L"Cannot save the image.\n" + path("big-CH1.png")).answer(IDOK);
    Command(ID_CAPTURE_TOFILE, true, true);
    // The folder stays empty, so neither channel was written once the first picture was refused.
    EXPECT_TRUE(fs::is_empty(m_dir.path()));
    // The defog viewer is not shown either.
    Peer::play(View(), true, true);
    View().ShowDefog(0);
    EXPECT_FALSE(Peer::defog(View()).GetSourceFrame(0));
    EXPECT_FALSE(Peer::defog(View()).GetStyle() & WS_VISIBLE);
}

TEST_F(CaptureTest, ToPrinterMakesOneJobPerChannelFrontFirst)
{
    ASSERT_TRUE(Start());
    {
        // The print output folder lives only within this block, so the later blocks can point
        // printing elsewhere.
        PrintFolder folder(m_dir.path());
        // Two dialogs are queued because each playing channel gets its own job and its own dialog.
        m_user.expect_print_dialog().text(L"RUD").answer_print({ L"PDF file", true });
        m_user.expect_print_dialog().text(L"RUD").answer_print({ L"PDF file", true });
        Command(ID_CAPTURE_TOPRINTER, true, true);
        const std::vector<std::string> files = names_in(m_dir.path());
        ASSERT_EQ(files.size(), 2u);
        if (rovana::test::have_program("pdfimages")) {
            std::string images;
            EXPECT_EQ(rovana::test::run_program({ "pdfimages", "-list", (m_dir / files[0]).string() }, &images), 0);
            // The spacing matches the width and height columns of the tool's listing, so the
            // printed image is the full 1920 by 1080 picture.
            EXPECT_NE(images.find("1920  1080"), std::string::npos) << images;
        }
    }
    {
        // Cancel: no file, no box; the rear channel's dialog still comes.
        TempDir empty;
        PrintFolder folder(empty.path());
        // Cancelling the front dialog does not skip the rear one; both expectations must be
        // consumed.
        m_user.expect_print_dialog().cancel();
        m_user.expect_print_dialog().cancel();
        Command(ID_CAPTURE_TOPRINTER, true, true);
        EXPECT_TRUE(fs::is_empty(empty.path()));
    }
    {
        // A folder that cannot be made: named, with the system's reason.
        TempDir blocked;
        // A regular file is placed where a folder is needed, so creating "prints" under it fails
        // with the system's "Not a directory".
        rovana::test::write_file(blocked / "file", "");
        PrintFolder folder(blocked / "file" / "prints");
        m_user.expect_print_dialog().answer_print({ L"PDF file", true });
        m_user.expect_message_box()
            .text(L"Printing failed.\nPDF file\n" + platform::from_native(blocked / "file" / "prints") + L"\nNot a directory")
            .answer(IDOK);
        // Only the front channel plays, so exactly one dialog is asked before the failure box.
        Command(ID_CAPTURE_TOPRINTER, true, false);
    }
    // Without a channel nothing is asked.
    Command(ID_CAPTURE_TOPRINTER, false, false);
    Command(ID_CAPTURE_TOFILE, false, false);
}

TEST_F(CaptureTest, KoreanTexts)
{
    // Written before Start so the setting is already in effect when the program builds its texts.
    set_language_setting(L"0");
    ASSERT_TRUE(Start());
    m_user.expect_save_file().answer_path(path("gone/c.png"));
    // The program's own text is translated, but the system's reason stays as the platform reports
    // it.
    m_user.expect_message_box().text(L"이미지를 저장할 수 없습니다.\n" + path("gone/c-CH1.png") + L"\nNo such file or directory").answer(IDOK);
    Command(ID_CAPTURE_TOFILE, true, false);
    write_file(m_dir / "file", "");
    // The same blocked-folder setup as the printer test, here checking the translated failure text
    // and printer name.
    PrintFolder folder(m_dir / "file" / "prints");
    m_user.expect_print_dialog().answer_print({ L"PDF file", true });
    m_user.expect_message_box()
        .text(L"인쇄에 실패하였습니다.\nPDF 파일\n" + platform::from_native(m_dir / "file" / "prints") + L"\nNot a directory")
        .answer(IDOK);
    Command(ID_CAPTURE_TOPRINTER, true, false);
}

TEST_F(CaptureTest, DefogTakesThePicturesOnce)
{
    // A small screen: the buffers are sized by the surface, and both captures fit.
    platform::headless::set_monitors({ { { 0, 0, 1024, 768 }, { 0, 0, 1024, 768 }, 32, true } });
    ASSERT_TRUE(Start());
    // 8,294,400 is 1920 * 1080 * 4, the surface's size. That is larger than the 1024 * 768 * 4 =
    // 3,145,728 bytes the small screen would give.
    EXPECT_EQ(View().GetCaptureBufferSize(), 8'294'400u);
    DefogDlg& defog = Peer::defog(View());
    const struct {
        const char* what;
        bool front, rear;
        int which;
        // Matched by substring, so "front, rear" names both panes.
        std::optional<std::string> handed; // the panes the viewer gets; nullopt: not shown
    } cases[] = {
        { "both", true, true, 0, "front, rear" },
        { "the rear asked for", true, true, 2, "rear" },
        { "the front alone playing, both asked for", true, false, 3, "front" },
        { "the front asked for, the rear alone playing", false, true, 1, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The viewer is hidden before each case, so its visibility afterwards reflects only this
        // case.
        defog.ShowWindow(SW_HIDE);
        const std::size_t logged = UiSteps().size();
        Peer::play(View(), c.front, c.rear);
        View().ShowDefog(c.which);
        m_session.run_until_idle();
        // Playback pauses even in the case where the viewer is not shown.
        EXPECT_EQ(View().IsPaused(), 1);
        const std::vector<std::string> log = UiSteps();
        if (!c.handed) {
            // In the case with no viewer, no UI step was logged at all.
            EXPECT_EQ(log.size(), logged);
            EXPECT_FALSE(defog.GetStyle() & WS_VISIBLE);
            continue;
        }
        EXPECT_TRUE(defog.GetStyle() & WS_VISIBLE);
        for (int channel = 0; channel < 2; ++channel) {
            const bool expected = c.handed->find(channel == 0 ? "front" : "rear") != std::string::npos;
            // Each channel's source frame must be present exactly when its pane is named, and
            // absent otherwise.
            ASSERT_EQ(defog.GetSourceFrame(channel) != nullptr, expected) << channel;
            if (expected) {
                const SIZE size = bitmap_size(defog.GetSourceFrame(channel));
                EXPECT_EQ(size.cx, 1920);
                EXPECT_EQ(size.cy, 1080);
            }
        }
    }
    // The same pictures saved whole from buffers sized by the surface, not the small screen.
    m_user.expect_save_file().answer_path(path("small.png"));
    // After the viewer took the pictures, saving to a file still works from the same buffers.
    Command(ID_CAPTURE_TOFILE, true, true);
    EXPECT_EQ(names_in(m_dir.path()), (std::vector<std::string> { "small-CH1.png", "small-CH2.png" }));
    // Nothing playing: the user is told.
    Peer::play(View(), false, false);
    // With both channel slots null, ShowDefog reports this message box instead of pausing or
    // showing anything.
    m_user.expect_message_box().text(L"No playing video.").answer(IDOK);
    View().ShowDefog(0);
}

// The real player: a recording of the sample card plays, is paused, and its
// pictures are saved and printed.
class CaptureEndToEndTest : public CaptureTest {
protected:
    // Set in the constructor, so it is in place before the fixture's Start chooses which player to
    // use.
    CaptureEndToEndTest() { m_realPlayer = true; }
};

TEST_F(CaptureEndToEndTest, ThePausedPicturesOfTheFirstRowAreSavedAndPrinted)
{
    const fs::path card = m_dir / "card";
    ASSERT_TRUE(MakeShortCard(card));
    ASSERT_TRUE(Start());
    CChildView& view = View();
    OpenFolder(card);
    // The short card lists four rows; row 0 is the one played.
    ASSERT_EQ(Peer::list(view).GetItemCount(), 4);
    ASSERT_TRUE(DoubleClickRow(0));
    VideoState* front = view.GetChannelState(0);
    VideoState* rear = view.GetChannelState(1);
    ASSERT_NE(front, nullptr);
    ASSERT_NE(rear, nullptr);
    // Waits up to ten seconds for both channels to pass 0.1, polling every 10 ms. The loop ends on
    // either condition.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(player_get_position(front) > 0.1 && player_get_position(rear) > 0.1) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Paused before the commands, so the pictures come from stopped frames.
    view.Pause();

    fs::create_directory(m_dir / "shots");
    const fs::path prints = m_dir / "prints";
    fs::create_directory(prints);
    PrintFolder folder(prints);
    m_user.expect_save_file().answer_path(path("shots/tour.png"));
    m_user.expect_print_dialog().answer_print({ L"PDF file", true });
    m_user.expect_print_dialog().answer_print({ L"PDF file", true });
    // Both commands are sent before draining, and the transcript below shows their questions in
    // order: the save dialog first, then one print dialog per channel.
    view.SendMessage(WM_COMMAND, ID_CAPTURE_TOFILE);
    view.SendMessage(WM_COMMAND, ID_CAPTURE_TOPRINTER);
    m_session.run_until_idle();
    EXPECT_EQ(view.IsPaused(), 1);
    EXPECT_EQ(m_user.transcript_text(), "1. save file \"\" -> " + (m_dir / "shots/tour.png").string()
            + "\n2. print dialog \"RUD\" -> print to PDF file\n3. print dialog \"RUD\" -> print to PDF file\n");

    // The pictures at the renderer's surface size, the rear in other shades than the front.
    const cv::Mat shots[2] = { cv::imread((m_dir / "shots/tour-CH1.png").string(), cv::IMREAD_COLOR),
        cv::imread((m_dir / "shots/tour-CH2.png").string(), cv::IMREAD_COLOR) };
    // Only a minimum size is required, since the real renderer decides the surface size.
    for (const cv::Mat& shot : shots) {
        EXPECT_GE(shot.cols, 320);
        EXPECT_GE(shot.rows, 180);
    }
    ASSERT_EQ(shots[0].size(), shots[1].size());
    // A nonzero L1 distance means the two channels' pictures differ somewhere.
    EXPECT_GT(cv::norm(shots[0], shots[1], cv::NORM_L1), 0.0);
    std::vector<fs::path> pdfs;
    for (const auto& entry : fs::directory_iterator(prints))
        pdfs.push_back(entry.path());
    ASSERT_EQ(pdfs.size(), 2u);
    if (rovana::test::have_program("pdfinfo")) {
        for (const fs::path& pdf : pdfs) {
            std::string info;
            EXPECT_EQ(run_program({ "pdfinfo", pdf.string() }, &info), 0);
            EXPECT_NE(info.find("Title:           RUD\n"), std::string::npos) << info;
            // Each PDF is titled RUD on a landscape letter page of 792 by 612 points.
            EXPECT_NE(info.find("Page size:       792 x 612 pts (letter)"), std::string::npos) << info;
        }
    }
    // Stops the real playback before the fixture tears down.
    view.Stop(0, 0);
}

} // namespace
