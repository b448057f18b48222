// The X11 display's monitor table from whatever the server answers: RandR
// listing no monitor or only empty ones, no primary, negative origins, work
// areas per desktop, hostile _NET_WORKAREA values.
#include "platform/display/x11_monitor_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::x11::RandrMonitor;
using platform::x11::ServerMonitors;

// Tests platform::x11::arrange_monitors on hand-built ServerMonitors values, without an X server.
// Each case sets the RandR list, the flat _NET_WORKAREA values and the current desktop, with a
// fixed 2560x1024 screen. The loop turns each resulting monitor into an "x,y WxH" string for its
// area and its work area, using the two helpers here. It also checks that only the first monitor
// is primary and that the bits per pixel reach every monitor.
std::string text(const RECT& r)
{
    // RECT holds edges, so width and height come from differences: {1280,0,2560,800} prints
    // "1280,0 1280x800".
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x"
        + std::to_string(r.bottom - r.top);
}

// Origin and size become edges: rect(1280, 0, 1280, 800) gives {1280, 0, 2560, 800}.
RECT rect(int x, int y, int width, int height) { return RECT { x, y, x + width, y + height }; }

TEST(X11MonitorLayout, TableFromTheServersAnswers)
{
    constexpr SIZE screen { 2560, 1024 };
    const RandrMonitor left { rect(0, 0, 1280, 1024), false };
    // Only this one is marked primary, so "the primary first" expects it listed before left.
    const RandrMonitor right { rect(1280, 0, 1280, 800), true };
    struct Case {
        const char* name;
        std::vector<RandrMonitor> randr;
        // Four longs per desktop (x, y, width, height); desktop 1 in the eight-value case is 0,40
        // 2560x984.
        std::vector<long> workareas;
        // -1 stands for no current desktop here; the cases also use 1 and 7.
        long current_desktop;
        std::vector<std::string> expected; // "area work" per monitor, primary first
    };
    // In the negative case, work -1280,-160 3200x1240 clipped to the monitor -1280,-200 1280x1024
    // gives -1280,-160 1280x984.
    const Case cases[] = {
        { "no RandR, or RandR listing no monitor: the screen", {}, {}, -1, { "0,0 2560x1024 0,0 2560x1024" } },
        { "only empty monitors: the screen", { { rect(0, 0, 0, 1024), true }, { rect(5, 5, 100, 0), false } }, {}, -1,
            { "0,0 2560x1024 0,0 2560x1024" } },
        { "the screen with a panel", {}, { 0, 30, 2560, 994 }, -1, { "0,0 2560x1024 0,30 2560x994" } },
        { "the primary first", { left, right }, {}, -1, { "1280,0 1280x800 1280,0 1280x800", "0,0 1280x1024 0,0 1280x1024" } },
        { "no primary marked: the first listed", { { left.area, false }, { right.area, false } }, {}, -1,
            { "0,0 1280x1024 0,0 1280x1024", "1280,0 1280x800 1280,0 1280x800" } },
        { "an empty monitor skipped", { { rect(0, 0, 0, 0), true }, left }, {}, -1, { "0,0 1280x1024 0,0 1280x1024" } },
        { "negative origins", { { rect(-1280, -200, 1280, 1024), false }, { rect(0, 0, 1920, 1080), true } },
            { -1280, -160, 3200, 1240 }, -1, { "0,0 1920x1080 0,0 1920x1080", "-1280,-200 1280x1024 -1280,-160 1280x984" } },
        { "the current desktop's work area", { left }, { 0, 0, 2560, 1024, 0, 40, 2560, 984 }, 1,
            { "0,0 1280x1024 0,40 1280x984" } },
        { "a current desktop past the list: the first", { left }, { 0, 25, 2560, 999 }, 7, { "0,0 1280x1024 0,25 1280x999" } },
        { "a work area outside the monitor: the monitor", { left }, { 1300, 0, 1000, 800 }, -1,
            { "0,0 1280x1024 0,0 1280x1024" } },
        { "three values are no work area", { left }, { 0, 30, 2560 }, -1, { "0,0 1280x1024 0,0 1280x1024" } },
        { "values past the coordinate range", { left }, { 0, 30, 1L << 40, 994 }, -1, { "0,0 1280x1024 0,0 1280x1024" } },
        { "a negative size", { left }, { 0, 30, -5, 994 }, -1, { "0,0 1280x1024 0,0 1280x1024" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerMonitors server;
        server.randr = c.randr;
        server.screen = screen;
        server.bits_per_pixel = 32;
        server.workareas = c.workareas;
        server.current_desktop = c.current_desktop;
        std::vector<std::string> got;
        const std::vector<platform::MonitorDescription> monitors = platform::x11::arrange_monitors(server);
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            // Primary is required at index 0 and nowhere else, which is why every expected list
            // starts with the primary.
            EXPECT_EQ(monitors[i].primary, i == 0);
            EXPECT_EQ(monitors[i].bits_per_pixel, 32);
            got.push_back(text(monitors[i].area) + " " + text(monitors[i].work_area));
        }
        EXPECT_EQ(got, c.expected);
    }
}

} // namespace
