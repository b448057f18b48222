#include "playback/demux.h"

#include "platform/base/clock.h"
#include "platform/framework/main_view.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "playback/audio_output.h"
#include "playback/event_loop.h"
#include "playback/playback_trace.h"
#include "playback/refresh.h"
#include "playback/video_decoder.h"
#include "recordings/CameraModel.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <new>
#include <thread>

#include <sys/stat.h>

namespace {

std::atomic<AVIOHook*> g_io_hook { nullptr };

// Longest sleep of a paused read thread with full queues or at the end; the
// threads that change what it waits for wake it at once, so this only bounds
// how late a paused channel that drained meanwhile calls itself ended.
constexpr auto PAUSED_READ_WAIT = std::chrono::seconds(2);

// Frame threads for a video decoder: the machine's cores, at most four.
// Each one speeds the decoding to a seek's target and holds its own
// pictures and tables (about 8 MB at 1080p).
int video_decoder_threads()
{
    constexpr unsigned MAX_VIDEO_DECODER_THREADS = 4;
    unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, MAX_VIDEO_DECODER_THREADS));
}

// How a read thread ended.
enum class ReadResult { aborted, end_of_file, failure };

// Waits on the state's continue-read condition for up to `ms` (forever when
// ms < 0), returning early when the channel closes or a seek arrives.
void wait_for_reader(VideoState* is, int ms)
{
    std::unique_lock lock(is->continue_read_mutex);
    if (is->abort_request)
        return;
    if (ms < 0)
        is->continue_read_cond.wait(lock, [is] { return is->abort_request.load() != 0; });
    else
        is->continue_read_cond.wait_for(lock, std::chrono::milliseconds(ms));
}

bool seek_pending(VideoState* is)
{
    std::lock_guard lock(is->seek_mutex);
    return is->seek_req != 0;
}

// Paused with full queues or at the end of the input (and no seek to
// finish), nothing is taken from the queues and nothing new can be read: the
// read thread sleeps until a resume, a step, a seek or the close wakes it.
void wait_while_paused(VideoState* is)
{
    std::unique_lock lock(is->continue_read_mutex);
    is->continue_read_cond.wait_for(lock, PAUSED_READ_WAIT,
        [is] { return is->abort_request.load() != 0 || !is->paused || seek_pending(is); });
}

void wake_reader(VideoState* is)
{
    std::lock_guard lock(is->continue_read_mutex);
    is->continue_read_cond.notify_all();
}

// The demuxer's interrupt callback: a blocking open or read gives up once the channel closes.
int decode_interrupt_cb(void* opaque) { return static_cast<VideoState*>(opaque)->abort_request.load(); }

int read_thread_entry(void* arg) { return demux_thread(arg); }

// Copies what the other threads need of the input, so that only the read thread touches ic.
void copy_input_times(VideoState* is, AVFormatContext* ic, int video_index)
{
    int64_t duration = 0, start = 0;
    if (ic->duration != AV_NOPTS_VALUE && ic->duration > 0) {
        duration = ic->duration;
        start = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
    } else if (video_index >= 0) {
        // No container duration (a raw stream): the video stream's own, if it has one.
        AVStream* st = ic->streams[video_index];
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            duration = av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q);
        if (st->start_time != AV_NOPTS_VALUE)
            start = av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q);
        else if (ic->start_time != AV_NOPTS_VALUE)
            start = ic->start_time;
    } else if (ic->start_time != AV_NOPTS_VALUE) {
        start = ic->start_time;
    }
    is->duration_us = duration;
    is->start_time_us = start;
}

