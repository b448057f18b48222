// The device layout rules and the sample-count correction, without a device.
#include "playback/audio_layout.h"
#include "playback/audio_output.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {

// Returns FFmpeg's default layout for the count; each caller releases it with
// av_channel_layout_uninit once the case is done.
AVChannelLayout default_layout(int channels)
{
    AVChannelLayout layout {};
    av_channel_layout_default(&layout, channels);
    return layout;
}

// Each case pairs the stream's channel count and an optional SDL_AUDIO_CHANNELS value with the
// count of the layout asked for: 5 becomes 4, 3 becomes 2, 7 and 8 are capped at 6, while a set
// value of "2" overrides both 6 and 1.
TEST(AudioLayout, WantedDeviceChannels)
{
    struct Case {
        int decoder_channels;
        const char* env;
        int expected;
    };
    const Case cases[] = {
        { 6, nullptr, 6 }, { 5, nullptr, 4 }, { 3, nullptr, 2 }, { 7, nullptr, 6 }, { 8, nullptr, 6 },
        { 1, nullptr, 1 }, { 2, nullptr, 2 }, { 6, "2", 2 }, { 1, "2", 2 },
        { 6, "0", 6 },  // a value without a layout is ignored
        { 0, nullptr, 0 }, // no channels: the stream plays without sound
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.decoder_channels << " channels, SDL_AUDIO_CHANNELS=" << (c.env ? c.env : "-"));
        AVChannelLayout layout = default_layout(c.decoder_channels);
        // The mask returned is checked by its channel count only, not by which channels it names.
        EXPECT_EQ(layout_channel_count(wanted_audio_layout(layout, c.env)), c.expected);
        av_channel_layout_uninit(&layout);
    }
}

TEST(AudioLayout, DownmixChannelsAndUnorderedLayouts)
{
    // A four-channel mask of the stereo pair plus the downmix pair must come back as plain stereo.
    AVChannelLayout downmix = AV_CHANNEL_LAYOUT_MASK(4, AV_CH_LAYOUT_STEREO | AV_CH_LAYOUT_STEREO_DOWNMIX);
    EXPECT_EQ(wanted_audio_layout(downmix, nullptr), static_cast<uint64_t>(AV_CH_LAYOUT_STEREO));
    // With unspecified order only the count is known, so the default six-channel mask is expected.
    AVChannelLayout unordered {};
    unordered.order = AV_CHANNEL_ORDER_UNSPEC;
    unordered.nb_channels = 6;
    EXPECT_EQ(wanted_audio_layout(unordered, nullptr), default_layout_mask(6));
}

// The count the device grants decides over the layout asked for: 6 keeps 5.1, 2 gives stereo, 1
// mono and 0 no layout at all.
TEST(AudioLayout, ObtainedCountDecides)
{
    EXPECT_EQ(obtained_audio_layout(AV_CH_LAYOUT_5POINT1, 6), static_cast<uint64_t>(AV_CH_LAYOUT_5POINT1));
    EXPECT_EQ(obtained_audio_layout(AV_CH_LAYOUT_5POINT1, 2), static_cast<uint64_t>(AV_CH_LAYOUT_STEREO));
    EXPECT_EQ(obtained_audio_layout(AV_CH_LAYOUT_STEREO, 1), static_cast<uint64_t>(AV_CH_LAYOUT_MONO));
    EXPECT_EQ(obtained_audio_layout(AV_CH_LAYOUT_STEREO, 0), 0u);
}

// Differences (audio − video, s) fed one per frame of 1024 samples at 48 kHz;
// the wanted counts that come back.
struct SyncCase {
    const char* what;
    bool has_video;
    // The runs are fed in order into one state, so a later run continues from what the earlier
    // ones averaged.
    std::vector<std::pair<int, double>> runs; // (frames, difference)
    // Only this tail is compared, so the values returned before it go unchecked.
    std::vector<int> expected_tail;           // the last values returned
};

// 921 and 1126 lie 10 % either side of 1024, so a 0.1 s difference (4800 samples at 48 kHz) is
// corrected only by that bound per frame.
TEST(AudioSync, WantedSampleCount)
{
    // The first 20 frames only fill the average and return 1024, the 21st is the first corrected;
    // +10 s restarts that warm-up, whereas −20 s is only clamped, and without video nothing
    // changes.
    const SyncCase cases[] = {
        { "20 frames of warm-up", true, { { 20, -0.1 } }, std::vector<int>(20, 1024) },
        { "0.1 s behind, from the 21st frame", true, { { 22, -0.1 } }, { 1024, 921, 921 } },
        { "0.1 s ahead", true, { { 21, 0.1 } }, { 1126 } },
        { "below the threshold", true, { { 30, -0.005 } }, { 1024, 1024 } },
        { "10 s or more resets", true, { { 25, -0.1 }, { 1, 10.0 }, { 20, -0.1 } }, { 1024, 1024 } },
        { "20 s behind is clamped, not reset", true, { { 21, -20.0 } }, { 921 } },
        { "no video stream", false, { { 30, -0.1 } }, { 1024 } },
    };
    for (const SyncCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh state per case keeps one case's averaged differences out of the next.
        auto is = std::make_unique<VideoState>();
        is->video_stream = c.has_video ? 0 : -1;
        is->paused = 1; // the clocks then read their stored values
        is->audio_src_freq = 48000;
        reset_audio_sync(is.get(), 48000);
        std::vector<int> got;
        for (auto [frames, diff] : c.runs) {
            for (int i = 0; i < frames; ++i) {
                // Both stored times are set before every call, so the difference read is exactly
                // `diff`.
                is->video_current_pts = 100.0;
                is->audio_current_pts = 100.0 + diff;
                got.push_back(wanted_sample_count(is.get(), 1024));
            }
        }
        // Guards the iterator arithmetic below against a tail longer than what was returned.
        ASSERT_GE(got.size(), c.expected_tail.size());
        std::vector<int> tail(got.end() - static_cast<std::ptrdiff_t>(c.expected_tail.size()), got.end());
        EXPECT_EQ(tail, c.expected_tail);
    }
}

// A decoder that reports no rate or no channels opens no device: the
// picture then plays on without sound.
TEST(AudioOutputOpen, RefusesAZeroRateOrChannelCount)
{
    struct Case {
        const char* what;
        int rate, channels;
    };
    const Case cases[] = { { "rate 0", 0, 2 }, { "no channels", 48000, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto is = std::make_unique<VideoState>();
        // A context allocated without a codec, given only the rate and, for a nonzero count, a
        // default layout.
        AVCodecContext* dec = avcodec_alloc_context3(nullptr);
        ASSERT_NE(dec, nullptr);
        dec->sample_rate = c.rate;
        // With zero channels the layout is left as allocated, so the decoder reports no channels.
        if (c.channels > 0)
            av_channel_layout_default(&dec->ch_layout, c.channels);
        is->audio_dec = dec;
        // Stderr is captured so the refusal's message can be matched word for word.
        testing::internal::CaptureStderr();
        EXPECT_EQ(open_audio_output(is.get()), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid sample rate or channel count!\n");
        // The refusal comes before the audio packet is set up, so it stays null.
        EXPECT_EQ(is->audio_pkt, nullptr);
        // The test owns the context and frees it itself.
        avcodec_free_context(&is->audio_dec);
    }
}

} // namespace
