#include "tests/playback/stand_in_consumers.h"

#include "playback/audio_output.h"
#include "playback/player_clock.h"
#include "playback/video_decoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace {

std::atomic<int> g_video_pace[2] = { CONSUMER_DECODER, CONSUMER_DECODER };

// The stand-ins wait here, so that stopping one wakes it at once.
std::mutex g_idle_mutex;
std::condition_variable g_idle_cond;

// Sleeps up to `us`, returning early when the queue is aborted.
void idle(PacketFifo* q, int64_t us)
{
    std::unique_lock lock(g_idle_mutex);
    g_idle_cond.wait_for(lock, std::chrono::microseconds(us), [q] { return q->abort_request.load() != 0; });
}

void wake_idle()
{
    std::lock_guard lock(g_idle_mutex);
    g_idle_cond.notify_all();
}

// Start and end (s) of a packet in its stream's time, or false without a time stamp.
bool packet_times(const AVPacket* pkt, AVStream* st, double& start, double& end)
{
    int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts == AV_NOPTS_VALUE)
        return false;
    double tb = av_q2d(st->time_base);
    double duration = pkt->duration > 0 ? pkt->duration * tb : 0;
    if (duration <= 0) {
        AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
        duration = rate.num ? av_q2d(av_inv_q(rate)) : 0;
    }
    start = ts * tb;
    end = start + duration;
    return true;
}

// Per-packet pause of a consumer at its pace. Real time keeps an absolute
// schedule in `due` (player_now() seconds, 0 to start again) so that sleep
// rounding does not add up.
void pace(PacketFifo* q, int pace_us, double packet_duration, double speed, double& due)
{
    if (pace_us == CONSUMER_REALTIME) {
        double now = player_now();
        if (due == 0 || now - due > 0.5)
            due = now;
        due += packet_duration / (speed > 0 ? speed : 1.0);
        idle(q, static_cast<int64_t>((due - now) * 1e6));
    } else if (pace_us > 0) {
        idle(q, pace_us);
    }
}

int video_consumer_thread(void* arg)
{
    auto* is = static_cast<VideoState*>(arg);
    AVPacket* pkt = av_packet_alloc();
    if (!pkt)
        return 0;
    bool have_clock = false; // play_clock was set since the last flush
    double due = 0;          // when the next packet is due (real-time pace)
    double reorder_delay = 0; // s between a packet's decode and picture time
    for (;;) {
        // Paused: stop taking pictures, except to finish a seek.
        while (is->paused && !is->videoq.abort_request && is->after_seek_state == 0)
            idle(&is->videoq, 10000);
        int pace_us = g_video_pace[is->channel];
        if (pace_us == CONSUMER_HOLD) {
            if (is->videoq.abort_request)
                break;
            idle(&is->videoq, 1000);
            continue;
        }
        bool flush = false;
        int r = pkt_queue_get(&is->videoq, pkt, 1, &flush);
        if (r < 0)
            break;
        if (flush) {
            have_clock = false;
            due = 0;
            is->video_current_pos = -1;
            is->frame_last_pts = NO_PTS_SECONDS;
            is->frame_last_duration = 0;
            is->frame_timer = player_now();
            continue;
        }
        double start, end;
        if (pkt->size == 0 || !packet_times(pkt, is->video_st, start, end)) {
            // The drain packet at the end: nothing is held back here.
            is->video_drained = pkt->size == 0 && !pkt->data ? 1 : 0;
            av_packet_unref(pkt);
            continue;
        }
        is->video_drained = 0;
        double pkt_dts_seconds = pkt->dts != AV_NOPTS_VALUE ? pkt->dts * av_q2d(is->video_st->time_base) : NO_PTS_SECONDS;
        av_packet_unref(pkt);
        // After a seek, pictures before the target are decoded but not shown.
        if (int state = is->after_seek_state; state == 4) {
            double target_ms = static_cast<double>(is->last_seek_target) / 1000.0;
            if (std::fabs(target_ms - start * 1000.0) < 100 || start * 1000.0 > target_ms)
                is->after_seek_state.compare_exchange_strong(state, 3);
            continue;
        } else if (state > 0) {
            // A newer seek may have set 4 meanwhile: that one wins.
            is->after_seek_state.compare_exchange_strong(state, state - 1);
        }
        // Packets arrive in decode order; the picture order is that of their time stamps.
        if (!have_clock || end > is->play_clock)
            is->play_clock = end;
        // The video clock the sound follows. Decode order jumps back and forth
        // in picture time; the decode time stamp plus the reorder delay of the
        // first packet after a flush runs evenly, as shown pictures would.
        if (!have_clock)
            reorder_delay = pkt_dts_seconds != NO_PTS_SECONDS ? start - pkt_dts_seconds : 0;
        double shown = pkt_dts_seconds != NO_PTS_SECONDS ? pkt_dts_seconds + reorder_delay : start;
        is->video_current_pts = shown;
        is->video_current_pts_drift = shown - player_now();
        is->frame_last_pts = shown; // as if presented: the sound starts from it
        have_clock = true;
        if (is->step)
            is->paused = 1;
        pace(&is->videoq, pace_us, end - start, is->speed, due);
    }
    av_packet_free(&pkt);
    return 0;
}

int start_video_consumer(VideoState* is)
{
    if (g_video_pace[is->channel] == CONSUMER_DECODER)
        return 1;
    is->video_tid = SDL_CreateThread(video_consumer_thread, is);
    return is->video_tid ? 0 : -1;
}

const VideoQueueHook g_stand_in { start_video_consumer, wake_idle };

} // namespace

void set_consumer_pace(int channel, int video_pace_us, int audio_pace_us)
{
    if (channel < 0 || channel > 1)
        return;
    set_video_queue_hook(&g_stand_in);
    g_video_pace[channel] = video_pace_us;
    set_audio_output_hold(channel, audio_pace_us == CONSUMER_HOLD);
}
