#include "playback/video_decoder.h"

#include "platform/base/trace.h"
#include "playback/channel_clock.h"
#include "playback/picture_queue.h"
#include "playback/player_clock.h"
#include "playback/playback_trace.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdlib>

namespace {

// After a seek, a picture within this many milliseconds before the target
// counts as reaching it.
constexpr int64_t SEEK_TOLERANCE_MS = 100;
// Pictures queued after the one that reached a seek's target, even while paused.
constexpr int AFTER_SEEK_PICTURES = 3;

std::atomic<const VideoQueueHook*> g_video_queue_hook { nullptr };

int decode_thread_entry(void* arg) { return decode_thread(arg); }

// The picture's frame duration (s): its packet's duration in the stream's time
// base, else one over the stream's frame rate; a repeated field adds half.
double picture_duration(VideoState* is, const AVFrame* frame)
{
    AVStream* st = is->video_st;
    double duration = 0;
    if (frame->pkt_duration > 0)
        duration = static_cast<double>(frame->pkt_duration) * av_q2d(st->time_base);
    if (duration <= 0) {
        AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            duration = av_q2d(av_inv_q(rate));
    }
    return duration + frame->repeat_pict * duration * 0.5;
}

// The picture's time (s): its best-effort time stamp, else the previous
// picture's plus one duration, else 0. true only for a time stamp of its own.
bool picture_pts(VideoState* is, const AVFrame* frame, const DecodeProgress& progress, double* pts)
{
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
        *pts = static_cast<double>(frame->best_effort_timestamp) * av_q2d(is->video_st->time_base);
        return true;
    }
    *pts = progress.have_pts ? progress.last_pts + progress.last_duration : 0.0;
    return false;
}

// The post-seek drop: true when the picture is not shown. A picture at or
// after the target (or one without a time stamp of its own: it cannot be
// placed) ends the drop, though it is not shown itself; the pictures that
// follow count the state down to 0.
bool drop_after_seek(VideoState* is, const DecodeProgress& progress, bool has_pts, double pts)
{
    int state = is->after_seek_state;
    // Still from before the seek (the decoder holds several pictures back):
    // dropped, whatever its time.
    if (state == 4 && progress.serial != is->seek_serial)
        return true;
    if (state == 4) {
        int64_t target_us = is->last_seek_target;
        int64_t target_ms = target_us / 1000;
        auto picture_ms = static_cast<int64_t>(pts * 1000.0);
        platform::tracef("[%d] check!!! %lld / %lld\n", is->channel, static_cast<long long>(target_us),
            static_cast<long long>(picture_ms * 1000));
        if (!has_pts || std::llabs(target_ms - picture_ms) < SEEK_TOLERANCE_MS || picture_ms > target_ms) {
            // A newer seek may have set 4 again meanwhile: then this picture is not its target.
            if (is->after_seek_state.compare_exchange_strong(state, AFTER_SEEK_PICTURES)) {
                if (PlaybackTrace* trace = playback_trace())
                    trace->on_seek({ is->channel, target_us, pts });
            }
        }
        return true;
    }
    if (state > 0)
        is->after_seek_state.compare_exchange_strong(state, state - 1);
    return false;
}

// Keeps a picture the seek under way dropped: the last one is shown should
// the input end before a picture after the target is.
void keep_dropped(VideoState* is, DecodeProgress* progress, AVFrame* frame)
{
    if (is->after_seek_state < 3 || progress->serial != is->seek_serial)
        return;
    if (!progress->seek_last)
        progress->seek_last.reset(av_frame_alloc());
    if (!progress->seek_last)
        return;
    av_frame_unref(progress->seek_last.get());
    av_frame_move_ref(progress->seek_last.get(), frame);
}

