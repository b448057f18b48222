#include "playback/audio_output.h"

#include "platform/base/trace.h"
#include "playback/audio_layout.h"
#include "playback/channel_clock.h"
#include "playback/playback_trace.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

// Channels a frame may have: more than any layout the device plays from.
constexpr int MAX_AUDIO_PLANES = 64;

// The channel whose callback SDL's one device runs, under g_device_mutex
// (SDL 1.2's open and close are not safe from two read threads at once).
std::mutex g_device_mutex;
VideoState* g_device_owner = nullptr;
// While its channel is paused the device is closed: SDL 1.2's audio thread
// would otherwise wake for every buffer of silence (47 times a second at
// 48 kHz). What the owner's open asked for and got, to open it again alike,
// and whether SDL_PauseAudio holds it (the end of input), all under g_device_mutex.
bool g_device_suspended = false;
SDL_AudioSpec g_device_wanted {};
SDL_AudioSpec g_device_obtained {};
int g_device_pause_on = 0;

std::atomic<int> g_hold[2] = { 0, 0 };

// The first picture after a seek lies at its target or just beyond; one shown
// farther away (s) is from before the seek, still on its way out.
constexpr double SEEK_PICTURE_BEFORE = 0.5;
constexpr double SEEK_PICTURE_AFTER = 1.0;
// How long (µs, unpaused) the sound waits for a picture that may never come
// (video that does not decode, a seek past the video's end).
constexpr int64_t PICTURE_WAIT_LIMIT_US = 3000000;

double seconds_of(int64_t ts, AVStream* st) { return static_cast<double>(ts) * av_q2d(st->time_base); }

int target_bytes_per_second(const VideoState* is)
{
    return is->audio_tgt_freq * is->audio_tgt_channels * av_get_bytes_per_sample(is->audio_tgt_fmt);
}

// Seconds from a callback until the first sample it writes is heard. The
// audio clock takes the device to hold two buffers, the one it plays and the
// one just written, so what a callback writes starts one buffer later.
double device_latency(const VideoState* is)
{
    int bps = target_bytes_per_second(is);
    return bps > 0 ? static_cast<double>(is->audio_hw_buf_size) / bps : 0.0;
}

// Forgets the resampler (and what it buffered) and anything decoded but not played.
void drop_decoded_audio(VideoState* is)
{
    swr_free(&is->swr_ctx);
    is->audio_src_fmt = is->audio_tgt_fmt;
    is->audio_src_channel_layout = is->audio_tgt_channel_layout;
    is->audio_src_channels = is->audio_tgt_channels;
    is->audio_src_freq = is->audio_tgt_freq;
    is->audio_data = nullptr;
    is->audio_data_size = 0;
    is->audio_data_index = 0;
}

// A flush marker: everything before it belongs to the old position.
void take_flush_marker(VideoState* is)
{
    avcodec_flush_buffers(is->audio_dec);
    is->audio_decoder_busy = 0;
    is->audio_flush_complete = 0;
    ++is->audio_flush_markers;
    // The target is read when the first frame comes out: by then the read
    // thread has recorded the seek that queued this marker. The open's own
    // marker trims to 0, which costs nothing.
    is->audio_trim = AUDIO_TRIM_TO_SEEK;
    // With pictures the sound starts where they are, once they are.
    is->audio_wait_picture = 1;
    is->audio_wait_since = -1;
    drop_decoded_audio(is);
}

// The channel shows a picture of the position its last flush marker went to.
bool picture_of_new_position(VideoState* is)
{
    double shown = is->frame_last_pts;
    if (shown == NO_PTS_SECONDS)
        return false;
    if (is->audio_flush_markers <= 1)
        return true; // the open's marker: no picture came before it
    // A seek: until the video decoder takes its own marker, pictures from
    // before it may still be shown, and its drop to the target runs while
    // after_seek_state is 4.
    if (is->after_seek_state == 4)
        return false;
    double target = static_cast<double>(is->last_seek_target.load()) / AV_TIME_BASE;
    return shown > target - SEEK_PICTURE_BEFORE && shown < target + SEEK_PICTURE_AFTER;
}

