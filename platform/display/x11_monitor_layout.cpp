// The monitor table from the server's answers; see x11_monitor_layout.h.
#include "platform/display/x11_monitor_layout.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace platform::x11 {

namespace {

// Returns the overlap of two rectangles, or an all-zero RECT when they do not overlap, e.g.
// {0,0,100,100} and {50,50,200,200} give {50,50,100,100}.
RECT intersection(const RECT& a, const RECT& b)
{
    RECT r { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom) };
    return r.right > r.left && r.bottom > r.top ? r : RECT {};
}

// The current desktop's work area; values past the coordinate range are not one.
std::optional<RECT> current_workarea(const std::vector<long>& areas, long current_desktop)
{
    // A negative or too-large desktop index falls back to desktop 0, e.g. current desktop 5 with
    // 12 cardinals (three desktops) reads desktop 0.
    std::size_t desktop = current_desktop < 0 ? 0 : static_cast<std::size_t>(current_desktop);
    if (desktop >= areas.size() / 4)
        desktop = 0;
    // Guards fewer than four cardinals, an empty vector included.
    if (areas.size() < 4 * desktop + 4)
        return std::nullopt;
    const long* a = areas.data() + 4 * desktop;
    // Bounding each value below 2^20 keeps x + width and y + height below 2^21, so the int casts
    // cannot overflow.
    constexpr long kLimit = 1 << 20;
    if (a[2] <= 0 || a[3] <= 0 || std::abs(a[0]) >= kLimit || std::abs(a[1]) >= kLimit || a[2] >= kLimit || a[3] >= kLimit)
        return std::nullopt;
    return RECT { static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[0] + a[2]), static_cast<int>(a[1] + a[3]) };
}

} // namespace

std::vector<MonitorDescription> arrange_monitors(const ServerMonitors& server)
{
    std::vector<MonitorDescription> list;
    for (const RandrMonitor& r : server.randr) {
        // RandR entries with zero or negative width or height are dropped.
        if (r.area.right <= r.area.left || r.area.bottom <= r.area.top)
            continue;
        MonitorDescription m;
        m.area = r.area;
        m.bits_per_pixel = server.bits_per_pixel;
        m.primary = r.primary;
        list.push_back(m);
    }
    if (list.empty()) {
        MonitorDescription m;
        // The screen fallback is at least 1x1 even when its size is reported as zero.
        m.area = RECT { 0, 0, std::max<int>(server.screen.cx, 1), std::max<int>(server.screen.cy, 1) };
        m.bits_per_pixel = server.bits_per_pixel;
        m.primary = true;
        list.push_back(m);
    }
    // One primary, first; without a marked one the first listed is.
    auto primary = std::find_if(list.begin(), list.end(), [](const MonitorDescription& m) { return m.primary; });
    if (primary == list.end())
        primary = list.begin();
    // Rotating moves only the primary to the front and keeps the others' order, e.g. [A,B,P,C]
    // becomes [P,A,B,C].
    std::rotate(list.begin(), primary, primary + 1);
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i].primary = i == 0;

    const std::optional<RECT> workarea = current_workarea(server.workareas, server.current_desktop);
    for (MonitorDescription& m : list) {
        const RECT cut = workarea ? intersection(m.area, *workarea) : RECT {};
        // Without a valid work area, or with no overlap, the whole monitor is used.
        m.work_area = cut.right > cut.left ? cut : m.area;
    }
    return list;
}

} // namespace platform::x11
