// Real decoding into the recording output: which numbered picture is shown,
// and when, while playing, paused, stepping and seeking. Real time, loose
// bounds: the strict figures are the benchmark's.
#include "tests/playback/player_support.h"
#include "tests/playback/timing_support.h"

#include "platform/testing/headless.h"
#include "platform/window/window.h"
#include "playback/player_clock.h"
#include "playback/refresh.h"
#include "tests/playback/stand_in_consumers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

namespace rovana::test {
namespace {

constexpr double FRAME = 1.0 / 30.0;

void pause_for(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A player with the recording output, and a channel opened with its display on.
struct TimedSession {
    TimedSession()
    {
        // Another test's session may have left the stand-in decoders in place.
        for (int c = 0; c < 2; ++c)
            set_consumer_pace(c, CONSUMER_DECODER, CONSUMER_REALTIME);
    }
    RecordingOutput output;
    PlayerSession session;
    VideoState* open(const std::filesystem::path& file, int channel)
    {
        VideoState* is = session.open(file, channel, 1);
        if (is)
            player_set_display_enabled(is, 1);
        return is;
    }
    bool wait_presents(int channel, size_t count, int timeout_ms = 10000)
    {
        return wait_until([&] { return output.present_count(channel) >= count; }, timeout_ms, &session.view);
    }
};

// Presentation times of every picture of a file, in order, by ffprobe.
std::vector<double> ffprobe_picture_times(const std::filesystem::path& file)
{
    std::string out;
    run_program({ "ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                    "frame=best_effort_timestamp_time", "-of", "csv=p=0", file.string() },
        &out);
    std::vector<double> times;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line != "N/A")
            times.push_back(std::atof(line.c_str()));
    std::sort(times.begin(), times.end());
    return times;
}

// The number of the first picture shown after a seek to `target` (s, absolute):
// the first picture at or within 100 ms before the target is passed over.
int expected_first_after_seek(const std::vector<double>& times, double target)
{
    auto target_ms = static_cast<int64_t>(target * 1000.0);
    for (size_t i = 0; i + 1 < times.size(); ++i) {
        auto t = static_cast<int64_t>(times[i] * 1000.0);
        if (std::llabs(target_ms - t) < 100 || t > target_ms)
            return static_cast<int>(i + 1);
    }
    return -1;
}

// After a pause the pictures decoded before it still come, later on a busy
// machine: waits until the channel's picture queue stays empty and `shown`
// (a count of presents, or the picture in the window) stays the same over
// `quiet` s. false after 10 s.
bool settle_after_pause(VideoState* is, const std::function<long()>& shown, TestMainView* view, double quiet = 0.3)
{
    long last = shown();
    auto since = std::chrono::steady_clock::now();
    return wait_until(
        [&] {
            const long now = shown();
            if (now != last || is->pictq_size != 0) {
                last = now;
                since = std::chrono::steady_clock::now();
                return false;
            }
            return std::chrono::steady_clock::now() - since >= std::chrono::duration<double>(quiet);
        },
        10000, view);
}

// An 8 s front recording without sound, under a front name in `dir`.
std::filesystem::path eight_second_front(const TempDir& dir)
{
    RecordingRecipe longer;
    longer.audio_codec = "";
    longer.seconds = 8.0;
    auto front = dir / "20240101_131000_N_F_.mp4";
    std::filesystem::copy_file(recording(longer), front);
    return front;
}

// Real time on a shared machine: the margins for lateness and stalls come
// from the run's own rhythm (how evenly the pictures actually came), never
// from figures of an idle machine; at three times the cores in busy loops a
// picture 50 ms late is ordinary, while a presenter that is late on an even
// rhythm is still caught.
TEST(DecodePlayback, ConsecutivePicturesAtTheSpeedsTiming)
{
    struct Case {
        int n;
        int multiply;
        double seconds; // of playing watched
    };
    for (const Case& c : { Case { 1, 1, 2.0 }, Case { 2, 1, 1.2 }, Case { 4, 0, 2.5 } }) {
        double speed = c.multiply ? c.n : 1.0 / c.n;
        SCOPED_TRACE(speed);
        TimedSession t;
        VideoState* is = t.open(player_recordings().rear, 0);
        ASSERT_NE(is, nullptr);
        player_set_speed(is, c.n, c.multiply);
        ASSERT_TRUE(t.wait_presents(0, 2));
        const double watched_from = player_now();
        pause_for(static_cast<int>(c.seconds * 1000));
        // Where the player says it is: the picture on screen when it was
        // read. That present may be traced a moment later (the position
        // moves first): it is looked for among the presents traced by the
        // time two more are, or the recording ended.
        const size_t known = t.output.present_count(0);
        const double position = static_cast<double>(player_get_pts(is)) / 1e6;
        t.wait_presents(0, known + 2, 1000);
        auto presents = t.output.presents(0);
        EXPECT_TRUE(std::any_of(presents.begin() + static_cast<long>(known - 1), presents.end(),
            [&](const Present& p) { return std::fabs(position - p.pts) <= FRAME + 1e-3; }))
            << position;
        // Up to the last picture handed over, on the player's own clock.
        const double watched = presents.back().handed - watched_from;

        const double nominal = FRAME / speed;
        EXPECT_EQ(presents.front().index, 0);
        EXPECT_EQ(index_breaks(presents), 0);
        // The frame timer's rhythm, where no stall broke it, is the speed's.
        int stalls = 0;
        EXPECT_NEAR(steady_interval(presents, 2, nominal, &stalls), nominal, nominal * 0.02);
        // As many pictures as the time watched holds, less what stalls skipped.
        const double playing = watched - stalled_time(presents, 0, nominal);
        EXPECT_GE(static_cast<double>(presents.size()), playing / nominal * 0.8) << watched << " s watched";
        // The run's rhythm: how far the times between presents strayed from
        // one picture (its upper quartile). The median picture comes within
        // 50 ms of its time plus twice that; a busy machine allows more
        // stalls in proportion, an idle one one in ten.
        const double jitter = handed_jitter(presents, 2, nominal);
        std::vector<double> lateness;
        for (const Present& p : presents)
            lateness.push_back(p.handed - p.due);
        std::nth_element(lateness.begin(), lateness.begin() + static_cast<long>(lateness.size() / 2), lateness.end());
        EXPECT_LE(lateness[lateness.size() / 2], 0.05 + 2 * jitter) << "jitter " << jitter << " s";
        const double stall_share = 0.1 * (1 + jitter / nominal);
        EXPECT_LE(stalls, std::max(3, static_cast<int>(static_cast<double>(presents.size()) * stall_share)))
            << "jitter " << jitter << " s";
    }
}

TEST(DecodePlayback, PauseHoldsThePictureAndResumeGoesOnWithTheNext)
{
    TimedSession t;
    VideoState* is = t.open(player_recordings().rear, 0);
    ASSERT_NE(is, nullptr);
    ASSERT_TRUE(t.wait_presents(0, 10));
    player_pause(is);
    // What was decoded before the pause still comes; then nothing more.
    const auto presented = [&] { return static_cast<long>(t.output.present_count(0)); };
    ASSERT_TRUE(settle_after_pause(is, presented, &t.session.view));
    size_t held = t.output.present_count(0);
    pause_for(1000);
    EXPECT_EQ(t.output.present_count(0), held);

    int last = t.output.presents(0).back().index;
    auto asked = std::chrono::steady_clock::now();
    player_step_frame(is);
    ASSERT_TRUE(t.wait_presents(0, held + 1, 5000));
    // The run's own pace for a step at 1x: a busy machine takes longer for both.
    const auto step_at_1x = std::chrono::steady_clock::now() - asked;
    pause_for(300);
    auto presents = t.output.presents(0);
    ASSERT_EQ(presents.size(), held + 1); // exactly one picture per step
    EXPECT_EQ(presents.back().index, last + 1);
    EXPECT_EQ(is->paused, 1);

    // A step at a quarter speed comes at once, not a quarter-speed picture later.
    player_set_speed(is, 4, 0);
    asked = std::chrono::steady_clock::now();
    player_step_frame(is);
    ASSERT_TRUE(t.wait_presents(0, held + 2, 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::max<std::chrono::steady_clock::duration>(std::chrono::milliseconds(250), 2 * step_at_1x));
    EXPECT_EQ(t.output.presents(0).back().index, last + 2);

    player_resume(is);
    ASSERT_TRUE(t.wait_presents(0, held + 5, 2000));
    presents = t.output.presents(0);
    EXPECT_EQ(presents[held + 2].index, last + 3);
    EXPECT_EQ(index_breaks(presents), 0);

    // A paused channel's threads sleep until woken; the close wakes them at once.
    player_pause(is);
    pause_for(300);
    auto start = std::chrono::steady_clock::now();
    t.session.view.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// Without an output of the test's own the pictures go to the renderers: the
// video window shows the number that the capture holds, and a step shows the next.
TEST(DecodePlayback, PicturesReachTheVideoWindowThroughTheRenderers)
{
    PlayerSession session;
    ShowWindow(session.view.video[0], SW_SHOW);
    VideoState* is = session.open(player_recordings().rear, 0, 1);
    ASSERT_NE(is, nullptr);
    player_set_display_enabled(is, 1);
    auto window_index = [&] {
        platform::headless::Image shot = platform::headless::capture_window(session.view.video[0]);
        std::vector<unsigned char> grey(static_cast<size_t>(shot.width));
        for (int x = 0; x < shot.width; ++x)
            grey[x] = static_cast<unsigned char>(shot.pixel(x, shot.height / 2) >> 8);
        return frame_index_of(grey.data(), shot.width, 1, shot.width);
    };
    auto captured_index = [&] {
        int w = 0, h = 0, stride = 0;
        std::vector<BYTE> frame(1920 * 1080 * 4);
        if (player_capture_frame(is, frame.data(), &w, &h, &stride) != 0)
            return -2;
        std::vector<unsigned char> grey(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x)
            grey[x] = frame[static_cast<size_t>(h / 2) * stride + 4 * x + 1];
        return frame_index_of(grey.data(), w, 1, w);
    };
    ASSERT_TRUE(wait_until([&] { return window_index() >= 5; }, 5000, &session.view)) << window_index() << " " << captured_index();
    player_pause(is);
    ASSERT_TRUE(settle_after_pause(is, [&] { return static_cast<long>(window_index()); }, &session.view));
    int shown = window_index();
    EXPECT_EQ(captured_index(), shown);
    player_step_frame(is);
    ASSERT_TRUE(wait_until([&] { return window_index() == shown + 1; }, 5000, &session.view)) << window_index();
    EXPECT_EQ(captured_index(), shown + 1);
}

TEST(DecodePlayback, SeekShowsThePictureAfterTheTarget)
{
    enum class Expect { exact, at_target, any };
    struct Case {
        std::filesystem::path file;
        bool paused;
        double target; // s from the start
        // mp4 seeks exactly; a transport stream lands where its demuxer finds a
        // picture; a raw stream cannot seek and goes on where it is.
        Expect expect;
        // Played up to this picture time first: a seek back, past pictures
        // the decoder still holds from before the seek.
        double played = 0;
    };
    const PlayerRecordings& r = player_recordings();
    const Case cases[] = { { r.rear, false, 1.5, Expect::exact }, { r.rear, true, 2.0, Expect::exact },
        { r.rear, false, 0.7, Expect::exact, 2.0 }, { r.late_start, false, 1.0, Expect::at_target },
        { r.late_start, true, 1.0, Expect::at_target }, { r.raw_h264, true, 1.0, Expect::any } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string() + (c.paused ? " paused" : " playing"));
        std::vector<double> times = ffprobe_picture_times(c.file);
        TimedSession t;
        VideoState* is = t.open(c.file, 0);
        ASSERT_NE(is, nullptr);
        ASSERT_TRUE(t.wait_presents(0, 3));
        ASSERT_TRUE(wait_until([&] { return t.output.presents(0).back().pts >= c.played; }, 10000));
        if (c.paused) {
            player_pause(is);
            pause_for(200);
        }
        size_t before = t.output.present_count(0);
        player_seek_us(is, static_cast<int64_t>(c.target * 1e6));
        ASSERT_TRUE(t.wait_presents(0, before + 3, 5000));
        pause_for(400);
        auto presents = t.output.presents(0);
        double target = static_cast<double>(is->last_seek_target) / 1e6;
        auto first = presents.begin() + static_cast<long>(before);
        if (c.expect != Expect::any) {
            // Pictures decoded before the seek took effect may come first.
            first = std::find_if(first, presents.end(),
                [&](const Present& p) { return p.pts >= target - 0.1 && p.pts < target + 0.5; });
            ASSERT_NE(first, presents.end());
            ASSERT_FALSE(t.output.seeks().empty());
            SeekRecord seek = t.output.seeks().back();
            EXPECT_EQ(seek.target_us, is->last_seek_target);
            // The picture that reached the target is not shown; the next one is.
            EXPECT_GT(first->pts, seek.first_pts);
            EXPECT_LT(first->pts, seek.first_pts + 0.05);
        }
        if (c.expect == Expect::exact) {
            int expected = expected_first_after_seek(times, target);
            EXPECT_EQ(first->index, expected);
            EXPECT_NEAR(first->pts, times[static_cast<size_t>(expected)], 1e-3);
        }
        if (c.paused) {
            EXPECT_EQ(presents.end() - first, 3); // three pictures, then the picture stays
        }
    }
}

// A file cut to half its bytes after its open (its index, read then, still
// names pictures past the new end): the player tells the latest time a seek
// still reaches, and a seek there shows the pictures after it, where one to
// the old length would land past the end and show nothing.
TEST(DecodePlayback, AFileCutShortAfterItsOpenTellsWhatASeekStillReaches)
{
    struct Case {
        const char* name;
        const char* container;
        const char* codec;
        int gop;
    };
    const Case cases[] = { { "mp4, a key frame a second", "mp4", "libx264", 30 },
        { "avi, every picture a key frame", "avi", "mjpeg", 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRecipe recipe;
        recipe.container = c.container;
        recipe.video_codec = c.codec;
        recipe.audio_codec = "";
        recipe.seconds = 4.0;
        recipe.gop = c.gop;
        recipe.bframes = 0;
        TempDir dir;
        const auto file = dir / (std::string("20240101_133000_N_F_.") + c.container);
        std::filesystem::copy_file(recording(recipe), file);
        TimedSession t;
        VideoState* is = t.open(file, 0);
        ASSERT_NE(is, nullptr);
        ASSERT_TRUE(wait_ready(is));
        ASSERT_TRUE(t.wait_presents(0, 3));
        player_pause(is);
        pause_for(200);
        EXPECT_EQ(player_held_until(is), -1) << "a whole file";

        std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
        const int64_t held = player_held_until(is);
        EXPECT_GT(held, 500000);
        EXPECT_LT(held, 3000000);
        const size_t before = t.output.present_count(0);
        player_seek_us(is, held);
        ASSERT_TRUE(t.wait_presents(0, before + 1, 5000)) << "nothing shown after a seek to " << held;
        const Present first = t.output.presents(0)[before];
        EXPECT_GT(first.pts, static_cast<double>(held) / 1e6);
        EXPECT_LT(first.pts, static_cast<double>(held) / 1e6 + 0.5);
        EXPECT_EQ(first.index, static_cast<int>(std::lround(first.pts * 30)));
    }
}

TEST(DecodePlayback, SizeAndFormatChangeMidStream)
{
    RecordingRecipe small;
    small.container = "h264";
    small.audio_codec = "";
    small.seconds = 1.0;
    RecordingRecipe large = small;
    large.width = 640;
    large.height = 360;
    large.extra_args = { "-pix_fmt", "yuv444p" };
    TempDir dir;
    auto path = dir / "20240101_130000_N_F_.h264";
    write_file(path, read_file(recording(small)) + read_file(recording(large)));

    TimedSession t;
    VideoState* is = t.open(path, 0);
    ASSERT_NE(is, nullptr);
    ASSERT_TRUE(t.wait_presents(0, 60, 10000));
    auto presents = t.output.presents(0);
    for (const Present& p : presents)
        EXPECT_GE(p.index, 0);
    EXPECT_EQ(index_breaks(presents), 1); // 29 → 0 where the second part begins
}

TEST(DecodePlayback, OpeningAndClosingTheRearNeverFreezesTheFront)
{
    TempDir dir;
    auto front = eight_second_front(dir);

    TimedSession t;
    VideoState* is = t.open(front, 0);
    ASSERT_NE(is, nullptr);
    // A quarter speed: even a slow machine's cycles end before the front does.
    player_set_speed(is, 4, 0);
    ASSERT_TRUE(t.wait_presents(0, 2));
    for (int i = 0; i < 20; ++i) {
        // A slow machine (a race checker) must not play the front to its end meanwhile.
        if (i % 5 == 4)
            player_seek_us(is, 0);
        VideoState* rear = t.open(player_recordings().rear, 1);
        ASSERT_NE(rear, nullptr);
        pause_for(20 + i % 3 * 20);
        player_close(rear);
        t.session.view.channel[1] = nullptr;
    }
    size_t after = t.output.present_count(0);
    EXPECT_TRUE(t.wait_presents(0, after + 3, 3000));
}

TEST(DecodePlayback, UnusualSourcesPlayAndCloseWithoutHarm)
{
    struct Case {
        const char* name;
        int width, height;
        const char* codec;
        const char* pix_fmt;
        const char* container;
    };
    const Case cases[] = {
        { "odd size", 321, 181, "ffv1", "yuv420p", "mkv" },
        { "10-bit", 320, 180, "libx264", "yuv420p10le", "mkv" },
        { "4:2:2", 320, 180, "libx264", "yuv422p", "mkv" },
        { "tiny", 16, 16, "ffv1", "yuv444p", "mkv" },
        { "4K", 3840, 2160, "mpeg4", "yuv420p", "mkv" },
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRecipe recipe;
        recipe.width = c.width;
        recipe.height = c.height;
        recipe.video_codec = c.codec;
        recipe.audio_codec = "";
        recipe.container = c.container;
        recipe.seconds = 0.5;
        recipe.extra_args = { "-pix_fmt", c.pix_fmt };
        auto file = dir / (std::string("20240101_132000_N_F_") + c.name + ".mkv");
        std::filesystem::copy_file(recording(recipe), file);
        TimedSession t;
        VideoState* is = t.open(file, 0);
        ASSERT_NE(is, nullptr);
        ASSERT_TRUE(t.wait_presents(0, 5, 30000));
        if (c.width >= 64) {
            EXPECT_EQ(index_breaks(t.output.presents(0)), 0);
        }
        auto start = std::chrono::steady_clock::now();
        t.session.view.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

// Both channels under every operation in turn, for the race checker: pauses,
// steps, seeks, speed changes, and the rear closed and opened again midway.
// Front and rear in lock-step through the real decoders: a rear whose time
// stamps start 2 s late waits for the front, and a rear offset shows the rear
// that much behind the front. Once aligned, nearly every rear picture is
// within the tolerance and a picture of the front's.
TEST(DecodePlayback, RearKeepsInStepWithTheFront)
{
    TempDir dir;
    auto front = eight_second_front(dir);
    RecordingRecipe late;
    late.container = "mkv";
    late.audio_codec = "";
    late.seconds = 8.0;
    late.extra_args = { "-output_ts_offset", "2" };
    auto late_rear = dir / "20240101_131000_N_R_.mkv";
    std::filesystem::copy_file(recording(late), late_rear);
    RecordingRecipe plain = late;
    plain.extra_args.clear();
    auto plain_rear = dir / "20240101_131000_N_R_2.mkv";
    std::filesystem::copy_file(recording(plain), plain_rear);

    struct Case {
        std::filesystem::path rear;
        double offset;     // rear_offset (s)
        double rear_start; // the rear's first time stamp (s)
    };
    for (const Case& c : { Case { late_rear, 0.0, 2.0 }, Case { plain_rear, 1.5, 0.0 } }) {
        SCOPED_TRACE(c.offset);
        TimedSession t;
        player_set_rear_offset(c.offset);
        VideoState* is[2] = { t.open(front, 0), t.open(c.rear, 1) };
        ASSERT_NE(is[0], nullptr);
        ASSERT_NE(is[1], nullptr);
        // From its first picture on the leading rear waits for the front; from
        // then on, the skew of each rear present against the front's last.
        int checked = 0, within = 0;
        auto count = [&] {
            checked = within = 0;
            double front_pts = -1;
            for (const Present& p : t.output.presents(-1)) {
                if (p.channel == 0) {
                    front_pts = p.pts;
                    continue;
                }
                if (front_pts < c.rear_start + c.offset + 0.5)
                    continue;
                ++checked;
                within += std::fabs(front_pts - (p.pts + c.offset)) <= LOCK_STEP_TOLERANCE + FRAME;
            }
            return checked > 20;
        };
        // Five seconds of play; a loaded machine that shows fewer pictures meanwhile is given longer.
        pause_for(5000);
        wait_until(count, 10000, &t.session.view);
        ASSERT_GT(checked, 20);
        EXPECT_GE(within, checked * 95 / 100) << within << " of " << checked;
        player_set_rear_offset(0);
    }
}

TEST(DecodePlayback, TwoChannelsThroughEveryOperation)
{
    TempDir dir;
    auto front = eight_second_front(dir);

    TimedSession t;
    VideoState* is[2] = { t.open(front, 0), t.open(player_recordings().rear, 1) };
    ASSERT_NE(is[0], nullptr);
    ASSERT_NE(is[1], nullptr);
    ASSERT_TRUE(t.wait_presents(0, 3));
    const std::function<void(VideoState*)> operations[] = {
        [](VideoState* s) { player_pause(s); },
        [](VideoState* s) { player_step_frame(s); },
        [](VideoState* s) { player_resume(s); },
        [](VideoState* s) { player_seek_fraction(s, 0.3); },
        [](VideoState* s) { player_set_speed(s, 2, 1); },
        [](VideoState* s) { player_set_speed(s, 4, 0); },
        [](VideoState* s) { player_seek_us(s, 100000); },
        [](VideoState* s) { player_resume(s); },
    };
    for (int round = 0; round < 40; ++round) {
        for (VideoState* s : is)
            operations[round % std::size(operations)](s);
        if (round == 20) {
            player_close(is[1]);
            t.session.view.channel[1] = nullptr;
            is[1] = t.open(player_recordings().rear, 1);
            ASSERT_NE(is[1], nullptr);
        }
        pause_for(150);
    }
    size_t count = t.output.present_count(0);
    player_resume(is[0]);
    EXPECT_TRUE(t.wait_presents(0, count + 3, 3000));
    auto start = std::chrono::steady_clock::now();
    t.session.view.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

} // namespace
} // namespace rovana::test
