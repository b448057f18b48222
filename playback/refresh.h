// Presentation on the event thread: when a channel's waiting picture is due
// (its duration divided by the speed after the picture before), and holding
// the channel that runs ahead of the other.
#pragma once

#include "playback/video_state.h"

// Passes with a waiting picture before the two channels are compared, unless
// both have shown a picture since the open or the seek before that: about half
// a second at 1x, the wait for a partner that is slow to show one.
constexpr int LOCK_STEP_WARM_UP_PASSES = 90;
// How far (s) a channel may run ahead of the other before it is held.
constexpr double LOCK_STEP_TOLERANCE = 0.05;
// Longest sleep (s) of a pass whose picture is not due yet; the other channel
// waits behind it on the one event thread.
constexpr double NOT_DUE_SLEEP = 0.005;
// Sleep (s) of a pass that holds its channel back.
constexpr double HOLD_SLEEP = 0.001;
// Longest wait (s) of a held channel's refresh thread before it asks for a
// pass again. The partner wakes it whenever what holds it changes (its
// published clock, its end, its close, a seek, the rear offset), so this only
// bounds a wake that never came; a paused partner then costs no passes.
constexpr double HOLD_WAIT_LIMIT = 1.0;
// Longest wait (s) of a channel's first picture for the partner's first one
// when both start together.
constexpr double START_WAIT_LIMIT = 1.0;
// A picture presented more than this (s) after it fell due came after a
// stall: the frame timer then jumps to the latest whole picture rather than
// rushing the missed ones. A picture later by less (a busy moment, longer
// than a picture only at a high speed) moves the timer one picture on, so the
// next ones come sooner and the speed holds.
constexpr double STALL_LATENESS = 0.1;

// One presentation pass of a channel (event thread).
void refresh_pass(VideoState* is);
// Something a held channel waits on changed: wakes the refresh threads of
// channels the lock-step holds back (any thread).
void notify_lock_step();
// The refresh thread of a channel whose last pass was held back: waits until
// notify_lock_step comes after that pass, the channel closes, or HOLD_WAIT_LIMIT.
void wait_while_held(VideoState* is);
void display_picture(VideoState* is);
void present_picture(VideoState* is);
void represent_picture(VideoState* is);
// Caller holds the picture mutex.
void note_presented_pts(VideoState* is, double pts, int64_t position);
