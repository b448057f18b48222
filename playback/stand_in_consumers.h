// Stand-in readers of the packet queues until the video decoder and the audio
// output exist: the video one takes the place of decode_thread, the audio one
// of the audio callback. They take packets at a pace the caller sets, obey
// flush markers, skip to a seek's target like the decoder does, and move
// play_clock (video) and audio_clock (audio) from packet times.
#pragma once

#include "playback/video_state.h"

// Pace of a stand-in, per channel: microseconds per packet, or one of these.
constexpr int CONSUMER_REALTIME = -2; // each packet's duration divided by the speed
constexpr int CONSUMER_HOLD = -1;     // take nothing (queues fill up)
// Video only, the default: no stand-in, the channel's real decode thread.
constexpr int CONSUMER_DECODER = -3;
void set_consumer_pace(int channel, int video_pace_us, int audio_pace_us);

// Start and stop the consumer of a queue (the read thread, from
// open_stream_decoder and close_stream_decoder). Stop aborts the queue first.
int start_video_consumer(VideoState* is);
void stop_video_consumer(VideoState* is);
int start_audio_consumer(VideoState* is);
void stop_audio_consumer(VideoState* is);
