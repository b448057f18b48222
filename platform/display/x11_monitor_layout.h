// The X11 display's monitor table made from what the server said, as plain
// values: RandR's monitors, the screen's size, the desktop's _NET_WORKAREA.
// Kept apart from Xlib so that any answer (none, odd, hostile) can be tried
// without a server. Any thread; no state.
#pragma once

#include "platform/display/monitor_description.h"

#include <vector>

namespace platform::x11 {

// One entry of RandR 1.5's monitor list.
struct RandrMonitor {
    RECT area;
    bool primary = false;
};

// What the server said. `randr` is empty without RandR or when it lists no
// monitor; `workareas` holds _NET_WORKAREA's cardinals (x, y, width, height
// per desktop, empty without it) and `current_desktop` _NET_CURRENT_DESKTOP
// (-1 without it).
struct ServerMonitors {
    std::vector<RandrMonitor> randr;
    SIZE screen {};
    int bits_per_pixel = 32;
    std::vector<long> workareas;
    long current_desktop = -1;
};

// The monitors, primary first (the first listed without a marked one); the
// screen as the one monitor when RandR gives none with an area. Each work
// area is the current desktop's work area cut to the monitor (the first
// desktop's when the current one has none), else the whole monitor.
std::vector<MonitorDescription> arrange_monitors(const ServerMonitors& server);

} // namespace platform::x11