// True while the sound waits in silence, decoding nothing, for the first
// picture since the open or a seek. When it comes the next frame is trimmed
// to the pictures' clock, as on the return to 1x.
bool waits_for_picture(VideoState* is)
{
    if (!is->audio_wait_picture)
        return false;
    if (is->start_state == StartState::starting)
        return true; // the streams are still being opened
    if (is->video_stream < 0) {
        is->audio_wait_picture = 0; // sound only: it plays from the target
        return false;
    }
    if (picture_of_new_position(is)) {
        is->audio_wait_picture = 0;
        is->audio_trim = AUDIO_TRIM_TO_MASTER;
        // The sound starts where the pictures are, and so does its clock: the
        // correction warms up again from there, not from the old position.
        is->audio_current_pts = is->video_current_pts.load();
        is->audio_current_pts_drift = is->video_current_pts_drift.load();
        is->audio_diff_avg_count = 0;
        is->audio_diff_cum = 0;
        return false;
    }
    if (is->paused) {
        is->audio_wait_since = -1;
        return true;
    }
    if (is->audio_wait_since < 0)
        is->audio_wait_since = is->audio_callback_time;
    if (is->audio_callback_time - is->audio_wait_since < PICTURE_WAIT_LIMIT_US)
        return true;
    platform::trace("no picture since the open or the seek: the sound plays on its own\n");
    is->audio_wait_picture = 0;
    return false;
}

// At speeds other than 1.0 nothing is decoded; packets the video has left
// behind are released so that the queue never holds stale sound.
void release_stale_packets(VideoState* is)
{
    // Without a picture of the new position the clock is the old one's.
    if (waits_for_picture(is))
        return;
    double master = audio_master_clock(is);
    for (;;) {
        if (!is->audio_pkt_held) {
            bool flush = false;
            if (pkt_queue_get(&is->audioq, is->audio_pkt, 1, &flush) <= 0)
                return;
            if (flush) {
                take_flush_marker(is);
                if (waits_for_picture(is))
                    return;
                continue;
            }
            is->audio_pkt_held = 1;
        }
        AVPacket* pkt = is->audio_pkt;
        if (pkt->size == 0)
            return; // the end: kept for the drain
        if (pkt->pts != AV_NOPTS_VALUE
            && seconds_of(pkt->pts + std::max<int64_t>(pkt->duration, 0), is->audio_st) >= master)
            return; // still ahead of the pictures: kept
        av_packet_unref(pkt);
        is->audio_pkt_held = 0;
    }
}

// Back at 1.0: the decoder's state and the resampler's tail are from the
// time before; start clean and cut the first frame to the pictures.
void resume_in_step(VideoState* is)
{
    avcodec_flush_buffers(is->audio_dec);
    is->audio_decoder_busy = 0;
    is->audio_flush_complete = 0;
    is->audio_trim = AUDIO_TRIM_TO_MASTER;
    drop_decoded_audio(is);
}

// The native mask of a frame's layout, or the default one of its channel count.
uint64_t frame_layout_mask(const AVFrame* frame)
{
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
        return frame->ch_layout.u.mask;
    return default_layout_mask(frame->ch_layout.nb_channels);
}

void set_layout(AVChannelLayout* layout, uint64_t mask, int channels)
{
    if (mask)
        av_channel_layout_from_mask(layout, mask);
    else
        av_channel_layout_default(layout, channels);
}

// Makes a resampler from the frame's format to the device's. false when it cannot.
bool replace_resampler(VideoState* is, AVSampleFormat fmt, uint64_t layout, int channels, int rate)
{
    swr_free(&is->swr_ctx);
    AVChannelLayout in {}, out {};
    set_layout(&in, layout, channels);
    set_layout(&out, is->audio_tgt_channel_layout, is->audio_tgt_channels);
    bool ok = swr_alloc_set_opts2(&is->swr_ctx, &out, is->audio_tgt_fmt, is->audio_tgt_freq, &in, fmt, rate, 0,
                  nullptr) >= 0
        && swr_init(is->swr_ctx) >= 0;
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (!ok) {
        std::fprintf(stderr,
            "Cannot create sample rate converter for conversion of %d Hz %s %d channels to %d Hz %s %d channels!\n",
            rate, av_get_sample_fmt_name(fmt), channels, is->audio_tgt_freq, av_get_sample_fmt_name(is->audio_tgt_fmt),
            is->audio_tgt_channels);
        swr_free(&is->swr_ctx);
        return false;
    }
    is->audio_src_fmt = fmt;
    is->audio_src_channel_layout = static_cast<int64_t>(layout);
    is->audio_src_channels = channels;
    is->audio_src_freq = rate;
    return true;
}

