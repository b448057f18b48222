/*
 * Sends the player's time and sleeps to an installed test clock, or else to the monotonic clock
 * and real sleeps. The nap waits on a wake counter under a mutex, so wake_player_nap ends every
 * nap then pending early.
 */
#include "playback/player_clock.h"

#include "playback/ffmpeg.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace {

// Atomic, so any thread reads the installed clock without a lock.
std::atomic<PlayerClock*> g_clock { nullptr };

std::mutex g_nap_mutex;
std::condition_variable g_nap_cond;
uint64_t g_wakes = 0; // guarded by g_nap_mutex

} // namespace

void set_player_clock(PlayerClock* clock) { g_clock = clock; }

double player_now()
{
    if (PlayerClock* clock = g_clock.load())
        return clock->now();
    // av_gettime_relative gives microseconds, so dividing by a million gives seconds.
    return static_cast<double>(av_gettime_relative()) / 1000000.0;
}

void player_sleep(double seconds)
{
    if (PlayerClock* clock = g_clock.load()) {
        clock->sleep(seconds);
        return;
    }
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void player_nap(double seconds)
{
    if (PlayerClock* clock = g_clock.load()) {
        clock->sleep(seconds);
        return;
    }
    if (seconds <= 0)
        return;
    std::unique_lock lock(g_nap_mutex);
    // Noted under the lock: only a wake after this point ends the wait, and spurious wakeups are
    // ignored.
    const uint64_t wakes = g_wakes;
    g_nap_cond.wait_for(lock, std::chrono::duration<double>(seconds), [wakes] { return g_wakes != wakes; });
}

void wake_player_nap()
{
    {
        std::lock_guard lock(g_nap_mutex);
        ++g_wakes;
    }
    g_nap_cond.notify_all();
}
