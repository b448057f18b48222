/*
 * Provides a test double for the player's function table. api() hands out one static table of
 * static thunks. Each thunk looks up the current FakePlayer at call time, records the call as text
 * in `calls` and passes it to on_call, then answers from that fake's public fields. Fakes nest: a
 * new one becomes current, and its destructor restores the one before. The two channel handles are
 * addresses inside the fake, which name_of reports as front and rear.
 */
#include "tests/app/FakePlayer.h"

#include "platform/base/last_error.h"

#include <cstring>
#include <stdexcept>

namespace {

// The innermost living fake; while it is null every thunk throws.
FakePlayer* g_current = nullptr;

// std::to_string prints doubles with six decimals, so 0.5 logs as 0.500000.
std::string text(double value) { return std::to_string(value); }

} // namespace

struct FakePlayerThunks {
    static FakePlayer& p() { return FakePlayer::current(); }
    static int init(HWND front, HWND rear)
    {
        // A front window and a null rear log player_init(front, null); the result is init_result
        // whatever the handles.
        p().log(std::string("player_init(") + (front ? "front" : "null") + ", " + (rear ? "rear" : "null") + ")");
        return p().init_result;
    }
    static void shutdown() { p().log("player_shutdown"); }
    static VideoState* open(const char* filename, const wchar_t*, int, int, int audio_disable, int channel)
    {
        p().log(std::string("player_open(") + (filename ? filename : "") + ", audio " + (audio_disable ? "off" : "on")
            + ", " + std::to_string(channel) + ")");
        // Only channels 0 and 1 get a handle, and none while refuse_open is set; channel 2 logs
        // the call and returns null.
        return !p().refuse_open && (channel == 0 || channel == 1) ? p().state(channel) : nullptr;
    }
    static void close(std::initializer_list<VideoState*> states)
    {
        // Two handles log player_close({ front, rear }); an empty list leaves only the braces.
        std::string call = "player_close({ ";
        bool first = true;
        for (VideoState* is : states) {
            call += (first ? "" : ", ") + p().name_of(is);
            first = false;
        }
        p().log(call + " })");
    }
    static void resume(VideoState* is) { p().log("player_resume(" + p().name_of(is) + ")"); }
    static void pause(VideoState* is) { p().log("player_pause(" + p().name_of(is) + ")"); }
    // The fake presents no pictures: a paused channel is still at once (not logged).
    static int wait_still(VideoState* is, int) { return is ? 1 : 0; }
    static void step_frame(VideoState* is) { p().log("player_step_frame(" + p().name_of(is) + ")"); }
    static void seek_us(VideoState* is, int64_t t) { p().log("player_seek_us(" + p().name_of(is) + ", " + std::to_string(t) + ")"); }
    static void seek_fraction(VideoState* is, double f) { p().log("player_seek_fraction(" + p().name_of(is) + ", " + text(f) + ")"); }
    // 0.25 gives 2500000; a null handle gives -1.
    static int64_t fraction_to_time(VideoState* is, double f) { return is ? static_cast<int64_t>(f * 10'000'000) : -1; }
    static double get_position(VideoState* is)
    {
        // Each call pops the next queued position, so a test scripts a sequence. An empty queue or
        // a null handle gives -1, and nothing is logged.
        if (!is || p().positions.empty())
            return -1;
        double position = p().positions.front();
        p().positions.pop_front();
        return position;
    }
    static int64_t get_pts(VideoState* is) { return is ? 0 : -1; }
    static int64_t held_until(VideoState* is)
    {
        return is == p().state(0) ? p().held_until[0] : is == p().state(1) ? p().held_until[1] : -1;
    }
    static void set_speed(VideoState* is, int n, int multiply)
    {
        p().log("player_set_speed(" + p().name_of(is) + ", " + std::to_string(n) + ", " + std::to_string(multiply) + ")");
    }
    static void set_volume(int volume) { p().log("player_set_volume(" + std::to_string(volume) + ")"); }
    static void set_rear_offset(double seconds) { p().log("player_set_rear_offset(" + text(seconds) + ")"); }
    static int set_display_enabled(VideoState* is, int on)
    {
        p().log("player_set_display_enabled(" + p().name_of(is) + ", " + std::to_string(on) + ")");
        return on;
    }
    static int is_display_enabled(VideoState* is) { return is ? 1 : 0; }
    static int get_display_channel() { return p().display_channel; }
    static int has_failed(VideoState* is)
    {
        return is == p().state(0) ? p().failed[0] : is == p().state(1) ? p().failed[1] : 0;
    }
    static void reset_renderers() { p().log("player_reset_renderers"); }
    static void request_redraw(VideoState*, int) { }
    static void set_display_mode(VideoState* is, int, int mode)
    {
        p().log("player_set_display_mode(" + p().name_of(is) + ", " + std::to_string(mode) + ")");
        // As the player: the channel shown alone is the display mode's record.
        if (!is && !mode)
            p().display_channel = 0xFFFF;
        // A known handle with a non-zero mode becomes the shown channel. Mode 0 clears it only
        // when that channel was the one shown, so hiding the front leaves a shown rear alone.
        if (is && (is == p().state(0) || is == p().state(1))) {
            const int channel = is == p().state(0) ? 0 : 1;
            if (mode)
                p().display_channel = channel;
            else if (p().display_channel == channel)
                p().display_channel = 0xFFFF;
        }
    }
    static void show_osd_text(VideoState* is, std::wstring) { p().log("player_show_osd_text(" + p().name_of(is) + ")"); }
    static int capture_frame(VideoState* is, BYTE* buffer, int* width, int* height, int* stride)
    {
        if (!is || !buffer)
            return -1;
        // The buffer must hold surface_width × surface_height × 4 bytes; any handle but the front
        // is drawn with the rear pattern.
        const int channel = is == p().state(0) ? 0 : 1;
        const int w = p().surface_width, h = p().surface_height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t pixel = FakePlayer::capture_pattern(channel, x, y);
                std::memcpy(buffer + (std::size_t(y) * w + x) * 4, &pixel, 4);
            }
        *width = w;
        *height = h;
        *stride = w * 4;
        return 0;
    }
    static void recreate_renderers() { p().log("player_recreate_renderers"); }
    // As the real player: a picture larger than the buffer is reported, not copied.
    static int capture_frame_sized(VideoState* is, BYTE* buffer, std::size_t buffer_size, int* width, int* height, int* stride)
    {
        if (!is || !buffer)
            return -1;
        // Sizes are multiplied as size_t. A 640 by 480 surface needs 1,228,800 bytes; a smaller
        // buffer gets the dimensions and E_NOT_SUFFICIENT_BUFFER with nothing written.
        if (std::size_t(p().surface_width) * 4 * std::size_t(p().surface_height) > buffer_size) {
            *width = p().surface_width;
            *height = p().surface_height;
            *stride = p().surface_width * 4;
            return E_NOT_SUFFICIENT_BUFFER;
        }
        return capture_frame(is, buffer, width, height, stride);
    }
};