// Samples to cut from the head of a frame starting at `start` (s) for a
// pending trim; -1 when the whole frame lies before the target.
int trim_samples(VideoState* is, const AVFrame* frame, double start)
{
    if (!is->audio_trim)
        return 0;
    if (frame->pts == AV_NOPTS_VALUE) {
        platform::trace("audio without time stamps: played from where it starts, not trimmed\n");
        is->audio_trim = AUDIO_TRIM_NONE;
        return 0;
    }
    double target = is->audio_trim == AUDIO_TRIM_TO_SEEK
        ? static_cast<double>(is->last_seek_target.load()) / AV_TIME_BASE
        : audio_master_clock(is) + device_latency(is);
    double end = start + static_cast<double>(frame->nb_samples) / frame->sample_rate;
    if (end <= target)
        return -1;
    is->audio_trim = AUDIO_TRIM_NONE;
    if (start >= target)
        return 0;
    return std::min(static_cast<int>((target - start) * frame->sample_rate), frame->nb_samples - 1);
}

// Makes a decoded frame playable in is->audio_data. Its byte size, or -1 when
// the frame is dropped (trimmed, or it cannot be converted).
int play_frame(VideoState* is, AVFrame* frame, double* pts)
{
    auto fmt = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const int rate = frame->sample_rate;
    const int bytes_per_sample = av_get_bytes_per_sample(fmt);
    if (channels <= 0 || channels > MAX_AUDIO_PLANES || rate <= 0 || bytes_per_sample <= 0 || frame->nb_samples <= 0)
        return -1;
    if (frame->pts != AV_NOPTS_VALUE)
        is->audio_clock = seconds_of(frame->pts, is->audio_st);

    int skip = trim_samples(is, frame, is->audio_clock);
    if (skip < 0) {
        is->audio_clock = is->audio_clock + static_cast<double>(frame->nb_samples) / rate;
        return -1;
    }
    const int samples = frame->nb_samples - skip;
    // What plays starts after the cut head: the clock says so too.
    is->audio_clock = is->audio_clock + static_cast<double>(skip) / rate;
    const bool planar = av_sample_fmt_is_planar(fmt);
    const int planes = planar ? channels : 1;
    const size_t head = static_cast<size_t>(skip) * bytes_per_sample * (planar ? 1 : channels);
    const uint8_t* in[MAX_AUDIO_PLANES];
    for (int i = 0; i < planes; ++i)
        in[i] = frame->extended_data[i] + head;
    int data_size = av_samples_get_buffer_size(nullptr, channels, samples, fmt, 1);
    if (data_size < 0)
        return -1;

    const uint64_t layout = frame_layout_mask(frame);
    const int wanted = wanted_sample_count(is, samples);
    if (fmt != is->audio_src_fmt || static_cast<int64_t>(layout) != is->audio_src_channel_layout
        || channels != is->audio_src_channels || rate != is->audio_src_freq || (wanted != samples && !is->swr_ctx)) {
        if (!replace_resampler(is, fmt, layout, channels, rate))
            return -1;
    }

    if (is->swr_ctx) {
        const int tgt_bytes = av_get_bytes_per_sample(is->audio_tgt_fmt);
        const int capacity = AUDIO_OUTPUT_BUFFER_SIZE / is->audio_tgt_channels / tgt_bytes;
        if (wanted != samples) {
            int64_t delta = static_cast<int64_t>(wanted - samples) * is->audio_tgt_freq / rate;
            int64_t distance = static_cast<int64_t>(wanted) * is->audio_tgt_freq / rate;
            if (swr_set_compensation(is->swr_ctx, static_cast<int>(delta), static_cast<int>(distance)) < 0) {
                std::fprintf(stderr, "swr_set_compensation() failed\n");
                return -1;
            }
        }
        uint8_t* out[] = { is->audio_buf };
        int converted = swr_convert(is->swr_ctx, out, capacity, in, samples);
        if (converted < 0) {
            std::fprintf(stderr, "audio_resample() failed\n");
            return -1;
        }
        if (converted == capacity) {
            std::fprintf(stderr, "warning: audio buffer is probably too small\n");
            if (swr_init(is->swr_ctx) < 0)
                swr_free(&is->swr_ctx);
        }
        is->audio_data = is->audio_buf;
        data_size = converted * is->audio_tgt_channels * tgt_bytes;
    } else {
        // Already the device's format: played straight from the frame, which
        // stays valid until the next receive.
        is->audio_data = const_cast<uint8_t*>(in[0]);
    }
    *pts = is->audio_clock;
    is->audio_clock = is->audio_clock + static_cast<double>(samples) / rate;
    return data_size;
}

