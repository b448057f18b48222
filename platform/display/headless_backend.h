// The display without a screen: monitors from a configured list, pixels kept
// in the top-level windows' back buffers and composed on request. Tests and
// runs without DISPLAY use it.
#pragma once

#include "platform/display/display_backend.h"

#include <mutex>

namespace platform {

class HeadlessBackend final : public DisplayBackend {
public:
    HeadlessBackend();
    const char* name() const override { return "headless"; }
    std::vector<MonitorDescription> monitors() const override;
    void set_cursor(unsigned standard_id) override;

    // Any thread.
    void set_monitors(std::vector<MonitorDescription> monitors);
    // The IDC_ id last set, 0 for none.
    unsigned cursor() const;

    static std::vector<MonitorDescription> default_monitors();

private:
    mutable std::mutex m_mutex;
    std::vector<MonitorDescription> m_monitors;
    unsigned m_cursor = 0;
};

} // namespace platform
