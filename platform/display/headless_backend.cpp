#include "platform/display/headless_backend.h"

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

std::vector<MonitorDescription> HeadlessBackend::default_monitors()
{
    MonitorDescription m;
    m.area = RECT { 0, 0, DEFAULT_SCREEN_WIDTH, DEFAULT_SCREEN_HEIGHT };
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

} // namespace platform
