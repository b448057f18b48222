/*
 * Answers the Win32 screen and monitor queries from the window system backend's monitor list,
 * reordered so the primary monitor comes first. Every query fetches a fresh list, so a monitor
 * handle is only its 1-based position in the list of that moment and may name another monitor once
 * the display changes. MonitorFromPoint and MonitorFromWindow turn their input into a rectangle
 * and pass it to MonitorFromRect, which picks by largest overlap and then by the flags. The wheel
 * scroll lines setting lives in a file-level global that wheel_scroll_rows reads back through
 * SystemParametersInfo.
 */
#include "platform/window/monitor.h"

#include "platform/base/messages.h"
#include "platform/window/window.h"
#include "platform/window/window_system.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace platform {

std::vector<MonitorDescription> monitors()
{
    auto list = WindowSystem::instance().backend().monitors();
    // The partition is stable, so the backend's order among non-primary monitors is kept;
    // handle_of(0) and list.front() elsewhere depend on the primary being first. With no monitor
    // marked primary, the order is unchanged and the first monitor stands in.
    std::stable_partition(list.begin(), list.end(), [](const MonitorDescription& m) { return m.primary; });
    return list;
}

} // namespace platform

namespace {

// Monitor handles are the 1-based index in the list of the moment.
HMONITOR handle_of(std::size_t index) { return reinterpret_cast<HMONITOR>(index + 1); }

std::int64_t overlap(const RECT& a, const RECT& b)
{
    // Each side of the intersection is zero or negative when the rectangles are disjoint, giving
    // 0. Example: {0,0,100,100} and {50,50,200,200} give w = 50, h = 50, so 2500; the product is
    // taken in 64 bits.
    std::int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
    std::int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return (w > 0 && h > 0) ? w * h : 0;
}

std::int64_t distance(const RECT& r, POINT p)
{
    // Squared distance from the point to the rectangle, right and bottom exclusive, so x == right
    // is 1 away. Example: r {0,0,100,100}, p (105,50): dx = 105-100+1 = 6, dy = 0, result 36; a
    // point inside gives 0.
    std::int64_t dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
    std::int64_t dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
    return dx * dx + dy * dy;
}

} // namespace