// The input ended while a seek had shown nothing after its target: its last
// dropped picture (the recording's last) is handed on as the picture the
// seek lands on, and the seek is done, so a paused channel stays on it
// instead of reaching its end.
bool take_seek_last(VideoState* is, DecodeProgress* progress, AVFrame* frame)
{
    AVFrame* last = progress->seek_last.get();
    if (!last || !last->buf[0] || progress->serial != is->seek_serial)
        return false;
    int state = is->after_seek_state;
    if (state < 3 || !is->after_seek_state.compare_exchange_strong(state, 1))
        return false;
    av_frame_move_ref(frame, last);
    return true;
}

// A paused channel decodes nothing (unless a seek is under way) and its
// decode thread sleeps until woken by wake_channel_threads: a resume, a step,
// a seek or the close.
void wait_while_paused(VideoState* is)
{
    std::unique_lock lock(is->pictq_mutex);
    const auto woken = [is] { return !is->paused || is->videoq.abort_request || is->after_seek_state != 0; };
    if (woken())
        return;
    // Told to whoever waits for the picture the pause stops on (player_wait_still).
    is->decoder_resting = 1;
    is->pictq_cond.notify_all();
    is->pictq_cond.wait(lock, woken);
    is->decoder_resting = 0;
}

// While a seek drops pictures, one that no other picture refers to and whose
// time lies well before the target is not decoded at all (the test below
// would drop it anyway): a seek lands sooner. Only a packet's own time stamp
// counts; the setting goes with each packet sent.
void skip_before_target(VideoState* is, const AVPacket* pkt)
{
    AVDiscard skip = AVDISCARD_DEFAULT;
    if (is->after_seek_state == 4 && pkt->pts != AV_NOPTS_VALUE) {
        double pts_ms = static_cast<double>(pkt->pts) * av_q2d(is->video_st->time_base) * 1000.0;
        double target_ms = static_cast<double>(is->last_seek_target) / 1000.0;
        if (pts_ms < target_ms - 2 * SEEK_TOLERANCE_MS)
            skip = AVDISCARD_NONREF;
    }
    is->video_dec->skip_frame = skip;
}

// A flush marker: the decoder forgets what it holds and the presenter drops
// what waits. The decoder goes on at once with the key frame; the presenter's
// timing starts again just before the first picture after the marker is
// queued (restart_timing), once the presenter has let go of the old ones.
void flush_pictures(VideoState* is, DecodeProgress* progress)
{
    avcodec_flush_buffers(is->video_dec);
    *progress = DecodeProgress { false, false, 0, 0, progress->convert_failure_traced, progress->serial, {} };
    is->timing_restart_pending = true;
    {
        std::lock_guard lock(is->pictq_mutex);
        for (PictureSlot& slot : is->pictq)
            slot.skip = 1;
    }
    // The presenter may be waiting for one of them to fall due.
    wake_player_nap();
}

// Waits until the presenter dropped the pictures from before the last flush
// marker (a picture it shows meanwhile still sets the times below), then
// clears the shown position and starts the timing again. false when the
// channel closes meanwhile.
bool restart_timing(VideoState* is)
{
    if (!is->timing_restart_pending)
        return true;
    {
        std::unique_lock lock(is->pictq_mutex);
        is->pictq_cond.wait(lock, [is] { return is->pictq_size == 0 || is->videoq.abort_request; });
        if (is->videoq.abort_request)
            return false;
    }
    is->video_current_pos = -1;
    is->frame_last_pts = NO_PTS_SECONDS;
    is->frame_last_duration = 0;
    is->frame_timer = player_now();
    is->timing_restart_pending = false;
    return true;
}

} // namespace

void set_video_queue_hook(const VideoQueueHook* hook) { g_video_queue_hook = hook; }

int start_decode_thread(VideoState* is)
{
    if (const VideoQueueHook* hook = g_video_queue_hook.load()) {
        if (int started = hook->start(is); started <= 0)
            return started;
    }
    is->video_tid = SDL_CreateThread(decode_thread_entry, is);
    return is->video_tid ? 0 : -1;
}

void stop_decode_thread(VideoState* is)
{
    pkt_queue_abort(&is->videoq);
    if (const VideoQueueHook* hook = g_video_queue_hook.load(); hook && hook->wake)
        hook->wake();
    if (is->video_tid)
        SDL_WaitThread(is->video_tid, nullptr);
    is->video_tid = nullptr;
}

