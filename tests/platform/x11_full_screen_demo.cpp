// Run under Xvfb by x11_full_screen_test.cpp. A second X connection plays
// the desktop: it defines two monitors side by side with RandR 1.5
// (XRRSetMonitor), writes a _NET_WORKAREA with a 30-pixel panel along the
// top, and holds SubstructureRedirect on the root as an EWMH window manager
// would (announcing _NET_WM_STATE_FULLSCREEN, mapping and configuring what it
// is asked to, and noting _NET_WM_STATE requests). The program's side, through the X11 back end: the monitors it
// reads, a window enlarged onto the second monitor with the full-screen flag
// and returned, the flag kept as a property on a window not yet mapped, and
// the work areas read again when the panel goes. One line per step.
// `x11_full_screen_demo monitors [--switched-off]` prints only the monitors
// (RandR missing, or listing none once the desktop switched every CRTC off).
#include "platform/window/full_screen.h"
#include "platform/window/monitor.h"
#include "platform/window/pump.h"
#include "platform/window/window.h"
#include "platform/window/window_system.h"
#include "tests/platform/x11_properties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The server answers within milliseconds; this only stops a broken run.
constexpr auto STATE_WAIT = std::chrono::seconds(20);

// The window manager's side on its own connection.
class Manager {
public:
    Manager()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        m_root = DefaultRootWindow(m_display);
        m_state = XInternAtom(m_display, "_NET_WM_STATE", False);
        m_fullscreen = XInternAtom(m_display, "_NET_WM_STATE_FULLSCREEN", False);
        m_workarea = XInternAtom(m_display, "_NET_WORKAREA", False);
    }
    ~Manager()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }

    // Left 1280x1024 (the primary, holding the server's one output) and right 1280x800.
    bool define_monitors()
    {
        int major = 0, minor = 0;
        if (!XRRQueryVersion(m_display, &major, &minor) || major < 1 || (major == 1 && minor < 5))
            return false;
        XRRScreenResources* resources = XRRGetScreenResources(m_display, m_root);
        if (!resources || resources->noutput < 1)
            return false;
        for (int i = 0; i < 2; ++i) {
            XRRMonitorInfo* monitor = XRRAllocateMonitor(m_display, i == 0 ? 1 : 0);
            monitor->name = XInternAtom(m_display, i == 0 ? "LEFT" : "RIGHT", False);
            monitor->x = i == 0 ? 0 : 1280;
            monitor->y = 0;
            monitor->width = 1280;
            monitor->height = i == 0 ? 1024 : 800;
            monitor->mwidth = 338;
            monitor->mheight = 270;
            monitor->primary = i == 0;
            // The output's own monitor gives way to the one that claims it.
            if (i == 0)
                monitor->outputs[0] = resources->outputs[0];
            XRRSetMonitor(m_display, m_root, monitor);
            XFree(monitor);
        }
        XRRFreeScreenResources(resources);
        XSync(m_display, False);
        return true;
    }

    // How many active monitors RandR lists; -1 without RandR 1.5.
    int listed_monitors()
    {
        int opcode = 0, event_base = 0, error_base = 0, major = 0, minor = 0;
        // libXrandr leaks a record when asked on a server without the extension.
        if (!XQueryExtension(m_display, RANDR_NAME, &opcode, &event_base, &error_base))
            return -1;
        if (!XRRQueryVersion(m_display, &major, &minor) || major < 1 || (major == 1 && minor < 5))
            return -1;
        int count = 0;
        if (XRRMonitorInfo* info = XRRGetMonitors(m_display, m_root, True, &count))
            XRRFreeMonitors(info);
        return count;
    }

    // Switches every CRTC off: RandR then lists no active monitor.
    void switch_monitors_off()
    {
        if (listed_monitors() < 0)
            return;
        XRRScreenResources* resources = XRRGetScreenResources(m_display, m_root);
        for (int i = 0; resources && i < resources->ncrtc; ++i)
            XRRSetCrtcConfig(m_display, resources, resources->crtcs[i], CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
        if (resources)
            XRRFreeScreenResources(resources);
        XSync(m_display, False);
    }

    // One desktop: x, y, width, height.
    void set_workarea(long x, long y, long width, long height)
    {
        long area[4] = { x, y, width, height };
        XChangeProperty(m_display, m_root, m_workarea, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
        XSync(m_display, False);
    }

    // Manages the root's children and says, as EWMH managers do, that it
    // makes windows full-screen on request.
    void take_redirect()
    {
        XSelectInput(m_display, m_root, SubstructureRedirectMask | SubstructureNotifyMask);
        const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
        ::Window self = XCreateSimpleWindow(m_display, m_root, -1, -1, 1, 1, 0, 0, 0);
        for (::Window on : { m_root, self })
            XChangeProperty(m_display, on, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&self), 1);
        Atom supported[] = { m_state, m_fullscreen };
        XChangeProperty(m_display, m_root, XInternAtom(m_display, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(supported), 2);
        XSync(m_display, False);
    }

    // Acts on what the program asked: maps, configures, notes state requests.
    void serve()
    {
        XSync(m_display, False);
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == MapRequest) {
                XMapWindow(m_display, event.xmaprequest.window);
            } else if (event.type == ConfigureRequest) {
                const XConfigureRequestEvent& r = event.xconfigurerequest;
                XWindowChanges changes {};
                changes.x = r.x;
                changes.y = r.y;
                changes.width = r.width;
                changes.height = r.height;
                changes.border_width = r.border_width;
                changes.sibling = r.above;
                changes.stack_mode = r.detail;
                XConfigureWindow(m_display, r.window, static_cast<unsigned>(r.value_mask), &changes);
            } else if (event.type == ClientMessage && event.xclient.message_type == m_state
                && static_cast<Atom>(event.xclient.data.l[1]) == m_fullscreen) {
                requests.push_back(event.xclient.data.l[0] == 1 ? "add" : event.xclient.data.l[0] == 0 ? "remove" : "toggle");
            }
        }
        XSync(m_display, False);
    }

    ::Window find(const char* title)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        ::Window found = 0;
        XQueryTree(m_display, m_root, &root, &parent, &children, &count);
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(m_display, children[i], &name) && name) {
                if (std::string(name) == title)
                    found = children[i];
                XFree(name);
            }
        }
        if (children)
            XFree(children);
        return found;
    }

    std::string geometry(::Window w)
    {
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (!XGetGeometry(m_display, w, &root, &x, &y, &width, &height, &border, &depth))
            return "none";
        return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height);
    }

    bool state_has_fullscreen(::Window w) { return has_atom(m_display, w, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"); }

    std::vector<std::string> requests; // "add" / "remove" of _NET_WM_STATE_FULLSCREEN, in order

private:
    Display* m_display;
    ::Window m_root = 0;
    Atom m_state = 0;
    Atom m_fullscreen = 0;
    Atom m_workarea = 0;
};

std::string text(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x"
        + std::to_string(r.bottom - r.top);
}

std::string monitor_lines()
{
    std::string lines;
    for (const platform::MonitorDescription& m : platform::monitors())
        lines += "monitor " + text(m.area) + " work " + text(m.work_area) + (m.primary ? " primary" : "") + "\n";
    return lines;
}

const char* yes_no(bool value) { return value ? "yes" : "no"; }

} // namespace

