// Run under Xvfb (no window manager) by x11_window_state_test.cpp. Makes two
// top-level windows through the X11 back end and checks from a second X
// connection what the program's calls do on the server: the windows' class
// and icon, minimize and restore, a window manager's WM_STATE read back as
// IsIconic, SetForegroundWindow as a raise with a _NET_ACTIVE_WINDOW
// request, sizes and places given from outside, then the second connection
// frames the first window as a reparenting manager does and reports its
// places in either order (its own synthetic report, the server's real one
// relative to the frame), the program restacks the framed window, and a
// window of the program is destroyed under it (the errors traced, the
// program going on), and the second connection, now the window manager,
// takes the map of a window the program destroyed at once. Prints one line
// per step for the test to compare.
// `x11_window_state_demo lost`: the second connection kills the program's
// connection (XKillClient); the program ends as its handler says.
#include "platform/base/trace.h"
#include "platform/window/dialog_template.h"
#include "platform/window/full_screen.h"
#include "platform/window/pump.h"
#include "platform/window/window.h"
#include "platform/window/window_system.h"
#include "tests/platform/x11_properties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The server answers within milliseconds; this only stops a broken run
// (a busy two-core machine may take seconds).
constexpr auto STATE_WAIT = std::chrono::seconds(20);
// Where manage_for_a_moment's frames hold their window.
constexpr POINT IN_FRAME { 4, 24 };

std::vector<WPARAM> g_sizes; // WM_SIZE kinds of the first window
std::vector<LPARAM> g_extents; // WM_SIZE sizes of the first window
// Set: kept at the first window's right edge whenever that moves or is sized, as a docked panel is.
HWND g_docked = nullptr;

