// The display without a screen: monitors from a configured list, pixels kept
// in the top-level windows' back buffers and composed on request. Tests and
// runs without DISPLAY use it.
#pragma once

#include "platform/display_backend.h"

#include <mutex>

namespace platform {

class HeadlessBackend final : public DisplayBackend {
public:
    HeadlessBackend();
    const char* name() const override { return "headless"; }
    std::vector<MonitorDescription> monitors() const override;
    void set_cursor(HCURSOR cursor) override;

    // Any thread.
    void set_monitors(std::vector<MonitorDescription> monitors);
    HCURSOR cursor() const;

    static std::vector<MonitorDescription> default_monitors();

private:
    mutable std::mutex m_mutex;
    std::vector<MonitorDescription> m_monitors;
    HCURSOR m_cursor = nullptr;
};

} // namespace platform
