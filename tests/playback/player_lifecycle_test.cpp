// Start-up, shut-down and closing a channel in every state: prompt, with no
// thread left behind.
#include "tests/playback/player_support.h"

#include "platform/framework/main_view.h"
#include "tests/playback/stand_in_consumers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>
#include <optional>
#include <thread>

namespace rovana::test {
namespace {

// A close must return promptly whatever the channel is doing: the faults
// this catches are waits of seconds (a timed wait, a blocked read). The real
// figure is measured by bench_player_core; a loaded test machine and the
// sanitizers slow every thread's start and end several times over.
constexpr int CLOSE_BUDGET_MS = 1000;

int close_ms(TestMainView& view, int channel)
{
    auto start = std::chrono::steady_clock::now();
    player_close(view.channel[channel]);
    view.channel[channel] = nullptr;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

TEST(PlayerLifecycle, ThreeInitShutdownCycles)
{
    int threads_before = -1;
    for (int cycle = 0; cycle < 3; ++cycle) {
        {
            PlayerSession session;
            ASSERT_TRUE(session.started);
            VideoState* is = session.open(player_recordings().front, 0);
            ASSERT_NE(is, nullptr);
            EXPECT_TRUE(wait_ready(is));
        }
        // The first cycle may leave the runtime's own threads (a sanitizer's) behind.
        if (cycle == 0)
            threads_before = thread_count();
        EXPECT_EQ(thread_count(), threads_before) << "cycle " << cycle;
    }
}

TEST(PlayerLifecycle, OpenWithoutPlayerGivesNull)
{
    EXPECT_EQ(player_open(player_recordings().front.c_str(), L"", 1920, 1080, 0, 0), nullptr);
    {
        PlayerSession session;
    }
    EXPECT_EQ(player_open(player_recordings().front.c_str(), L"", 1920, 1080, 0, 0), nullptr);
}

TEST(PlayerLifecycle, NullStateIsIgnored)
{
    PlayerSession session;
    player_close(nullptr);
    player_resume(nullptr);
    player_pause(nullptr);
    player_step_frame(nullptr);
    player_seek_us(nullptr, 1000);
    player_seek_fraction(nullptr, 0.5);
    player_set_speed(nullptr, 2, 1);
    EXPECT_EQ(player_fraction_to_time(nullptr, 0.5), -1);
    EXPECT_EQ(player_get_position(nullptr), -1.0);
    EXPECT_EQ(player_get_pts(nullptr), -1);
    EXPECT_EQ(player_set_display_enabled(nullptr, 1), 0);
    EXPECT_EQ(player_is_display_enabled(nullptr), 0);
    EXPECT_EQ(player_get_display_channel(), 0xFFFF);
}

// Closing the pair together: a NULL and a repeat are skipped, both channels
// end and nothing is freed twice.
TEST(PlayerLifecycle, PairClosesTogether)
{
    PlayerSession session;
    int threads_started = thread_count();
    VideoState* front = session.open(player_recordings().front, 0);
    VideoState* rear = session.open(player_recordings().rear, 1);
    ASSERT_NE(front, nullptr);
    ASSERT_NE(rear, nullptr);
    EXPECT_TRUE(wait_ready(front));
    EXPECT_TRUE(wait_ready(rear));
    player_close({ front, nullptr, front, rear });
    session.view.channel[0] = session.view.channel[1] = nullptr;
    EXPECT_EQ(thread_count(), threads_started);
}

TEST(PlayerLifecycle, BadInputGivesNull)
{
    TempDir dir;
    write_file(dir / "empty_F_.mp4", "");
    write_file(dir / "text_F_.mp4", "this is not a recording\n");
    PlayerSession session;
    for (const auto& file : { dir / "missing_F_.mp4", dir / "empty_F_.mp4", dir / "text_F_.mp4", player_recordings().truncated }) {
        EXPECT_EQ(session.open(file, 0), nullptr) << file;
        EXPECT_EQ(channel_eof[0], 1) << "a channel that did not open stays at its end";
    }
}

TEST(PlayerLifecycle, PositionIsZeroBeforeTheFirstPicture)
{
    PlayerSession session;
    set_consumer_pace(0, CONSUMER_HOLD, CONSUMER_HOLD);
    VideoState* is = session.open(player_recordings().late_start, 0); // time stamps start at 1.5 s
    ASSERT_NE(is, nullptr);
    ASSERT_TRUE(wait_ready(is));
    EXPECT_EQ(player_get_position(is), 0.0);
    EXPECT_EQ(player_get_pts(is), 0);
    EXPECT_EQ(player_fraction_to_time(is, 0.5), is->duration_us / 2);
}

// SDL turns SIGINT into SDL_QUIT when the handler is still the default one;
// the player claims it first, so Ctrl+C still ends the program.
TEST(PlayerLifecycle, InterruptSignalStillEndsTheProgram)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGINT, SIG_DFL);
        TestMainView view; // its video windows take the renderers
        if (player_init(view.video[0], view.video[1]) != 1)
            _exit(2);
        std::raise(SIGINT);
        _exit(0); // reached only when SDL took the signal
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
}

struct CloseCase {
    const char* state;
    std::function<void(PlayerSession&)> reach;
    std::optional<FaultyCard::Mode> card = std::nullopt; // the recording is read from a faulty card
};

void play_front(PlayerSession& s)
{
    VideoState* is = s.open(player_recordings().front, 0);
    ASSERT_NE(is, nullptr);
    ASSERT_TRUE(wait_until([is] { return is->play_clock > 0.3; }, 5000));
}

const CloseCase close_cases[] = {
    { "playing", play_front },
    { "paused",
        [](PlayerSession& s) {
            play_front(s);
            player_pause(s.view.channel[0]);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        } },
    { "at end",
        [](PlayerSession& s) {
            set_consumer_pace(0, 0, 0);
            VideoState* is = s.open(player_recordings().front, 0);
            ASSERT_NE(is, nullptr);
            ASSERT_TRUE(wait_until([] { return channel_done[0] == 1; }, 5000));
        } },
    { "after a read error",
        [](PlayerSession& s) {
            VideoState* is = s.open(player_recordings().faststart, 0);
            ASSERT_NE(is, nullptr);
            // The view does not get to handle the error: the close is ours.
            ASSERT_TRUE(wait_until([is] { return is->read_error != 0; }, 5000));
        },
        FaultyCard::Mode::fail },
    { "in a hung read",
        [](PlayerSession& s) {
            VideoState* is = s.open(player_recordings().faststart, 0);
            ASSERT_NE(is, nullptr);
            ASSERT_TRUE(wait_ready(is));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        },
        FaultyCard::Mode::hang },
    { "mid-seek",
        [](PlayerSession& s) {
            play_front(s);
            player_seek_fraction(s.view.channel[0], 0.5);
        } },
    { "with a failing partner",
        [](PlayerSession& s) {
            play_front(s);
            VideoState* rear = s.open(player_recordings().one_video, 1);
            ASSERT_NE(rear, nullptr);
            ASSERT_TRUE(wait_until([rear] { return rear->start_state == StartState::failed; }, 5000));
        } },
};

TEST(PlayerLifecycle, CloseIsPromptInEveryState)
{
    {
        PlayerSession warm_up; // the runtime's own threads start once
    }
    int threads_before = thread_count();
    for (const auto& c : close_cases) {
        SCOPED_TRACE(c.state);
        std::unique_ptr<FaultyCard> card;
        if (c.card)
            card = std::make_unique<FaultyCard>(*c.card, 0.6);
        {
            PlayerSession session;
            int threads_started = thread_count();
            c.reach(session);
            for (int channel : { 1, 0 }) {
                if (session.view.channel[channel]) {
                    EXPECT_LE(close_ms(session.view, channel), CLOSE_BUDGET_MS);
                }
            }
            EXPECT_EQ(thread_count(), threads_started);
        }
        card.reset();
        EXPECT_EQ(thread_count(), threads_before);
    }
}

} // namespace
} // namespace rovana::test
