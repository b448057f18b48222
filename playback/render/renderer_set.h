// The player's four renderers: for each channel a main renderer on its own
// video window and a zoom renderer on the other channel's window; the
// surface format they share; their suspension and re-creation after a lost
// device; and the presentation operations the main view and the video
// windows call.
//
// Guard: every call on a channel's renderers goes through a RendererCall,
// which holds the set's lock shared for the call. player_recreate_renderers
// suspends both channels, then takes the lock exclusively, so it waits only
// for calls already in flight and nothing is freed while in use.
#pragma once

#include "platform/types.h"
#include "playback/render/D3D9RenderImpl.h"
#include "playback/picture_output.h"

#include <atomic>
#include <shared_mutex>
#include <string>

struct VideoState;

// Overlay ids on a channel's main renderer (drawn in id order).
constexpr short ZOOM_SELECTION_OVERLAY = 1;
constexpr short OSD_SHADOW_OVERLAY = 3; // + channel
constexpr short OSD_TEXT_OVERLAY = 5;   // + channel

// Events until a failed re-creation is asked for again.
constexpr int RESET_RETRY_EVENTS = 2000;

// Renderer c draws channel c into window c; zoom renderer c draws channel c into window 1 - c.
// Read only through a RendererCall (or on the user-interface thread).
extern D3D9RenderImpl* renderer_main[2];
extern D3D9RenderImpl* renderer_zoom[2];
extern std::atomic<int> reset_retry_countdown;
extern std::atomic<int> surface_width;
extern std::atomic<int> surface_height;
extern std::atomic<int> surface_rgb_mode;
extern std::atomic<int> surface_bpp;
extern std::atomic<int> surface_sws_format; // AVPixelFormat the decoder converts to in RGB mode
extern std::atomic<int> surface_d3d_format;
extern std::atomic<int> display_stretch;

// One guarded use of a channel's renderers, on any thread. While the channel
// is suspended the call is skipped (suspend_ack becomes 1) and both
// pointers are null; otherwise suspend_ack becomes 0 and the renderers stay
// alive until the object goes. Either pointer may still be null.
class RendererCall {
public:
    explicit RendererCall(int channel);
    RendererCall(const RendererCall&) = delete;
    RendererCall& operator=(const RendererCall&) = delete;
    explicit operator bool() const { return m_lock.owns_lock(); }
    D3D9RenderImpl* main() const { return m_main; }
    D3D9RenderImpl* zoom() const { return m_zoom; }

private:
    std::shared_lock<std::shared_mutex> m_lock;
    D3D9RenderImpl* m_main = nullptr;
    D3D9RenderImpl* m_zoom = nullptr;
};

// The player's pictures into the four renderers, each call through a RendererCall.
PictureOutput& renderer_set_output();

// player_init: the surface choice (start-up values), then the four
// renderers with the YUY2 surface or, when the adapter refuses it, an RGB
// surface of the screen's depth. 0 when the front main renderer has no surface.
int create_renderers();
// player_shutdown: removes every overlay and deletes the four renderers.
void release_renderers();
// The screen's bits per pixel (32 or 16; a 24-bit visual counts as 32).
int screen_bits_per_pixel();

void player_reset_renderers();
void player_request_redraw(VideoState* is, int with_zoom);
void player_set_display_mode(VideoState* is, int ignored, int mode);
void player_show_osd_text(VideoState* is, std::wstring text);
int player_capture_frame(VideoState* is, BYTE* buffer, int* width, int* height, int* stride);
void player_zoom_select(VideoState* is, int mode, int x1, int y1, int x2, int y2);
void player_zoom_track(VideoState* is, int x1, int y1, int x2, int y2);
// User-interface thread, on WM_PLAYER_RESET.
void player_recreate_renderers();

// player_set_speed: draws the on-screen text overlays again from osd_text and redraws.
void redraw_osd_text(VideoState* is);
// player_close: removes the channel's text and selection overlays.
void remove_channel_overlays(int channel);
// The event loop's device watch, before each event (event thread).
void renderer_device_watch();
