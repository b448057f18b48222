// Where the player's pictures go: the renderers of each channel (a main one in
// the channel's own window, a zoom one in the other window). The decode thread
// writes every converted picture into them, the event thread presents it, and
// the player's presentation calls (player.h) draw the channel's overlays, pick
// the zoom and capture the picture through the same output.
//
// The player's own output is the renderer set (playback/render/), named here
// and nowhere else in the player: it is the output while none is installed.
// Tests and the benchmark install another one to see the pictures without a
// window; an output overrides what it uses, and the rest does nothing. Every
// call on a channel's renderers keeps the suspension protocol
// (render/renderer_suspension.h); an implementation skips a renderer that
// does not exist.
#pragma once

#include "platform/base/types.h"
#include "playback/render/renderer_suspension.h"

#include <cstddef>

extern "C" {
#include <libavutil/pixfmt.h>
}

// The video surface every picture is converted to.
struct PictureSurface {
    int width = 1920;
    int height = 1080;
    AVPixelFormat format = AV_PIX_FMT_YUYV422; // YUYV422, BGRA or RGB565LE
    int bytes_per_pixel = 2;
};

enum class RendererKind { main, zoom };

class PictureOutput {
public:
    virtual ~PictureOutput() = default;
    // The surface the renderers were made with (any thread).
    virtual PictureSurface surface() = 0;
    // Copies one converted picture (surface size and format, rows
    // bytes_per_pixel × width apart) into the renderer's next frame (decode thread).
    virtual HRESULT WriteFrame(int channel, RendererKind kind, int index, BYTE* plane0) = 0;
    // Shows the renderer's next frame (event thread).
    virtual HRESULT PresentNext(int channel, RendererKind kind, int index) = 0;
    // Shows the current frame again (event thread, UI thread).
    virtual HRESULT RepresentCurrentFrame(int channel, RendererKind kind) = 0;

    // The rest is optional; user-interface thread unless said otherwise.
    // Makes the renderers of the two video windows (player_init). false when no
    // picture can be shown; nothing is left made then.
    virtual bool Open(HWND /*front*/, HWND /*rear*/) { return true; }
    // Frees them (player_shutdown).
    virtual void Close() {}
    // Makes them again after a lost device (WM_PLAYER_RESET).
    virtual void Recreate() {}
    // Notices a lost device (event thread, before each event).
    virtual void WatchDevice() {}
    // Starts the channel's frame indices again.
    virtual void ResetFrameIndices(int /*channel*/) {}
    // Draws the channel's on-screen text. The output reads `text` (NUL-ended)
    // at each scene until RemoveText. false when not drawn.
    virtual bool DrawText(int /*channel*/, const wchar_t* /*text*/) { return false; }
    // Removes the channel's on-screen text, also while suspended: afterwards
    // the text's buffer may change or go.
    virtual void RemoveText(int /*channel*/) {}
    // Removes every overlay of the channel, also while suspended (player_close).
    virtual void RemoveOverlays(int /*channel*/) {}
    // Shows the part of the channel's picture between two points of its
    // window's client area, enlarged, in the other window. false when not shown.
    virtual bool SelectZoom(int /*channel*/, int /*x1*/, int /*y1*/, int /*x2*/, int /*y2*/) { return false; }
    // Draws the rectangle between two client points over the channel's picture
    // as the zoom selection. false when not drawn.
    virtual bool DrawZoomSelection(int /*channel*/, int /*x1*/, int /*y1*/, int /*x2*/, int /*y2*/) { return false; }
    // Removes the zoom selection. false when the channel is suspended.
    virtual bool RemoveZoomSelection(int /*channel*/) { return false; }
    // Copies the channel's current picture without overlays (the renderer's
    // CaptureVideoFrame) into a buffer of `capacity` bytes; a picture that
    // does not fit is not copied (E_NOT_SUFFICIENT_BUFFER, its size reported).
    // E_NOTIMPL without pictures to capture.
    virtual HRESULT CaptureFrame(int /*channel*/, BYTE* /*buffer*/, std::size_t /*capacity*/, int* /*width*/,
        int* /*height*/, int* /*stride*/)
    {
        return E_NOTIMPL;
    }
};

// Installs an output in place of the renderer set (nullptr: the renderer set
// again). Install it before player_init and remove it after player_shutdown;
// the caller keeps ownership.
void set_picture_output(PictureOutput* output);
// The installed output, else the renderer set's.
PictureOutput& picture_output();
PictureSurface picture_surface();

// The player's picture calls. Each is skipped while the channel's renderers
// are suspended (suspend_ack becomes 1); otherwise suspend_ack becomes 0 and the
// call goes to the main renderer and, with `zoom`, to the zoom renderer too.
void output_write_frame(int channel, int index, BYTE* plane0, bool zoom);
void output_present_next(int channel, int index, bool zoom);
void output_represent(int channel, bool zoom);
