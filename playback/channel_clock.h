// A channel's clocks: where its pictures and its sound stand now, which of the
// two the channel follows, and the pause that stops both. Read on any thread;
// each value is an atomic of VideoState.
#pragma once

#include "playback/video_state.h"

// Seconds of the recording: the last presented picture's time moved on by the
// time since (the stored time while paused).
double video_clock_now(VideoState* is);
// The same for the sound, from the last audio callback.
double audio_clock_now(VideoState* is);
// The video clock when the channel has video, else the audio clock.
double master_clock_now(VideoState* is);
// The video clock is always the master: the delay (s) stays as it is.
double corrected_delay(double delay, VideoState* is);

// Sets the pause to `pause` (0 or 1). Going to play moves the frame timer on
// by the paused time, so that the next picture is not rushed. UI thread (frame
// step) and decode thread (after a stepped picture): each sets a value, so
// neither can undo the other's by toggling twice.
void toggle_pause(VideoState* is, int pause);
