// Where the player's pictures go: the renderers of each channel (a main one in
// the channel's own window, a zoom one in the other window). The decode thread
// writes every converted picture into them, the event thread presents it.
//
// The player's own output is its renderer set (renderer_set.h). Tests and the
// benchmark install another one to see the pictures without a window. The
// player calls an output only while the channel's renderers are not suspended;
// an implementation skips a renderer that does not exist.
#pragma once

#include "platform/base/types.h"
#include "playback/ffmpeg.h"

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
};

// Installs an output in place of the renderer set (nullptr: the renderer set
// again). Install it before a channel opens and remove it after the last one
// closed; the caller keeps ownership.
void set_picture_output(PictureOutput* output);
// The installed output, else the renderer set's.
PictureOutput& picture_output();
PictureSurface picture_surface();

// The player's renderer calls. Each is skipped while the channel's renderers
// are suspended (suspend_ack becomes 1); otherwise suspend_ack becomes 0 and the
// call goes to the main renderer and, with `zoom`, to the zoom renderer too.
void output_write_frame(int channel, int index, BYTE* plane0, bool zoom);
void output_present_next(int channel, int index, bool zoom);
void output_represent(int channel, bool zoom);