FakePlayer::FakePlayer()
    : m_previous(g_current)
{
    // Remembering the previous fake and taking its place makes fakes nest like a stack.
    g_current = this;
}

FakePlayer::~FakePlayer() { g_current = m_previous; }

FakePlayer& FakePlayer::current()
{
    if (!g_current)
        throw std::logic_error("no FakePlayer is current");
    return *g_current;
}

const PlayerApi& FakePlayer::api() const
{
    using T = FakePlayerThunks;
    // Built once and shared by every fake; the thunks find their fake at call time, so the same
    // table serves whichever is current.
    static const PlayerApi table {
        .init = T::init,
        .shutdown = T::shutdown,
        .open = T::open,
        .close = T::close,
        .resume = T::resume,
        .pause = T::pause,
        .wait_still = T::wait_still,
        .step_frame = T::step_frame,
        .seek_us = T::seek_us,
        .seek_fraction = T::seek_fraction,
        .fraction_to_time = T::fraction_to_time,
        .get_position = T::get_position,
        .get_pts = T::get_pts,
        .set_speed = T::set_speed,
        .set_volume = T::set_volume,
        .set_rear_offset = T::set_rear_offset,
        .set_display_enabled = T::set_display_enabled,
        .is_display_enabled = T::is_display_enabled,
        .get_display_channel = T::get_display_channel,
        .has_failed = T::has_failed,
        .reset_renderers = T::reset_renderers,
        .request_redraw = T::request_redraw,
        .set_display_mode = T::set_display_mode,
        .show_osd_text = T::show_osd_text,
        .capture_frame = T::capture_frame,
        .recreate_renderers = T::recreate_renderers,
        .capture_frame_sized = T::capture_frame_sized,
        .held_until = T::held_until,
    };
    return table;
}

std::uint32_t FakePlayer::capture_pattern(int channel, int x, int y)
{
    // The channel goes from bit 23, x from bit 8 and y in the low bits, all XORed: channel 1, x 2,
    // y 3 give 0x800203.
    return (static_cast<std::uint32_t>(channel) << 23) ^ (static_cast<std::uint32_t>(x) << 8) ^ static_cast<std::uint32_t>(y);
}

// Masking with 1 maps any channel number onto one of the two entries, so the handles for 0 and 1
// stay fixed for the fake's life.
VideoState* FakePlayer::state(int channel) { return reinterpret_cast<VideoState*>(&m_channels[channel & 1]); }

std::string FakePlayer::name_of(VideoState* is)
{
    if (!is)
        return "null";
    return is == state(0) ? "front" : is == state(1) ? "rear" : "unknown";
}

void FakePlayer::log(std::string call)
{
    // The entry is stored before on_call runs, so the hook sees it already in calls.
    calls.push_back(call);
    if (on_call)
        on_call(calls.back());
}
