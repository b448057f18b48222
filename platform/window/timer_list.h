// Window timers of the user-interface thread. Times are milliseconds of the
// installed platform clock. A timer that falls behind fires once, not once per
// missed interval (WM_TIMER is coalesced), and its next time counts from the
// moment it fired.
#pragma once

#include "platform/base/types.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

struct TimerEntry {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    std::uint32_t interval_ms = 0;
    std::uint64_t due_ms = 0;
    // Order of setting, so that timers due at the same time fire in that order.
    std::uint64_t sequence = 0;
};

class TimerList {
public:
    // Sets or resets a timer; id 0 on a window picks a fresh id. Returns the id.
    UINT_PTR set(HWND hwnd, UINT_PTR id, std::uint32_t interval_ms, std::uint64_t now_ms);
    bool kill(HWND hwnd, UINT_PTR id);
    void kill_all(HWND hwnd);
    void clear();
    // The earliest timer due at or before now, rescheduled; nullopt when none is due.
    std::optional<TimerEntry> take_due(std::uint64_t now_ms);
    // When the earliest timer falls due, if any.
    std::optional<std::uint64_t> next_due() const;
    bool exists(HWND hwnd, UINT_PTR id) const;
    // Undoes take_due for a timer that was looked at but not delivered.
    void put_back(const TimerEntry& taken);

private:
    std::vector<TimerEntry> m_timers;
    std::uint64_t m_sequence = 0;
    // Fresh ids for SetTimer(hwnd, 0, ...) start high, away from the small
    // ids programs choose themselves.
    UINT_PTR m_next_fresh_id = 0x7FFF0000;
};

} // namespace platform
