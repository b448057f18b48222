#include "playback/player.h"

#include "platform/base/trace.h"
#include "playback/audio_output.h"
#include "playback/channel_clock.h"
#include "playback/demux.h"
#include "playback/event_loop.h"
#include "playback/picture_output.h"
#include "playback/refresh.h"
#include "playback/video_state.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

// How often a wait for a paused channel's last picture looks again: the end
// of its input is told through no condition.
constexpr auto STILL_WAIT_SLICE = std::chrono::milliseconds(10);

// player_init succeeded and player_shutdown has not run: channels may open.
bool g_player_running = false; // UI thread only
// The output player_init opened, which player_shutdown closes.
PictureOutput* g_opened_output = nullptr; // UI thread only

// SDL turns SIGINT and SIGTERM into SDL_QUIT when their handlers are the
// default ones, which would end the player's event loop while the program runs
// on. Claim them first with handlers that do what the default does.
void terminate_on_signal(int sig)
{
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void claim_quit_signals()
{
    for (int sig : { SIGINT, SIGTERM }) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction action {};
            action.sa_handler = terminate_on_signal;
            sigemptyset(&action.sa_mask);
            sigaction(sig, &action, nullptr);
        }
    }
}

// Without any sound device ALSA fills stderr with errors while SDL probes it
// and the sound ends up silent anyway: choose SDL's silent driver at once.
// A sound server (PulseAudio, PipeWire) or a device node means there is sound.
void choose_audio_driver()
{
    if (std::getenv("SDL_AUDIODRIVER"))
        return;
    std::error_code error;
    if (std::filesystem::exists("/dev/snd", error))
        return;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        std::filesystem::path dir = runtime;
        if (std::filesystem::exists(dir / "pulse" / "native", error) || std::filesystem::exists(dir / "pipewire-0", error))
            return;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    platform::trace("no sound device: the sound plays silently\n");
}

bool valid_channel(int channel) { return channel == 0 || channel == 1; }

// Seek target: `relative_us` from the start, the rear shifted by the rear offset.
void seek_relative(VideoState* is, int64_t relative_us)
{
    int64_t target = relative_us;
    if (is->channel == 1)
        target -= static_cast<int64_t>(rear_offset * 1000000.0);
    if (target < 1)
        target = 0;
    platform::tracef("%lld / %lld\n", static_cast<long long>(target), static_cast<long long>(is->duration_us.load()));
    post_seek(is, is->start_time_us + target, 0, 0);
}

} // namespace

int player_init(HWND front, HWND rear)
{
    if (g_player_running)
        return 1;
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_flags(AV_LOG_SKIP_REPEATED);

    claim_quit_signals();
    // SDL's video part is here only for its event queue; never let it pick a
    // real display (or take over the terminal).
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    choose_audio_driver();
    // No SDL_INIT_TIMER: the player uses no SDL timers (SDL_Delay and
    // SDL_GetTicks work without), and SDL's timer thread wakes every
    // millisecond for as long as SDL runs, paused or not.
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) < 0) {
        platform::tracef("Could not initialize SDL - %s\n", SDL_GetError());
        platform::trace("(Did you set the DISPLAY variable?)\n");
        return 0;
    }
    SDL_EventState(SDL_ACTIVEEVENT, SDL_IGNORE);
    SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
    SDL_EventState(SDL_USEREVENT, SDL_IGNORE);

    if (!start_event_thread()) {
        platform::trace("Could not start the player's event thread\n");
        SDL_Quit();
        return 0;
    }
    PictureOutput& output = picture_output();
    if (!output.Open(front, rear)) {
        platform::trace("The video renderers could not be created\n");
        stop_event_thread();
        SDL_Quit();
        return 0;
    }
    g_opened_output = &output;
    suspend_ack[0] = 1;
    suspend_ack[1] = 1;
    g_player_running = true;
    return 1;
}

void player_shutdown()
{
    if (!g_player_running)
        return;
    player_close({ channel_state[0].load(), channel_state[1].load() });
    g_player_running = false;
    stop_event_thread();
    g_opened_output->Close();
    g_opened_output = nullptr;
    SDL_Quit();
}

VideoState* player_open(const char* filename, const wchar_t* folder, int, int, int audio_disable, int channel)
{
    if (!g_player_running || !filename || !valid_channel(channel)) {
        std::fprintf(stderr, "Failed to initialize VideoState!\n");
        return nullptr;
    }
    // One state per channel: a channel opened again gives up the old one first.
    player_close(channel_state[channel].load());
    VideoState* is = stream_open(filename, folder ? folder : L"", audio_disable, channel);
    if (!is) {
        std::fprintf(stderr, "Failed to initialize VideoState!\n");
        return nullptr;
    }
    channel_state[channel] = is;
    return is;
}

void player_close(VideoState* is)
{
    player_close({ is });
}

