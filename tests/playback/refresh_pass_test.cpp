// The presentation pass on a clock the test moves: pictures are queued as the
// decode thread would (one waiting at most) and the event thread's passes run
// once per millisecond, so timing, lock-step, stalls, steps and the pause
// correction are exact and take no real time.
#include "tests/playback/timing_support.h"

#include "playback/channel_clock.h"
#include "playback/player_clock.h"
#include "playback/refresh.h"
#include "playback/video_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace rovana::test {
namespace {

constexpr double FRAME = 1.0 / 30.0;

class PassSimulation {
public:
    PassSimulation()
    {
        for (int c = 0; c < 2; ++c) {
            auto& is = m_states[c];
            is = std::make_unique<VideoState>();
            is->channel = c;
            is->video_stream = 0;
            is->display_enabled = 1;
            is->frame_timer = clock.now();
        }
        front_clock = 0;
        rear_clock = 0;
    }
    ~PassSimulation()
    {
        for (int c = 0; c < 2; ++c) {
            channel_state[c] = nullptr;
            channel_eof[c] = 1;
        }
        front_clock = 0;
        rear_clock = 0;
        rear_offset = 0;
    }
    // The channel plays pictures from `first_pts` on, one every FRAME; its
    // decoder gives the first one `first_after` s from now.
    void open(int c, double first_pts, double first_after = 0)
    {
        m_next_pts[c] = first_pts;
        m_first_at[c] = clock.now() + first_after;
        m_open[c] = true;
        channel_state[c] = m_states[c].get();
        channel_eof[c] = 0;
    }
    VideoState* state(int c) { return m_states[c].get(); }
    // Event-thread passes, one per tick of each open channel's refresh thread.
    void run(double seconds)
    {
        double end = clock.now() + seconds;
        while (clock.now() < end) {
            for (int c = 0; c < 2; ++c) {
                if (!m_open[c])
                    continue;
                feed(c);
                refresh_pass(m_states[c].get());
            }
            clock.advance(0.001);
        }
    }
    // The decode thread's part: the next picture as soon as no picture waits.
    void feed(int c)
    {
        VideoState* is = m_states[c].get();
        if (is->pictq_size != 0 || clock.now() < m_first_at[c])
            return;
        if (is->timing_restart_pending.exchange(false)) {
            is->frame_last_pts = NO_PTS_SECONDS;
            is->frame_timer = clock.now();
        }
        std::lock_guard lock(is->pictq_mutex);
        PictureSlot& slot = is->pictq[is->pictq_windex];
        slot.pts = m_next_pts[c];
        slot.skip = 0;
        is->pictq_windex = (is->pictq_windex + 1) % VIDEO_PICTURE_QUEUE_SIZE;
        ++is->pictq_size;
        m_next_pts[c] += FRAME;
    }

