#include "playback/refresh.h"

#include "platform/base/clock.h"
#include "playback/channel_clock.h"
#include "playback/picture_output.h"
#include "playback/picture_queue.h"
#include "playback/playback_trace.h"
#include "playback/player_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace {

// Counts notify_lock_step calls; a held pass notes the count it saw.
std::mutex g_lock_step_mutex;
std::condition_variable g_lock_step_cond;
uint64_t g_lock_step_changes = 0; // under g_lock_step_mutex

uint64_t lock_step_changes()
{
    std::lock_guard lock(g_lock_step_mutex);
    return g_lock_step_changes;
}

// Publishes a channel's last presented time; a change may release the partner.
void publish_clock(std::atomic<double>& clock, double value)
{
    if (clock.exchange(value) != value)
        notify_lock_step();
}

struct Candidate {
    double pts = 0;
    int64_t position = 0;
    bool skip = false;
};

Candidate peek_candidate(VideoState* is)
{
    std::lock_guard lock(is->pictq_mutex);
    const PictureSlot& slot = is->pictq[is->pictq_rindex];
    return { slot.pts, slot.position, slot.skip != 0 };
}

// Publishes the channel's last presented time, the rear's shifted by the
// offset, and returns it.
double publish_own_clock(VideoState* is)
{
    if (is->channel == 0) {
        publish_clock(front_clock, is->frame_last_pts.load());
        return front_clock;
    }
    publish_clock(rear_clock, is->frame_last_pts + rear_offset);
    return rear_clock;
}

// Publishes the channel's last presented time and tells whether the channel
// is ahead of its partner by more than the tolerance, where the partner holds
// it back: open and still playing, or ended in a file cut short (nothing plays
// past what both hold). Event thread: the partner's state lives until it has
// passed the partner's close.
bool held_by_partner(VideoState* is)
{
    const int other = 1 - is->channel;
    const double own = publish_own_clock(is);
    const double partner_clock = is->channel == 0 ? rear_clock.load() : front_clock.load();
    const VideoState* partner = channel_state[other].load();
    return partner && (!channel_eof[other] || partner->input_cut_short) && partner_clock + LOCK_STEP_TOLERANCE < own;
}

// Both channels have shown a picture of where they play since the open or
// the last seek: their clocks can be compared at once. Counted in passes
// alone, the warm-up lasts as many pictures as passes on a busy machine,
// where nearly every pass finds its picture due: up to three seconds of them,
// in which one channel ran ahead of a slower partner, or the rear past the
// end of a front cut short that it had just landed on. Event thread.
bool both_shown_since_seek(VideoState* is)
{
    const VideoState* partner = channel_state[1 - is->channel].load();
    return is->shown_since_seek && partner && partner != is && partner->shown_since_seek;
}

// Two channels opened or sought together start together: the first picture of
// one waits (up to START_WAIT_LIMIT) until the other's first picture is
// there too, so that neither plays ahead while the other's decoder still
// warms up, to be frozen by the lock-step later. A partner that is closed, at
// its end, without video or already playing is not waited for. Event thread;
// the partner's state lives until the event thread passed its close.
bool waits_for_partner_start(VideoState* is, double now)
{
    if (is->start_wait_since < 0)
        is->start_wait_since = now;
    if (now - is->start_wait_since >= START_WAIT_LIMIT)
        return false;
    int other = 1 - is->channel;
    VideoState* partner = channel_state[other].load();
    return partner && partner != is && !channel_eof[other] && partner->video_stream >= 0 && partner->pictq_size == 0
        && (partner->frame_last_pts == NO_PTS_SECONDS || partner->timing_restart_pending);
}

} // namespace

void notify_lock_step()
{
    {
        std::lock_guard lock(g_lock_step_mutex);
        ++g_lock_step_changes;
    }
    g_lock_step_cond.notify_all();
}

void wait_while_held(VideoState* is)
{
    if (!is->lock_step_held)
        return;
    const uint64_t seen = is->lock_step_held_at;
    std::unique_lock lock(g_lock_step_mutex);
    g_lock_step_cond.wait_for(lock, std::chrono::duration<double>(HOLD_WAIT_LIMIT),
        [is, seen] { return g_lock_step_changes != seen || is->abort_request.load() != 0; });
}

