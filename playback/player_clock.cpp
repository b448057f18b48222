#include "playback/player_clock.h"

#include "playback/ffmpeg.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<PlayerClock*> g_clock { nullptr };

} // namespace

void set_player_clock(PlayerClock* clock) { g_clock = clock; }

double player_now()
{
    if (PlayerClock* clock = g_clock.load())
        return clock->now();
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
