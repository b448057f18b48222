// VideoState: everything about one opened recording of one channel, and the
// player's process-wide state. The read, consumer, refresh and event threads
// get a pointer to the state; the user-interface thread owns it (player_open
// makes it, player_close frees it after every thread that uses it has ended).
//
// Fields that one thread writes while another reads are std::atomic. The
// demuxer context `ic` belongs to the read thread alone: what other threads
// need of it (duration, start time) is copied at open.
#pragma once

#include "platform/base/types.h"
#include "playback/ffmpeg.h"
#include "playback/packet_queue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct SwsContext;
struct SwrContext;
struct AVIOHook;

// Player events, pushed on SDL's event queue. data1 is the VideoState* (or
// the channel for EVT_DONE).
constexpr int EVT_ALLOC_PICTURE = 24; // SDL_USEREVENT
constexpr int EVT_REFRESH = 25;
constexpr int EVT_QUIT = 26;
constexpr int EVT_RESUME = 27;
constexpr int EVT_DONE = 28;
// Pushed by close_channel_state once the channel's threads are joined: when the
// event thread reaches it, no earlier event of that channel is left in the queue.
constexpr int EVT_BARRIER = 29;

// Sync types; the video clock is always the master.
constexpr int AV_SYNC_VIDEO_MASTER = 1;

// Fixed decoder settings given to every decoder.
constexpr int DECODER_WORKAROUND_BUGS = 1;
constexpr int DECODER_ERROR_CONCEALMENT = 3;

// Both queues together: more than this counts as full (15 MiB keeps about 10 s
// of a 12 Mbit/s recording in memory per channel).
constexpr int MAX_QUEUE_SIZE = 0xF00000;
// The audio queue counts as enough above this many bytes (about 20 s of AAC).
constexpr int MIN_AUDIO_QUEUE_SIZE = 0x50000;
// The video queue counts as enough above this many packets.
constexpr int MIN_VIDEO_FRAMES = 5;

// The two slots of a channel's picture queue.
constexpr int VIDEO_PICTURE_QUEUE_SIZE = 2;
// Bytes of the audio output buffer (resampler output) and of the silence buffer.
constexpr int AUDIO_OUTPUT_BUFFER_SIZE = 768000;
constexpr int AUDIO_SILENCE_SIZE = 1024;

// No time stamp yet: INT64_MIN as a double, as after a flush.
constexpr double NO_PTS_SECONDS = static_cast<double>(INT64_MIN);

struct PictureSlot {
    double pts = 0;
    double duration = 0;
    int64_t position = 0;
    int skip = 0;
};

// A channel's converted picture on its way into the renderers, in the
// surface's size and format. The picture is written into them before its
// slot is queued, so one buffer serves both slots.
struct PictureBuffer {
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

// A key frame a seek may land on, and what the file must hold for the seek
// to show a picture: the end of the picture after it.
struct KeyFrameReach {
    int64_t time_us = 0;  // from the recording's start
    int64_t end_byte = 0; // the byte after the following picture's
};

// How the read thread's start-up went; the bench and the tests wait on it.
enum class StartState : int { starting = 0, ready = 1, failed = -1 };

struct VideoState {
    std::atomic<int> zoom_on { 0 };
    std::atomic<int> display_enabled { 0 };

    SDL_Thread* read_tid = nullptr;     // joined by close_channel_state
    SDL_Thread* video_tid = nullptr;    // started and joined by the read thread
    SDL_Thread* refresh_tid = nullptr;  // started by the read thread, joined by close_channel_state

    std::atomic<int> abort_request { 0 };
    std::atomic<int> paused { 0 };
    int last_paused = 0;                // read thread only
    // 1 while the decode thread waits in its pause: it hands on no more
    // pictures until woken. Written under pictq_mutex, with pictq_cond told.
    std::atomic<int> decoder_resting { 0 };

    // The pending seek, under seek_mutex: a new request replaces a pending one.
    std::mutex seek_mutex;
    int seek_req = 0;
    int seek_flags = 0;
    int64_t seek_pos = 0;               // absolute target, µs in AV_TIME_BASE
    int64_t seek_rel = 0;
    std::atomic<int> after_seek_state { 0 };
    // The target (µs) of the seek the read thread carried out last; the
    // consumers skip to it while after_seek_state is 4.
    std::atomic<int64_t> last_seek_target { 0 };
    // The video queue serial of the flush marker of the seek carried out last.
    std::atomic<int> seek_serial { 0 };
    // The demuxer's last read-pause result (read thread; toggle_pause reads it).
    std::atomic<int> read_pause_return { 0 };