void refresh_pass(VideoState* is)
{
    is->lock_step_held = false;
    if (is->video_stream < 0)
        return;
    Candidate candidate;
    for (;;) {
        if (is->pictq_size == 0)
            return;
        candidate = peek_candidate(is);
        if (!candidate.skip)
            break;
        release_picture_slot(is);
    }

    double d = candidate.pts - is->frame_last_pts;
    if (d > 0 && d < 1)
        is->frame_last_duration = d;
    double delay = corrected_delay(is->frame_last_duration / is->speed, is);
    double now = player_now();
    // The first picture since the open or a seek is due as soon as it is
    // here, and the frame timer starts from it: the decoders take a while to
    // give it, and a timer started earlier would make every picture after it late.
    const bool first_since_seek = is->frame_last_pts == NO_PTS_SECONDS;
    if (first_since_seek) {
        if (waits_for_partner_start(is, now)) {
            player_sleep(HOLD_SLEEP);
            return;
        }
        is->frame_timer = now;
    }
    // Time lost at one speed is not made up at the next: back at 1x after a
    // busy moment at 4x, the next picture is due no earlier than now, rather
    // than the pictures rushing on ahead of the sound until the timer caught up.
    const double speed = is->speed;
    if (speed != is->timer_speed) {
        is->timer_speed = speed;
        is->frame_timer = std::max(is->frame_timer.load(), now - delay);
    }

    const bool warmed_up = is->refresh_count++ > LOCK_STEP_WARM_UP_PASSES;
    if (warmed_up || both_shown_since_seek(is)) {
        // Noted before the test: a change after it wakes the wait that follows.
        const uint64_t changes = lock_step_changes();
        if (held_by_partner(is)) {
            // A partner at its end holds for good: the channel ends with it.
            if (channel_eof[1 - is->channel] && !is->ends_with_partner.exchange(1))
                wake_channel_threads(is);
            is->lock_step_held_at = changes;
            is->lock_step_held = true;
            player_sleep(HOLD_SLEEP);
            return;
        }
    }
    double due = is->frame_timer + delay;
    bool step = is->step_mode != 0;
    if (!step && due > now) {
        if (is->redraw_req.exchange(0))
            represent_picture(is);
        // A picture due within the sleep is presented when the sleep ends,
        // not a refresh tick and an event later.
        if (due - now > NOT_DUE_SLEEP) {
            player_nap(NOT_DUE_SLEEP);
            return;
        }
        player_sleep(due - now);
        now = player_now();
    }
    // After a stall the timer moves on by whole pictures instead of rushing the missed ones.
    if (delay > 0) {
        double n = std::floor((now - is->frame_timer) / delay);
        const bool stalled = now - due > STALL_LATENESS;
        is->frame_timer = is->frame_timer + (n >= 1 && stalled ? delay * n : delay);
    }
    {
        std::lock_guard lock(is->pictq_mutex);
        note_presented_pts(is, candidate.pts, candidate.position);
    }
    // Published as soon as it is shown: a partner cut short shows its last
    // picture and then none, and no later pass of its own would tell it.
    publish_own_clock(is);
    // Only a picture the timing started again for is of the place a seek
    // went to; one shown between the request and the flush is not.
    if (first_since_seek)
        is->shown_since_seek = 1;
    display_picture(is);
    if (PlaybackTrace* trace = playback_trace())
        trace->on_present({ is->channel, candidate.pts, due, now, step });
    release_picture_slot(is);
}

void note_presented_pts(VideoState* is, double pts, int64_t position)
{
    is->video_current_pts = pts;
    is->video_current_pts_drift = pts - player_now();
    is->video_current_pos = position;
    is->frame_last_pts = pts;
    is->start_wait_since = -1;
    // The play position is that of the picture on screen, up to its end.
    is->play_clock = pts + is->frame_last_duration;
}

void display_picture(VideoState* is)
{
    suspend_ack[is->channel] = renderer_suspended[is->channel] ? 1 : 0;
    if (is->video_stream >= 0)
        present_picture(is);
}

// The picture at the read index is in the renderers already: it was written
// into them before it was queued.
void present_picture(VideoState* is)
{
    last_display_tick[is->channel] = GetTickCount();
    if (is->display_enabled == 1)
        output_present_next(is->channel, is->pictq_rindex, is->zoom_on == 1);
}

void represent_picture(VideoState* is)
{
    last_display_tick[is->channel] = GetTickCount();
    if (is->display_enabled == 1)
        output_represent(is->channel, is->zoom_on == 1);
}
