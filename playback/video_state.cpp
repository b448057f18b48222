#include "playback/video_state.h"

#include "playback/refresh.h"

#include <mutex>

std::atomic<VideoState*> channel_state[2] = { nullptr, nullptr };
std::atomic<int> channel_eof[2] = { 1, 1 };
std::atomic<int> channel_done[2] = { 0, 0 };
std::atomic<double> front_clock { 0 };
std::atomic<double> rear_clock { 0 };
std::atomic<double> rear_offset { 0 };
std::atomic<int> mix_volume { 50 };
std::atomic<int> saved_volume { 50 };
std::atomic<uint32_t> display_mode { 0xFFFF0000u };
std::atomic<DWORD> last_display_tick[2] = { 0, 0 };

void wake_channel_threads(VideoState* is)
{
    // Taking each mutex orders the change before a waiter's next test of it.
    {
        std::lock_guard lock(is->pictq_mutex);
        is->pictq_cond.notify_all();
        is->refresh_cond.notify_all();
    }
    {
        std::lock_guard lock(is->continue_read_mutex);
        is->continue_read_cond.notify_all();
    }
    // A refresh thread held behind the partner waits on the lock-step.
    notify_lock_step();
}

namespace {
// The mute, the restore and the user's volume are read-modify-write steps of
// two threads; this keeps each one whole.
std::mutex g_volume_mutex;
bool g_volume_restore_pending = false;
} // namespace

void mute_for_end_of_input()
{
    std::lock_guard lock(g_volume_mutex);
    if (int volume = mix_volume.load(); volume != 0) {
        saved_volume = volume;
        g_volume_restore_pending = true;
    }
    mix_volume = 0;
}

void restore_volume_after_seek()
{
    std::lock_guard lock(g_volume_mutex);
    if (g_volume_restore_pending)
        mix_volume = saved_volume.load();
    g_volume_restore_pending = false;
}

void set_user_volume(int volume)
{
    std::lock_guard lock(g_volume_mutex);
    g_volume_restore_pending = false;
    mix_volume = volume;
}
