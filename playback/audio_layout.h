// The channel layouts the audio device is asked for and given. Pure functions
// of the decoder's layout, the SDL_AUDIO_CHANNELS value and SDL's answer, so
// that the rules can be checked without a device. Layouts are native channel
// masks (AV_CH_*); 0 means "no usable layout".
#pragma once

#include <cstdint>

struct AVChannelLayout;

// The default native layout for `channels` channels, 0 when FFmpeg has none.
uint64_t default_layout_mask(int channels);

// The layout to ask the device for. `env_channels` is SDL_AUDIO_CHANNELS (or
// NULL): its count's default layout wins when it has one. Otherwise the
// decoder's own layout (its default one when the order is not native), less
// the stereo-downmix channels, reduced to 1, 2, 4 or 6 channels, the counts
// SDL plays. 0 when the decoder reports no channels.
uint64_t wanted_audio_layout(const AVChannelLayout& decoder_layout, const char* env_channels);

// The layout to use once SDL opened the device with `obtained_channels`: the
// wanted one when the count agrees, else the default layout of that count
// (0 when there is none).
uint64_t obtained_audio_layout(uint64_t wanted_layout, int obtained_channels);

int layout_channel_count(uint64_t layout);