    AVFormatContext* ic = nullptr;      // read thread only, from stream_open on
    AVIOHook* io_hook = nullptr;        // test-only custom I/O, or null
    void* io_hook_opaque = nullptr;
    std::atomic<int> input_open { 0 };  // ic is open (the read thread has not closed it)
    // Copied at open: µs, 0 when unknown; AV_NOPTS_VALUE start counts as 0.
    std::atomic<int64_t> duration_us { 0 };
    std::atomic<int64_t> start_time_us { 0 };

    std::atomic<int> audio_stream { -1 };
    int av_sync_type = AV_SYNC_VIDEO_MASTER;
    std::atomic<double> audio_clock { 0 };
    double audio_diff_cum = 0;
    double audio_diff_avg_coef = 0;
    double audio_diff_threshold = 0;
    int audio_diff_avg_count = 0;
    AVStream* audio_st = nullptr;
    AVCodecContext* audio_dec = nullptr;
    PacketFifo audioq;
    int audio_hw_buf_size = 0;
    alignas(16) uint8_t audio_buf[AUDIO_OUTPUT_BUFFER_SIZE] {};
    uint8_t silence_buf[AUDIO_SILENCE_SIZE] {};
    uint8_t* audio_data = nullptr;
    unsigned int audio_data_size = 0;
    int audio_data_index = 0;
    int audio_write_buf_size = 0;
    AVPacket* audio_pkt_temp = nullptr;
    AVPacket* audio_pkt = nullptr;
    AVSampleFormat audio_src_fmt = AV_SAMPLE_FMT_NONE;
    AVSampleFormat audio_tgt_fmt = AV_SAMPLE_FMT_NONE;
    int audio_src_channels = 0;
    int audio_tgt_channels = 0;
    int64_t audio_src_channel_layout = 0;
    int64_t audio_tgt_channel_layout = 0;
    int audio_src_freq = 0;
    int audio_tgt_freq = 0;
    SwrContext* swr_ctx = nullptr;
    std::atomic<double> audio_current_pts { 0 };
    std::atomic<double> audio_current_pts_drift { 0 };
    AVFrame* audio_frame = nullptr;
    // Audio output only (SDL's audio thread once the device runs).
    int audio_decoder_busy = 0;         // a packet was sent; frames may still come out
    int audio_flush_complete = 0;       // the decoder gave out everything after a drain
    int audio_flush_markers = 0;        // flush markers taken; the first one is the open's
    int audio_trim = 0;                 // AUDIO_TRIM_*: drop decoded audio before a target
    int audio_off_speed = 0;            // the last callback ran at a speed other than 1.0
    int audio_pkt_held = 0;             // audio_pkt holds a packet taken but not yet sent
    // After the open or a seek the sound stays silent until the channel shows
    // its first picture: the pictures' clock it starts from. Since when (µs,
    // callback time; -1 not counting) the unpaused wait has lasted.
    int audio_wait_picture = 0;
    int64_t audio_wait_since = -1;

    std::atomic<double> frame_timer { 0 };
    // The speed the frame timer last ran at (0 before the first picture).
    // Event thread only.
    double timer_speed = 0;
    // When the first picture since the open or a seek first waited for the
    // partner's (player clock s; -1 none). Event thread only.
    double start_wait_since = -1;
    std::atomic<double> frame_last_pts { NO_PTS_SECONDS };
    std::atomic<double> frame_last_duration { 0 };
    // Set when the decode thread takes a flush marker; cleared when it has
    // started the timing again, just before it queues the first picture after
    // it. Meanwhile the times above are still those of the old position.
    std::atomic<bool> timing_restart_pending { false };
    // Time stamp (s, the stream's own scale) of the last picture handed on
    // plus its duration: the play position.
    std::atomic<double> play_clock { 0 };

    std::atomic<int> video_stream { -1 };
    AVStream* video_st = nullptr;
    AVCodecContext* video_dec = nullptr;
    PacketFifo videoq;
    std::atomic<double> video_current_pts { 0 };
    std::atomic<double> video_current_pts_drift { 0 };
    std::atomic<int64_t> video_current_pos { -1 };
    // The video decoder gave out every picture of the input's end (decode
    // thread; the read thread waits for it before it calls the channel ended).
    std::atomic<int> video_drained { 0 };