void player_close(std::initializer_list<VideoState*> states)
{
    std::vector<VideoState*> closing;
    for (VideoState* is : states) {
        if (!is || std::find(closing.begin(), closing.end(), is) != closing.end())
            continue;
        int c = is->channel;
        VideoState* expected = is;
        channel_state[c].compare_exchange_strong(expected, nullptr);
        // The text overlays point into the state's osd_text, which goes with it.
        picture_output().RemoveOverlays(c);
        suspend_ack[c] = 1;
        channel_eof[c] = 1;
        closing.push_back(is);
        notify_lock_step(); // a closed partner holds nobody back
    }
    if (!closing.empty())
        close_channel_states(closing);
}

void player_resume(VideoState* is)
{
    if (!is)
        return;
    is->speed = 1.0;
    is->step = 0;
    is->step_mode = 0;
    resume_audio_output(is);
    push_player_event(EVT_RESUME, is);
    suspend_ack[is->channel] = renderer_suspended[is->channel] ? 1 : 0;
}

void player_pause(VideoState* is)
{
    if (!is)
        return;
    is->paused = 1;
    is->step_mode = 0;
    suspend_audio_output(is);
    if (renderer_suspended[is->channel])
        suspend_ack[is->channel] = 1;
}

int player_wait_still(VideoState* is, int timeout_ms)
{
    if (!is)
        return 0;
    const auto still = [is] {
        return is->abort_request || is->video_stream < 0
            || (is->pictq_size == 0 && (is->decoder_resting || is->video_drained));
    };
    // Short slices: the end of the input is not told through the condition.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
    std::unique_lock lock(is->pictq_mutex);
    while (is->paused && !still()) {
        if (std::chrono::steady_clock::now() >= end)
            return 0;
        is->pictq_cond.wait_for(lock, STILL_WAIT_SLICE);
    }
    return is->paused ? 1 : 0;
}

void player_step_frame(VideoState* is)
{
    if (!is)
        return;
    is->speed = 1.0;
    is->step_mode = 1;
    // Step first: a decoder woken by the unpause must already see it.
    is->step = 1;
    if (is->paused)
        toggle_pause(is, 0);
}

void player_seek_us(VideoState* is, int64_t time_us)
{
    if (!is || !is->input_open)
        return;
    seek_relative(is, time_us);
}

void player_seek_fraction(VideoState* is, double fraction)
{
    if (!is || !is->input_open || !std::isfinite(fraction))
        return;
    seek_relative(is, static_cast<int64_t>(static_cast<double>(is->duration_us) * fraction));
}

int64_t player_fraction_to_time(VideoState* is, double fraction)
{
    if (!is || !is->input_open || !std::isfinite(fraction))
        return -1;
    return static_cast<int64_t>(static_cast<double>(is->duration_us) * fraction);
}

int64_t player_held_until(VideoState* is)
{
    if (!is || is->start_state != StartState::ready || is->key_frames.empty())
        return -1;
    const int64_t size = input_size_if_cut_short(is);
    if (size < 0)
        return -1;
    int64_t held = 0;
    for (const KeyFrameReach& key : is->key_frames)
        if (key.end_byte <= size)
            held = std::max(held, key.time_us);
    // The rear's seeks are shifted by the offset: give the time they take.
    if (is->channel == 1)
        held += static_cast<int64_t>(rear_offset * 1000000.0);
    return std::max<int64_t>(held, 0);
}

double player_get_position(VideoState* is)
{
    if (!is || !is->input_open || channel_done[is->channel])
        return -1.0;
    double duration = static_cast<double>(is->duration_us);
    if (duration <= 0)
        return 0.0;
    double position = (is->play_clock * 1000000.0 - static_cast<double>(is->start_time_us)) / duration;
    return position > 0 ? position : 0.0; // also NaN
}

int player_has_failed(VideoState* is)
{
    return is && (is->start_state == StartState::failed || is->read_error != 0) ? 1 : 0;
}

int64_t player_get_pts(VideoState* is)
{
    if (!is || !is->input_open || channel_done[is->channel])
        return -1;
    double clock = is->play_clock;
    return clock > 0 ? static_cast<int64_t>(clock * 1000000.0) : 0;
}

void player_set_speed(VideoState* is, int n, int multiply)
{
    if (!is || n < 1)
        return;
    is->speed = multiply == 1 ? static_cast<double>(n) : 1.0 / n;
    is->step_mode = 0;
    // The on-screen text is drawn again; unless the renderers are suspended, a redraw shows it.
    if (!(n == 1 && multiply == 1) && picture_output().DrawText(is->channel, is->osd_text))
        player_request_redraw(is, 0);
}

void player_set_volume(int volume)
{
    set_user_volume(volume < 0 ? 0 : volume > SDL_MIX_MAXVOLUME ? SDL_MIX_MAXVOLUME : volume);
}

void player_set_rear_offset(double seconds)
{
    rear_offset = std::isfinite(seconds) ? seconds : 0.0;
    notify_lock_step();
}

int player_set_display_enabled(VideoState* is, int on)
{
    if (!is)
        return 0;
    is->display_enabled = on == 1 ? 1 : 0;
    return is->display_enabled;
}

int player_is_display_enabled(VideoState* is) { return is && is->display_enabled ? 1 : 0; }

int player_get_display_channel() { return static_cast<int>(display_mode >> 16); }
