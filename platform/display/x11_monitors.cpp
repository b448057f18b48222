// The X11 display's monitors: RandR 1.5's monitor list (what the server or a
// desktop defines, one per output or as the user split them), primary first,
// each with its part of the desktop's _NET_WORKAREA; the screen as one
// monitor when RandR is missing or lists none. Read on demand and kept until
// the server reports a change (RRScreenChangeNotify, or _NET_WORKAREA
// rewritten on the root). User-interface thread; the list is guarded for
// other threads' metric reads.
#include "platform/base/trace.h"
#include "platform/display/x11_backend.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace platform::x11 {

namespace {

// The version whose XRRGetMonitors this file uses.
constexpr int kRandrMajor = 1;
constexpr int kRandrMinor = 5;

RECT intersection(const RECT& a, const RECT& b)
{
    RECT r { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom) };
    return r.right > r.left && r.bottom > r.top ? r : RECT {};
}

} // namespace

void X11Backend::select_monitor_changes()
{
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (XRRQueryExtension(m_display, &event_base, &error_base) && XRRQueryVersion(m_display, &major, &minor)
        && (major > kRandrMajor || (major == kRandrMajor && minor >= kRandrMinor))) {
        m_randr_event_base = event_base;
        XRRSelectInput(m_display, m_root, RRScreenChangeNotifyMask);
    } else {
        tracef("x11: no RandR %d.%d; the screen is one monitor", kRandrMajor, kRandrMinor);
    }
    // _NET_WORKAREA is rewritten on the root when panels come or go.
    XSelectInput(m_display, m_root, PropertyChangeMask);
}

bool X11Backend::monitor_event(const XEvent& event)
{
    const bool changed = (m_randr_event_base >= 0 && event.type == m_randr_event_base + RRScreenChangeNotify)
        || (event.type == PropertyNotify && event.xproperty.window == m_root && event.xproperty.atom == m_net_workarea);
    if (!changed)
        return false;
    if (event.type != PropertyNotify)
        XRRUpdateConfiguration(const_cast<XEvent*>(&event));
    std::lock_guard lock(m_monitor_mutex);
    m_monitors.reset();
    return true;
}

std::vector<MonitorDescription> X11Backend::monitors() const
{
    std::lock_guard lock(m_monitor_mutex);
    if (!m_monitors)
        m_monitors = read_monitors();
    return *m_monitors;
}

std::vector<MonitorDescription> X11Backend::read_monitors() const
{
    const int bits = m_depth >= 24 ? 32 : m_depth;
    std::vector<MonitorDescription> list;
    if (m_randr_event_base >= 0) {
        int count = 0;
        if (XRRMonitorInfo* info = XRRGetMonitors(m_display, m_root, True, &count)) {
            for (int i = 0; i < count; ++i) {
                if (info[i].width <= 0 || info[i].height <= 0)
                    continue;
                MonitorDescription m;
                m.area = RECT { info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height };
                m.bits_per_pixel = bits;
                m.primary = info[i].primary != 0;
                list.push_back(m);
            }
            XRRFreeMonitors(info);
        }
    }
    if (list.empty()) {
        MonitorDescription m;
        m.area = RECT { 0, 0, DisplayWidth(m_display, m_screen), DisplayHeight(m_display, m_screen) };
        m.bits_per_pixel = bits;
        m.primary = true;
        list.push_back(m);
    }
    // One primary, first; without a marked one the first listed is.
    auto primary = std::find_if(list.begin(), list.end(), [](const MonitorDescription& m) { return m.primary; });
    if (primary == list.end())
        primary = list.begin();
    std::rotate(list.begin(), primary, primary + 1);
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i].primary = i == 0;

    // _NET_WORKAREA: x, y, width, height per desktop; the current desktop's
    // (the first without _NET_CURRENT_DESKTOP) cut to each monitor.
    std::optional<RECT> workarea;
    auto read_cardinals = [&](Atom property, long longest) {
        std::vector<long> values;
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, m_root, property, 0, longest, False, XA_CARDINAL, &type, &format, &n, &after, &data)
                == Success
            && data && format == 32)
            values.assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + n);
        if (data)
            XFree(data);
        return values;
    };
    // Room for 256 desktops; a longer property is read in part.
    const std::vector<long> areas = read_cardinals(m_net_workarea, 4 * 256);
    const std::vector<long> current = read_cardinals(m_net_current_desktop, 1);
    std::size_t desktop = current.empty() || current[0] < 0 ? 0 : static_cast<std::size_t>(current[0]);
    if (4 * desktop + 4 > areas.size())
        desktop = 0;
    if (areas.size() >= 4 * desktop + 4) {
        const long* a = areas.data() + 4 * desktop;
        // Values past the coordinate range are not a work area.
        constexpr long kLimit = 1 << 20;
        if (a[2] > 0 && a[3] > 0 && std::abs(a[0]) < kLimit && std::abs(a[1]) < kLimit && a[2] < kLimit && a[3] < kLimit)
            workarea = RECT { static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[0] + a[2]),
                static_cast<int>(a[1] + a[3]) };
    }
    for (MonitorDescription& m : list) {
        const RECT cut = workarea ? intersection(m.area, *workarea) : RECT {};
        m.work_area = cut.right > cut.left ? cut : m.area;
    }
    return list;
}

} // namespace platform::x11
