// Time as the program sees it. Everything that schedules (timers, the tick
// count, sleeps of the user-interface code) reads the installed clock, so that
// tests can install a VirtualClock and advance it instead of sleeping.
#pragma once

#include "platform/base/types.h"

#include <atomic>
#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, monotonic.
    virtual std::uint64_t now_ms() const = 0;
    virtual void sleep_ms(std::uint32_t ms) = 0;
};

class RealClock final : public Clock {
public:
    std::uint64_t now_ms() const override;
    void sleep_ms(std::uint32_t ms) override;
};

// A clock that moves only when told. sleep_ms advances it, so code that
// sleeps on the user-interface thread still makes progress in tests.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::uint64_t start_ms = 0)
        : m_now(start_ms)
    {
    }
    std::uint64_t now_ms() const override { return m_now.load(); }
    void sleep_ms(std::uint32_t ms) override { m_now += ms; }
    void advance(std::uint64_t ms) { m_now += ms; }

private:
    std::atomic<std::uint64_t> m_now;
};

// The installed clock; RealClock unless a test installed another.
Clock& clock();
// Installs a clock (nullptr restores the real one). The caller keeps ownership.
void set_clock(Clock* clock);

} // namespace platform

// Milliseconds of the installed clock, wrapping at 32 bits as GetTickCount does.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
void Sleep(DWORD ms);
