// The message pump turned by hand in real time, timing each turn: for the
// benchmarks and the tour's timing mode, which run the program with the real
// player. With a VirtualClock installed (headless) each turn first moves the
// clock on by the real time gone, so that timers fall due as they would; with
// the real clock (a display) a turn only handles what is ready. Every turn's
// length is one busy stretch of the pump. User-interface thread only.
#pragma once

#include "platform/base/clock.h"
#include "platform/window/pump.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

class RealTimePump {
public:
    RealTimePump() : m_virtual(dynamic_cast<VirtualClock*>(&clock()) != nullptr), m_last(now()) { }

    // One turn; its length in ms.
    double turn()
    {
        const double start = now();
        if (m_virtual) {
            m_owed += (start - m_last) * 1e3;
            const auto ms = static_cast<std::uint64_t>(m_owed);
            m_owed -= static_cast<double>(ms);
            advance(ms);
        } else {
            run_until_idle();
        }
        m_last = start;
        const double busy = (now() - start) * 1e3;
        m_stretches.push_back(busy);
        return busy;
    }
    // `action` as a message handler would do it, with the turn after it: one stretch.
    void act(const std::function<void()>& action)
    {
        const double start = now();
        action();
        turn();
        m_stretches.back() = (now() - start) * 1e3;
    }
    // Turns for `seconds`, or until `done`; false when `done` never came.
    bool run(double seconds, const std::function<bool()>& done = {})
    {
        const double end = now() + seconds;
        while (now() < end) {
            turn();
            if (done && done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return !done;
    }
    // The stretches since the last take.
    std::vector<double> take() { return std::exchange(m_stretches, {}); }
    // The longest stretch since the last take (0 when none).
    double take_longest()
    {
        const std::vector<double> stretches = take();
        return stretches.empty() ? 0.0 : *std::max_element(stretches.begin(), stretches.end());
    }

private:
    static double now()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    const bool m_virtual;
    double m_last;
    double m_owed = 0;
    std::vector<double> m_stretches;
};

} // namespace platform
