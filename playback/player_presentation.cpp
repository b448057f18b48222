// The player's presentation calls (player.h): what the main view and the video
// windows ask of a channel's pictures, through the picture output.
#include "playback/player.h"

#include "platform/base/clock.h"
#include "playback/picture_output.h"
#include "playback/video_state.h"

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cwchar>

namespace {

// A picture presented less than this long ago makes a repaint unnecessary.
constexpr long long REDRAW_FRESH_MS = 200;
// Below this speed the next picture is far away, so a repaint is asked of the refresh pass.
constexpr double SLOW_SPEED = 0.5;

} // namespace

void player_reset_renderers()
{
    for (int c = 0; c < 2; ++c)
        picture_output().ResetFrameIndices(c);
}

void player_request_redraw(VideoState* is, int with_zoom)
{
    if (!is)
        return;
    const int c = is->channel;
    const long long age = std::llabs(static_cast<long long>(GetTickCount()) - static_cast<long long>(last_display_tick[c].load()));
    if (!is->paused && age <= REDRAW_FRESH_MS && channel_eof[c] != 1) {
        // The next picture comes anyway; a slow one is re-presented by the refresh pass.
        if (is->speed < SLOW_SPEED)
            is->redraw_req = 1;
        return;
    }
    PictureOutput& output = picture_output();
    // A window whose own display is off shows the partner's zoom: leave it.
    if (is->display_enabled)
        output.RepresentCurrentFrame(c, RendererKind::main);
    if (with_zoom && is->zoom_on == 1)
        output.RepresentCurrentFrame(c, RendererKind::zoom);
}

void player_set_display_mode(VideoState* is, int, int mode)
{
    // Without a stream only the record can go: no channel shown alone.
    if (!is) {
        if (mode == 0)
            display_mode = 0xFFFF0000u;
        return;
    }
    const int c = is->channel;
    PictureOutput& output = picture_output();
    output.RemoveZoomSelection(c);
    display_mode = mode != 0 ? (static_cast<uint32_t>(c) << 16) | static_cast<uint32_t>(mode) : 0xFFFF0000u;
    output.RepresentCurrentFrame(c, RendererKind::main);
}

void player_show_osd_text(VideoState* is, std::wstring text)
{
    if (!is)
        return;
    is->step_mode = 0;
    const int c = is->channel;
    PictureOutput& output = picture_output();
    // Once the text is removed nothing reads osd_text, so it may change.
    output.RemoveText(c);
    const std::size_t n = std::min(text.size(), std::size(is->osd_text) - 1);
    std::wmemcpy(is->osd_text, text.data(), n);
    is->osd_text[n] = L'\0';
    // While the renderers are suspended or missing, only the text is kept.
    output.DrawText(c, is->osd_text);
    player_request_redraw(is, 0);
}

int player_capture_frame(VideoState* is, BYTE* buffer, int* width, int* height, int* stride)
{
    return player_capture_frame(is, buffer, SIZE_MAX, width, height, stride);
}

int player_capture_frame(VideoState* is, BYTE* buffer, std::size_t buffer_size, int* width, int* height, int* stride)
{
    if (!is || !buffer)
        return E_POINTER;
    return picture_output().CaptureFrame(is->channel, buffer, buffer_size, width, height, stride);
}

void player_zoom_select(VideoState* is, int mode, int x1, int y1, int x2, int y2)
{
    if (!is || !is->display_enabled)
        return;
    is->zoom_on = mode == 1 ? 1 : 0;
    PictureOutput& output = picture_output();
    bool changed = mode == 1 ? output.SelectZoom(is->channel, x1, y1, x2, y2) : output.RemoveZoomSelection(is->channel);
    if (changed)
        player_request_redraw(is, 1);
}

void player_zoom_track(VideoState* is, int x1, int y1, int x2, int y2)
{
    if (!is || !is->display_enabled)
        return;
    PictureOutput& output = picture_output();
    output.RemoveZoomSelection(is->channel);
    if (output.DrawZoomSelection(is->channel, x1, y1, x2, y2))
        player_request_redraw(is, 0);
}

void player_recreate_renderers() { picture_output().Recreate(); }
