// Seeking: flush markers, the post-seek state, the latest request winning,
// the volume, the rear offset, reviving an ended channel, and start times.
#include "tests/playback/player_support.h"

#include "tests/playback/stand_in_consumers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace rovana::test {
namespace {

bool first_is_flush(PacketFifo& q)
{
    std::lock_guard lock(q.mutex);
    return q.first && q.first->flush;
}

int64_t seek_target_from_start(VideoState* is) { return is->last_seek_target - is->start_time_us; }

TEST(PlayerSeek, QueuesFlushMarkersAndRestartsTheLockStepCount)
{
    PlayerSession session;
    set_consumer_pace(0, CONSUMER_HOLD, CONSUMER_HOLD);
    VideoState* is = session.open(player_recordings().front, 0);
    ASSERT_NE(is, nullptr);
    ASSERT_TRUE(wait_ready(is));
    ASSERT_TRUE(wait_until([is] { return pkt_queue_count(&is->videoq) > 3 && pkt_queue_count(&is->audioq) > 3; }, 5000));
    // Take the opening markers away so that the ones found later are the seek's.
    AVPacket* pkt = av_packet_alloc();
    bool flush;
    pkt_queue_get(&is->videoq, pkt, 0, &flush);
    pkt_queue_get(&is->audioq, pkt, 0, &flush);
    av_packet_free(&pkt);
    is->refresh_count = 120;

    player_seek_fraction(is, 0.5);
    EXPECT_EQ(is->refresh_count, 0);
    // The state turns to 4 between emptying the picture queue and queuing its
    // marker: wait until something is queued behind it.
    ASSERT_TRUE(wait_until([is] { return is->after_seek_state == 4 && pkt_queue_count(&is->videoq) > 0; }, 5000));
    EXPECT_TRUE(first_is_flush(is->videoq));
    EXPECT_TRUE(first_is_flush(is->audioq));
    EXPECT_EQ(seek_target_from_start(is), is->duration_us / 2);
}

TEST(PlayerSeek, TwoQuickSeeksEndAtTheSecond)
{
    PlayerSession session;
    set_consumer_pace(0, 0, 0);
    VideoState* is = session.open(player_recordings().front, 0);
    ASSERT_NE(is, nullptr);
    ASSERT_TRUE(wait_ready(is));
    player_pause(is);
    player_seek_us(is, 500000);
    player_seek_us(is, 2000000);
    ASSERT_TRUE(wait_until([is] { return is->after_seek_state == 0 && is->play_clock > 1.9; }, 5000));
    EXPECT_EQ(seek_target_from_start(is), 2000000);
    EXPECT_NEAR(player_get_position(is), 2.0 / 3.0, 0.1);
}

TEST(PlayerSeek, RearTargetIsShiftedByTheOffset)
{
    struct Case {
        double offset;
        int64_t time_us;
        int64_t expected_us;
    };
    // Each target differs from the one before it: the read thread notes a
    // seek's target more than once, so a reset between seeks could be
    // overwritten by the previous seek's late note.
    const Case cases[] = { { -0.5, 1000000, 1500000 }, { 1.0, 500000, 0 }, { 1.0, 2000000, 1000000 }, { 0, 0, 0 } };
    PlayerSession session;
    set_consumer_pace(1, CONSUMER_HOLD, CONSUMER_HOLD);
    VideoState* is = session.open(player_recordings().rear, 1);
    ASSERT_NE(is, nullptr);
    ASSERT_TRUE(wait_ready(is));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time_us);
        player_set_rear_offset(c.offset);
        player_seek_us(is, c.time_us);
        EXPECT_TRUE(wait_until([&] { return seek_target_from_start(is) == c.expected_us; }, 5000))
            << "the seek's target stayed " << seek_target_from_start(is);
    }
}

TEST(PlayerSeek, LateStartFileSeeksFromItsStart)
{
    PlayerSession session;
    set_consumer_pace(0, 0, 0);
    VideoState* is = session.open(player_recordings().late_start, 0);
    ASSERT_NE(is, nullptr);
    ASSERT_TRUE(wait_ready(is));
    EXPECT_GT(is->start_time_us, 1400000);
    player_pause(is);
    player_seek_fraction(is, 0.5);
    ASSERT_TRUE(wait_until([is] { return is->after_seek_state == 0 && is->last_seek_target > 0; }, 5000));
    // Decode order puts a few later pictures ahead of the target.
    EXPECT_NEAR(player_get_position(is), 0.5, 0.1);
    EXPECT_GE(is->play_clock * 1e6, static_cast<double>(is->start_time_us));
}

