// The benchmarks' real-time pump is the platform's (platform/testing/real_time_pump.h),
// which the tour's timing mode shares; the session argument is kept for the
// benchmarks that make one first.
#pragma once

#include "platform/testing/headless.h"
#include "platform/testing/real_time_pump.h"

namespace bench {

class RealTimePump : public platform::RealTimePump {
public:
    // The session's VirtualClock is the installed one while it lives.
    explicit RealTimePump(platform::headless::Session&) { }
};

} // namespace bench
