// Stand-in reader of the video packet queue for tests that pace the video by
// hand: through the decoder's video queue hook it takes the place of
// decode_thread. It takes packets at a pace the caller sets, obeys flush
// markers, skips to a seek's target like the decoder does, and moves
// play_clock and the video clock from packet times. The audio pace only says
// whether the audio output holds (CONSUMER_HOLD) or plays.
#pragma once

#include "playback/video_state.h"

// Pace of a stand-in, per channel: microseconds per packet, or one of these.
constexpr int CONSUMER_REALTIME = -2; // each packet's duration divided by the speed
constexpr int CONSUMER_HOLD = -1;     // take nothing (queues fill up)
// Video only, the default: no stand-in, the channel's real decode thread.
constexpr int CONSUMER_DECODER = -3;
// The first call installs the stand-in as the decoder's video queue hook; it
// stays installed, a channel at CONSUMER_DECODER keeping its decode thread.
void set_consumer_pace(int channel, int video_pace_us, int audio_pace_us);