// Hands the taken packet to the decoder: an empty one drains it (the end).
void send_packet(VideoState* is)
{
    AVPacket* pkt = is->audio_pkt;
    is->audio_pkt_held = 0;
    if (pkt->size == 0 && !pkt->data) {
        if (!is->audio_flush_complete) {
            int r = avcodec_send_packet(is->audio_dec, nullptr);
            is->audio_decoder_busy = r >= 0 || r == AVERROR_EOF;
        }
        av_packet_unref(pkt);
        return;
    }
    if (pkt->pts != AV_NOPTS_VALUE)
        is->audio_clock = seconds_of(pkt->pts, is->audio_st);
    int r = avcodec_send_packet(is->audio_dec, pkt);
    if (r == AVERROR_EOF) {
        // New input after a drain without a seek in between: start the decoder again.
        avcodec_flush_buffers(is->audio_dec);
        is->audio_flush_complete = 0;
        r = avcodec_send_packet(is->audio_dec, pkt);
    }
    // A damaged packet is skipped; the next one decodes on its own.
    is->audio_decoder_busy = r >= 0;
    av_packet_unref(pkt);
}

} // namespace

void reset_audio_sync(VideoState* is, int rate)
{
    is->audio_diff_avg_coef = std::exp(std::log(0.01) / AUDIO_DIFF_AVG_NB);
    is->audio_diff_avg_count = 0;
    is->audio_diff_cum = 0;
    // Differences below half a device buffer (11 ms at 48 kHz) are not worth a
    // correction. Any device that runs a little fast or slow holds the sound at
    // this distance from the pictures, so it stays well inside lip sync.
    is->audio_diff_threshold = rate > 0 ? 0.5 * SDL_AUDIO_BUFFER_SIZE / rate : 0.0;
}

double audio_master_clock(VideoState* is)
{
    return is->video_stream >= 0 ? video_clock_now(is) : audio_clock_now(is);
}

int wanted_sample_count(VideoState* is, int nb_samples)
{
    if (is->video_stream < 0)
        return nb_samples;
    double diff = audio_clock_now(is) - audio_master_clock(is);
    // Signed on purpose: sound far behind keeps being pulled forward (by at
    // most 10 %), sound far ahead is a jump that resets the average.
    if (!(diff < AV_NOSYNC_THRESHOLD)) {
        is->audio_diff_avg_count = 0;
        is->audio_diff_cum = 0;
        return nb_samples;
    }
    is->audio_diff_cum = diff + is->audio_diff_avg_coef * is->audio_diff_cum;
    if (is->audio_diff_avg_count < AUDIO_DIFF_AVG_NB) {
        ++is->audio_diff_avg_count;
        return nb_samples;
    }
    double avg = is->audio_diff_cum * (1.0 - is->audio_diff_avg_coef);
    if (std::fabs(avg) < is->audio_diff_threshold)
        return nb_samples;
    const int min_samples = nb_samples * (100 - SAMPLE_CORRECTION_PERCENT_MAX) / 100;
    const int max_samples = nb_samples * (100 + SAMPLE_CORRECTION_PERCENT_MAX) / 100;
    // Clamped as a double first: a huge difference must not overflow the int.
    double wanted = static_cast<double>(nb_samples) + std::trunc(diff * is->audio_src_freq);
    return static_cast<int>(std::clamp(wanted, static_cast<double>(min_samples), static_cast<double>(max_samples)));
}

