/*
 * Reads real time from the steady clock and keeps a process-wide atomic pointer to the installed
 * Clock, which GetTickCount, GetTickCount64 and Sleep route through so that a test's clock reaches
 * every caller.
 */
#include "platform/base/clock.h"

#include <chrono>
#include <thread>

namespace platform {

std::uint64_t RealClock::now_ms() const
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void RealClock::sleep_ms(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

namespace {
RealClock g_real_clock;
std::atomic<Clock*> g_clock { &g_real_clock };
} // namespace

Clock& clock() { return *g_clock.load(); }

// A null pointer puts the real clock back, so clock() always has something to dereference.
void set_clock(Clock* c) { g_clock.store(c ? c : &g_real_clock); }

} // namespace platform

DWORD GetTickCount() { return static_cast<DWORD>(platform::clock().now_ms()); }
ULONGLONG GetTickCount64() { return platform::clock().now_ms(); }
void Sleep(DWORD ms) { platform::clock().sleep_ms(ms); }
