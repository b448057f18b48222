// The player: up to two recordings played at once, one per channel (0 front,
// 1 rear). Flat operations over process-wide state; every one runs on the
// user-interface thread and ignores a NULL state (returning its "none" value).
#pragma once

#include "platform/base/types.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

struct VideoState;

// Starts SDL and the event thread; `front`/`rear` are the two video windows.
// 1 started, 0 failed (then player_open gives NULL until a later init works).
int player_init(HWND front, HWND rear);
// Closes any channel still open, stops the event thread and SDL. A later
// player_init starts again.
void player_shutdown();

// Opens `filename` (UTF-8; relative names are resolved against `folder`) as
// `channel`. NULL when the player is not started or the input cannot be opened.
VideoState* player_open(const char* filename, const wchar_t* folder, int screen_width, int screen_height,
    int audio_disable, int channel);
// Stops the channel's threads and frees the state; the pointer is invalid afterwards.
void player_close(VideoState* is);
// Closes several channels together (NULLs and repeats are skipped): each
// winds down while the others do, so a pair takes about as long as one.
void player_close(std::initializer_list<VideoState*> states);

void player_resume(VideoState* is);
void player_pause(VideoState* is);
// After player_pause: waits, at most `timeout_ms`, until the channel shows
// the picture it stops on (the pictures already on their way are presented,
// and its decode thread rests or has reached the end). 1 once it does; 0
// when it plays, or the time ran out first.
int player_wait_still(VideoState* is, int timeout_ms);
void player_step_frame(VideoState* is);
// Seek to `time_us` from the start of the recording (the rear channel subtracts
// the rear offset). A request not yet carried out is replaced.
void player_seek_us(VideoState* is, int64_t time_us);
void player_seek_fraction(VideoState* is, double fraction);
// duration × fraction in µs; -1 without input.
int64_t player_fraction_to_time(VideoState* is, double fraction);
// The latest time (µs, as player_seek_us takes it) a seek can still reach in
// a file cut short since it was opened: a key frame whose next picture the
// file still holds, 0 when none is left. -1 while the file holds what it held
// at the open, or when that cannot be told (still starting, no index, not a
// plain file). It looks at the file's size now.
int64_t player_held_until(VideoState* is);
// Fraction of the duration played: -1 without input or when done, 0 before the
// first picture or without a known duration; never negative or NaN otherwise.
double player_get_position(VideoState* is);
// play_clock in µs; 0 before the first picture; -1 without input or when done.
int64_t player_get_pts(VideoState* is);
// speed = n (multiply 1) or 1/n (multiply 0); n below 1 is ignored.
void player_set_speed(VideoState* is, int n, int multiply);
// Mixing volume 0..128 (clamped); cancels the restore of a volume that an
// end-of-input mute took away.
void player_set_volume(int volume);
void player_set_rear_offset(double seconds);
int player_set_display_enabled(VideoState* is, int on);
int player_is_display_enabled(VideoState* is);
// The channel shown enlarged (0 or 1), 0xFFFF when none.
int player_get_display_channel();
// 1 once the channel failed for good (its start-up or a read with an I/O
// error), before its read thread posts WM_PLAY_ERROR; 0 otherwise.
int player_has_failed(VideoState* is);

// Presentation (player_presentation.cpp), through the picture output
// (picture_output.h). A call on a channel whose renderers are suspended changes
// no renderer.
// Starts every renderer's frame indices again.
void player_reset_renderers();
// Shows the channel's picture again (and its zoom with `with_zoom`), unless a
// picture came within 200 ms: then the next one is left to do it, or at a
// speed below 0.5 the refresh pass.
void player_request_redraw(VideoState* is, int with_zoom);
// Enlarges the channel (mode not 0) or none (0), as player_get_display_channel tells.
void player_set_display_mode(VideoState* is, int ignored, int mode);
// Keeps `text` (up to 1023 characters) as the channel's on-screen text and draws it.
void player_show_osd_text(VideoState* is, std::wstring text);
// The channel's current picture without overlays, as the renderer's
// CaptureVideoFrame gives it; E_POINTER without a state or buffer.
int player_capture_frame(VideoState* is, BYTE* buffer, int* width, int* height, int* stride);
// The same into a buffer of `buffer_size` bytes: a picture larger than that
// (height x stride) is not copied; E_NOT_SUFFICIENT_BUFFER with its size reported.
int player_capture_frame(VideoState* is, BYTE* buffer, std::size_t buffer_size, int* width, int* height, int* stride);
// Mode 1: shows the part between two client points of the channel's window,
// enlarged, in the other window; mode 0: ends the zoom. Nothing while the
// channel's display is off.
void player_zoom_select(VideoState* is, int mode, int x1, int y1, int x2, int y2);
// Draws the selection rectangle between two client points while it is dragged.
void player_zoom_track(VideoState* is, int x1, int y1, int x2, int y2);
// Makes the renderers again after a lost device. User-interface thread, on WM_PLAYER_RESET.
void player_recreate_renderers();
