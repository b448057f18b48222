// The headless session's virtual clock kept on real time, for benchmarks
// that run the program with the real player: each turn advances the clock by
// the real time gone and runs what fell due. Every turn's length is one busy
// stretch of the message pump.
#pragma once

#include "platform/testing/headless.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

class RealTimePump {
public:
    explicit RealTimePump(platform::headless::Session& session) : m_session(session), m_last(now()) { }

    // One turn; its length in ms.
    double turn()
    {
        const double start = now();
        m_owed += (start - m_last) * 1e3;
        m_last = start;
        const auto ms = static_cast<std::uint64_t>(m_owed);
        m_owed -= static_cast<double>(ms);
        m_session.advance(ms);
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

    platform::headless::Session& m_session;
    double m_last;
    double m_owed = 0;
    std::vector<double> m_stretches;
};

} // namespace bench
