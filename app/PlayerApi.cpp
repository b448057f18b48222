/*
 * Fills the PlayerApi table with the playback/player.h functions. It is built once as a
 * function-local static and returned by reference on every call.
 */
#include "app/PlayerApi.h"

#include "playback/player.h"

namespace {

// Gives .close a plain function of the table's exact type that forwards the list unchanged to
// player_close.
void close_channels(std::initializer_list<VideoState*> states) { player_close(states); }

} // namespace

const PlayerApi& player_api()
{
    // player_capture_frame fills both capture entries: each pointer's type selects the matching
    // overload, so capture_frame_sized gets the one taking a buffer size.
    static const PlayerApi api {
        .init = player_init,
        .shutdown = player_shutdown,
        .open = player_open,
        .close = close_channels,
        .resume = player_resume,
        .pause = player_pause,
        .wait_still = player_wait_still,
        .step_frame = player_step_frame,
        .seek_us = player_seek_us,
        .seek_fraction = player_seek_fraction,
        .fraction_to_time = player_fraction_to_time,
        .get_position = player_get_position,
        .get_pts = player_get_pts,
        .set_speed = player_set_speed,
        .set_volume = player_set_volume,
        .set_rear_offset = player_set_rear_offset,
        .set_display_enabled = player_set_display_enabled,
        .is_display_enabled = player_is_display_enabled,
        .get_display_channel = player_get_display_channel,
        .has_failed = player_has_failed,
        .reset_renderers = player_reset_renderers,
        .request_redraw = player_request_redraw,
        .set_display_mode = player_set_display_mode,
        .show_osd_text = player_show_osd_text,
        .capture_frame = player_capture_frame,
        .recreate_renderers = player_recreate_renderers,
        .capture_frame_sized = player_capture_frame,
        .held_until = player_held_until,
    };
    return api;
}