// The video stream a channel plays from a file that carries several channels:
// stream `channel` when it is video, else the channel-th video stream in file
// order. -1 when there is none.
int channel_video_stream(AVFormatContext* ic, int channel)
{
    if (channel >= 0 && channel < static_cast<int>(ic->nb_streams)
        && ic->streams[channel]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        return channel;
    int nth = 0;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        if (ic->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        if (nth++ == channel)
            return static_cast<int>(i);
    }
    return -1;
}

// An AVI index places a chunk by its header (8 bytes), an MP4 one by its
// data: counting the header as well errs by a few bytes on the safe side.
constexpr int64_t CHUNK_HEADER_BYTES = 8;

// The key frames of the video stream's index, with the end of the picture
// after each: what a file cut short later still lets a seek reach.
void note_key_frames(VideoState* is, AVStream* st)
{
    const int count = avformat_index_get_entries_count(st);
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(st, i);
        if (!entry || !(entry->flags & AVINDEX_KEYFRAME) || entry->timestamp == AV_NOPTS_VALUE || entry->pos < 0)
            continue;
        const AVIndexEntry* next = i + 1 < count ? avformat_index_get_entry(st, i + 1) : entry;
        if (!next || next->pos < entry->pos)
            next = entry;
        const int64_t time_us = av_rescale_q(entry->timestamp, st->time_base, AV_TIME_BASE_Q) - is->start_time_us;
        is->key_frames.push_back({ time_us, next->pos + CHUNK_HEADER_BYTES + next->size });
    }
    std::stable_sort(is->key_frames.begin(), is->key_frames.end(),
        [](const KeyFrameReach& a, const KeyFrameReach& b) { return a.time_us < b.time_us; });
}

void note_queue_peak(VideoState* is, int bytes)
{
    int peak = is->peak_queue_bytes.load();
    while (bytes > peak && !is->peak_queue_bytes.compare_exchange_weak(peak, bytes)) {
    }
}

int queued_bytes(VideoState* is)
{
    int bytes = 0;
    if (is->audio_stream >= 0)
        bytes += pkt_queue_size(&is->audioq);
    if (is->video_stream >= 0)
        bytes += pkt_queue_size(&is->videoq);
    return bytes;
}

// Start-up: stream choice and decoders. false on a failure that ends the channel.
bool start_channel(VideoState* is)
{
    AVFormatContext* ic = is->ic;
    // One file carrying every channel: each channel picks its own video stream.
    bool multi_channel_file = IsUnmarkedChannelName(std::string_view(is->filename));

    if (avformat_find_stream_info(ic, nullptr) < 0) {
        std::fprintf(stderr, "%s: could not find codec parameters\n", is->filename.c_str());
        return false;
    }
    if (ic->pb)
        ic->pb->eof_reached = 0;
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        ic->streams[i]->discard = AVDISCARD_ALL;

    int video_index = multi_channel_file ? channel_video_stream(ic, is->channel)
                                         : av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (multi_channel_file && video_index < 0) {
        std::fprintf(stderr, "%s: no video stream for channel %d\n", is->filename.c_str(), is->channel);
        return false;
    }
    copy_input_times(is, ic, video_index);
    if (video_index >= 0)
        note_key_frames(is, ic->streams[video_index]);
    int audio_index = -1;
    if (!is->no_audio)
        audio_index = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, video_index, nullptr, 0);

    // A stream whose decoder is missing stays closed; the channel plays the other one.
    if (audio_index >= 0)
        open_stream_decoder(is, audio_index);
    if (video_index >= 0)
        open_stream_decoder(is, video_index);
    if (is->video_stream < 0 && is->audio_stream < 0) {
        std::fprintf(stderr, "%s: could not open codecs\n", is->filename.c_str());
        return false;
    }
    is->refresh_tid = SDL_CreateThread(refresh_tick_thread, is);
    if (!is->refresh_tid) {
        std::fprintf(stderr, "%s: cannot start the refresh thread\n", is->filename.c_str());
        return false;
    }
    last_display_tick[is->channel] = GetTickCount();
    return true;
}