    PictureSlot pictq[VIDEO_PICTURE_QUEUE_SIZE];
    PictureBuffer picture_buffer; // decode thread
    std::atomic<int> pictq_size { 0 };
    int pictq_rindex = 0;
    int pictq_windex = 0;
    std::mutex pictq_mutex;
    std::condition_variable pictq_cond;
    // Under pictq_mutex: the event thread finished the channel's pending pass
    // (refresh_pending went to 0), or the channel closes.
    std::condition_variable refresh_cond;
    SwsContext* img_convert_ctx = nullptr;

    std::string filename;               // UTF-8, as given to player_open
    std::wstring folder;                // the folder a relative file name is resolved against
    std::atomic<int> step { 0 };
    std::atomic<int> refresh_pending { 0 };
    int no_audio = 0;
    std::atomic<int64_t> audio_callback_time { 0 };
    int channel = 0;
    std::atomic<double> speed { 1.0 };
    wchar_t osd_text[1024] {};
    std::atomic<int> refresh_count { 0 };
    std::atomic<int> step_mode { 0 };
    std::atomic<int> refresh_ended { 0 };
    std::atomic<int> redraw_req { 0 };
    // The last pass held the channel back behind its partner (event thread
    // writes, the refresh thread reads), and notify_lock_step's count when it
    // looked: the refresh thread waits for a later one.
    std::atomic<bool> lock_step_held { false };
    std::atomic<uint64_t> lock_step_held_at { 0 };
    // The channel has shown a picture of the place it plays since its open or
    // its last seek: its published clock tells where it is (the event thread
    // sets it, post_seek clears it).
    std::atomic<int> shown_since_seek { 0 };

    // Wakes the read thread from its waits (full queues, end of input, read
    // error) when a seek is posted or the channel closes.
    std::mutex continue_read_mutex;
    std::condition_variable continue_read_cond;

    // What a file cut short after the open still holds: its size (bytes)
    // when opened, -1 unknown, and its video stream's key frames in time
    // order. The read thread fills them before start_state turns ready;
    // they do not change afterwards.
    int64_t input_size_at_open = -1;
    std::vector<KeyFrameReach> key_frames;
    // The read thread met the end of the input in a file cut short since its
    // open: the partner plays no further than this channel's end (refresh.cpp).
    std::atomic<int> input_cut_short { 0 };
    // The lock-step holds the channel at the end of a partner cut short
    // (event thread sets it): the read thread ends the channel there.
    std::atomic<int> ends_with_partner { 0 };

    std::atomic<StartState> start_state { StartState::starting };
    // The input's I/O error once a read failed with one (0 while none).
    std::atomic<int> read_error { 0 };
    // Most bytes both queues held together since the open (for the bench and tests).
    std::atomic<int> peak_queue_bytes { 0 };
};

// Process-wide player state, shared by all threads.
extern std::atomic<VideoState*> channel_state[2];
// A channel at the end of its input; a closed channel counts as at end.
extern std::atomic<int> channel_eof[2];
// EVT_DONE was handled for the channel.
extern std::atomic<int> channel_done[2];
extern std::atomic<double> front_clock;
extern std::atomic<double> rear_clock;
extern std::atomic<double> rear_offset;
// SDL mixing volume 0..128 used by the audio output.
extern std::atomic<int> mix_volume;
// The volume an end-of-input mute took away; restored by the next seek unless
// player_set_volume set a volume in between.
extern std::atomic<int> saved_volume;
// The enlarged channel in the high 16 bits and its mode in the low ones;
// 0xFFFF0000 while none is enlarged.
extern std::atomic<uint32_t> display_mode;
// GetTickCount() of each channel's last presented picture.
extern std::atomic<DWORD> last_display_tick[2];

// The player's "now": monotonic seconds.
double player_now();

// Wakes the channel's threads that wait for something other than a packet or
// a picture slot: the paused decode thread, the refresh thread waiting for a
// picture and the read thread waiting for room. Call it after changing paused,
// after_seek_state or abort_request (any thread).
void wake_channel_threads(VideoState* is);

// The end-of-input mute of a channel with sound: keeps a non-zero volume for
// the next seek to restore and silences the mix (read thread).
void mute_for_end_of_input();
// After a successful seek: gives back only what mute_for_end_of_input took (read thread).
void restore_volume_after_seek();
// The user's volume; cancels a pending restore (UI thread).
void set_user_volume(int volume);
