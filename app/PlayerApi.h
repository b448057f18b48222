// The player as the main view calls it: one table of functions over
// playback/player.h. The program uses player_api(); logic tests hand the view
// a FakePlayer's table instead, so no decoder, renderer or sound runs. Each
// entry keeps its player_* contract: UI thread, a null state ignored.
#pragma once

#include "platform/base/types.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

struct VideoState;

struct PlayerApi {
    int (*init)(HWND front, HWND rear);
    void (*shutdown)();
    VideoState* (*open)(const char* filename, const wchar_t* folder, int screen_width, int screen_height,
        int audio_disable, int channel);
    // Both channels (or one) closed together; nulls are skipped.
    void (*close)(std::initializer_list<VideoState*> states);
    void (*resume)(VideoState* is);
    void (*pause)(VideoState* is);
    int (*wait_still)(VideoState* is, int timeout_ms);
    void (*step_frame)(VideoState* is);
    void (*seek_us)(VideoState* is, int64_t time_us);
    void (*seek_fraction)(VideoState* is, double fraction);
    int64_t (*fraction_to_time)(VideoState* is, double fraction);
    double (*get_position)(VideoState* is);
    int64_t (*get_pts)(VideoState* is);
    void (*set_speed)(VideoState* is, int n, int multiply);
    void (*set_volume)(int volume);
    void (*set_rear_offset)(double seconds);
    int (*set_display_enabled)(VideoState* is, int on);
    int (*is_display_enabled)(VideoState* is);
    int (*get_display_channel)();
    // 1 once the channel failed (a start-up or read error): the view tells
    // a WM_PLAY_ERROR of a channel still playing from one posted before a close.
    int (*has_failed)(VideoState* is);
    void (*reset_renderers)();
    void (*request_redraw)(VideoState* is, int with_zoom);
    void (*set_display_mode)(VideoState* is, int ignored, int mode);
    void (*show_osd_text)(VideoState* is, std::wstring text);
    int (*capture_frame)(VideoState* is, BYTE* buffer, int* width, int* height, int* stride);
    void (*recreate_renderers)();
    // Into a buffer of `buffer_size` bytes: a picture that does not fit is not
    // copied (E_NOT_SUFFICIENT_BUFFER, its size reported). The view captures only through this.
    int (*capture_frame_sized)(VideoState* is, BYTE* buffer, std::size_t buffer_size, int* width, int* height, int* stride);
    // The latest seek time (µs) a file cut short since its open still holds; -1 while it is whole.
    int64_t (*held_until)(VideoState* is);
};

// The real player.
const PlayerApi& player_api();