LRESULT window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SIZE && GetWindowLongPtr(hwnd, GWLP_USERDATA) == 1) {
        g_sizes.push_back(wParam);
        g_extents.push_back(lParam);
    }
    if ((msg == WM_SIZE || msg == WM_MOVE) && GetWindowLongPtr(hwnd, GWLP_USERDATA) == 1 && g_docked) {
        RECT r;
        GetWindowRect(hwnd, &r);
        SetWindowPos(g_docked, nullptr, r.right, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Pumps the program's queue until `done` holds or the wait is over.
bool pump_until(const std::function<bool()>& done)
{
    auto give_up = std::chrono::steady_clock::now() + STATE_WAIT;
    for (;;) {
        platform::run_until_idle();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The second connection: what another client (a window manager) sees and does.
class Viewer {
public:
    Viewer()
        : m_display(XOpenDisplay(nullptr))
    {
        if (m_display) {
            XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
            m_wm_state = XInternAtom(m_display, "WM_STATE", False);
            m_active = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
            m_icon = XInternAtom(m_display, "_NET_WM_ICON", False);
        }
    }
    ~Viewer()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }

    // The top-level X window whose name is `title`, 0 when none.
    ::Window find(const char* title) { return find_titled(m_display, title, false); }

    std::string class_of(::Window w)
    {
        XClassHint hint {};
        if (!XGetClassHint(m_display, w, &hint))
            return "none";
        std::string text = std::string(hint.res_name) + "," + hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
        return text;
    }

    // "WxH" of the first image of _NET_WM_ICON, with whether its size matches.
    std::string icon_of(::Window w)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(m_display, w, m_icon, 0, 1 << 16, False, XA_CARDINAL, &type, &format, &count, &after, &data);
        std::string text = "none";
        if (data && format == 32 && count >= 2) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            text = std::to_string(values[0]) + "x" + std::to_string(values[1])
                + (count == 2 + values[0] * values[1] ? " complete" : " wrong size");
        }
        if (data)
            XFree(data);
        return text;
    }

    bool viewable(::Window w)
    {
        XSync(m_display, False);
        return ::viewable(m_display, w);
    }

    // Whether `w` is the top of the root's stacking order among the given windows.
    bool on_top(::Window w, ::Window other)
    {
        XSync(m_display, False);
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count);
        int at_w = -1, at_other = -1;
        for (unsigned i = 0; i < count; ++i) {
            if (children[i] == w)
                at_w = static_cast<int>(i);
            if (children[i] == other)
                at_other = static_cast<int>(i);
        }
        if (children)
            XFree(children);
        return at_w > at_other; // bottom first
    }

    // What a window manager writes when it iconifies a window or gives it back.
    void set_wm_state(::Window w, long state)
    {
        long data[2] = { state, 0 };
        XChangeProperty(m_display, w, m_wm_state, m_wm_state, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data), 2);
        XFlush(m_display);
    }

    // The window of the last _NET_ACTIVE_WINDOW request sent to the root, 0 for none.
    ::Window activation_request()
    {
        XSync(m_display, False);
        ::Window requested = 0;
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == m_active)
                requested = event.xclient.window;
        }
        return requested;
    }

    // What xdotool's windowsize and windowmove, or a window manager's maximise, do.
    void configure(::Window w, const RECT& r)
    {
        XMoveResizeWindow(m_display, w, r.left, r.top, static_cast<unsigned>(r.right - r.left), static_cast<unsigned>(r.bottom - r.top));
        XFlush(m_display);
    }

    // Where the server has the window (no window manager: the root is its parent).
    RECT geometry(::Window w)
    {
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (!XGetGeometry(m_display, w, &root, &x, &y, &width, &height, &border, &depth))
            return RECT {};
        return RECT { x, y, x + static_cast<int>(width), y + static_cast<int>(height) };
    }

    // A reparenting manager's frame around `w`, `offset` inside it, the frame at `at`.
    ::Window frame(::Window w, POINT at, POINT offset, SIZE size)
    {
        ::Window frame = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), at.x, at.y,
            static_cast<unsigned>(size.cx + 2 * offset.x), static_cast<unsigned>(size.cy + offset.y + offset.x), 0, 0, 0);
        XMapWindow(m_display, frame);
        XReparentWindow(m_display, w, frame, offset.x, offset.y);
        XSync(m_display, False);
        return frame;
    }

    // A frame as above whose manager is asked, as a real one is, before its
    // window is configured (SubstructureRedirect on the frame): what the
    // program asks of it is counted, not done.
    ::Window frame_asked(::Window w, POINT at, POINT offset, SIZE size)
    {
        const ::Window f = frame(w, at, offset, size);
        XSelectInput(m_display, f, SubstructureRedirectMask);
        XSync(m_display, False);
        return f;
    }

    // How many requests to restack `w` (a raise among them) reached its manager so far.
    int restack_requests(::Window w)
    {
        XSync(m_display, False);
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == ConfigureRequest && event.xconfigurerequest.window == w
                && (event.xconfigurerequest.value_mask & CWStackMode))
                ++m_restacks;
        }
        return m_restacks;
    }

    // What a manager does when it moves its frame: the window moves with it and gets no real report.
    void move_frame(::Window frame, POINT at)
    {
        XMoveWindow(m_display, frame, at.x, at.y);
        XSync(m_display, False);
    }

    // The window's size changed inside its frame: a real report, its place relative to the frame.
    void size_in_frame(::Window w, SIZE size)
    {
        XResizeWindow(m_display, w, static_cast<unsigned>(size.cx), static_cast<unsigned>(size.cy));
        XSync(m_display, False);
    }

    // The manager's own report (ICCCM 4.1.5): the window's place on the screen.
    void synthetic_configure(::Window w, const RECT& r)
    {
        XEvent event {};
        event.xconfigure.type = ConfigureNotify;
        event.xconfigure.event = w;
        event.xconfigure.window = w;
        event.xconfigure.x = r.left;
        event.xconfigure.y = r.top;
        event.xconfigure.width = r.right - r.left;
        event.xconfigure.height = r.bottom - r.top;
        XSendEvent(m_display, w, False, StructureNotifyMask, &event);
        XSync(m_display, False);
    }

    void destroy(::Window w)
    {
        XDestroyWindow(m_display, w);
        XSync(m_display, False);
    }

    // Closes the connection of the client that made `w`.
    void kill_client_of(::Window w)
    {
        XKillClient(m_display, w);
        XSync(m_display, False);
    }

    ::Window focus() { return input_focus(m_display); }

    // From now on this connection is the window manager: maps of other
    // clients' windows come to it as requests.
    void become_manager()
    {
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(m_display, False);
    }

    // The window of the next map request, 0 when none comes.
    ::Window map_request()
    {
        ::Window requested = 0;
        const auto give_up = std::chrono::steady_clock::now() + STATE_WAIT;
        while (!requested && std::chrono::steady_clock::now() < give_up) {
            XSync(m_display, False);
            while (!requested && XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == MapRequest)
                    requested = event.xmaprequest.window;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return requested;
    }

    // Whether the window asks to stand where its program put it, as a
    // manager reads it while it takes the map (twm places by hand a window
    // without such a place).
    bool placed_by_program(::Window w)
    {
        XSizeHints hints {};
        long supplied = 0;
        return XGetWMNormalHints(m_display, w, &hints, &supplied) && (hints.flags & USPosition);
    }

    // A manager's answer to a map request: framed, then mapped.
    void take_map(::Window w)
    {
        frame(w, POINT { 20, 20 }, POINT { 4, 24 }, SIZE { 100, 80 });
        XMapWindow(m_display, w);
        XSync(m_display, False);
    }

    // A manager without a full-screen state (twm), at work until its queue
    // has been quiet a moment: a map asked of it is framed and mapped; a
    // window withdrawn (the synthetic UnmapNotify) is let go of: put back on
    // the root, its frame destroyed. Counts the maps it was asked for of a
    // window that no manager may hold (override-redirect).
    //
    // `maps_at_next_turn`: as fluxbox may on a busy machine, a window is
    // framed at its map request and mapped only at the manager's next turn,
    // which refuses a place asked of it in between.
    void manage_for_a_moment(bool maps_at_next_turn = false)
    {
        // Mapped before what was asked of it meanwhile is read.
        const std::vector<::Window> mapping = std::exchange(m_framed_unmapped, {});
        for (::Window w : mapping)
            XMapWindow(m_display, w);
        auto quiet_since = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - quiet_since < std::chrono::milliseconds(300)) {
            XSync(m_display, False);
            if (!XPending(m_display)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            XEvent event;
            XNextEvent(m_display, &event);
            quiet_since = std::chrono::steady_clock::now();
            if (event.type == MapRequest) {
                const ::Window w = event.xmaprequest.window;
                XWindowAttributes attributes {};
                if (XGetWindowAttributes(m_display, w, &attributes) && attributes.override_redirect)
                    ++m_unmanageable_maps;
                m_listed[w] = !has_atom(m_display, w, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR");
                // Framed where it asks to stand.
                m_frames[w] = frame_asked(w, POINT { attributes.x - IN_FRAME.x, attributes.y - IN_FRAME.y }, IN_FRAME,
                    SIZE { attributes.width, attributes.height });
                if (maps_at_next_turn) {
                    // fluxbox places the window in its frame as it frames
                    // it: the program reads a real report of where it stands.
                    XMoveResizeWindow(m_display, w, IN_FRAME.x, IN_FRAME.y, static_cast<unsigned>(attributes.width),
                        static_cast<unsigned>(attributes.height));
                    m_framed_unmapped.push_back(w);
                } else
                    XMapWindow(m_display, w);
            } else if (event.type == ConfigureRequest) {
                // A place asked of a window it holds moves its frame, one
                // asked while it was mapping it is refused (ICCCM: a report
                // of where it stays); one it does not hold is moved as asked.
                const XConfigureRequestEvent& asked = event.xconfigurerequest;
                const auto framed = m_frames.find(asked.window);
                if (std::find(mapping.begin(), mapping.end(), asked.window) != mapping.end()) {
                    XWindowAttributes attributes {};
                    XGetWindowAttributes(m_display, asked.window, &attributes);
                    const POINT at = screen_place(asked.window);
                    synthetic_configure(asked.window, RECT { at.x, at.y, at.x + attributes.width, at.y + attributes.height });
                } else if (framed != m_frames.end()) {
                    XMoveWindow(m_display, framed->second, asked.x - IN_FRAME.x, asked.y - IN_FRAME.y);
                } else {
                    XMoveWindow(m_display, asked.window, asked.x, asked.y);
                }
            } else if (event.type == UnmapNotify && event.xunmap.send_event && m_frames.count(event.xunmap.window)) {
                // As fluxbox lets go: put back on the root where its frame
                // stood (mapped or not), its states dropped (EWMH).
                const ::Window w = event.xunmap.window;
                XWindowAttributes frame {};
                XGetWindowAttributes(m_display, m_frames[w], &frame);
                XReparentWindow(m_display, w, DefaultRootWindow(m_display), frame.x, frame.y);
                XDeleteProperty(m_display, w, XInternAtom(m_display, "_NET_WM_STATE", False));
                XDestroyWindow(m_display, m_frames[w]);
                m_frames.erase(w);
            }
        }
        XSync(m_display, False);
    }
    int unmanageable_maps() const { return m_unmanageable_maps; }
    // The windows transient for `owner`, framed or not.
    std::vector<::Window> transients_of(::Window owner)
    {
        return windows_below_root(
            m_display,
            [&](::Window w) {
                ::Window for_window = 0;
                return XGetTransientForHint(m_display, w, &for_window) && for_window == owner ? Walk::take : Walk::inside;
            },
            2);
    }

    // Held in a frame of manage_for_a_moment's and shown.
    bool framed(::Window w) { return m_frames.count(w) && ::viewable(m_display, w); }
    // Whether its latest map asked to be listed on a task bar.
    bool listed(::Window w) { return m_listed.count(w) && m_listed[w]; }
    // Where it stands on the screen.
    POINT screen_place(::Window w)
    {
        POINT at { -1, -1 };
        ::Window child = 0;
        XTranslateCoordinates(m_display, w, DefaultRootWindow(m_display), 0, 0, &at.x, &at.y, &child);
        return at;
    }

    // Whether the window is shown on the root, out of any manager's hands.
    bool shown_unmanaged(::Window w)
    {
        XWindowAttributes attributes {};
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        const bool on_root = XQueryTree(m_display, w, &root, &parent, &children, &count) && parent == root;
        if (children)
            XFree(children);
        return on_root && XGetWindowAttributes(m_display, w, &attributes) && attributes.override_redirect
            && attributes.map_state == IsViewable;
    }

    bool exists(::Window w)
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes(m_display, w, &attributes) != 0;
    }

private:
    Display* m_display;
    int m_restacks = 0;
    int m_unmanageable_maps = 0;
    std::map<::Window, ::Window> m_frames; // framed by manage_for_a_moment
    std::map<::Window, bool> m_listed;
    std::vector<::Window> m_framed_unmapped; // by manage_for_a_moment(true), mapped at its next turn
    Atom m_wm_state = 0;
    Atom m_active = 0;
    Atom m_icon = 0;
};