// The front plays to its end while the rear holds, so the front keeps its
// read thread (and can seek) after it ended.
VideoState* front_at_end(PlayerSession& session)
{
    set_consumer_pace(0, 0, 0);
    set_consumer_pace(1, CONSUMER_HOLD, CONSUMER_HOLD);
    VideoState* rear = session.open(player_recordings().rear, 1);
    VideoState* front = session.open(player_recordings().front, 0);
    if (!rear || !front || !wait_until([] { return channel_eof[0] == 1; }, 5000))
        return nullptr;
    return front;
}

TEST(PlayerSeek, VolumeSurvivesSeeks)
{
    struct Case {
        const char* what;
        int volume;
        int set_at_end; // -1: none
        int expected;
    };
    const Case cases[] = {
        { "a user volume", 77, -1, 77 },
        { "a muted user", 0, -1, 0 },
        { "a volume set while at the end", 77, 30, 30 },
        { "muted while at the end", 77, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerSession session;
        player_set_volume(c.volume);
        VideoState* front = front_at_end(session);
        ASSERT_NE(front, nullptr);
        // The read thread mutes just after it marks the end.
        EXPECT_TRUE(wait_until([] { return mix_volume == 0; }, 5000)) << "the end mutes";
        if (c.set_at_end >= 0)
            player_set_volume(c.set_at_end);
        player_seek_fraction(front, 0.1);
        ASSERT_TRUE(wait_until([front] { return channel_eof[0] == 0; }, 5000));
        EXPECT_EQ(mix_volume, c.expected);
        // A seek that finds no end to undo leaves the volume alone.
        player_seek_fraction(front, 0.2);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(mix_volume, c.expected);
    }
}

TEST(PlayerSeek, SeekBackRevivesAnEndedChannelWhileThePartnerPlays)
{
    PlayerSession session;
    VideoState* front = front_at_end(session);
    ASSERT_NE(front, nullptr);
    VideoState* rear = session.view.channel[1];
    EXPECT_EQ(channel_eof[1], 0);
    player_seek_fraction(front, 0.0);
    ASSERT_TRUE(wait_until([] { return channel_eof[0] == 0; }, 5000));
    ASSERT_TRUE(wait_until([front] { return channel_eof[0] == 1; }, 5000)) << "and plays to its end again";
    EXPECT_EQ(channel_done[0], 0);
    EXPECT_GE(player_get_position(front), 0.9);
    EXPECT_EQ(rear->abort_request, 0);
}

} // namespace
} // namespace rovana::test

namespace rovana::test {
namespace {

TEST(PlayerControls, PauseHoldsResumePlaysStepShowsOnePicture)
{
    PlayerSession session;
    VideoState* is = session.open(player_recordings().front, 0);
    ASSERT_NE(is, nullptr);
    ASSERT_TRUE(wait_until([is] { return is->play_clock > 0.3; }, 5000));
    player_pause(is);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    double paused_at = is->play_clock;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(is->play_clock, paused_at) << "a paused channel takes no pictures";

    // Each step takes one picture and pauses again. A picture that comes
    // before an earlier one in decode order leaves the clock where it was.
    for (int step = 0; step < 4 && is->play_clock == paused_at; ++step) {
        player_step_frame(is);
        EXPECT_TRUE(wait_until([is] { return is->paused == 1; }, 5000)) << "pauses again after one picture";
    }
    double stepped_to = is->play_clock;
    EXPECT_GT(stepped_to, paused_at);
    EXPECT_NEAR(stepped_to - paused_at, 1.0 / 30, 0.2);

    player_resume(is);
    EXPECT_TRUE(wait_until([&] { return is->paused == 0 && is->play_clock > stepped_to + 0.2; }, 2000));
    EXPECT_EQ(is->step, 0);
}

} // namespace
} // namespace rovana::test
