// The player's four renderers: for each channel a main renderer on its own
// video window and a zoom renderer on the other channel's window; the
// surface format they share; the channels' overlays; their suspension and
// re-creation after a lost device. The set is the player's picture output
// (renderer_set_output()): the player reaches it only through picture_output.h.
//
// Guard: every call on a channel's renderers goes through a RendererCall,
// which holds the set's lock shared for the call. A re-creation suspends both
// channels, then takes the lock exclusively, so it waits only for calls
// already in flight and nothing is freed while in use.
#pragma once

#include "platform/base/types.h"
#include "playback/render/D3D9RenderImpl.h"
#include "playback/picture_output.h"

#include <atomic>
#include <shared_mutex>

// Overlay ids on a channel's main renderer (drawn in id order).
constexpr short ZOOM_SELECTION_OVERLAY = 1;
constexpr short OSD_SHADOW_OVERLAY = 3; // + channel
constexpr short OSD_TEXT_OVERLAY = 5;   // + channel

// Events until a failed re-creation is asked for again.
constexpr int RESET_RETRY_EVENTS = 2000;

// The two video windows (front, rear), from Open to Close.
extern std::atomic<HWND> video_hwnd[2];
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

// The set as the player's picture output: Open sets video_hwnd and calls
// create_renderers, Close release_renderers, Recreate recreate_renderers,
// WatchDevice renderer_device_watch; every other call goes through a RendererCall.
PictureOutput& renderer_set_output();

// The surface choice (start-up values), then the four renderers on
// video_hwnd with the YUY2 surface or, when the adapter refuses it, an RGB
// surface of the screen's depth. 0 when the front main renderer has no surface.
int create_renderers();
// Removes every overlay and deletes the four renderers.
void release_renderers();
// Suspends both channels and makes the four renderers again; when one fails,
// none is left and the re-creation is asked for again after RESET_RETRY_EVENTS.
// User-interface thread, on WM_PLAYER_RESET.
void recreate_renderers();
// The event loop's device watch, before each event (event thread).
void renderer_device_watch();
// The screen's bits per pixel (32 or 16; a 24-bit visual counts as 32).
int screen_bits_per_pixel();