const char* yes_no(bool value) { return value ? "yes" : "no"; }

} // namespace

// The program's connection is closed by another client: its handler ends it.
int lost_connection(Viewer& viewer)
{
    HWND window = CreateWindowEx(0, L"StateTest", L"lost", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100, nullptr, nullptr,
        nullptr, nullptr);
    ::Window x_window = 0;
    pump_until([&] { return (x_window = viewer.find("lost")) != 0 && viewer.viewable(x_window); });
    std::fflush(stdout);
    viewer.kill_client_of(x_window);
    // The next read of the connection finds it closed.
    pump_until([] { return false; });
    DestroyWindow(window);
    std::puts("still running");
    return 0;
}

int main(int argc, char** argv)
{
    platform::WindowSystem& ws = platform::WindowSystem::instance();
    ws.backend(); // chooses X11 when DISPLAY opens
    Viewer viewer;
    if (ws.backend_name() != "x11" || !viewer.ok()) {
        std::puts("no X display");
        return 1;
    }
    WNDCLASS wc;
    wc.lpfnWndProc = window_proc;
    wc.lpszClassName = L"StateTest";
    RegisterClass(&wc);
    if (argc == 2 && std::string(argv[1]) == "lost")
        return lost_connection(viewer);
    platform::TraceCapture trace;
    auto x_errors = [&] {
        std::size_t count = 0;
        const std::string text = trace.text();
        for (std::size_t at = text.find("x11: X error"); at != std::string::npos; at = text.find("x11: X error", at + 1))
            ++count;
        return count;
    };
    HWND first = CreateWindowEx(0, L"StateTest", L"first", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr, nullptr,
        nullptr, nullptr);
    SetWindowLongPtr(first, GWLP_USERDATA, 1);
    HWND second = CreateWindowEx(0, L"StateTest", L"second", WS_POPUP | WS_VISIBLE, 50, 50, 200, 100, nullptr, nullptr,
        nullptr, nullptr);
    ::Window x_first = 0, x_second = 0;
    pump_until([&] {
        x_first = viewer.find("first");
        x_second = viewer.find("second");
        return x_first && x_second && viewer.viewable(x_first) && viewer.viewable(x_second);
    });
    std::printf("found: %s %s\n", yes_no(x_first), yes_no(x_second));
    std::printf("class: %s\n", viewer.class_of(x_first).c_str());
    std::printf("icon: %s\n", viewer.icon_of(x_first).c_str());

    g_sizes.clear();
    ShowWindow(first, SW_MINIMIZE);
    bool hidden = pump_until([&] { return !viewer.viewable(x_first); });
    std::printf("minimized: iconic %s, shown %s, sizes %zu\n", yes_no(IsIconic(first)), yes_no(!hidden), g_sizes.size());

    ShowWindow(first, SW_RESTORE);
    bool shown = pump_until([&] { return viewer.viewable(x_first); });
    std::printf("restored: iconic %s, shown %s, on top %s\n", yes_no(IsIconic(first)), yes_no(shown),
        yes_no(viewer.on_top(x_first, x_second)));

    // A window manager iconifies it (WM_STATE 3, IconicState), then gives it back (1, NormalState).
    g_sizes.clear();
    viewer.set_wm_state(x_first, 3);
    pump_until([&] { return IsIconic(first) == TRUE; });
    std::printf("manager iconified: iconic %s, sizes %zu\n", yes_no(IsIconic(first)), g_sizes.size());
    viewer.set_wm_state(x_first, 1);
    pump_until([&] { return IsIconic(first) == FALSE; });
    std::printf("manager restored: iconic %s, sizes %zu\n", yes_no(IsIconic(first)), g_sizes.size());

    // The second copy's raise: the window behind comes to the front and asks for the keyboard.
    SetWindowPos(second, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    pump_until([&] { return viewer.on_top(x_second, x_first); });
    viewer.activation_request(); // forget requests so far
    SetForegroundWindow(first);
    bool raised = pump_until([&] { return viewer.on_top(x_first, x_second); });
    ::Window requested = viewer.activation_request();
    std::printf("foreground: on top %s, requested %s, focused %s\n", yes_no(raised), yes_no(requested == x_first),
        yes_no(viewer.focus() == x_first));

    // Sizes asked in a row, before the server reports any: the reports of the
    // earlier ones arrive after the last request and must not size the window
    // back (a docked panel would go back and forth with its frame).
    for (int height : { 120, 140, 160 })
        SetWindowPos(first, nullptr, 0, 0, 200, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    g_extents.clear();
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < settle) {
        platform::run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    RECT r;
    GetWindowRect(first, &r);
    std::printf("sizes in a row: %ldx%ld, sized back %zu\n", static_cast<long>(r.right - r.left), static_cast<long>(r.bottom - r.top),
        g_extents.size());

    // Sizes given from outside in a row, each once the last was taken, then a
    // maximise to the screen's corner and the restore: the window layer takes
    // each, and the window docked at its right edge follows on the server.
    g_docked = second;
    // "taken yes, docked beside yes" once the window layer has `want` and the docked window stands at its right.
    const auto taken_and_docked = [&](const RECT& want) {
        const bool taken = pump_until([&] {
            GetWindowRect(first, &r);
            return r == want;
        });
        const bool beside = pump_until([&] {
            const RECT docked = viewer.geometry(x_second);
            return docked.left == want.right && docked.top == want.top;
        });
        return std::string("taken ") + yes_no(taken) + ", docked beside " + yes_no(beside);
    };
    const RECT outside[] = { { 10, 10, 310, 210 }, { 10, 10, 210, 170 }, { 10, 10, 310, 210 }, { 10, 10, 210, 170 },
        { 0, 0, 640, 480 }, { 10, 10, 210, 170 } };
    for (const RECT& want : outside) {
        viewer.configure(x_first, want);
        const std::string outcome = taken_and_docked(want);
        std::printf("outside %ldx%ld+%ld+%ld: %s\n", static_cast<long>(want.right - want.left),
            static_cast<long>(want.bottom - want.top), static_cast<long>(want.left), static_cast<long>(want.top),
            outcome.c_str());
    }

    // Framed by a reparenting manager, its place reported in either order:
    // each time the window layer has the place on the screen, and the window
    // docked beside it follows.
    const POINT inside { 4, 24 };
    const ::Window frame = viewer.frame(x_first, POINT { 100, 100 }, inside, SIZE { 200, 160 });
    const struct {
        const char* name;
        POINT frame_at;
        SIZE size;
        bool synthetic_first;
        bool synthetic;
        bool resized; // else the frame alone moves, and the window hears nothing (twm's restore, read late)
    } framed[] = {
        { "real then synthetic", { 200, 150 }, { 220, 130 }, false, true, true },
        { "synthetic then real", { 300, 200 }, { 240, 140 }, true, true, true },
        { "real alone", { 50, 60 }, { 200, 120 }, false, false, true },
        { "frame moved alone", { 150, 110 }, { 200, 120 }, false, false, false },
    };
    for (const auto& row : framed) {
        const RECT want { row.frame_at.x + inside.x, row.frame_at.y + inside.y, row.frame_at.x + inside.x + row.size.cx,
            row.frame_at.y + inside.y + row.size.cy };
        viewer.move_frame(frame, row.frame_at);
        if (row.synthetic && row.synthetic_first)
            viewer.synthetic_configure(x_first, want);
        if (row.resized)
            viewer.size_in_frame(x_first, row.size);
        if (row.synthetic && !row.synthetic_first)
            viewer.synthetic_configure(x_first, want);
        const std::string outcome = taken_and_docked(want);
        std::printf("framed, %s: %ld,%ld %ldx%ld, %s\n", row.name, static_cast<long>(r.left), static_cast<long>(r.top),
            static_cast<long>(r.right - r.left), static_cast<long>(r.bottom - r.top), outcome.c_str());
    }
    g_docked = nullptr;

    // Its siblings are the manager's frames now: restacking it must not match it against ours.
    SetWindowPos(second, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(second, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    platform::run_until_idle();
    viewer.viewable(x_first); // a round trip: any error has come by now
    platform::run_until_idle();
    std::printf("framed, restacked: X errors %zu\n", x_errors());

    // A window shown on top and framed by its manager stays known on top:
    // restacking the others below it asks nothing of it (a manager may give
    // a window it is asked to raise the keys).
    HWND third = CreateWindowEx(0, L"StateTest", L"third", WS_POPUP | WS_VISIBLE, 300, 300, 100, 80, nullptr, nullptr,
        nullptr, nullptr);
    ::Window x_third = 0;
    pump_until([&] { return (x_third = viewer.find("third")) != 0 && viewer.viewable(x_third); });
    viewer.frame_asked(x_third, POINT { 296, 276 }, inside, SIZE { 100, 80 });
    // The manager's report of a place after the reparent: once the window
    // layer has taken it, the program has read the reparent before it.
    const RECT reported { 310, 310, 410, 390 };
    viewer.synthetic_configure(x_third, reported);
    pump_until([&] {
        GetWindowRect(third, &r);
        return r == reported;
    });
    SetWindowPos(second, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    platform::run_until_idle();
    std::printf("shown on top and framed, the others restacked: its manager asked to restack it %d times\n",
        viewer.restack_requests(x_third));
    DestroyWindow(third);

    // Another client destroys a window of the program under it: each request
    // on it fails, is traced, and the program goes on.
    viewer.destroy(x_second);
    SetWindowText(second, L"gone");
    SetWindowPos(second, nullptr, 20, 20, 150, 90, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(second, SW_HIDE);
    platform::run_until_idle();
    viewer.viewable(x_first);
    const bool alive = pump_until([&] { return x_errors() > 0; });
    std::printf("window destroyed under it: errors traced %s, going on %s\n", yes_no(alive), yes_no(IsWindow(first)));

    // A window shown and destroyed at once, before its manager got to its
    // map (a wait box over a quick scan): the manager still reads where it
    // asks to stand, and it goes once the manager has framed it.
    viewer.become_manager();
    HWND brief = CreateWindowEx(0, L"StateTest", L"brief", WS_POPUP | WS_VISIBLE, 30, 30, 100, 80, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(brief);
    platform::run_until_idle();
    const ::Window map_asked = viewer.map_request();
    const bool placed = map_asked && viewer.placed_by_program(map_asked);
    if (map_asked && placed)
        viewer.take_map(map_asked);
    const bool gone = map_asked && pump_until([&] { return !viewer.exists(map_asked); });
    std::printf("shown and destroyed before its manager took it: its place read %s, gone once framed %s\n", yes_no(placed), yes_no(gone));

    // Full screen under it, a manager without a full-screen state: the
    // window leaves its hands and comes back to them, then leaves them again
    // before the manager has answered the map that gave it back. No map of
    // a window out of its hands reaches it (twm framed one, and destroyed
    // it with the frame), and the window ends shown out of its hands.
    HWND full = CreateWindowEx(0, L"StateTest", L"full", WS_POPUP | WS_VISIBLE, 40, 40, 120, 90, nullptr, nullptr, nullptr, nullptr);
    viewer.manage_for_a_moment();
    const auto pump_a_moment = [] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
            platform::run_until_idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    pump_a_moment();
    // Back and out again, the program reading the manager's let-go of the
    // first time first, then (out once more) only after the new withdrawal.
    for (bool read_let_go_first : { true, false }) {
        if (!read_let_go_first) {
            platform::set_fullscreen(full, false);
            viewer.manage_for_a_moment();
            pump_a_moment();
        }
        platform::set_fullscreen(full, true);
        viewer.manage_for_a_moment();
        if (read_let_go_first)
            pump_a_moment();
        platform::set_fullscreen(full, false);
        platform::set_fullscreen(full, true);
        for (int round = 0; round < 3; ++round) {
            pump_a_moment();
            viewer.manage_for_a_moment();
        }
    }
    const ::Window x_full = viewer.find("full");
    std::printf("full screen left and taken again before its manager answered: maps of it out of the manager's hands %d, "
                "shown out of them %s\n",
        viewer.unmanageable_maps(), yes_no(x_full && viewer.shown_unmanaged(x_full)));
    DestroyWindow(full);

    // A panel (a captionless dialog of an owner: off the task bar) hidden
    // and shown again in a breath, before its manager answered its map and
    // before it let go of it: the manager holds it shown in the end, and read
    // at its last map that it is no window of the task bar's.
    WNDCLASS dialog_class {};
    dialog_class.lpfnWndProc = &DefWindowProc;
    dialog_class.lpszClassName = L"#32770";
    RegisterClass(&dialog_class);
    HWND panel = CreateWindowEx(0, L"#32770", L"", WS_POPUP | DS_CONTROL, 60, 60, 80, 60, first, nullptr, nullptr, nullptr);
    // The manager's turns, the program's events read after each.
    const auto manage_rounds = [&](int rounds) {
        for (int round = 0; round < rounds; ++round) {
            viewer.manage_for_a_moment();
            pump_a_moment();
        }
    };
    // The panel's X window: the latest window transient for the first.
    const auto last_panel = [&] {
        ::Window x = 0;
        for (::Window w : viewer.transients_of(x_first))
            x = w;
        return x;
    };
    for (bool answered_first : { false, true }) {
        ShowWindow(panel, SW_SHOWNA);
        if (answered_first) {
            viewer.manage_for_a_moment();
            pump_a_moment();
        }
        ShowWindow(panel, SW_HIDE);
        ShowWindow(panel, SW_SHOWNA);
        manage_rounds(3);
        const ::Window x = last_panel();
        std::printf("a panel hidden and shown again before its manager %s: held shown %s, off the task list %s\n",
            answered_first ? "let go of it" : "answered its map", yes_no(x && viewer.framed(x)), yes_no(x && !viewer.listed(x)));
        ShowWindow(panel, SW_HIDE);
        manage_rounds(2);
    }
    // The panel shown and slid out at once (moved as it is shown), its
    // manager mapping it a turn after it framed it: it stands where it was
    // slid to, whether the move came after the manager framed it or before
    // (the manager's report of where it framed it then reads as a move).
    for (bool moved_first : { false, true }) {
        SetWindowPos(panel, nullptr, 60, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(panel, SW_SHOWNA);
        if (moved_first)
            SetWindowPos(panel, nullptr, 60, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        viewer.manage_for_a_moment(true);
        pump_a_moment();
        if (!moved_first)
            SetWindowPos(panel, nullptr, 60, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        manage_rounds(3);
        const ::Window x_panel = last_panel();
        const POINT slid = viewer.screen_place(x_panel);
        std::printf("a panel moved as it is shown %s its manager framed it, mapping it a turn later: where it was moved %s\n",
            moved_first ? "before" : "after", yes_no(x_panel && slid.x == 60 && slid.y == 150));
        ShowWindow(panel, SW_HIDE);
        manage_rounds(2);
    }
    DestroyWindow(panel);

    DestroyWindow(first);
    DestroyWindow(second);
    platform::run_until_idle();
    return 0;
}