int decode_thread(void* arg)
{
    auto* is = static_cast<VideoState*>(arg);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    DecodeProgress progress;
    while (frame && pkt) {
        wait_while_paused(is);
        int r = decode_next_picture(is, frame, &progress, pkt);
        if (r < 0)
            break;
        if (r > 0) {
            double pts = 0;
            bool has_pts = picture_pts(is, frame, progress, &pts);
            double duration = picture_duration(is, frame);
            progress.have_pts = true;
            progress.last_pts = pts;
            progress.last_duration = duration;
            bool queued = false;
            if (drop_after_seek(is, progress, has_pts, pts)) {
                keep_dropped(is, &progress, frame);
            } else {
                if (!restart_timing(is)) {
                    av_frame_unref(frame);
                    break;
                }
                int q = enqueue_picture(is, frame, pts, frame->pkt_pos, duration, progress.serial,
                    &progress.convert_failure_traced);
                if (q < 0) {
                    av_frame_unref(frame);
                    break;
                }
                queued = q > 0;
            }
            av_frame_unref(frame);
            // A frame step shows one picture, then pauses again.
            if (queued && is->step)
                toggle_pause(is, 1);
            // A breath after each picture handed on. Packets that give no
            // picture and pictures dropped after a seek go on at once: a seek
            // lands sooner, and a decoder with frame threads is fed its first
            // packets without a pause each.
            if (queued)
                SDL_Delay(1);
        }
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    sws_freeContext(is->img_convert_ctx);
    is->img_convert_ctx = nullptr;
    return 0;
}

int decode_next_picture(VideoState* is, AVFrame* frame, DecodeProgress* progress, AVPacket* pkt)
{
    AVCodecContext* dec = is->video_dec;
    // Pictures the last packet gave come out first, one per call.
    int ret = avcodec_receive_frame(dec, frame);
    if (ret >= 0)
        return 1;
    if (ret == AVERROR_EOF && progress->draining) {
        if (take_seek_last(is, progress, frame))
            return 1;
        is->video_drained = 1;
    }

    bool flush = false;
    int serial = 0;
    if (pkt_queue_get(&is->videoq, pkt, 1, &flush, &serial) < 0)
        return -1;
    if (flush) {
        progress->serial = serial;
        is->video_drained = 0;
        flush_pictures(is, progress);
        return 0;
    }
    if (pkt->size == 0 && !pkt->data) {
        // The end of input: the decoder gives out the pictures it holds back.
        if (!progress->draining)
            avcodec_send_packet(dec, nullptr);
        progress->draining = true;
    } else {
        is->video_drained = 0;
        skip_before_target(is, pkt);
        ret = avcodec_send_packet(dec, pkt);
        if (ret == AVERROR_EOF) {
            // Packets after the end without a flush in between: start over.
            avcodec_flush_buffers(dec);
            progress->draining = false;
            ret = avcodec_send_packet(dec, pkt);
        }
        // A packet that does not decode gives no picture; decoding goes on.
        (void)ret;
    }
    av_packet_unref(pkt);
    ret = avcodec_receive_frame(dec, frame);
    if (ret == AVERROR_EOF && progress->draining) {
        if (take_seek_last(is, progress, frame))
            return 1;
        is->video_drained = 1;
    }
    return ret >= 0 ? 1 : 0;
}

bool video_output_done(VideoState* is)
{
    return is->video_stream < 0 || (is->video_drained && is->pictq_size == 0);
}

#if defined(__SANITIZE_THREAD__)
// FFmpeg's frame threads hand decoded pictures to the caller through C11
// atomics inside the (uninstrumented) libraries, which the race checker cannot
// see; it would report every picture freed by this thread. Our own code stays
// checked: a report is suppressed only when an FFmpeg frame is in it.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libavcodec.so\nrace:libavutil.so\n";
}
#endif