    VirtualPlayerClock clock;
    RecordingOutput output;

private:
    std::unique_ptr<VideoState> m_states[2];
    double m_next_pts[2] = { 0, 0 };
    double m_first_at[2] = { 0, 0 };
    bool m_open[2] = { false, false };
};

// Pictures one frame apart in time stamps, none repeated or skipped.
int pts_breaks(const std::vector<Present>& presents)
{
    int breaks = 0;
    for (size_t i = 1; i < presents.size(); ++i)
        if (std::fabs(presents[i].pts - presents[i - 1].pts - FRAME) > 1e-6)
            ++breaks;
    return breaks;
}

TEST(RefreshPass, PicturesComeAtTheirDurationDividedByTheSpeed)
{
    for (double speed : { 1.0, 2.0, 0.25 }) {
        SCOPED_TRACE(speed);
        PassSimulation sim;
        sim.state(0)->speed = speed;
        sim.open(0, 0.0);
        sim.run(60 * FRAME / speed);
        auto presents = sim.output.presents(0);
        ASSERT_GE(presents.size(), 55u);
        EXPECT_EQ(pts_breaks(presents), 0);
        EXPECT_NEAR(mean_interval(presents, 2), FRAME / speed, FRAME / speed * 0.02);
        // A pass that finds its picture due within its sleep presents it when the sleep ends.
        for (size_t i = 2; i < presents.size(); ++i)
            EXPECT_LE(presents[i].handed - presents[i].due, 1e-6) << i;
        // The play position is the picture on screen up to its end.
        EXPECT_NEAR(sim.state(0)->play_clock, presents.back().pts + FRAME, 1e-6);
    }
}

TEST(RefreshPass, TheTimerStartsFromTheFirstPicture)
{
    // The decoders take a while after an open or a seek: the first picture
    // comes long after the timer was last set, and is then due at once.
    struct Case {
        const char* name;
        double played;  // s played before the timer restarts; 0: an open
        double waited;  // s from the open or the flush to the first picture
    };
    for (const Case& c : { Case { "open", 0.0, 1.0 }, Case { "seek", 1.0, 0.3 } }) {
        SCOPED_TRACE(c.name);
        PassSimulation sim;
        VideoState* is = sim.state(0);
        sim.open(0, 0.0);
        sim.run(c.played);
        size_t before = sim.output.presents(0).size();
        // What the flush does; then no picture arrives for a while.
        is->frame_last_pts = NO_PTS_SECONDS;
        is->frame_last_duration = 0;
        is->frame_timer = sim.clock.now();
        sim.clock.advance(c.waited);
        double arrived = sim.clock.now();
        sim.run(1.0);
        auto presents = sim.output.presents(0);
        ASSERT_GT(presents.size(), before + 25);
        EXPECT_LE(presents[before].handed - arrived, 0.0015);
        EXPECT_NEAR(presents[before + 1].due, presents[before].handed + FRAME, 1e-6);
        for (size_t i = before; i < presents.size(); ++i)
            EXPECT_LE(presents[i].handed - presents[i].due, 1e-6) << i;
    }
}

TEST(RefreshPass, ChannelsOpenedTogetherStartTogether)
{
    struct Case {
        const char* name;
        double rear_first_after; // s until the rear's decoder gives its first picture
        int rear_eof;
        double front_starts;     // s until the front's first present
        bool rear_seeking = false; // the rear took a seek's flush marker and still shows its old position
    };
    const Case cases[] = {
        { "rear later", 0.3, 0, 0.3 },
        { "rear never", 100.0, 0, START_WAIT_LIMIT },
        { "rear at its end", 100.0, 1, 0.0 },
        { "rear still seeking", 0.3, 0, 0.3, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassSimulation sim;
        double opened = sim.clock.now();
        sim.open(0, 0.0);
        sim.open(1, 0.0, c.rear_first_after);
        channel_eof[1] = c.rear_eof;
        if (c.rear_seeking) {
            sim.state(1)->frame_last_pts = 5.0;
            sim.state(1)->timing_restart_pending = true;
        }
        sim.run(c.front_starts + 1.0);
        auto front = sim.output.presents(0);
        ASSERT_FALSE(front.empty());
        EXPECT_NEAR(front.front().handed - opened, c.front_starts, 0.003);
        auto rear = sim.output.presents(1);
        if (c.rear_first_after < 1) {
            ASSERT_FALSE(rear.empty());
            EXPECT_NEAR(rear.front().handed, front.front().handed, 0.003);
        }
        EXPECT_EQ(pts_breaks(front), 0);
    }
}

TEST(RefreshPass, LockStepHoldsTheChannelThatRunsAhead)
{
    struct Case {
        double rear_first_pts;
        double offset;
    };
    for (const Case& c : { Case { 2.0, 0.0 }, Case { 0.0, 1.5 }, Case { 0.02, 0.0 } }) {
        SCOPED_TRACE(c.rear_first_pts + c.offset);
        PassSimulation sim;
        rear_offset = c.offset;
        sim.open(0, 0.0);
        sim.open(1, c.rear_first_pts);
        sim.run(5.0);
        // Every present against the partner's last presented time, from the
        // first time they met (the leader showed pictures before the warm-up ended).
        double last[2] = { NAN, NAN };
        bool met = false;
        int aligned = 0, compared = 0;
        for (const Present& p : sim.output.presents(-1)) {
            last[p.channel] = p.pts + (p.channel == 1 ? c.offset : 0.0);
            bool close = std::fabs(last[0] - last[1]) <= LOCK_STEP_TOLERANCE + FRAME;
            met = met || close;
            if (met) {
                ++compared;
                aligned += close;
            }
        }
        ASSERT_GT(compared, 100);
        EXPECT_GE(aligned, compared * 95 / 100);
        // Neither channel skipped a picture to get there.
        EXPECT_EQ(pts_breaks(sim.output.presents(0)), 0);
        EXPECT_EQ(pts_breaks(sim.output.presents(1)), 0);
        EXPECT_NEAR(sim.output.presents(1).back().pts + c.offset, sim.output.presents(0).back().pts,
            LOCK_STEP_TOLERANCE + FRAME);
    }
}

TEST(RefreshPass, ClosedOrFinishedPartnerNeverHolds)
{
    for (bool closed : { true, false }) {
        SCOPED_TRACE(closed);
        PassSimulation sim;
        sim.open(0, 10.0); // far ahead of a rear that shows nothing
        channel_state[1] = closed ? nullptr : sim.state(1);
        channel_eof[1] = closed ? 0 : 1;
        sim.run(2.0);
        auto presents = sim.output.presents(0);
        EXPECT_NEAR(mean_interval(presents, 2), FRAME, FRAME * 0.02);
        EXPECT_EQ(pts_breaks(presents), 0);
    }
}

TEST(RefreshPass, AfterAStallTheNextPictureComesAtOnceAndTheRhythmHolds)
{
    PassSimulation sim;
    sim.open(0, 0.0);
    sim.run(1.0);
    size_t before = sim.output.presents(0).size();
    sim.clock.advance(2.0); // the event thread was stalled
    double stall_end = sim.clock.now();
    sim.run(1.0);
    auto presents = sim.output.presents(0);
    ASSERT_GT(presents.size(), before + 20);
    EXPECT_LE(presents[before].handed - stall_end, 0.0015);
    for (size_t i = before + 1; i < presents.size(); ++i)
        EXPECT_NEAR(presents[i].handed - presents[i - 1].handed, FRAME, 0.0015) << i;
    EXPECT_EQ(pts_breaks(presents), 0);
}

// At 4x a picture lasts 8 ms: a busy moment of the event thread a little
// longer than that is no stall, and the pictures after it catch up, so the
// speed holds; a real stall still drops the missed time (above).
TEST(RefreshPass, BusyMomentsAtFourTimesTheSpeedLoseNoTime)
{
    PassSimulation sim;
    sim.state(0)->speed = 4;
    sim.open(0, 0.0);
    sim.run(0.5);
    const size_t before = sim.output.presents(0).size();
    for (int i = 0; i < 20; ++i) {
        sim.clock.advance(0.012);
        sim.run(0.1);
    }
    auto presents = sim.output.presents(0);
    ASSERT_GT(presents.size(), before + 100);
    const Present& first = presents[before];
    const Present& last = presents.back();
    EXPECT_GT((last.pts - first.pts) / (last.handed - first.handed), 3.9);
    EXPECT_EQ(pts_breaks(presents), 0);
}

// Time lost at one speed is not made up at the next: back at 1x after a busy
// moment at 4x (short of a stall), the pictures keep the 1x pace at once.
TEST(RefreshPass, ASpeedChangeForgetsTheTimeLostBeforeIt)
{
    PassSimulation sim;
    VideoState* is = sim.state(0);
    is->speed = 4;
    sim.open(0, 0.0);
    sim.run(0.5);
    sim.clock.advance(0.06);
    is->speed = 1;
    const size_t before = sim.output.presents(0).size();
    sim.run(0.5);
    auto presents = sim.output.presents(0);
    ASSERT_GT(presents.size(), before + 10);
    for (size_t i = before + 1; i < presents.size(); ++i)
        EXPECT_GE(presents[i].handed - presents[i - 1].handed, 0.9 * FRAME) << "present " << i - before;
    EXPECT_EQ(pts_breaks(presents), 0);
}

TEST(RefreshPass, StepPresentsAtOnceEvenAtAQuarterSpeed)
{
    PassSimulation sim;
    VideoState* is = sim.state(0);
    is->speed = 0.25;
    sim.open(0, 0.0);
    sim.run(1.0);
    size_t before = sim.output.presents(0).size();
    is->step_mode = 1;
    double asked = sim.clock.now();
    sim.run(0.002);
    auto presents = sim.output.presents(0);
    ASSERT_GT(presents.size(), before);
    EXPECT_LE(presents[before].handed - asked, 0.0015);
}

TEST(RefreshPass, NotDueRedrawRepresentsTheCurrentPicture)
{
    struct CountingOutput final : PictureOutput {
        PictureSurface surface() override { return {}; }
        HRESULT WriteFrame(int, RendererKind, int, BYTE*) override { return 0; }
        HRESULT PresentNext(int, RendererKind, int) override { return 0; }
        HRESULT RepresentCurrentFrame(int, RendererKind) override { return ++represents, 0; }
        int represents = 0;
    };
    PassSimulation sim;
    CountingOutput counting;
    set_picture_output(&counting);
    VideoState* is = sim.state(0);
    is->speed = 0.25;
    sim.open(0, 0.0);
    sim.run(0.2);
    is->redraw_req = 1;
    sim.run(0.01);
    EXPECT_EQ(counting.represents, 1);
    EXPECT_EQ(is->redraw_req, 0);
    set_picture_output(&sim.output);
}

TEST(RefreshPass, SuspendedRenderersAreLeftAlone)
{
    PassSimulation sim;
    renderer_suspended[0] = 1;
    sim.open(0, 0.0);
    sim.run(0.5);
    renderer_suspended[0] = 0;
    EXPECT_EQ(suspend_ack[0], 1);
    for (const Present& p : sim.output.presents(0))
        EXPECT_EQ(p.index, -1); // timed and released, never shown
    EXPECT_GT(sim.output.presents(0).size(), 10u);
}

TEST(TogglePause, SetsValuesAndMovesTheTimerByThePausedTime)
{
    struct Case {
        int read_pause_return;
        bool clock_moves;
    };
    for (const Case& c : { Case { 0, true }, Case { AVERROR(ENOSYS), false } }) {
        VirtualPlayerClock clock;
        auto is = std::make_unique<VideoState>();
        is->read_pause_return = c.read_pause_return;
        is->video_current_pts = 5.0;
        is->video_current_pts_drift = 5.0 - clock.now();
        is->frame_timer = clock.now();
        is->paused = 1;
        clock.advance(3.0);
        toggle_pause(is.get(), 1); // already paused: nothing changes
        EXPECT_DOUBLE_EQ(is->frame_timer, 1000.0);
        toggle_pause(is.get(), 0);
        EXPECT_EQ(is->paused, 0);
        EXPECT_DOUBLE_EQ(is->frame_timer, 1003.0);
        EXPECT_DOUBLE_EQ(is->video_current_pts, c.clock_moves ? 8.0 : 5.0);
        EXPECT_NEAR(video_clock_now(is.get()), c.clock_moves ? 8.0 : 5.0, 1e-9);
        toggle_pause(is.get(), 0); // playing already: the timer stays
        EXPECT_DOUBLE_EQ(is->frame_timer, 1003.0);
        toggle_pause(is.get(), 1);
        EXPECT_EQ(is->paused, 1);
    }
}

} // namespace
} // namespace rovana::test

// The presenter's wait for a picture not yet due ends when a seek drops the
// pictures: with the monotonic clock, a wake from another thread ends a long
// nap at once.
TEST(PlayerNap, AWakeEndsTheNapAtOnce)
{
    set_player_clock(nullptr);
    std::atomic<bool> napping { false };
    std::thread waker([&] {
        while (!napping)
            std::this_thread::yield();
        // A wake before the nap began is lost by design (the nap is short);
        // keep waking until the nap has ended.
        while (napping) {
            wake_player_nap();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    napping = true;
    player_nap(30.0);
    napping = false;
    waker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}
