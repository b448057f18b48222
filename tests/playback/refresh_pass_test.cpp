// The presentation pass on a clock the test moves: pictures are queued as the
// decode thread would (one waiting at most) and the event thread's passes run
// once per millisecond, so timing, lock-step, stalls, steps and the pause
// correction are exact and take no real time.
#include "tests/playback/timing_support.h"

#include "playback/channel_clock.h"
#include "playback/demux.h"
#include "playback/player_clock.h"
#include "playback/refresh.h"
#include "playback/video_state.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // decoder gives the first one `first_after` s from now, and the next ones
    // no sooner than `picture_every` s apart (a decoder short of the machine).
    void open(int c, double first_pts, double first_after = 0, double picture_every = 0)
    {
        m_next_pts[c] = first_pts;
        m_first_at[c] = clock.now() + first_after;
        m_picture_every[c] = picture_every;
        m_open[c] = true;
        channel_state[c] = m_states[c].get();
        channel_eof[c] = 0;
    }
    // The channel's input ends with the picture at `last_pts`, in a file cut
    // short since its open or not: its read thread meets the end as the
    // decoder gives that picture, and the channel is at its end once it is shown.
    void end_at(int c, double last_pts, bool cut_short)
    {
        m_last_pts[c] = last_pts;
        m_cut_short[c] = cut_short;
    }
    // A seek to `pts` as the read and decode threads carry it out at once:
    // the picture waiting is dropped, and the timing starts again from the next one.
    void seek(int c, double pts)
    {
        VideoState* is = m_states[c].get();
        post_seek(is, static_cast<int64_t>(pts * 1e6), 0, 0);
        {
            std::lock_guard lock(is->pictq_mutex);
            for (PictureSlot& slot : is->pictq)
                slot.skip = 1;
        }
        is->timing_restart_pending = true;
        m_next_pts[c] = pts;
    }
    VideoState* state(int c) { return m_states[c].get(); }
    // Event-thread passes, one per tick of each open channel's refresh
    // thread; on a busy machine the event thread comes round only every
    // `pass_every` s.
    void run(double seconds, double pass_every = 0.001)
    {
        double end = clock.now() + seconds;
        while (clock.now() < end) {
            for (int c = 0; c < 2; ++c) {
                if (!m_open[c])
                    continue;
                feed(c);
                refresh_pass(m_states[c].get());
            }
            clock.advance(pass_every);
        }
    }
    // The decode thread's part: the next picture as soon as no picture waits.
    void feed(int c)
    {
        VideoState* is = m_states[c].get();
        if (is->pictq_size != 0 || clock.now() < m_first_at[c])
            return;
        if (m_next_pts[c] > m_last_pts[c] + 1e-9) {
            channel_eof[c] = 1; // its last picture is shown
            return;
        }
        if (is->timing_restart_pending.exchange(false)) {
            is->frame_last_pts = NO_PTS_SECONDS;
            is->frame_last_duration = 0;
            is->frame_timer = clock.now();
        }
        std::lock_guard lock(is->pictq_mutex);
        PictureSlot& slot = is->pictq[is->pictq_windex];
        slot.pts = m_next_pts[c];
        slot.skip = 0;
        is->pictq_windex = (is->pictq_windex + 1) % VIDEO_PICTURE_QUEUE_SIZE;
        ++is->pictq_size;
        if (m_next_pts[c] + FRAME > m_last_pts[c] + 1e-9)
            is->input_cut_short = m_cut_short[c] ? 1 : 0;
        m_next_pts[c] += FRAME;
        m_first_at[c] = clock.now() + m_picture_every[c];
    }

    VirtualPlayerClock clock;
    RecordingOutput output;

private:
    std::unique_ptr<VideoState> m_states[2];
    double m_next_pts[2] = { 0, 0 };
    double m_first_at[2] = { 0, 0 };
    double m_picture_every[2] = { 0, 0 };
    double m_last_pts[2] = { INFINITY, INFINITY };
    bool m_cut_short[2] = { false, false };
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