// Carries out a pending seek. true when one was taken (done or failed).
bool handle_seek(VideoState* is, bool& eof, bool& end_packets_queued, bool& muted)
{
    int64_t target, rel;
    int flags;
    {
        std::lock_guard lock(is->seek_mutex);
        if (!is->seek_req)
            return false;
        target = is->seek_pos;
        rel = is->seek_rel;
        flags = is->seek_flags;
        is->seek_req = 0;
    }
    // Sought away from a partner's end: the channel plays on from its target.
    is->ends_with_partner = 0;
    int64_t seek_min = rel > 0 ? target - rel + 2 : INT64_MIN;
    int64_t seek_max = rel < 0 ? target - rel - 2 : INT64_MAX;
    if (avformat_seek_file(is->ic, -1, seek_min, target, seek_max, flags) < 0) {
        std::fprintf(stderr, "%s: error while seeking\n", is->ic->url);
        // No marker: the pictures after the last one are tested against the target.
        is->seek_serial = is->videoq.serial;
    } else {
        // Every channel with sound drops its stale audio, a file's second channel too.
        if (is->audio_stream >= 0) {
            pkt_queue_flush(&is->audioq);
            pkt_queue_put_flush(&is->audioq);
        }
        if (is->video_stream >= 0) {
            pkt_queue_flush(&is->videoq);
            // Pictures that come out of the decoder before it reaches this
            // seek's flush marker are from before the seek: they must not be
            // taken for having reached the target. This thread alone queues
            // markers, so it knows the serial the marker will carry.
            is->seek_serial = is->videoq.serial + 1;
            is->last_seek_target = target;
            is->after_seek_state = 4;
            pkt_queue_put_flush(&is->videoq);
        }
        if (PlaybackTrace* trace = playback_trace())
            trace->on_seek_phase(is->channel, SeekPhase::flushed);
        // A seek back brings a channel at its end to life again.
        channel_eof[is->channel] = 0;
        eof = false;
        end_packets_queued = false;
        if (is->audio_stream >= 0 && muted) {
            restore_volume_after_seek();
            set_audio_output_paused(is, 0);
            muted = false;
        }
    }
    is->last_seek_target = target;
    is->after_seek_state = 4;
    wake_channel_threads(is); // a paused decode thread decodes up to the target
    av_read_play(is->ic);
    return true;
}

