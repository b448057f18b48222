/*
 * Forwards each video-window presentation call unchanged, with the same arguments, to the player's
 * matching free function, and hands out one shared instance.
 */
#include "playback/PresentationPlayer.h"

#include "playback/player.h"

int PresentationPlayer::IsDisplayEnabled(VideoState* is) { return player_is_display_enabled(is); }

int PresentationPlayer::SetDisplayEnabled(VideoState* is, int on) { return player_set_display_enabled(is, on); }

int PresentationPlayer::GetDisplayChannel() { return player_get_display_channel(); }

void PresentationPlayer::RequestRedraw(VideoState* is, int with_zoom) { player_request_redraw(is, with_zoom); }

void PresentationPlayer::ZoomSelect(VideoState* is, int mode, int x1, int y1, int x2, int y2)
{
    player_zoom_select(is, mode, x1, y1, x2, y2);
}

void PresentationPlayer::ZoomTrack(VideoState* is, int x1, int y1, int x2, int y2)
{
    player_zoom_track(is, x1, y1, x2, y2);
}

VideoWindowPlayer& presentation_player()
{
    // A function-local static, built on the first call, so every caller gets the same object,
    // which lives until the program exits.
    static PresentationPlayer player;
    return player;
}