int GetSystemMetrics(int index)
{
    auto list = platform::monitors();
    // With no monitors every area metric is 0 and SM_CMONITORS is 0.
    RECT primary = list.empty() ? RECT {} : list.front().area;
    RECT work = list.empty() ? RECT {} : list.front().work_area;
    // Grows from the primary to the bounding box of all monitor areas. Example: primary
    // {0,0,1920,1080} and {-1280,0,0,1024} give {-1280,0,1920,1080}: SM_XVIRTUALSCREEN -1280,
    // SM_CXVIRTUALSCREEN 3200.
    RECT virtual_screen = primary;
    for (const auto& m : list) {
        virtual_screen.left = std::min(virtual_screen.left, m.area.left);
        virtual_screen.top = std::min(virtual_screen.top, m.area.top);
        virtual_screen.right = std::max(virtual_screen.right, m.area.right);
        virtual_screen.bottom = std::max(virtual_screen.bottom, m.area.bottom);
    }
    switch (index) {
    case SM_CXSCREEN:
        return primary.Width();
    case SM_CYSCREEN:
        return primary.Height();
    case SM_CXFULLSCREEN:
    case SM_CXMAXIMIZED:
        return work.Width();
    case SM_CYFULLSCREEN:
    case SM_CYMAXIMIZED:
        return work.Height();
    case SM_XVIRTUALSCREEN:
        return virtual_screen.left;
    case SM_YVIRTUALSCREEN:
        return virtual_screen.top;
    case SM_CXVIRTUALSCREEN:
        return virtual_screen.Width();
    case SM_CYVIRTUALSCREEN:
        return virtual_screen.Height();
    case SM_CMONITORS:
        return static_cast<int>(list.size());
    // Fixed metrics of the classic Windows look at 96 dpi.
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 17;
    case SM_CYCAPTION:
        return 23;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 4;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXMIN:
        return 136;
    case SM_CYMIN:
        return 39;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return DOUBLE_CLICK_DISTANCE_PX;
    // Unknown indices yield 0.
    default:
        return 0;
    }
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags)
{
    auto list = platform::monitors();
    // No monitors always yields null; a null rectangle yields null for MONITOR_DEFAULTTONULL and
    // the primary otherwise, even for MONITOR_DEFAULTTONEAREST.
    if (!rect || list.empty())
        return flags == MONITOR_DEFAULTTONULL || list.empty() ? nullptr : handle_of(0);
    std::size_t best = 0;
    std::int64_t best_overlap = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::int64_t o = overlap(*rect, list[i].area);
        // Strictly greater, so a tie keeps the earlier monitor and the primary wins ties.
        if (o > best_overlap) {
            best_overlap = o;
            best = i;
        }
    }
    if (best_overlap > 0)
        return handle_of(best);
    // Reached only when no monitor overlaps; any flag other than these two falls through to
    // nearest.
    if (flags == MONITOR_DEFAULTTONULL)
        return nullptr;
    if (flags == MONITOR_DEFAULTTOPRIMARY)
        return handle_of(0);
    // Nearness is measured from the rectangle's centre; {2000,0,2100,100} gives (2050,50).
    POINT centre { rect->left + rect->Width() / 2, rect->top + rect->Height() / 2 };
    std::int64_t best_distance = LLONG_MAX;
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::int64_t d = distance(list[i].area, centre);
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return handle_of(best);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags)
{
    // A one-pixel rectangle overlaps exactly the monitor containing the point, as right and bottom
    // are exclusive.
    RECT r { point.x, point.y, point.x + 1, point.y + 1 };
    return MonitorFromRect(&r, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags)
{
    RECT r;
    // Without the window's rectangle the answer is null for MONITOR_DEFAULTTONULL and the primary
    // for every other flag.
    if (!GetWindowRect(hwnd, &r))
        return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorFromRect(nullptr, MONITOR_DEFAULTTOPRIMARY);
    return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info)
{
    auto list = platform::monitors();
    // The handle decodes to its 1-based index; null and indices past the current list fail with
    // FALSE.
    auto index = reinterpret_cast<std::uintptr_t>(monitor);
    if (!info || index == 0 || index > list.size())
        return FALSE;
    // cbSize is neither checked nor written.
    const auto& m = list[index - 1];
    info->rcMonitor = m.area;
    info->rcWork = m.work_area;
    info->dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

namespace {

// Windows' default; no X desktop publishes its own.
constexpr UINT kDefaultWheelScrollLines = 3;
// Per process, starting at 3 and changed only by SPI_SETWHEELSCROLLLINES.
UINT g_wheelScrollLines = kDefaultWheelScrollLines;

} // namespace

BOOL SystemParametersInfo(UINT action, UINT param, void* out, UINT)
{
    // Any value is stored, WHEEL_PAGESCROLL and 0 included; `out` is ignored.
    if (action == SPI_SETWHEELSCROLLLINES) {
        g_wheelScrollLines = param;
        return TRUE;
    }
    if (action == SPI_GETWHEELSCROLLLINES && out) {
        *static_cast<UINT*>(out) = g_wheelScrollLines;
        return TRUE;
    }
    // Other actions and a null `out` return FALSE without setting the last error.
    if (action != SPI_GETWORKAREA || !out)
        return FALSE;
    auto list = platform::monitors();
    if (list.empty())
        return FALSE;
    *static_cast<RECT*>(out) = list.front().work_area;
    return TRUE;
}

int platform::wheel_scroll_rows(int delta, int page)
{
    // Starts at the default so `lines` has a value whatever the call returns.
    UINT lines = kDefaultWheelScrollLines;
    SystemParametersInfo(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    // WHEEL_PAGESCROLL scrolls a page per notch, at least 1 row; other settings are capped at
    // INT_MAX. Example with 3 lines: delta 120 gives -3 rows, delta -240 gives 6; delta 60 gives
    // -180/120, truncated to -1. In page mode, page 40 and delta -120 give 40.
    const std::int64_t per_notch = lines == WHEEL_PAGESCROLL ? std::max(page, 1) : std::min<UINT>(lines, INT_MAX);
    // Held inside an int: a large setting only scrolls to an end.
    return static_cast<int>(std::clamp<std::int64_t>(-std::int64_t { delta } * per_notch / WHEEL_DELTA, INT_MIN, INT_MAX));
}
