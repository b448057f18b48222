#include "playback/packet_queue.h"
#include "playback/video_state.h"
#include "tests/playback/player_support.h"
#include "tests/playback/stand_in_consumers.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct Queue {
    explicit Queue(int type) { pkt_queue_init(&q, type, 0); }
    ~Queue() { pkt_queue_end(&q); }
    PacketFifo q;
};

AVPacket* packet_of(int size)
{
    AVPacket* pkt = av_packet_alloc();
    EXPECT_EQ(av_new_packet(pkt, size), 0);
    return pkt;
}

TEST(PacketQueue, StartsWithFlushMarker)
{
    for (int type : { PKT_QUEUE_VIDEO, PKT_QUEUE_AUDIO }) {
        Queue queue(type);
        AVPacket* pkt = av_packet_alloc();
        bool flush = false;
        EXPECT_EQ(pkt_queue_get(&queue.q, pkt, 0, &flush), 1);
        EXPECT_TRUE(flush);
        EXPECT_EQ(pkt_queue_get(&queue.q, pkt, 0, &flush), 0);
        av_packet_free(&pkt);
    }
}

TEST(PacketQueue, ByteCountIncludesNodeSize)
{
    Queue queue(PKT_QUEUE_VIDEO);
    const int node = static_cast<int>(sizeof(PacketNode));
    EXPECT_EQ(pkt_queue_size(&queue.q), node); // the flush marker
    AVPacket* pkt = packet_of(100);
    ASSERT_EQ(pkt_queue_put(&queue.q, pkt), 0);
    EXPECT_EQ(pkt->size, 0) << "the queue took the packet over";
    EXPECT_EQ(pkt_queue_size(&queue.q), 2 * node + 100);
    EXPECT_EQ(pkt_queue_count(&queue.q), 2);
    pkt_queue_put_empty(&queue.q);
    EXPECT_EQ(pkt_queue_size(&queue.q), 3 * node + 100);
    pkt_queue_flush(&queue.q);
    EXPECT_EQ(pkt_queue_size(&queue.q), 0);
    EXPECT_EQ(pkt_queue_count(&queue.q), 0);
    av_packet_free(&pkt);
}

TEST(PacketQueue, FlushMarkerStartsANewSerial)
{
    Queue queue(PKT_QUEUE_VIDEO);
    AVPacket* pkt = packet_of(10);
    pkt_queue_put(&queue.q, pkt);
    pkt_queue_put_flush(&queue.q);
    ASSERT_EQ(av_new_packet(pkt, 10), 0);
    pkt_queue_put(&queue.q, pkt);
    int serials[3] = {};
    for (int& serial : serials) {
        bool flush;
        ASSERT_EQ(pkt_queue_get(&queue.q, pkt, 0, &flush, &serial), 1);
    }
    EXPECT_EQ(serials[0], 1);
    EXPECT_EQ(serials[1], 1);
    EXPECT_EQ(serials[2], 2);
    av_packet_free(&pkt);
}

TEST(PacketQueue, AbortWakesBlockedGet)
{
    Queue queue(PKT_QUEUE_VIDEO);
    AVPacket* pkt = av_packet_alloc();
    bool flush;
    ASSERT_EQ(pkt_queue_get(&queue.q, pkt, 1, &flush), 1); // the marker
    int result = 0;
    std::thread consumer([&] { result = pkt_queue_get(&queue.q, pkt, 1, &flush); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pkt_queue_abort(&queue.q);
    consumer.join();
    EXPECT_EQ(result, -1);
    av_packet_free(&pkt);
}

TEST(PacketQueue, AudioGetNeverBlocks)
{
    Queue queue(PKT_QUEUE_AUDIO);
    AVPacket* pkt = av_packet_alloc();
    bool flush;
    ASSERT_EQ(pkt_queue_get(&queue.q, pkt, 1, &flush), 1);
    int saved = channel_eof[0];
    channel_eof[0] = 0;
    EXPECT_EQ(pkt_queue_get(&queue.q, pkt, 1, &flush), 0);
    channel_eof[0] = 1; // the front channel has ended: the output stops asking
    EXPECT_EQ(pkt_queue_get(&queue.q, pkt, 1, &flush), -1);
    channel_eof[0] = saved;
    av_packet_free(&pkt);
}

// The read thread's limits, with the consumers holding: no audio stops
// reading above five pictures; with sound the channel stops at 15 MiB.
TEST(PlayerQueues, ReadingStopsAtTheLimits)
{
    struct Case {
        const char* what;
        int audio_disable;
    };
    const Case cases[] = { { "no audio", 1 }, { "with audio", 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rovana::test::PlayerSession session;
        set_consumer_pace(0, CONSUMER_HOLD, CONSUMER_HOLD);
        VideoState* is = session.open(rovana::test::player_recordings().heavy, 0, c.audio_disable);
        ASSERT_NE(is, nullptr);
        ASSERT_TRUE(rovana::test::wait_ready(is));
        if (c.audio_disable) {
            ASSERT_TRUE(rovana::test::wait_until([is] { return pkt_queue_count(&is->videoq) > MIN_VIDEO_FRAMES; }, 20000));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(pkt_queue_count(&is->videoq), MIN_VIDEO_FRAMES + 1) << "reading stopped";
        } else {
            ASSERT_TRUE(rovana::test::wait_until([is] { return is->peak_queue_bytes > MAX_QUEUE_SIZE; }, 20000));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            int largest = rovana::test::ffprobe_largest_packet(rovana::test::player_recordings().heavy);
            ASSERT_GT(largest, 0);
            EXPECT_LE(is->peak_queue_bytes, MAX_QUEUE_SIZE + largest + static_cast<int>(sizeof(PacketNode)));
            EXPECT_LE(pkt_queue_size(&is->audioq), MIN_AUDIO_QUEUE_SIZE);
        }
    }
}

} // namespace