int decode_audio_chunk(VideoState* is, double* pts)
{
    for (;;) {
        while (is->audio_decoder_busy) {
            if (!is->audio_frame && !(is->audio_frame = av_frame_alloc()))
                return AVERROR(ENOMEM);
            int r = avcodec_receive_frame(is->audio_dec, is->audio_frame);
            if (r == AVERROR_EOF)
                is->audio_flush_complete = 1;
            if (r < 0) {
                // EAGAIN: the packet is used up. Any other error: the rest of it is skipped.
                is->audio_decoder_busy = 0;
                break;
            }
            int size = play_frame(is, is->audio_frame, pts);
            if (size >= 0)
                return size;
        }
        if (is->paused || is->audioq.abort_request || waits_for_picture(is))
            return -1;
        if (!is->audio_pkt_held) {
            bool flush = false;
            // Never waits: an empty queue means silence for now, not a spin
            // under SDL's audio lock.
            if (pkt_queue_get(&is->audioq, is->audio_pkt, 1, &flush) <= 0)
                return -1;
            if (flush) {
                take_flush_marker(is);
                continue;
            }
        }
        send_packet(is);
    }
}

void audio_fill_callback(void* opaque, Uint8* stream, int len)
{
    auto* is = static_cast<VideoState*>(opaque);
    const int bytes_per_sample = av_get_bytes_per_sample(is->audio_tgt_fmt);
    const int unit = is->audio_tgt_channels * bytes_per_sample;
    if (len < 1 || unit <= 0)
        return;
    // The same monotonic time the video clocks use.
    is->audio_callback_time = av_gettime_relative();

    if (g_hold[is->channel & 1])
        return;
    if (is->speed != 1.0) {
        // Sound plays only at 1x: the buffer keeps SDL's silence.
        release_stale_packets(is);
        is->audio_off_speed = 1;
        return;
    }
    if (is->audio_off_speed) {
        resume_in_step(is);
        is->audio_off_speed = 0;
    }
    if (waits_for_picture(is))
        return; // SDL's silence

    const int requested = len;
    while (len > 0) {
        if (is->audio_data_index >= static_cast<int>(is->audio_data_size)) {
            double pts = 0;
            int size = decode_audio_chunk(is, &pts);
            is->audio_data_index = 0;
            if (size < 0) {
                // Nothing to play now (start, seek, slow card, pause, end):
                // the rest of this buffer keeps SDL's silence.
                is->audio_data = is->silence_buf;
                is->audio_data_size = 0;
                break;
            }
            is->audio_data_size = static_cast<unsigned>(size);
        }
        int n = std::min(static_cast<int>(is->audio_data_size) - is->audio_data_index, len);
        SDL_MixAudio(stream, is->audio_data + is->audio_data_index, static_cast<Uint32>(n), mix_volume);
        stream += n;
        len -= n;
        is->audio_data_index += n;
    }

    int bytes_per_second = target_bytes_per_second(is);
    is->audio_write_buf_size = static_cast<int>(is->audio_data_size) - is->audio_data_index;
    double now_at_device = is->audio_clock
        - static_cast<double>(2 * is->audio_hw_buf_size + is->audio_write_buf_size) / bytes_per_second;
    is->audio_current_pts = now_at_device;
    is->audio_current_pts_drift = now_at_device - static_cast<double>(is->audio_callback_time) / 1000000.0;
    if (PlaybackTrace* trace = playback_trace())
        trace->on_audio_callback({ is->channel, static_cast<double>(is->audio_callback_time) / 1000000.0, now_at_device,
            requested, requested - len });
}