// `monitors`: only the monitor table as the back end reads it; with
// `--switched-off`, after the desktop switched every CRTC off.
int monitors_only(Manager& manager, bool switched_off)
{
    if (switched_off)
        manager.switch_monitors_off();
    const int listed = manager.listed_monitors();
    if (listed < 0)
        std::puts("randr missing");
    else
        std::printf("randr lists %d\n", listed);
    platform::WindowSystem& ws = platform::WindowSystem::instance();
    ws.backend();
    if (ws.backend_name() != "x11") {
        std::puts("no X display");
        return 1;
    }
    std::fputs(monitor_lines().c_str(), stdout);
    return 0;
}

int main(int argc, char** argv)
{
    Manager manager;
    if (!manager.ok()) {
        std::puts("no X display");
        return 1;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "monitors")
        return monitors_only(manager, argc > 2 && std::string(argv[2]) == "--switched-off");
    if (!manager.define_monitors()) {
        std::puts("no RandR 1.5");
        return 1;
    }
    manager.set_workarea(0, 30, 2560, 994);
    manager.take_redirect();
    platform::WindowSystem& ws = platform::WindowSystem::instance();
    ws.backend();
    if (ws.backend_name() != "x11") {
        std::puts("no X display");
        return 1;
    }
    auto pump_until = [&](const std::function<bool()>& done) {
        const auto give_up = std::chrono::steady_clock::now() + STATE_WAIT;
        for (;;) {
            platform::run_until_idle();
            manager.serve();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > give_up)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    std::fputs(monitor_lines().c_str(), stdout);

    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = L"FullScreenTest";
    RegisterClass(&wc);
    HWND frame = CreateWindowEx(0, L"FullScreenTest", L"frame", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr,
        nullptr, nullptr);
    ::Window x_frame = 0;
    pump_until([&] { return (x_frame = manager.find("frame")) != 0 && manager.geometry(x_frame) == "100,100 400x300"; });
    std::printf("shown: %s\n", manager.geometry(x_frame).c_str());

    // Enlarged onto the monitor that holds most of it, as the view does.
    SetWindowPos(frame, nullptr, 1500, 100, 400, 300, SWP_NOZORDER);
    MONITORINFO info {};
    GetMonitorInfo(MonitorFromWindow(frame, MONITOR_DEFAULTTONEAREST), &info);
    const RECT& m = info.rcMonitor;
    platform::set_fullscreen(frame, true);
    SetWindowPos(frame, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top, 0);
    pump_until([&] { return !manager.requests.empty() && manager.geometry(x_frame) == text(m); });
    std::printf("enlarged: requests %s, geometry %s\n", manager.requests.empty() ? "none" : manager.requests.back().c_str(),
        manager.geometry(x_frame).c_str());
    platform::set_fullscreen(frame, false);
    SetWindowPos(frame, nullptr, 100, 100, 400, 300, SWP_NOZORDER);
    pump_until([&] { return manager.requests.size() >= 2 && manager.geometry(x_frame) == "100,100 400x300"; });
    std::printf("returned: requests %s, geometry %s\n", manager.requests.size() < 2 ? "none" : manager.requests.back().c_str(),
        manager.geometry(x_frame).c_str());

    // Before it is mapped the window itself carries the state.
    HWND hidden = CreateWindowEx(0, L"FullScreenTest", L"hidden", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    platform::set_fullscreen(hidden, true);
    ::Window x_hidden = 0;
    pump_until([&] { return (x_hidden = manager.find("hidden")) != 0; });
    std::printf("unmapped: property %s, requests %zu\n", yes_no(x_hidden && manager.state_has_fullscreen(x_hidden)),
        manager.requests.size());

    // The panel goes: the work areas are read again.
    manager.set_workarea(0, 0, 2560, 1024);
    pump_until([&] { return platform::monitors().front().work_area.top == 0; });
    std::fputs(monitor_lines().c_str(), stdout);

    DestroyWindow(frame);
    DestroyWindow(hidden);
    platform::run_until_idle();
    return 0;
}