ReadResult read_loop(VideoState* is)
{
    AVFormatContext* ic = is->ic;
    const int c = is->channel;
    AVPacket* pkt = av_packet_alloc();
    if (!pkt)
        return ReadResult::failure;
    bool eof = false;                // the demuxer has no more packets for now
    bool end_packets_queued = false; // the drain packets of this end are queued
    bool muted = false;              // this end has muted the sound
    bool seek_reading = false;       // no video packet queued since the last seek
    ReadResult result = ReadResult::aborted;

    for (;;) {
        if (is->abort_request)
            break;
        if (handle_seek(is, eof, end_packets_queued, muted)) {
            seek_reading = true;
        } else {
            if (int paused = is->paused; paused != is->last_paused) {
                is->last_paused = paused;
                if (paused)
                    is->read_pause_return = av_read_pause(ic);
                else
                    av_read_play(ic);
            }
        }
        // Held at the end of a partner whose file was cut short: the channel
        // ends there too, as both do at a natural end.
        if (is->ends_with_partner.exchange(0) && channel_eof[1 - c]) {
            channel_eof[c] = 1;
            notify_lock_step();
            result = ReadResult::end_of_file;
            break;
        }

        int audio_bytes = is->audio_stream >= 0 ? pkt_queue_size(&is->audioq) : 0;
        int video_bytes = is->video_stream >= 0 ? pkt_queue_size(&is->videoq) : 0;
        int video_count = is->video_stream >= 0 ? pkt_queue_count(&is->videoq) : 0;
        bool full = audio_bytes + video_bytes > MAX_QUEUE_SIZE
            || ((is->audio_stream < 0 || audio_bytes > MIN_AUDIO_QUEUE_SIZE)
                && (is->video_stream < 0 || video_count > MIN_VIDEO_FRAMES));
        if (full && !(ic->pb && ic->pb->eof_reached)) {
            // A paused decoder still takes packets to finish a seek.
            if (is->paused && is->after_seek_state == 0)
                wait_while_paused(is);
            else
                wait_for_reader(is, 10);
            continue;
        }

        if (eof) {
            // Once per end: an empty packet makes each decoder give out what it holds.
            if (!end_packets_queued) {
                // An end the file's index did not foresee: the partner is held
                // at it, and the view says so once.
                if (!is->input_cut_short && input_size_if_cut_short(is) >= 0) {
                    is->input_cut_short = 1;
                    PostToMainView(WM_PLAY_ERROR, 2, c);
                }
                if (is->video_stream >= 0)
                    pkt_queue_put_empty(&is->videoq);
                if (is->audio_stream >= 0)
                    pkt_queue_put_empty(&is->audioq);
                end_packets_queued = true;
            }
            if (is->paused && is->after_seek_state == 0)
                wait_while_paused(is);
            else
                wait_for_reader(is, 10);
            if (queued_bytes(is) == 0 && video_output_done(is)) {
                channel_eof[c] = 1;
                notify_lock_step(); // an ended partner holds nobody back
                if (is->audio_stream >= 0 && !muted) {
                    mute_for_end_of_input();
                    set_audio_output_paused(is, 1);
                    muted = true;
                }
                if (channel_eof[1 - c]) {
                    platform::trace("(1)EOF!!!!!!!!!!!!!!!!!!!\n");
                    result = ReadResult::end_of_file;
                    break;
                }
            }
            double speed = is->speed;
            if (speed != 1.0 && video_bytes == 0 && is->duration_us > 0
                && (is->play_clock * 1000000.0 - static_cast<double>(is->start_time_us)) / static_cast<double>(is->duration_us) > 0.99) {
                channel_eof[c] = 1;
                notify_lock_step();
                if (channel_eof[1 - c]) {
                    platform::trace("(2)EOF!!!!!!!!!!!!!!!!!!!\n");
                    result = ReadResult::end_of_file;
                    break;
                }
            }
            eof = false;
            continue;
        }

        int ret = av_read_frame(ic, pkt);
        if (ret < 0) {
            if (is->abort_request)
                break;
            if (ret == AVERROR_EOF || (ic->pb && ic->pb->eof_reached))
                eof = true;
            if (ic->pb && ic->pb->error) {
                std::fprintf(stderr, "[%d] READ Error, ic->pb->error = %d\n", c, ic->pb->error);
                is->read_error = ic->pb->error;
                PostToMainView(WM_PLAY_ERROR, 1, 0);
                wait_for_reader(is, -1);
                break;
            }
            if (!eof)
                wait_for_reader(is, 100);
            continue;
        }
        if (pkt->stream_index == is->audio_stream)
            pkt_queue_put(&is->audioq, pkt);
        else if (pkt->stream_index == is->video_stream) {
            pkt_queue_put(&is->videoq, pkt);
            if (seek_reading) {
                seek_reading = false;
                if (PlaybackTrace* trace = playback_trace())
                    trace->on_seek_phase(c, SeekPhase::key_frame_read);
            }
        } else
            av_packet_unref(pkt);
        note_queue_peak(is, queued_bytes(is));
        SDL_Delay(1);
    }
    av_packet_free(&pkt);
    return result;
}

void close_input(VideoState* is)
{
    AVIOContext* custom_pb = is->io_hook ? is->ic->pb : nullptr;
    is->input_open = 0;
    avformat_close_input(&is->ic);
    if (is->io_hook)
        is->io_hook->close(custom_pb, is->io_hook_opaque);
}

} // namespace

std::string resolve_input_path(const std::string& filename, const std::wstring& folder)
{
    if (filename.empty() || filename.front() == '/' || folder.empty())
        return filename;
    std::string path = platform::to_utf8(folder);
    if (path.back() != '/')
        path += '/';
    return path + filename;
}

int64_t input_size_if_cut_short(VideoState* is)
{
    if (is->input_size_at_open < 0)
        return -1;
    struct stat info {};
    if (::stat(resolve_input_path(is->filename, is->folder).c_str(), &info) != 0 || !S_ISREG(info.st_mode)
        || info.st_size >= is->input_size_at_open)
        return -1;
    return info.st_size;
}

void set_stream_io_hook(AVIOHook* hook) { g_io_hook = hook; }