int open_audio_output(VideoState* is)
{
    AVCodecContext* dec = is->audio_dec;
    uint64_t layout = wanted_audio_layout(dec->ch_layout, SDL_getenv("SDL_AUDIO_CHANNELS"));
    int channels = layout_channel_count(layout);
    if (dec->sample_rate <= 0 || channels <= 0) {
        std::fprintf(stderr, "Invalid sample rate or channel count!\n");
        return -1;
    }
    is->audio_pkt = av_packet_alloc();
    if (!is->audio_pkt)
        return -1;

    SDL_AudioSpec wanted {};
    SDL_AudioSpec obtained {};
    wanted.freq = dec->sample_rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.silence = 0;
    wanted.samples = SDL_AUDIO_BUFFER_SIZE;
    wanted.callback = audio_fill_callback;
    wanted.userdata = is;

    std::lock_guard lock(g_device_mutex);
    // SDL opens the device paused: the callback cannot run before the end.
    if (SDL_OpenAudio(&wanted, &obtained) < 0) {
        std::fprintf(stderr, "SDL_OpenAudio: %s\n", SDL_GetError());
        av_packet_free(&is->audio_pkt);
        return -1;
    }
    bool ok = true;
    if (obtained.format != AUDIO_S16SYS) {
        std::fprintf(stderr, "SDL advised audio format %d is not supported!\n", obtained.format);
        ok = false;
    } else if (obtained.channels != channels) {
        layout = obtained_audio_layout(layout, obtained.channels);
        if (!layout) {
            std::fprintf(stderr, "SDL advised channel count %d is not supported!\n", obtained.channels);
            ok = false;
        }
    }
    if (!ok) {
        SDL_CloseAudio();
        av_packet_free(&is->audio_pkt);
        return -1;
    }
    g_device_owner = is;
    g_device_suspended = false;
    g_device_wanted = wanted;
    g_device_obtained = obtained;
    g_device_pause_on = 0;
    // SDL's audio thread already runs (paused); setting the callback's state
    // under its lock makes it visible there before the first call.
    SDL_LockAudio();
    is->audio_hw_buf_size = static_cast<int>(obtained.size);
    is->audio_tgt_fmt = AV_SAMPLE_FMT_S16;
    is->audio_tgt_freq = obtained.freq;
    is->audio_tgt_channel_layout = static_cast<int64_t>(layout);
    is->audio_tgt_channels = obtained.channels;
    drop_decoded_audio(is); // source = target until the first frame says otherwise
    is->audio_decoder_busy = 0;
    is->audio_flush_complete = 0;
    is->audio_flush_markers = 0;
    is->audio_trim = AUDIO_TRIM_NONE;
    is->audio_wait_picture = 0;
    is->audio_wait_since = -1;
    is->audio_off_speed = 0;
    is->audio_pkt_held = 0;
    reset_audio_sync(is, dec->sample_rate);
    SDL_UnlockAudio();
    SDL_PauseAudio(0);
    return 0;
}

void close_audio_output(VideoState* is)
{
    pkt_queue_abort(&is->audioq);
    release_audio_device(is);
    swr_free(&is->swr_ctx);
    av_packet_free(&is->audio_pkt);
    av_frame_free(&is->audio_frame);
    is->audio_data = nullptr;
    is->audio_data_size = 0;
    is->audio_data_index = 0;
}

void release_audio_device(VideoState* is)
{
    // SDL_CloseAudio waits for a running callback to return.
    std::lock_guard lock(g_device_mutex);
    if (g_device_owner == is) {
        if (!g_device_suspended)
            SDL_CloseAudio();
        g_device_owner = nullptr;
        g_device_suspended = false;
    }
}

void set_audio_output_hold(int channel, int hold)
{
    if (channel == 0 || channel == 1)
        g_hold[channel] = hold;
}

void set_audio_output_paused(VideoState* is, int paused)
{
    std::lock_guard lock(g_device_mutex);
    if (g_device_owner != is)
        return;
    g_device_pause_on = paused;
    if (!g_device_suspended)
        SDL_PauseAudio(paused);
}

void suspend_audio_output(VideoState* is)
{
    std::lock_guard lock(g_device_mutex);
    if (g_device_owner != is || g_device_suspended)
        return;
    SDL_CloseAudio();
    g_device_suspended = true;
}

void resume_audio_output(VideoState* is)
{
    std::lock_guard lock(g_device_mutex);
    if (g_device_owner != is || !g_device_suspended)
        return;
    g_device_suspended = false;
    SDL_AudioSpec obtained {};
    const bool opened = SDL_OpenAudio(&g_device_wanted, &obtained) == 0;
    if (opened && obtained.format == g_device_obtained.format && obtained.channels == g_device_obtained.channels
        && obtained.freq == g_device_obtained.freq && obtained.size == g_device_obtained.size) {
        SDL_PauseAudio(g_device_pause_on);
        return;
    }
    // Another program took the device meanwhile, or it came back otherwise:
    // the channel plays on without sound. Its queue takes no more packets,
    // so that the end of input is still found.
    std::fprintf(stderr, "The sound device could not be opened again after the pause: %s\n",
        opened ? "it changed its format" : SDL_GetError());
    if (opened)
        SDL_CloseAudio();
    g_device_owner = nullptr;
    pkt_queue_abort(&is->audioq);
    pkt_queue_flush(&is->audioq);
}
