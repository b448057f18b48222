// The player's time: "now" for frame timing and the short sleeps of the event
// thread. Monotonic (av_gettime_relative) unless a test installs its own clock,
// which then also decides what a sleep does (a virtual clock just advances).
#pragma once

#include <cstdint>

class PlayerClock {
public:
    virtual ~PlayerClock() = default;
    // Seconds since an arbitrary start; never goes back.
    virtual double now() = 0;
    virtual void sleep(double seconds) = 0;
};

// Installs a clock (nullptr restores the monotonic one). The caller keeps it
// alive until it is removed; install it only while no channel is open.
void set_player_clock(PlayerClock* clock);
// Seconds on the installed clock.
double player_now();
// Sleeps on the installed clock.
void player_sleep(double seconds);
// The same for the event thread's wait for a picture not yet due, which
// wake_player_nap() ends early (a seek dropping the pictures it waits on):
// the presenter then lets go of them at once rather than after the wait. A
// test's clock decides alone what the nap does.
void player_nap(double seconds);
void wake_player_nap();
