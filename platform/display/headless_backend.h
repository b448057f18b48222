// The display without a screen: monitors from a configured list, pixels kept
// in the top-level windows' back buffers and composed on request. Tests and
// runs without DISPLAY use it.
#pragma once

#include "platform/display/display_backend.h"
#include "platform/display/wake_pipe.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace platform {

class HeadlessBackend final : public DisplayBackend {
public:
    HeadlessBackend();
    const char* name() const override { return "headless"; }
    std::vector<MonitorDescription> monitors() const override;
    void set_cursor(unsigned standard_id) override;
    // Without a watched descriptor the window layer's own queue wait is used;
    // with one, the wait polls it and a wake pipe.
    bool wait_events(std::int64_t timeout_ms) override;
    void wake() override;
    void watch_descriptor(int fd) override { m_watched_fd = fd; }
    bool take_watched_event() override { return std::exchange(m_watched_fired, false); }
    // The program's own clipboard: no other program shares it.
    void set_clipboard_text(const std::wstring& text) override;
    std::optional<std::wstring> clipboard_text() override;
    ~HeadlessBackend() override;
    HeadlessBackend(const HeadlessBackend&) = delete;
    HeadlessBackend& operator=(const HeadlessBackend&) = delete;

    // Any thread.
    void set_monitors(std::vector<MonitorDescription> monitors);
    // The IDC_ id last set, 0 for none.
    unsigned cursor() const;

    static std::vector<MonitorDescription> default_monitors();

private:
    mutable std::mutex m_mutex;
    std::vector<MonitorDescription> m_monitors;
    unsigned m_cursor = 0;
    std::wstring m_clipboard;
    WakePipe m_wake_pipe;
    std::atomic<int> m_watched_fd { -1 };
    bool m_watched_fired = false;
};

} // namespace platform
