// The end of input: agreed between the channels, found at every speed, with
// a position that never goes negative; read errors reach the view once.
#include "tests/playback/player_support.h"

#include "platform/framework/main_view.h"
#include "tests/playback/stand_in_consumers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace rovana::test {
namespace {

// Waits for a channel to finish, checking every position seen on the way.
bool played_to_done(VideoState* is, int timeout_ms, TestMainView* view = nullptr)
{
    bool in_range = true;
    bool done = wait_until(
        [&] {
            double position = player_get_position(is);
            if (position == -1.0)
                return true;
            in_range = in_range && std::isfinite(position) && position >= 0.0 && position <= 1.1;
            return false;
        },
        timeout_ms, view);
    EXPECT_TRUE(in_range) << "positions stay within 0..1 until the end";
    return done;
}

TEST(EndOfInput, BothChannelsEndThenPositionIsMinusOne)
{
    PlayerSession session;
    set_consumer_pace(0, 0, 0);
    set_consumer_pace(1, 0, 0);
    VideoState* front = session.open(player_recordings().front, 0);
    VideoState* rear = session.open(player_recordings().rear, 1);
    ASSERT_NE(front, nullptr);
    ASSERT_NE(rear, nullptr);
    EXPECT_TRUE(played_to_done(front, 10000));
    EXPECT_TRUE(played_to_done(rear, 10000));
    // The event thread marks both done.
    EXPECT_TRUE(wait_until([] { return channel_done[0] == 1 && channel_done[1] == 1; }, 1000));
    EXPECT_EQ(player_get_pts(front), -1);
}

TEST(EndOfInput, FrontPlaysOnAfterTheShorterRear)
{
    PlayerSession session;
    VideoState* front = session.open(player_recordings().front, 0);
    VideoState* rear = session.open(player_recordings().rear_short, 1);
    ASSERT_NE(front, nullptr);
    ASSERT_NE(rear, nullptr);
    ASSERT_TRUE(wait_until([] { return channel_eof[1] == 1; }, 10000));
    EXPECT_EQ(channel_eof[0], 0);
    double position = player_get_position(front);
    EXPECT_GT(position, 0.5);
    EXPECT_LT(position, 1.0);
    EXPECT_TRUE(played_to_done(front, 10000));
    EXPECT_TRUE(played_to_done(rear, 1000));
}

TEST(EndOfInput, FoundAtEverySpeed)
{
    struct Case {
        std::filesystem::path PlayerRecordings::*file;
        int speed;
    };
    const Case cases[] = {
        { &PlayerRecordings::front, 2 },
        { &PlayerRecordings::front, 4 },
        { &PlayerRecordings::raw_h264, 2 },
        { &PlayerRecordings::raw_h264, 4 },
        { &PlayerRecordings::late_start, 4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << player_recordings().*c.file << " at " << c.speed << "x");
        PlayerSession session;
        VideoState* is = session.open(player_recordings().*c.file, 0);
        ASSERT_NE(is, nullptr);
        player_set_speed(is, c.speed, 1);
        EXPECT_TRUE(played_to_done(is, 10000));
    }
}

// The rear's file cut short while the pair plays, beyond what its read thread
// has read (a channel without sound reads a few pictures ahead): the front
// plays no further than the rear's end, both end there, and the view hears
// of it once.
TEST(EndOfInput, AFileCutShortWhilePlayingEndsBothChannelsAtItsEnd)
{
    // Three seconds of pictures large enough that the cut lies well past
    // what the read thread and its buffers have taken in.
    RecordingRecipe recipe;
    recipe.container = "avi";
    recipe.video_codec = "mjpeg";
    recipe.audio_codec = "";
    recipe.gop = 1;
    recipe.bframes = 0;
    TempDir dir;
    const std::filesystem::path rear = dir / "20240101_120000_N_R_.avi";
    std::filesystem::copy_file(recording(recipe), rear);
    PlayerSession session;
    for (int c = 0; c < 2; ++c)
        set_consumer_pace(c, CONSUMER_DECODER, CONSUMER_REALTIME);
    VideoState* front = session.open(player_recordings().front, 0);
    VideoState* rearState = session.open(rear, 1, 1);
    ASSERT_NE(front, nullptr);
    ASSERT_NE(rearState, nullptr);
    ASSERT_TRUE(wait_until([&] { return player_get_pts(front) > 300000 && player_get_pts(rearState) > 300000; }, 10000,
        &session.view));
    // The rear keeps its first 40 %: a second or so of its three.
    std::filesystem::resize_file(rear, std::filesystem::file_size(rear) * 2 / 5);
    int64_t frontLast = 0, rearLast = 0;
    EXPECT_TRUE(wait_until(
        [&] {
            frontLast = std::max(frontLast, player_get_pts(front));
            rearLast = std::max(rearLast, player_get_pts(rearState));
            return channel_done[0] == 1 && channel_done[1] == 1;
        },
        10000, &session.view));
    EXPECT_LT(rearLast, 2500000) << "the rear played past its cut";
    EXPECT_LT(frontLast, rearLast + 500000) << "the front played past the rear's end";
    session.view.pump();
    EXPECT_EQ(session.view.count(WM_PLAY_ERROR, 2), 1);
    EXPECT_EQ(session.view.count(WM_PLAY_ERROR, 1), 0);
}

TEST(EndOfInput, CardPulledReportsOnce)
{
    for (bool with_view : { true, false }) {
        SCOPED_TRACE(with_view ? "with a view" : "before the view exists");
        FaultyCard card(FaultyCard::Mode::fail, 0.6);
        PlayerSession session;
        if (!with_view)
            g_hMainView = nullptr;
        VideoState* is = session.open(player_recordings().faststart, 0);
        ASSERT_NE(is, nullptr);
        ASSERT_TRUE(wait_until([is] { return is->read_error != 0; }, 5000));
        if (with_view) {
            // The view stops playback on the report, closing the channel.
            ASSERT_TRUE(wait_until([&] { return session.view.channel[0] == nullptr; }, 5000, &session.view));
            EXPECT_EQ(session.view.count(WM_PLAY_ERROR, 1), 1);
        } else {
            session.view.pump();
            EXPECT_TRUE(session.view.messages().empty());
        }
        EXPECT_EQ(session.view.messages().size(), with_view ? 1u : 0u);
    }
}

} // namespace
} // namespace rovana::test