VideoState* stream_open(const std::string& filename, const std::wstring& folder, int audio_disable, int channel)
{
    auto* is = new (std::nothrow) VideoState;
    if (!is)
        return nullptr;
    platform::trace("stream_open()\n");
    is->filename = filename;
    is->folder = folder;
    is->no_audio = audio_disable;
    is->channel = channel;

    std::string path = resolve_input_path(filename, folder);
    AVFormatContext* ic = avformat_alloc_context();
    if (!ic) {
        delete is;
        return nullptr;
    }
    ic->interrupt_callback.callback = decode_interrupt_cb;
    ic->interrupt_callback.opaque = is;
    if (AVIOHook* hook = g_io_hook.load()) {
        ic->pb = hook->open(path.c_str(), &ic->interrupt_callback, &is->io_hook_opaque);
        if (!ic->pb) {
            avformat_free_context(ic);
            delete is;
            return nullptr;
        }
        ic->flags |= AVFMT_FLAG_CUSTOM_IO;
        is->io_hook = hook;
    }
    // "file:" keeps a name with a colon from being taken for a protocol.
    std::string url = "file:" + path;
    AVIOContext* custom_pb = ic->pb;
    if (avformat_open_input(&ic, url.c_str(), nullptr, nullptr) < 0) {
        // avformat_open_input freed ic; a custom pb is still ours.
        if (is->io_hook)
            is->io_hook->close(custom_pb, is->io_hook_opaque);
        delete is;
        return nullptr;
    }
    is->ic = ic;
    is->input_open = 1;
    copy_input_times(is, ic, -1);
    if (!is->io_hook && ic->pb)
        is->input_size_at_open = avio_size(ic->pb);

    // Reset before the read thread runs: a start-up failure sets the end again.
    channel_done[channel] = 0;
    channel_eof[channel] = 0;
    (channel == 0 ? front_clock : rear_clock) = 0;
    is->read_tid = SDL_CreateThread(read_thread_entry, is);
    if (!is->read_tid) {
        channel_eof[channel] = 1;
        close_input(is);
        delete is;
        return nullptr;
    }
    return is;
}

int demux_thread(void* arg)
{
    auto* is = static_cast<VideoState*>(arg);
    ReadResult result = start_channel(is) ? ReadResult::aborted : ReadResult::failure;
    if (result != ReadResult::failure) {
        is->start_state = StartState::ready;
        result = read_loop(is);
    } else {
        is->start_state = StartState::failed;
    }

    if (is->audio_stream >= 0)
        close_stream_decoder(is, is->audio_stream);
    if (is->video_stream >= 0)
        close_stream_decoder(is, is->video_stream);
    close_input(is);

    switch (result) {
    case ReadResult::end_of_file:
        is->abort_request = 1; // ends the refresh thread
        wake_channel_threads(is);
        push_player_event(EVT_DONE, reinterpret_cast<void*>(static_cast<intptr_t>(is->channel)));
        break;
    case ReadResult::failure:
        // The channel cannot play: it counts as ended, and the view is told
        // (it stops and explains). A close during start-up is not a failure.
        channel_eof[is->channel] = 1;
        notify_lock_step();
        if (!is->abort_request)
            PostToMainView(WM_PLAY_ERROR, 1, 0);
        break;
    case ReadResult::aborted:
        break;
    }
    return 0;
}

void post_seek(VideoState* is, int64_t pos, int64_t rel, int seek_by_bytes)
{
    {
        std::lock_guard lock(is->seek_mutex);
        is->seek_pos = pos;
        is->seek_rel = rel;
        is->seek_flags &= ~AVSEEK_FLAG_BYTE;
        if (seek_by_bytes)
            is->seek_flags |= AVSEEK_FLAG_BYTE;
        is->seek_req = 1;
    }
    is->refresh_count = 0;
    is->shown_since_seek = 0;
    wake_reader(is);
    notify_lock_step(); // the warm-up after a seek holds nobody
}

