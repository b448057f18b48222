/*
 * Keeps a screenless display's state (monitors, the last cursor id, clipboard text) behind one
 * mutex, so any thread may set or read it. Waiting works only once a descriptor is watched:
 * wait_events then polls it and the wake pipe, and wake writes only then.
 */
#include "platform/display/headless_backend.h"

#include <algorithm>
#include <poll.h>

namespace platform {

// The default screen: one full-HD monitor at 32 bits, a 40-pixel task bar at the bottom.
constexpr int DEFAULT_SCREEN_WIDTH = 1920;
constexpr int DEFAULT_SCREEN_HEIGHT = 1080;
constexpr int DEFAULT_TASKBAR_HEIGHT = 40;

// Headless there are no display events: input comes from the tests' injection.
std::unique_ptr<DisplayBackend> make_headless_backend(DisplayInput&)
{
    return std::make_unique<HeadlessBackend>();
}

HeadlessBackend::HeadlessBackend()
    : m_monitors(default_monitors())
{
}

HeadlessBackend::~HeadlessBackend() = default;

bool HeadlessBackend::wait_events(std::int64_t timeout_ms)
{
    int watched = m_watched_fd.load();
    // False tells the caller to wait its own way: nothing is watched, or the pipe could not be
    // made.
    if (watched < 0 || m_wake_pipe.read_end() < 0)
        return false;
    pollfd fds[2] = { { m_wake_pipe.read_end(), POLLIN, 0 }, { watched, POLLPRI, 0 } };
    // Negative waits forever; longer waits are cut to 2^30 ms, so 5000000000 becomes 1073741824
    // and the int cast cannot overflow.
    int timeout = timeout_ms < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(timeout_ms, 1 << 30));
    poll(fds, 2, timeout);
    if (fds[0].revents & POLLIN)
        m_wake_pipe.drain();
    // Poll reports POLLERR unasked, so an errored descriptor also counts as fired until
    // take_watched_event clears it.
    if (fds[1].revents & (POLLPRI | POLLERR))
        m_watched_fired = true;
    return true;
}

void HeadlessBackend::wake()
{
    // Only a wait that polls reads the pipe.
    if (m_watched_fd.load() >= 0)
        m_wake_pipe.wake();
}

std::vector<MonitorDescription> HeadlessBackend::default_monitors()
{
    MonitorDescription m;
    m.area = RECT { 0, 0, DEFAULT_SCREEN_WIDTH, DEFAULT_SCREEN_HEIGHT };
    // 1080 minus the 40-pixel bar leaves a 1920x1040 work area.
    m.work_area = RECT { 0, 0, DEFAULT_SCREEN_WIDTH, DEFAULT_SCREEN_HEIGHT - DEFAULT_TASKBAR_HEIGHT };
    m.bits_per_pixel = 32;
    m.primary = true;
    return { m };
}

std::vector<MonitorDescription> HeadlessBackend::monitors() const
{
    std::lock_guard lock(m_mutex);
    return m_monitors;
}

void HeadlessBackend::set_monitors(std::vector<MonitorDescription> monitors)
{
    std::lock_guard lock(m_mutex);
    // An empty list brings back the default single monitor, so the list is never empty.
    m_monitors = monitors.empty() ? default_monitors() : std::move(monitors);
}

void HeadlessBackend::set_cursor(unsigned standard_id)
{
    std::lock_guard lock(m_mutex);
    m_cursor = standard_id;
}

unsigned HeadlessBackend::cursor() const
{
    std::lock_guard lock(m_mutex);
    return m_cursor;
}

void HeadlessBackend::set_clipboard_text(const std::wstring& text)
{
    std::lock_guard lock(m_mutex);
    m_clipboard = text;
}

std::optional<std::wstring> HeadlessBackend::clipboard_text()
{
    std::lock_guard lock(m_mutex);
    return m_clipboard;
}

} // namespace platform