// Once both channels show pictures, neither presents one more than the
// tolerance and a picture ahead of the other's last, whatever the pace of the
// event thread and of the decoders; a channel that starts ahead waits for the
// other to come up to it.
TEST(RefreshPass, LockStepHoldsTheChannelThatRunsAhead)
{
    struct Case {
        const char* name;
        double rear_first_pts;
        double offset;
        double pass_every = 0.001;       // s between the event thread's rounds
        double rear_picture_every = 0;   // s between the rear decoder's pictures at the least
    };
    const Case cases[] = {
        { "rear 2 s ahead", 2.0, 0.0 },
        { "rear offset 1.5 s", 0.0, 1.5 },
        { "within the tolerance", 0.02, 0.0 },
        // The event thread comes round every 20 ms and the rear's decoder
        // gives 20 pictures a second: the front runs no further ahead.
        { "busy, the rear's decoder slow", 0.0, 0.0, 0.02, 0.05 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassSimulation sim;
        rear_offset = c.offset;
        sim.open(0, 0.0);
        sim.open(1, c.rear_first_pts, 0, c.rear_picture_every);
        sim.run(5.0, c.pass_every);
        // Every present against the partner's last presented time, from the
        // first time they met (the leader showed its first picture first).
        double last[2] = { NAN, NAN };
        bool met = false;
        int aligned = 0, compared = 0;
        double ahead = 0; // s: most a channel's present was ahead of the partner's last, its first aside
        for (const Present& p : sim.output.presents(-1)) {
            const bool first = std::isnan(last[p.channel]);
            last[p.channel] = p.pts + (p.channel == 1 ? c.offset : 0.0);
            if (!first && !std::isnan(last[1 - p.channel]))
                ahead = std::max(ahead, last[p.channel] - last[1 - p.channel]);
            bool close = std::fabs(last[0] - last[1]) <= LOCK_STEP_TOLERANCE + FRAME;
            met = met || close;
            if (met) {
                ++compared;
                aligned += close;
            }
        }
        ASSERT_GT(compared, 100);
        EXPECT_GE(aligned, compared * 95 / 100);
        EXPECT_LE(ahead, LOCK_STEP_TOLERANCE + FRAME + 1e-6);
        // Neither channel skipped a picture to get there.
        EXPECT_EQ(pts_breaks(sim.output.presents(0)), 0);
        EXPECT_EQ(pts_breaks(sim.output.presents(1)), 0);
        EXPECT_NEAR(sim.output.presents(1).back().pts + c.offset, sim.output.presents(0).back().pts,
            LOCK_STEP_TOLERANCE + FRAME);
    }
}

// The front's file cut short since its open: the rear plays no further than
// the front's last picture, whether the front comes to it as it plays or
// lands on it by a seek, on a quiet machine or a busy one, and then ends
// with it (its read thread ends it once the lock-step says so).
TEST(RefreshPass, APartnerCutShortHoldsTheChannelAtItsEnd)
{
    constexpr double CUT = 4.0; // s: the front's last picture
    struct Case {
        const char* name;
        bool seek;         // both channels sought to the front's last picture
        double pass_every; // s between the event thread's rounds
    };
    const Case cases[] = {
        { "left alone", false, 0.001 },
        { "left alone, busy", false, 0.02 },
        { "a seek to its last picture", true, 0.001 },
        { "a seek to its last picture, busy", true, 0.02 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassSimulation sim;
        sim.open(0, 0.0);
        sim.open(1, 0.0);
        sim.end_at(0, CUT, true);
        if (c.seek) {
            sim.run(1.0, c.pass_every);
            sim.seek(0, CUT);
            sim.seek(1, CUT);
        }
        sim.run(c.seek ? 3.0 : 6.0, c.pass_every);
        double rear_last = -1;
        for (const Present& p : sim.output.presents(1))
            rear_last = std::max(rear_last, p.pts);
        EXPECT_GE(rear_last, CUT - 1e-6);
        EXPECT_LE(rear_last, CUT + LOCK_STEP_TOLERANCE + FRAME + 1e-6) << "the rear played past the front's end";
        EXPECT_EQ(sim.state(1)->ends_with_partner, 1);
        EXPECT_NEAR(sim.output.presents(0).back().pts, CUT, 1e-6);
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
