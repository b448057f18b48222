/*
 * Each clock is a stored time plus a drift against player_now, and stands at the stored time while
 * paused. On going from paused to play, toggle_pause moves the frame timer on and re-bases the
 * video drift, so that the clock runs on from its stored time.
 */
#include "playback/channel_clock.h"

#include "playback/player_clock.h"

double video_clock_now(VideoState* is)
{
    if (is->paused)
        return is->video_current_pts;
    return player_now() + is->video_current_pts_drift;
}

double audio_clock_now(VideoState* is)
{
    if (is->paused)
        return is->audio_current_pts;
    return player_now() + is->audio_current_pts_drift;
}

double master_clock_now(VideoState* is) { return is->video_st ? video_clock_now(is) : audio_clock_now(is); }

double corrected_delay(double delay, VideoState*) { return delay; }

void toggle_pause(VideoState* is, int pause)
{
    int was = is->paused.exchange(pause ? 1 : 0);
    // Only a change from paused to play does any work: a pause, or a second play, returns here
    // after the exchange.
    if (!was || pause)
        return;
    double now = player_now();
    is->frame_timer.fetch_add(now + is->video_current_pts_drift - is->video_current_pts);
    // A demuxer that cannot pause kept reading: its clock stays where it was.
    if (is->read_pause_return != AVERROR(ENOSYS))
        is->video_current_pts = is->video_current_pts_drift + now;
    // With the drift set to pts - now, video_clock_now gives pts at this instant and advances from
    // there.
    is->video_current_pts_drift = is->video_current_pts - now;
    wake_channel_threads(is);
}
