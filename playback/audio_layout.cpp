#include "playback/audio_layout.h"

#include "playback/ffmpeg.h"

#include <bit>
#include <cstdlib>

namespace {

// SDL 1.2 plays 1, 2, 4 or 6 channels.
bool device_plays(int channels) { return channels == 1 || channels == 2 || channels == 4 || channels == 6; }

} // namespace

uint64_t default_layout_mask(int channels)
{
    if (channels <= 0)
        return 0;
    AVChannelLayout layout {};
    av_channel_layout_default(&layout, channels);
    uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
    av_channel_layout_uninit(&layout);
    return mask;
}

int layout_channel_count(uint64_t layout) { return std::popcount(layout); }

uint64_t wanted_audio_layout(const AVChannelLayout& decoder_layout, const char* env_channels)
{
    // A value without a default layout ("0", "x") is ignored rather than
    // leaving the stream without sound.
    if (env_channels) {
        if (uint64_t mask = default_layout_mask(std::atoi(env_channels)))
            return mask;
    }
    uint64_t mask = decoder_layout.order == AV_CHANNEL_ORDER_NATIVE ? decoder_layout.u.mask
                                                                     : default_layout_mask(decoder_layout.nb_channels);
    mask &= ~static_cast<uint64_t>(AV_CH_LAYOUT_STEREO_DOWNMIX);
    if (!mask) // a stream of downmix channels alone: play it as plain channels
        mask = default_layout_mask(decoder_layout.nb_channels);
    int channels = layout_channel_count(mask);
    while (channels > 0 && !device_plays(channels)) {
        // 3, 5 and 7+ channels: fall back to the default layout of one fewer.
        --channels;
        mask = default_layout_mask(channels);
    }
    return mask;
}

uint64_t obtained_audio_layout(uint64_t wanted_layout, int obtained_channels)
{
    if (layout_channel_count(wanted_layout) == obtained_channels)
        return wanted_layout;
    return default_layout_mask(obtained_channels);
}
