// The player's event thread: one for both channels, from player_init to
// player_shutdown. It serves the events the channel threads push on SDL's
// queue; each open channel's refresh thread asks it for a presentation pass
// every millisecond.
#pragma once

#include "playback/video_state.h"

// Starts the event thread (player_init). false when it cannot start.
bool start_event_thread();
// Pushes EVT_QUIT and joins the event thread (player_shutdown).
void stop_event_thread();
// Pushes an event, retrying while SDL's queue is full. -1 when no event loop
// runs to take it.
int push_player_event(int type, void* data1, void* data2 = nullptr);
// Returns once the event thread has handled every event pushed before the
// call (at once when no event loop runs). UI thread.
void event_barrier();

// The event thread's routine; returns 0.
int player_event_thread(void* arg);
void player_event_loop();
// A channel's refresh thread: one EVT_REFRESH at a time while the channel runs.
int refresh_tick_thread(void* arg);
// EVT_RESUME: the frame timer restarts now and the channel plays.
void resume_frame_timer(VideoState* is);