int open_stream_decoder(VideoState* is, int stream_index)
{
    AVFormatContext* ic = is->ic;
    if (stream_index < 0 || stream_index >= static_cast<int>(ic->nb_streams))
        return -1;
    AVStream* st = ic->streams[stream_index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        return -1;
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    if (!dec)
        return -1;
    if (avcodec_parameters_to_context(dec, st->codecpar) < 0) {
        avcodec_free_context(&dec);
        return -1;
    }
    dec->pkt_timebase = st->time_base;
    dec->workaround_bugs = DECODER_WORKAROUND_BUGS;
    dec->error_concealment = DECODER_ERROR_CONCEALMENT;
    dec->lowres = 0;
    dec->skip_frame = AVDISCARD_DEFAULT;
    dec->skip_idct = AVDISCARD_DEFAULT;
    dec->skip_loop_filter = AVDISCARD_DEFAULT;
    // Video: one thread cannot decode two 1080p channels at 4x, but each
    // frame thread holds pictures of its own (about 3 MB apiece at 1080p), and
    // two channels share the machine: four threads per channel reach 4x.
    if (dec->codec_type == AVMEDIA_TYPE_VIDEO)
        dec->thread_count = video_decoder_threads();
    if (avcodec_open2(dec, codec, nullptr) < 0) {
        avcodec_free_context(&dec);
        return -1;
    }
    st->discard = AVDISCARD_DEFAULT;

    switch (dec->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        is->video_st = st;
        is->video_dec = dec;
        pkt_queue_init(&is->videoq, PKT_QUEUE_VIDEO, is->channel);
        if (start_decode_thread(is) < 0)
            break;
        is->video_stream = stream_index;
        return 0;
    case AVMEDIA_TYPE_AUDIO:
        is->audio_st = st;
        is->audio_dec = dec;
        pkt_queue_init(&is->audioq, PKT_QUEUE_AUDIO, is->channel);
        if (open_audio_output(is) < 0)
            break;
        is->audio_stream = stream_index;
        return 0;
    default:
        break;
    }
    // Not a stream the player plays, or its consumer could not start.
    st->discard = AVDISCARD_ALL;
    if (dec->codec_type == AVMEDIA_TYPE_VIDEO) {
        pkt_queue_end(&is->videoq);
        is->video_st = nullptr;
        is->video_dec = nullptr;
    } else if (dec->codec_type == AVMEDIA_TYPE_AUDIO) {
        pkt_queue_end(&is->audioq);
        is->audio_st = nullptr;
        is->audio_dec = nullptr;
    }
    avcodec_free_context(&dec);
    return -1;
}

void close_stream_decoder(VideoState* is, int stream_index)
{
    AVFormatContext* ic = is->ic;
    if (stream_index < 0 || stream_index >= static_cast<int>(ic->nb_streams))
        return;
    if (stream_index == is->audio_stream) {
        close_audio_output(is);
        pkt_queue_end(&is->audioq);
        av_packet_free(&is->audio_pkt_temp);
        av_packet_free(&is->audio_pkt);
        av_frame_free(&is->audio_frame);
        is->audio_data = nullptr;
        avcodec_free_context(&is->audio_dec);
        is->audio_st = nullptr;
        is->audio_stream = -1;
    } else if (stream_index == is->video_stream) {
        pkt_queue_abort(&is->videoq);
        {
            // A decoder waiting for a free picture slot wakes up and sees the abort.
            std::lock_guard lock(is->pictq_mutex);
            is->pictq_cond.notify_all();
        }
        stop_decode_thread(is);
        pkt_queue_end(&is->videoq);
        avcodec_free_context(&is->video_dec);
        is->video_st = nullptr;
        is->video_stream = -1;
    } else {
        return;
    }
    ic->streams[stream_index]->discard = AVDISCARD_ALL;
}

void close_channel_states(std::span<VideoState* const> states)
{
    for (VideoState* is : states) {
        is->abort_request = 1;
        wake_channel_threads(is);
    }
    // SDL takes up to a device buffer to stop its audio thread: let that
    // overlap with the read threads' own wind-down.
    for (VideoState* is : states)
        release_audio_device(is);
    for (VideoState* is : states) {
        SDL_WaitThread(is->read_tid, nullptr);
        if (is->refresh_tid)
            SDL_WaitThread(is->refresh_tid, nullptr);
    }
    // Events naming these states may still wait in SDL's queue: let the event
    // thread get past them before the memory goes.
    event_barrier();
    for (VideoState* is : states) {
        av_freep(&is->picture_buffer.pixels);
        delete is;
    }
}
