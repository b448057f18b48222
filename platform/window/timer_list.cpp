/*
 * Holds the thread's window timers in an unsorted vector, and finds the one to fire by scanning
 * it. set adds or restarts a timer. take_due hands out the earliest due timer and at once
 * reschedules it from now. put_back restores a taken timer's schedule, and next_due tells a
 * waiting loop how long it may sleep. A counter bumped on every set and every firing orders timers
 * that fall due at the same moment.
 */
#include "platform/window/timer_list.h"

#include <algorithm>

namespace platform {

UINT_PTR TimerList::set(HWND hwnd, UINT_PTR id, std::uint32_t interval_ms, std::uint64_t now_ms)
{
    if (id == 0) {
        // A fresh id skips 0 and any id this window already uses, so an id handed out never resets
        // an existing timer.
        do {
            id = m_next_fresh_id++;
        } while (id == 0 || exists(hwnd, id));
    }
    for (auto& timer : m_timers) {
        if (timer.hwnd == hwnd && timer.id == id) {
            timer.interval_ms = interval_ms;
            // Setting an existing timer again restarts its whole interval from now, and it sorts
            // after timers set earlier.
            timer.due_ms = now_ms + interval_ms;
            timer.sequence = ++m_sequence;
            return id;
        }
    }
    m_timers.push_back(TimerEntry { hwnd, id, interval_ms, now_ms + interval_ms, ++m_sequence });
    return id;
}

bool TimerList::kill(HWND hwnd, UINT_PTR id)
{
    return std::erase_if(m_timers, [&](const TimerEntry& t) { return t.hwnd == hwnd && t.id == id; }) > 0;
}

void TimerList::kill_all(HWND hwnd)
{
    std::erase_if(m_timers, [&](const TimerEntry& t) { return t.hwnd == hwnd; });
}

void TimerList::clear()
{
    m_timers.clear();
}

std::optional<TimerEntry> TimerList::take_due(std::uint64_t now_ms)
{
    TimerEntry* best = nullptr;
    for (auto& timer : m_timers) {
        if (timer.due_ms > now_ms)
            continue;
        // Ties go to the lower sequence. Two timers both due at 1000, with sequences 4 and 7, fire
        // 4 first.
        if (!best || timer.due_ms < best->due_ms || (timer.due_ms == best->due_ms && timer.sequence < best->sequence))
            best = &timer;
    }
    if (!best)
        return std::nullopt;
    TimerEntry fired = *best;
    // The next time counts from now, not from the missed one. A 100 ms timer due at 1000 but taken
    // at 1350 is next due at 1450: it fires once, not four times.
    best->due_ms = now_ms + best->interval_ms;
    best->sequence = ++m_sequence;
    return fired;
}

std::optional<std::uint64_t> TimerList::next_due() const
{
    std::optional<std::uint64_t> next;
    for (const auto& timer : m_timers) {
        if (!next || timer.due_ms < *next)
            next = timer.due_ms;
    }
    return next;
}

void TimerList::put_back(const TimerEntry& taken)
{
    for (auto& timer : m_timers) {
        if (timer.hwnd == taken.hwnd && timer.id == taken.id) {
            // Brings back the due time and sequence held in the copy take_due returned, so the
            // timer fires next as if it had never been taken.
            timer.due_ms = taken.due_ms;
            timer.sequence = taken.sequence;
        }
    }
}

bool TimerList::exists(HWND hwnd, UINT_PTR id) const
{
    return std::any_of(m_timers.begin(), m_timers.end(), [&](const TimerEntry& t) { return t.hwnd == hwnd && t.id == id; });
}

} // namespace platform
