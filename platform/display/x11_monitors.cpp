// The X11 display's monitors: RandR 1.5's monitor list (what the server or a
// desktop defines, one per output or as the user split them) and the
// desktop's _NET_WORKAREA, made into the table by x11_monitor_layout.cpp
// (primary first, the screen when RandR is missing or lists none). Read on
// demand and kept until the server reports a change (RRScreenChangeNotify,
// or _NET_WORKAREA rewritten on the root). User-interface thread; the list is guarded for
// other threads' metric reads.
#include "platform/base/trace.h"
#include "platform/display/x11_backend.h"
#include "platform/display/x11_monitor_layout.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

namespace platform::x11 {

namespace {

// The version whose XRRGetMonitors this file uses.
constexpr int kRandrMajor = 1;
constexpr int kRandrMinor = 5;

} // namespace

void X11Backend::select_monitor_changes()
{
    int opcode = 0, event_base = 0, error_base = 0, major = 0, minor = 0;
    // Asked of the core first: libXrandr on a server without the extension
    // prints a warning and keeps a record it never frees.
    if (XQueryExtension(m_display, RANDR_NAME, &opcode, &event_base, &error_base)
        && XRRQueryExtension(m_display, &event_base, &error_base) && XRRQueryVersion(m_display, &major, &minor)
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
    ServerMonitors server;
    server.screen = SIZE { DisplayWidth(m_display, m_screen), DisplayHeight(m_display, m_screen) };
    server.bits_per_pixel = m_depth >= 24 ? 32 : m_depth;
    if (m_randr_event_base >= 0) {
        int count = 0;
        if (XRRMonitorInfo* info = XRRGetMonitors(m_display, m_root, True, &count)) {
            for (int i = 0; i < count; ++i)
                server.randr.push_back(RandrMonitor {
                    RECT { info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height }, info[i].primary != 0 });
            XRRFreeMonitors(info);
        }
    }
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
    server.workareas = read_cardinals(m_net_workarea, 4 * 256);
    const std::vector<long> current = read_cardinals(m_net_current_desktop, 1);
    server.current_desktop = current.empty() ? -1 : current[0];
    return arrange_monitors(server);
}

} // namespace platform::x11
