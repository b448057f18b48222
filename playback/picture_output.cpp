#include "playback/picture_output.h"

#include "playback/render/renderer_set.h"

#include <atomic>

namespace {

std::atomic<PictureOutput*> g_output { nullptr };

// The suspension check before any renderer call of a channel; the output to
// call, or null when there is none or the channel must stay away.
PictureOutput* output_for(int channel)
{
    if (channel < 0 || channel > 1)
        return nullptr;
    if (renderer_suspended[channel]) {
        suspend_ack[channel] = 1;
        return nullptr;
    }
    suspend_ack[channel] = 0;
    return &picture_output();
}

} // namespace

void set_picture_output(PictureOutput* output) { g_output = output; }

PictureOutput& picture_output()
{
    // The one place the player names its own output.
    PictureOutput* output = g_output.load();
    return output ? *output : renderer_set_output();
}

PictureSurface picture_surface() { return picture_output().surface(); }

void output_write_frame(int channel, int index, BYTE* plane0, bool zoom)
{
    if (PictureOutput* output = output_for(channel)) {
        output->WriteFrame(channel, RendererKind::main, index, plane0);
        if (zoom)
            output->WriteFrame(channel, RendererKind::zoom, index, plane0);
    }
}

void output_present_next(int channel, int index, bool zoom)
{
    if (PictureOutput* output = output_for(channel)) {
        output->PresentNext(channel, RendererKind::main, index);
        if (zoom)
            output->PresentNext(channel, RendererKind::zoom, index);
    }
}

void output_represent(int channel, bool zoom)
{
    if (PictureOutput* output = output_for(channel)) {
        output->RepresentCurrentFrame(channel, RendererKind::main);
        if (zoom)
            output->RepresentCurrentFrame(channel, RendererKind::zoom);
    }
}
