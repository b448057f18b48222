// Run under Xvfb (no window manager) by app_process_test.cpp: a second X
// connection that plays the window manager and looks at Rovana's frame.
//   x11_frame_probe iconify TITLE   waits for a shown window titled TITLE and
//                                   iconifies it as a window manager does
//                                   (unmapped, WM_STATE IconicState);
//   x11_frame_probe raised TITLE    waits until that window is shown again on
//                                   top of the others; prints what it found;
//   x11_frame_probe box-on-top TITLE  waits until a shown box titled TITLE
//                                   (a dialog transient for another) lies on
//                                   top of every window; prints what it
//                                   found and whether the box has the keyboard.
//   x11_frame_probe manager         waits until a window manager holds the root.
//   x11_frame_probe strut HEIGHT    a desktop's bottom panel HEIGHT px high
//                                   (a dock window with a strut), until ended;
//                                   says "strut" once the work area is less it.
//   x11_frame_probe desktop MANAGER CARD [once|grabbed]  under that running
//                                   manager (openbox, xfwm4, metacity, fluxbox
//                                   or twm), uses Rovana's frame, started on
//                                   CARD, as a person and the manager would
//                                   (window_manager_test.cpp), one line per
//                                   step: what the server says of its windows
//                                   and what their pixels show; `once`: up to
//                                   the first enlargement's Esc; `grabbed`:
//                                   another client grabs the server after the
//                                   start, as a frozen desktop.
//                                   A step that fails ends the run after its
//                                   line, with one that says why.
//   x11_frame_probe dialogs MANAGER  under that running manager, drives
//                                   the program's dialogs with the server's
//                                   own pointer and keyboard (XTest), one
//                                   line per step.
#include "tests/platform/x11_properties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The server and the program answer within milliseconds; this only stops a
// broken run. A program starting on a busy machine took over 20 s: as long
// as the scripts wait for a program to be ready.
constexpr auto WAIT = std::chrono::seconds(120);

// Whether `window` is shown and no shown top-level window stacks above it
// but its own (transient for it: its panels lie above it).
bool shown_on_top(Display* display, ::Window window)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    ::Window top = 0;
    for (unsigned i = 0; i < count; ++i) { // bottom to top
        XWindowAttributes attributes {};
        ::Window owner = 0;
        const bool owned = XGetTransientForHint(display, children[i], &owner) && owner == window;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable && !owned)
            top = children[i];
    }
    if (children)
        XFree(children);
    return top == window;
}

template <typename Done>
bool wait_for(Done done)
{
    const auto give_up = std::chrono::steady_clock::now() + WAIT;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int iconify(Display* display, const char* title)
{
    ::Window window = 0;
    if (!wait_for([&] { return (window = find_titled(display, title, true)) != 0; })) {
        std::printf("iconify: no shown window \"%s\"\n", title);
        return 1;
    }
    const Atom wm_state = XInternAtom(display, "WM_STATE", False);
    long data[2] = { 3, 0 }; // IconicState, no icon window
    XChangeProperty(display, window, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data), 2);
    XUnmapWindow(display, window);
    XSync(display, False);
    return 0;
}

int raised(Display* display, const char* title)
{
    ::Window window = 0;
    const bool ok = wait_for([&] {
        window = find_titled(display, title, false);
        return window && shown_on_top(display, window);
    });
    std::printf("%s\n", ok ? "shown on top" : window ? "not shown on top" : "no such window");
    return ok ? 0 : 1;
}

int box_on_top(Display* display, const char* title)
{
    ::Window box = 0;
    const bool ok = wait_for([&] {
        box = find_modal_box(display, title, true);
        return box && shown_on_top(display, box);
    });
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    std::printf("%s%s\n", ok ? "box on top" : box ? "the box is covered" : "no box", focus == box && box ? ", with the keyboard" : "");
    return ok ? 0 : 1;
}

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool operator==(const Box&) const = default;
};

std::string text(const Box& b)
{
    return std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.width) + "x" + std::to_string(b.height);
}

// What one screen area shows, to tell whether it changed.
std::vector<unsigned long> pixels(Display* display, const Box& b)
{
    std::vector<unsigned long> out;
    XImage* image = XGetImage(
        display, DefaultRootWindow(display), b.x, b.y, static_cast<unsigned>(b.width), static_cast<unsigned>(b.height), AllPlanes, ZPixmap);
    if (!image)
        return out;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            out.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return out;
}

// What a maximised window fills: the manager's work area (the screen less
// its panels' struts), the screen where it says none.
Box work_area(Display* display)
{
    Box area { 0, 0, DisplayWidth(display, 0), DisplayHeight(display, 0) };
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False), 0, 4, False,
            XA_CARDINAL, &type, &format, &count, &after, &data) == Success && data && format == 32 && count == 4) {
        const long* v = reinterpret_cast<const long*>(data);
        area = Box { static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3]) };
    }
    if (data)
        XFree(data);
    return area;
}

// A desktop's bottom panel: a dock window `height` px high along the
// screen's bottom, its strut (_NET_WM_STRUT_PARTIAL) taken off the work
// area; it stays until the probe is ended.
int strut(Display* display, int height)
{
    const int width = DisplayWidth(display, 0), screen_height = DisplayHeight(display, 0);
    XSetWindowAttributes attributes {};
    attributes.background_pixel = WhitePixel(display, 0);
    const ::Window dock = XCreateWindow(display, DefaultRootWindow(display), 0, screen_height - height, static_cast<unsigned>(width),
        static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
    Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&type), 1);
    // left, right, top, bottom, then each one's start and end.
    long partial[12] = { 0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1 };
    XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(partial), 12);
    XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(partial), 4);
    XMapWindow(display, dock);
    XSync(display, False);
    // Ready once the manager has taken it off the work area.
    wait_for([&] { return work_area(display).bottom() <= screen_height - height; });
    std::puts("strut");
    std::fflush(stdout);
    for (;;)
        pause();
}

int manager(Display* display)
{
    const bool running = wait_for([&] {
        XWindowAttributes root {};
        return XGetWindowAttributes(display, DefaultRootWindow(display), &root)
            && (root.all_event_masks & SubstructureRedirectMask);
    });
    return running ? 0 : 1;
}

// ---- A whole run under a real window manager ---------------------------------

// Waits for a step of the program or the manager (a frame, a map, a repaint).
constexpr auto STEP_WAIT = std::chrono::seconds(30);
// How long the server may leave an ordinary client unanswered before the
// run says so: a manager holds a grab for milliseconds while it frames a window.
constexpr auto STALL = std::chrono::seconds(10);

const char* yes_no(bool value) { return value ? "yes" : "no"; }

std::int64_t steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Whether the server still answers an ordinary client, and which client
// holds it grabbed (RECORD reports every client's GrabServer and
// UngrabServer), each seen from connections of its own: the probe's own
// connection is impervious to grabs (XTest), so that it can tell a frozen
// server instead of waiting with every other client.
class ServerWatch {
public:
    ServerWatch()
        : m_ping(XOpenDisplay(nullptr))
        , m_control(XOpenDisplay(nullptr))
        , m_data(XOpenDisplay(nullptr))
    {
        if (!m_ping || !m_control || !m_data)
            return;
        XTestGrabControl(m_control, True);
        XTestGrabControl(m_data, True);
        XRecordRange* range = XRecordAllocRange();
        range->core_requests.first = X_GrabServer;
        range->core_requests.last = X_UngrabServer;
        XRecordClientSpec clients = XRecordAllClients;
        m_context = XRecordCreateContext(m_control, 0, &clients, 1, &range, 1);
        XFree(range);
        XSync(m_control, False);
        if (m_context) {
            m_recorder = std::thread([this] { XRecordEnableContext(m_data, m_context, recorded, reinterpret_cast<XPointer>(this)); });
            // Every grab from now on is seen.
            const auto give_up = std::chrono::steady_clock::now() + STALL;
            while (!m_recording && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_pinger = std::thread([this] {
            while (!m_stop) {
                m_asked = steady_ms();
                XSync(m_ping, False);
                m_answered = steady_ms();
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }
    ~ServerWatch()
    {
        m_stop = true;
        if (m_context) {
            XRecordDisableContext(m_control, m_context);
            XSync(m_control, False);
        }
        if (m_recorder.joinable())
            m_recorder.join();
        // A round trip that never comes back (the server still grabbed) keeps
        // its thread: the probe ends with it.
        bool pinging = false;
        if (m_pinger.joinable()) {
            pinging = unanswered() > std::chrono::seconds(0);
            if (pinging)
                m_pinger.detach();
            else
                m_pinger.join();
        }
        if (m_context)
            XRecordFreeContext(m_control, m_context);
        for (Display* display : { pinging ? nullptr : m_ping, m_control, m_data })
            if (display)
                XCloseDisplay(display);
    }
    ServerWatch(const ServerWatch&) = delete;
    ServerWatch& operator=(const ServerWatch&) = delete;

    // How long a round trip of an ordinary client has gone unanswered.
    std::chrono::milliseconds unanswered() const
    {
        const std::int64_t asked = m_asked, answered = m_answered;
        return std::chrono::milliseconds(asked > answered ? steady_ms() - asked : 0);
    }
    // The resource base of the client that holds the server grabbed, 0 for none.
    XID grabber() const { return m_grabber; }
    // What a client's resource ids share: its base.
    XID base_of(XID resource) const { return m_control ? resource & ~XRecordIdBaseMask(m_control) : 0; }

private:
    static void recorded(XPointer self, XRecordInterceptData* data)
    {
        ServerWatch& watch = *reinterpret_cast<ServerWatch*>(self);
        if (data->category == XRecordStartOfData)
            watch.m_recording = true;
        if (data->category == XRecordFromClient && data->data)
            watch.m_grabber = data->data[0] == X_GrabServer ? data->id_base : 0;
        XRecordFreeData(data);
    }

    Display* m_ping;
    Display* m_control;
    Display* m_data;
    XRecordContext m_context = 0;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_recording { false };
    std::atomic<std::int64_t> m_asked { 0 }, m_answered { 0 };
    std::atomic<XID> m_grabber { 0 };
    std::thread m_pinger, m_recorder;
};

// Thrown once a step has failed and its line is printed: the run ends there
// rather than wait out every later step.
struct RunEnded { };

// When the run must have ended, so that its lines and the program's trace
// show inside the test's own time limit: ROVANA_PROBE_DEADLINE, seconds since
// the epoch, set by the test; none without it.
std::chrono::system_clock::time_point run_deadline()
{
    const char* deadline = std::getenv("ROVANA_PROBE_DEADLINE");
    return deadline ? std::chrono::system_clock::time_point(std::chrono::seconds(std::atoll(deadline)))
                    : std::chrono::system_clock::time_point::max();
}

// Rovana's windows as another client (a person with a window manager) sees them.
class Desktop {
public:
    Desktop(Display* display, const char* manager)
        : m_display(display)
        , m_root(DefaultRootWindow(display))
        , m_ewmh(std::strcmp(manager, "twm") != 0)
        , m_keeps_on_screen(std::strcmp(manager, "metacity") == 0)
        , m_lists_stacking(m_ewmh && std::strcmp(manager, "fluxbox") != 0)
        , m_deadline(run_deadline())
    {
        XTestGrabControl(display, True);
    }
    bool ewmh() const { return m_ewmh; }
    bool lists_stacking() const { return m_lists_stacking; }

    // Waits for a step; once one has failed (waited its whole time, the
    // run's time up, the server frozen) none is waited for again.
    template <typename Done>
    bool wait(Done done)
    {
        const auto give_up = std::chrono::steady_clock::now() + STEP_WAIT;
        while (!m_ended && !done()) {
            if (m_watch.unanswered() > STALL)
                m_ended = "the X server has answered no other client for " + std::to_string(STALL.count()) + " s, "
                    + grabbed_by(m_watch.grabber());
            else if (std::chrono::system_clock::now() > m_deadline)
                m_ended = "the run's time was up";
            else if (std::chrono::steady_clock::now() > give_up)
                m_ended = "a step waited " + std::to_string(STEP_WAIT.count()) + " s";
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return !m_ended;
    }

    // Prints a step's line; after a failed step the run ends there.
    void say(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        std::vprintf(format, args);
        va_end(args);
        std::printf("\n");
        if (m_ended) {
            std::printf("run ended: %s\n", m_ended->c_str());
            std::fflush(stdout);
            throw RunEnded {};
        }
    }

    // Who holds the server grabbed: the program, the manager (whose frame
    // holds the program's window) or another client.
    std::string grabbed_by(XID base)
    {
        if (!base)
            return "held by no client RECORD saw";
        for (::Window w : windows()) {
            if (m_watch.base_of(w) == base)
                return "grabbed by Rovana";
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(m_display, w, &root, &parent, &children, &count) && parent != m_root && m_watch.base_of(parent) == base) {
                if (children)
                    XFree(children);
                return "grabbed by the window manager";
            }
            if (children)
                XFree(children);
        }
        return "grabbed by another client";
    }

    // Every window of class Rovana, at any depth (a manager frames them).
    std::vector<::Window> windows()
    {
        XSync(m_display, False);
        return windows_below_root(
            m_display,
            [&](::Window w) {
                XClassHint hint {};
                if (!XGetClassHint(m_display, w, &hint))
                    return Walk::inside;
                const bool ours = hint.res_class && std::strcmp(hint.res_class, "Rovana") == 0;
                XFree(hint.res_name);
                XFree(hint.res_class);
                return ours ? Walk::take : Walk::pass;
            },
            3);
    }

    bool shown(::Window w) { return viewable(m_display, w); }
    ::Window owner(::Window w)
    {
        ::Window o = 0;
        return XGetTransientForHint(m_display, w, &o) ? o : 0;
    }
    bool unmanaged(::Window w)
    {
        XWindowAttributes a {};
        return XGetWindowAttributes(m_display, w, &a) && a.override_redirect;
    }
    bool has(::Window w, const char* property, const char* value) { return has_atom(m_display, w, property, value); }

    // The shown playlist: docked at the frame's right.
    ::Window playlist(::Window frame)
    {
        const int right = place(frame).right();
        for (::Window w : windows())
            if (shown(w) && owner(w) == frame && place(w).x == right)
                return w;
        return 0;
    }

    // The playlist once it stands docked and is drawn, as a person waits to
    // see it before double-clicking a row (it may be mapped elsewhere first,
    // and is painted a moment after); 0 when it never is.
    ::Window drawn_playlist(::Window frame)
    {
        ::Window list = 0;
        wait([&] { return (list = playlist(frame)) != 0 && drawn(place(list)) > 0.5; });
        return list;
    }

    // The frame: titled Rovana, managed, transient for no other window.
    ::Window frame()
    {
        for (::Window w : windows()) {
            char* name = nullptr;
            const bool titled = XFetchName(m_display, w, &name) && name && std::strcmp(name, "Rovana") == 0;
            if (name)
                XFree(name);
            if (titled && !owner(w) && !has(w, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG"))
                return w;
        }
        return 0;
    }

    // Where the server has it on the screen, whoever framed it.
    Box place(::Window w)
    {
        ::Window root = 0, child = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (!w || !XGetGeometry(m_display, w, &root, &x, &y, &width, &height, &border, &depth)
            || !XTranslateCoordinates(m_display, w, m_root, 0, 0, &x, &y, &child))
            return Box {};
        return Box { x, y, static_cast<int>(width), static_cast<int>(height) };
    }

    long wm_state(::Window w)
    {
        const Atom atom = XInternAtom(m_display, "WM_STATE", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long state = 0;
        if (XGetWindowProperty(m_display, w, atom, 0, 2, False, atom, &type, &format, &count, &after, &data) == Success && data
            && format == 32 && count >= 1)
            state = reinterpret_cast<long*>(data)[0];
        if (data)
            XFree(data);
        return state;
    }

    // The shown panels (owned, modeless, managed) docked at the frame's edges
    // as the skin places them: the G-sensor's left and the map's right edge
    // on the frame's, under it; the playlist beside its right edge.
    bool panels_docked(::Window frame, int* count = nullptr)
    {
        const Box f = place(frame);
        int shown_panels = 0;
        bool docked = true;
        for (::Window w : windows()) {
            if (w == frame || !shown(w) || unmanaged(w) || owner(w) != frame || has(w, "_NET_WM_STATE", "_NET_WM_STATE_MODAL"))
                continue;
            ++shown_panels;
            const Box p = place(w);
            // Under a frame whose panels reach past the screen's bottom, a
            // manager that keeps them on it stands them on its edge.
            const int screen_bottom = DisplayHeight(m_display, 0);
            const bool under = p.y == f.bottom()
                || (m_keeps_on_screen && f.bottom() + p.height > screen_bottom && p.bottom() == screen_bottom);
            docked = docked && ((under && (p.x == f.x || p.right() == f.right())) || (p.x == f.right() && p.y == f.y + 4));
        }
        if (count)
            *count = shown_panels;
        return docked && shown_panels > 0;
    }

    // Whether every shown panel asks to be kept off the task bar: a manager
    // drops a window's states when it is withdrawn (hidden).
    bool panels_off_task_list(::Window frame)
    {
        for (::Window w : windows())
            if (w != frame && shown(w) && !unmanaged(w) && owner(w) == frame && !has(w, "_NET_WM_STATE", "_NET_WM_STATE_MODAL")
                && !has(w, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"))
                return false;
        return true;
    }

    int shown_count()
    {
        int n = 0;
        for (::Window w : windows())
            n += shown(w);
        return n;
    }

    // How much of the box the program drew: the part of a 16 x 16 grid of
    // its points that is not black (the server's background and a window not
    // painted yet are black).
    double drawn(const Box& b)
    {
        XImage* image = XGetImage(m_display, m_root, b.x, b.y, static_cast<unsigned>(b.width), static_cast<unsigned>(b.height), AllPlanes, ZPixmap);
        if (!image)
            return 0;
        int lit = 0;
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j)
                lit += XGetPixel(image, (2 * i + 1) * b.width / 32, (2 * j + 1) * b.height / 32) != 0;
        XDestroyImage(image);
        return lit / 256.0;
    }

    // Whether a shown window of the program other than `frame` lies over a point of the screen.
    bool covered(::Window frame, int x, int y)
    {
        for (::Window w : windows()) {
            const Box b = place(w);
            if (w != frame && shown(w) && x >= b.x && x < b.right() && y >= b.y && y < b.bottom())
                return true;
        }
        return false;
    }

    // How much of the box is dark; from 5 % on, the rear channel's picture
    // shows in it (or nothing does): ffmpeg's testsrc,
    // which the sample card's rear files hold, has a black bar at its left
    // edge, while the front's testsrc2 has none in its right half, where the
    // rear's window stands in the normal layout. A 24 x 9 grid of points,
    // each a row read alone: quick enough to catch a picture shown between
    // two of the other's.
    double dark_share(const Box& b)
    {
        int dark = 0, points = 0;
        for (int j = 0; j < 9; ++j) {
            const int y = b.y + (2 * j + 1) * b.height / 18;
            XImage* row = XGetImage(m_display, m_root, b.x, y, static_cast<unsigned>(b.width), 1, AllPlanes, ZPixmap);
            if (!row)
                continue;
            for (int i = 0; i < 24; ++i) {
                const unsigned long pixel = XGetPixel(row, (2 * i + 1) * b.width / 48, 0);
                dark += std::max({ (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF }) < 48;
                ++points;
            }
            XDestroyImage(row);
        }
        return points > 0 ? static_cast<double>(dark) / points : 0;
    }

    // Whether the pixel at a point of the screen is the skin's button blue.
    bool button_blue(int x, int y)
    {
        XImage* image = XGetImage(m_display, m_root, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return false;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        const long red = static_cast<long>((pixel >> 16) & 0xFF), blue = static_cast<long>(pixel & 0xFF);
        return blue > red + 60;
    }

    // A person's click on the program's window (it reads synthetic input as
    // any other), at a person's pace: two clicks on one spot within the
    // double-click time would be a double click.
    void click(::Window w, int x, int y)
    {
        std::this_thread::sleep_until(m_last_click + std::chrono::milliseconds(700));
        const Box at = place(w);
        send_click(m_display, w, at.x, at.y, x, y);
        m_last_click = std::chrono::steady_clock::now();
    }
    void double_click(::Window w, int x, int y)
    {
        click(w, x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        const Box at = place(w);
        send_click(m_display, w, at.x, at.y, x, y);
        m_last_click = std::chrono::steady_clock::now();
    }
    void pointer_to(int x, int y)
    {
        XWarpPointer(m_display, None, m_root, 0, 0, 0, 0, x, y);
        XSync(m_display, False);
    }
    void key(::Window w, const char* name) { send_key(m_display, w, name); }
    // A person's own keys and clicks, through the server (XTest): they
    // carry the server's time, which a manager weighs against a window's
    // user time, and the manager sees them as it sees a person's.
    void press_keys(std::initializer_list<const char*> names)
    {
        // At a person's pace: a manager grabs the keyboard on a chord's
        // first keys and acts on the release of its modifier.
        auto send = [&](const char* name, bool down) {
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, XStringToKeysym(name)), down ? True : False, 0);
            XSync(m_display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        };
        for (const char* name : names)
            send(name, true);
        for (auto it = std::rbegin(names); it != std::rend(names); ++it)
            send(*it, false);
    }
    void person_clicks(int x, int y, int clicks = 1)
    {
        pointer_to(x, y);
        for (int i = 0; i < clicks; ++i) {
            XTestFakeButtonEvent(m_display, Button1, True, 0);
            XTestFakeButtonEvent(m_display, Button1, False, 0);
            XSync(m_display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    }
    // A person's drag: pressed at a point of the screen, moved in steps by
    // (dx, dy), released there.
    void person_drags(int x, int y, int dx, int dy)
    {
        pointer_to(x, y);
        XTestFakeButtonEvent(m_display, Button1, True, 0);
        XSync(m_display, False);
        constexpr int STEPS = 10;
        for (int i = 1; i <= STEPS; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x + dx * i / STEPS, y + dy * i / STEPS, 0);
            XSync(m_display, False);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        XTestFakeButtonEvent(m_display, Button1, False, 0);
        XSync(m_display, False);
    }
    // Whether `done` holds and still holds a moment later: a manager hands
    // the keys on at its own pace.
    template <typename Done>
    bool settled(Done done)
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return done();
    }
    ::Window focus() { return input_focus(m_display); }
    // Where the server sends a key pressed now: the focus window, or with the
    // focus on the pointer's root, the deepest window under the pointer.
    ::Window keyboard()
    {
        ::Window under = focus();
        if (under != PointerRoot)
            return under;
        for (::Window child = m_root; child;) {
            under = child;
            ::Window root = 0;
            int x = 0, y = 0, wx = 0, wy = 0;
            unsigned mask = 0;
            if (!XQueryPointer(m_display, under, &root, &child, &x, &y, &wx, &wy, &mask))
                break;
        }
        return under;
    }

    // The root's child that holds `w` (the manager's frame around it).
    ::Window outermost(::Window w)
    {
        for (;;) {
            ::Window root = 0, up = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(m_display, w, &root, &up, &children, &count))
                return w;
            if (children)
                XFree(children);
            if (up == m_root || !up)
                return w;
            w = up;
        }
    }

    // The root's children as the server stacks them, bottom first.
    std::vector<::Window> root_children()
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, m_root, &root, &parent, &children, &count))
            return {};
        std::vector<::Window> all(children, children + count);
        if (children)
            XFree(children);
        return all;
    }

    // The given windows as the server stacks them, bottom first: each by the
    // root's child that holds it.
    std::vector<::Window> server_order(const std::vector<::Window>& of)
    {
        std::vector<::Window> order;
        std::vector<::Window> held;
        for (::Window w : of)
            held.push_back(outermost(w));
        for (::Window child : root_children())
            for (std::size_t k = 0; k < of.size(); ++k)
                if (held[k] == child)
                    order.push_back(of[k]);
        return order;
    }

    // Whether a client's window is in `w`, or is `w`: one its manager holds has a WM_STATE.
    bool holds_client(::Window w)
    {
        if (wm_state(w) != 0)
            return true;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(m_display, w, &root, &parent, &children, &n))
            return false;
        bool held = false;
        for (unsigned i = 0; i < n && !held; ++i)
            held = holds_client(children[i]);
        if (children)
            XFree(children);
        return held;
    }

    // A shown window of another client over `frame` and in `area` that
    // holds no client: a frame its manager left up empty.
    std::optional<Box> empty_frame_over(::Window frame, const Box& area)
    {
        const std::vector<::Window> ours = windows();
        const ::Window below = outermost(frame);
        bool above = false;
        for (::Window child : root_children()) {
            if (child == below) {
                above = true;
                continue;
            }
            XWindowAttributes a {};
            if (!above || std::find(ours.begin(), ours.end(), child) != ours.end() || !XGetWindowAttributes(m_display, child, &a)
                || a.map_state != IsViewable || holds_client(child))
                continue;
            const Box b { a.x, a.y, a.width, a.height };
            if (b.x < area.right() && area.x < b.right() && b.y < area.bottom() && area.y < b.bottom())
                return b;
        }
        return std::nullopt;
    }

    // The manager's stacking list of the windows it holds, bottom first (EWMH).
    std::vector<::Window> stacking_list()
    {
        std::vector<::Window> list;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(
                m_display, m_root, atom("_NET_CLIENT_LIST_STACKING"), 0, 1024, False, XA_WINDOW, &type, &format, &count, &after, &data)
                == Success
            && data && format == 32)
            for (unsigned long i = 0; i < count; ++i)
                list.push_back(static_cast<::Window>(reinterpret_cast<const long*>(data)[i]));
        if (data)
            XFree(data);
        return list;
    }

    // A message to the root, as pagers, task bars and wmctrl send them (EWMH).
    void ask_manager(::Window w, const char* type, long l0, long l1 = 0, long l2 = 0)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom(m_display, type, False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = l0;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(m_display, False);
    }
    Atom atom(const char* name) { return XInternAtom(m_display, name, False); }

    // Maximised by the manager: EWMH's state under openbox; twm's zoom (a
    // configure request of the screen's size) where there is none.
    void maximise(::Window frame, bool on, const Box& back)
    {
        if (m_ewmh) {
            ask_manager(frame, "_NET_WM_STATE", on ? 1 : 0, static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_HORZ")),
                static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_VERT")));
            return;
        }
        const Box to = on ? Box { 0, 0, DisplayWidth(m_display, 0), DisplayHeight(m_display, 0) } : back;
        XMoveResizeWindow(m_display, frame, to.x, to.y, static_cast<unsigned>(to.width), static_cast<unsigned>(to.height));
        XSync(m_display, False);
    }
    // Moved by a request to the manager, as the program moves itself.
    void move(::Window w, int x, int y)
    {
        XMoveWindow(m_display, w, x, y);
        XSync(m_display, False);
    }
    // Iconified by the manager (ICCCM's WM_CHANGE_STATE, which both act on).
    void iconify(::Window frame)
    {
        XIconifyWindow(m_display, frame, DefaultScreen(m_display));
        XSync(m_display, False);
    }
    // Given back from its icon: a task bar's activation, or twm's map.
    void deiconify(::Window frame)
    {
        if (m_ewmh)
            ask_manager(frame, "_NET_ACTIVE_WINDOW", 2);
        else {
            XMapWindow(m_display, frame);
            XSync(m_display, False);
        }
    }
    // The manager's close box: EWMH's request, or the message twm sends itself.
    void close(::Window frame)
    {
        if (m_ewmh) {
            ask_manager(frame, "_NET_CLOSE_WINDOW", CurrentTime, 2);
            return;
        }
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = frame;
        event.xclient.message_type = atom("WM_PROTOCOLS");
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, frame, False, NoEventMask, &event);
        XSync(m_display, False);
    }
    // WM_NAME, read as a manager without EWMH reads it, against _NET_WM_NAME.
    bool names_agree(::Window w)
    {
        XTextProperty name {};
        std::string wm_name;
        if (XGetWMName(m_display, w, &name) && name.value) {
            char** list = nullptr;
            int count = 0;
            if (Xutf8TextPropertyToTextList(m_display, &name, &list, &count) == Success && count > 0)
                wm_name = list[0];
            if (list)
                XFreeStringList(list);
            XFree(name.value);
        }
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string net_name;
        if (XGetWindowProperty(m_display, w, atom("_NET_WM_NAME"), 0, 256, False, atom("UTF8_STRING"), &type, &format, &count,
                &after, &data) == Success && data)
            net_name.assign(reinterpret_cast<const char*>(data), count);
        if (data)
            XFree(data);
        return !wm_name.empty() && wm_name == net_name;
    }

private:
    Display* m_display;
    ::Window m_root;
    bool m_ewmh;
    // The manager keeps every window the program places wholly on the
    // screen (metacity: only a person's own move takes one past an edge).
    bool m_keeps_on_screen;
    // The manager's stacking list follows its restacks (fluxbox's kept a
    // program's panels where they were after it raised them).
    bool m_lists_stacking;
    std::chrono::system_clock::time_point m_deadline;
    ServerWatch m_watch;
    // Why the run ends, once a step has failed.
    std::optional<std::string> m_ended;
    std::chrono::steady_clock::time_point m_last_click {};
};

// Where the generated skin puts the face's controls, from the frame's top-left.
constexpr int MINIMISE_X = 929, MINIMISE_Y = 14;
constexpr int FRONT_PICTURE_X = 230, FRONT_PICTURE_Y = 200;
constexpr int OPEN_BUTTON_X = 26, OPEN_BUTTON_Y = 494;
constexpr int MAP_BUTTON_X = 345, MAP_BUTTON_Y = 494;
constexpr int SENSOR_BUTTON_X = 385, SENSOR_BUTTON_Y = 494;
// A point of the frame's caption no button covers.
constexpr int CAPTION_X = 600, CAPTION_Y = 10;
// Where the G-sensor panel is dragged by its strip, from its top-left, and
// how far up: over the frame's pictures.
constexpr int SENSOR_STRIP_X = 330, SENSOR_STRIP_Y = 15, SENSOR_LIFT = 400;
// Points of buttons no glyph covers: the playlist button (shown while the
// playlist is closed) from the frame's top-left, the exit button from its
// top-right (the title buttons keep to the right edge).
constexpr int PLAYLIST_BUTTON_X = 478, PLAYLIST_BUTTON_Y = 482;
constexpr int EXIT_FROM_RIGHT = 27, EXIT_Y = 8;
// The control bar's Next File button, from the bar's top-left.
constexpr int NEXT_FILE_X = 186, NEXT_FILE_Y = 42;
// The playlist's first row, from the panel's top-left, and the height of
// a row; the sample card's event recording is its fourth.
constexpr int PLAYLIST_ROW_X = 49, PLAYLIST_ROW_Y = 52;
constexpr int PLAYLIST_ROW_HEIGHT = 16, EVENT_ROW = 4;
// The open button's menu: its second item, "file".
constexpr int MENU_FILE_X = 40, MENU_FILE_Y = 34;

// How far the frame's right edge is dragged, and how far from that its
// width may end (a manager may round a size).
constexpr int RESIZE_BY = 100, RESIZE_SLACK = 8;
// How far the frame is moved down: its panels under it (320 px high) go
// past the bottom of a 1080-px screen.
constexpr int LOWER_BY = 200;
// Maximise and restore rounds: a misplacement after the manager's reports
// showed in six to nine of ten.
constexpr int ROUNDS = 10;
// How long the enlarged picture is watched after Next File: the rear's
// pictures, when they were drawn, came about once a second.
constexpr auto WATCH_NEXT_FILE = std::chrono::seconds(3);

// Windows come and go while they are looked at.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// ---- The keys where the person chose -----------------------------------------

// Whether the frame has the keys, as the program shows them and a person
// expects: at its start and back from the enlarged view, nothing of the
// program but the frame was chosen.
void keys_with_frame(Desktop& d, ::Window frame, const char* when)
{
    const bool with_frame = d.settled([&] { return d.keyboard() == frame; });
    // Where they are instead, to tell the manager's own from the program's.
    std::string instead;
    if (!with_frame) {
        const ::Window w = d.keyboard();
        char where[160];
        std::snprintf(where, sizeof where, " (0x%lx, %s, owned by the frame %s)", w, d.shown(w) ? text(d.place(w)).c_str() : "not shown",
            yes_no(d.owner(w) == frame));
        instead = where;
    }
    d.say("the keys %s: with the frame %s%s", when, yes_no(with_frame), instead.c_str());
}

// The playlist's row of a recording whose front file cannot be read (a
// folder in its place), double-clicked by a person: the box that says so
// comes up with the keys, and Return closes it.
void box_from_playlist(Desktop& d, ::Window frame, const std::filesystem::path& card)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path front;
    for (const auto& entry : fs::directory_iterator(card / "DriveEvent", error))
        if (entry.path().filename().string().find("_F_") != std::string::npos)
            front = entry.path();
    if (front.empty() || !fs::remove(front, error) || !fs::create_directory(front, error)) {
        d.say("a box raised from the playlist: no event recording on the card");
        return;
    }
    const Box list = d.place(d.playlist(frame));
    d.person_clicks(list.x + PLAYLIST_ROW_X, list.y + PLAYLIST_ROW_Y + (EVENT_ROW - 1) * PLAYLIST_ROW_HEIGHT, 2);
    ::Window box = 0;
    d.wait([&] {
        for (::Window w : d.windows())
            if (d.shown(w) && d.owner(w) && d.has(w, "_NET_WM_STATE", "_NET_WM_STATE_MODAL"))
                box = w;
        return box != 0;
    });
    // twm gives the keys to the window under the pointer: its user moves there.
    if (box && !d.ewmh()) {
        const Box b = d.place(box);
        d.pointer_to(b.x + b.width / 2, b.y + b.height / 2);
    }
    const bool keys = box && d.settled([&] { return d.keyboard() == box; });
    d.say("a box raised from the playlist: shown %s, with the keys %s", yes_no(box), yes_no(keys));
    if (box) {
        d.key(box, "Return");
        d.wait([&] { return !d.shown(box); });
    }
}

// How much of two pictures of one area agree: a panel still drawn where it
// was, or covered.
double alike(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b)
{
    if (a.empty() || a.size() != b.size())
        return 0;
    std::size_t same = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        same += a[i] == b[i];
    return static_cast<double>(same) / static_cast<double>(a.size());
}

// The G-sensor panel dragged by its strip over the frame's pictures, then
// the frame's caption clicked: the panel stays over its frame, as owned
// windows do, on the pixels drawn; its button hides it and shows it docked
// again.
void panel_over_frame(Desktop& d, Display* display, ::Window frame, const char* when)
{
    const Box f = d.place(frame);
    ::Window sensor = 0;
    for (::Window w : d.windows())
        if (w != frame && d.shown(w) && d.owner(w) == frame && d.place(w).x == f.x && d.place(w).y >= f.bottom() - 5)
            sensor = w;
    const Box docked = d.place(sensor);
    d.person_drags(docked.x + SENSOR_STRIP_X, docked.y + SENSOR_STRIP_Y, 0, -SENSOR_LIFT);
    const bool over = sensor && d.wait([&] { return d.place(sensor).y == docked.y - SENSOR_LIFT; });
    const Box moved = d.place(sensor);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<unsigned long> before = pixels(display, moved);
    d.person_clicks(f.x + CAPTION_X, f.y + CAPTION_Y);
    // Drawn as it was, beyond the G-sensor cursor's moves; covered by the
    // frame's face, it would show the pictures and buttons.
    const bool on_top = over && d.settled([&] { return alike(before, pixels(display, moved)) > 0.9; });
    int shown_panels = 0;
    d.click(frame, SENSOR_BUTTON_X, SENSOR_BUTTON_Y);
    d.wait([&] { return !d.shown(sensor); });
    d.click(frame, SENSOR_BUTTON_X, SENSOR_BUTTON_Y);
    const bool back = d.wait(
        [&] { return d.shown(sensor) && d.place(sensor) == docked && d.panels_docked(frame, &shown_panels) && shown_panels == 3; });
    // Where it stands instead, beside where it stood docked and its frame.
    const std::string instead = back ? ""
                                     : " (at " + text(d.place(sensor)) + ", docked at " + text(docked) + ", the frame at "
            + text(d.place(frame)) + ", panels shown " + std::to_string(shown_panels) + ")";
    d.say("the G-sensor panel dragged over the frame %s: moved %s, over the frame after a click on its caption %s, docked again %s%s",
        when, yes_no(over), yes_no(on_top), yes_no(back), instead.c_str());
}

// Another program's window over the docked panels, then the frame's caption
// clicked: the frame comes forward with every shown panel over that window,
// in the manager's stacking list and on the pixels drawn.
void panels_forward_with_frame(Desktop& d, Display* display, ::Window frame)
{
    const Box f = d.place(frame);
    const Box screen { 0, 0, DisplayWidth(display, 0), DisplayHeight(display, 0) };
    const auto panels = [&] {
        std::vector<::Window> shown_panels;
        for (::Window w : d.windows())
            if (w != frame && d.shown(w) && !d.unmanaged(w) && d.owner(w) == frame && !d.has(w, "_NET_WM_STATE", "_NET_WM_STATE_MODAL"))
                shown_panels.push_back(w);
        return shown_panels;
    };
    // Whether each panel lies above `other` on the server and in the manager's
    // list.
    const auto above = [&](::Window other, bool all) {
        const std::vector<::Window> list = d.stacking_list();
        std::vector<::Window> ours = panels();
        ours.push_back(other);
        const std::vector<::Window> server = d.server_order(ours);
        const auto over = [&](const std::vector<::Window>& order, ::Window w) {
            const auto at = [&](::Window x) { return std::find(order.begin(), order.end(), x) - order.begin(); };
            return at(w) > at(other) && at(w) < static_cast<long>(order.size());
        };
        bool any = false, every = true;
        for (::Window w : panels()) {
            const bool listed_over = !d.lists_stacking() || over(list, w);
            any = any || (listed_over && over(server, w));
            every = every && listed_over && over(server, w);
        }
        return all ? every : any;
    };
    // The frame's lower part, the panels under it and the playlist beside it.
    const Box cover { f.x, f.y + 100, f.width + 340, f.height - 100 + 320 };
    const ::Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), cover.x, cover.y, static_cast<unsigned>(cover.width),
        static_cast<unsigned>(cover.height), 0, 0, WhitePixel(display, 0));
    XStoreName(display, other, "another program");
    // Where it asks to stand, as a person placed it.
    XSizeHints hints {};
    hints.flags = USPosition | USSize;
    hints.x = cover.x;
    hints.y = cover.y;
    hints.width = cover.width;
    hints.height = cover.height;
    XSetWMNormalHints(display, other, &hints);
    XMapWindow(display, other);
    XSync(display, False);
    d.wait([&] { return d.shown(other); });
    d.ask_manager(other, "_NET_ACTIVE_WINDOW", 2);
    const bool covered = d.wait([&] { return d.focus() == other && !above(other, false); });
    d.person_clicks(f.x + CAPTION_X, f.y + CAPTION_Y);
    const bool forward = d.settled([&] { return above(other, true); });
    // No panel shows the other window's white where it stands on the screen.
    bool drawn = true;
    for (::Window w : panels()) {
        const Box p = d.place(w);
        const Box seen { p.x, p.y, p.width, std::min(p.bottom(), screen.bottom()) - p.y };
        const std::vector<unsigned long> area = pixels(display, seen);
        const auto white = std::count(area.begin(), area.end(), 0xFFFFFFul);
        drawn = drawn && !area.empty() && white * 2 < static_cast<long>(area.size());
    }
    d.say("another program over the panels, the frame's caption clicked: it covered them %s, every panel above it %s, drawn %s",
        yes_no(covered), yes_no(forward), yes_no(drawn));
    XDestroyWindow(display, other);
    XSync(display, False);
}

// The person works in the playlist, then in another program's window; the
// manager's Alt+Tab brings the frame forward, not one of its panels.
void alt_tab_from_another(Desktop& d, Display* display, ::Window frame)
{
    const Box list = d.place(d.playlist(frame));
    d.person_clicks(list.x + PLAYLIST_ROW_X, list.y + PLAYLIST_ROW_Y);
    const ::Window root = DefaultRootWindow(display);
    const ::Window other = XCreateSimpleWindow(display, root, 100, 100, 300, 200, 0, 0, WhitePixel(display, 0));
    XStoreName(display, other, "another program");
    XMapWindow(display, other);
    XSync(display, False);
    d.wait([&] { return d.shown(other); });
    d.ask_manager(other, "_NET_ACTIVE_WINDOW", 2);
    const bool other_keys = d.wait([&] { return d.focus() == other; });
    d.press_keys({ "Alt_L", "Tab" });
    const bool forward = d.settled([&] { return d.keyboard() == frame; });
    d.say("Alt+Tab from another program: it had the keys %s, the frame has them %s", yes_no(other_keys), yes_no(forward));
    XDestroyWindow(display, other);
    XSync(display, False);
}

// `once`: only the start, the first enlargement and Esc, as each of
// several fresh starts.
int desktop(Display* display, const char* manager_name, const std::filesystem::path& card, const std::string& how)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    XSetErrorHandler(ignore_error);
    Desktop d(display, manager_name);
    ::Window frame = 0;
    // The G-sensor and map panels, and the playlist once the card is listed.
    int panels = 0;
    if (!d.wait([&] { return (frame = d.frame()) && d.shown(frame) && d.panels_docked(frame, &panels) && panels == 3; })) {
        d.say("start: no frame with its three panels docked (%d)", panels);
        return 1;
    }
    const Box start = d.place(frame);
    bool named = true;
    for (::Window w : d.windows())
        if (d.shown(w) && !d.unmanaged(w))
            named = named && d.names_agree(w);
    d.say("start: frame %dx%d, panels docked %d, every window named %s", start.width, start.height, panels, yes_no(named));
    keys_with_frame(d, frame, "at the start");
    if (d.ewmh())
        panels_forward_with_frame(d, display, frame);
    panel_over_frame(d, display, frame, "at the start");
    // Another client takes the server and keeps it until the probe ends.
    Display* grabber = how == "grabbed" ? XOpenDisplay(nullptr) : nullptr;
    if (grabber) {
        XGrabServer(grabber);
        XSync(grabber, False);
    }
    const bool once = how == "once";

    // The first row of the card's playlist, docked at the frame's right, plays on a double click.
    if (const ::Window playlist = d.drawn_playlist(frame))
        d.double_click(playlist, PLAYLIST_ROW_X, PLAYLIST_ROW_Y);
    const Box front { start.x + 10, start.y + 30, 440, 280 };
    d.say("playing: front picture drawn %s", yes_no(d.wait([&] { return d.drawn(front) > 0.5; })));

    // Enlarged by a double click on the front picture, over the whole monitor.
    d.double_click(frame, FRONT_PICTURE_X, FRONT_PICTURE_Y);
    const Box screen { 0, 0, DisplayWidth(display, 0), DisplayHeight(display, 0) };
    // The frame is moved first, the panels hidden after it.
    int shown_panels = 0;
    const bool enlarged = d.wait([&] { return d.place(frame) == screen && (d.panels_docked(frame, &shown_panels), shown_panels == 0); });
    d.say("enlarged: %s %s, fullscreen state %s, override-redirect %s, panels shown %d, drawn %s",
        yes_no(enlarged), text(d.place(frame)).c_str(), yes_no(d.has(frame, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN")),
        yes_no(d.unmanaged(frame)), shown_panels, yes_no(d.wait([&] { return d.drawn(screen) > 0.9; })));
    // Esc with the pointer on the enlarged picture, pressed where the server
    // sends the keys (the bar not shown), returns it.
    d.pointer_to(screen.width / 2, screen.height / 2);
    d.key(d.keyboard(), "Escape");
    const bool escaped = d.wait([&] { return d.place(frame) == start && d.panels_docked(frame, &shown_panels) && shown_panels == panels; });
    d.say("Esc on the picture: at its place %s, managed %s, panels docked %s", yes_no(escaped), yes_no(!d.unmanaged(frame)),
        yes_no(d.panels_docked(frame)));
    if (once) {
        d.close(frame);
        return 0;
    }

    // Enlarged again, its control bar comes when the pointer nears the
    // bottom, wholly on the monitor.
    d.double_click(frame, FRONT_PICTURE_X, FRONT_PICTURE_Y);
    // Drawn: shown under the pointer (twm's is taken out of its hands by an
    // unmap and a map), which must move on it to bring the bar.
    const bool again = d.wait([&] {
        return d.place(frame) == screen && (d.panels_docked(frame, &shown_panels), shown_panels == 0) && d.drawn(screen) > 0.9;
    });
    d.pointer_to(screen.width / 2, screen.height - 5);
    ::Window bar = 0;
    d.wait([&] {
        for (::Window w : d.windows())
            if (d.shown(w) && d.has(w, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK"))
                bar = w;
        return bar != 0;
    });
    const Box b = d.place(bar);
    d.say("control bar: shown %s, override-redirect %s, on the monitor %s", yes_no(bar), yes_no(bar && d.unmanaged(bar)),
        yes_no(bar && b.x >= 0 && b.y >= 0 && b.right() <= screen.width && b.bottom() <= screen.height && b.width > 0));

    // Next File on the bar: the next recording plays on the channel shown
    // alone, nothing of the other's drawn over it (in the monitor's right
    // half, where the rear's window stands in the normal layout) while it
    // plays. A double click on it returns it.
    d.click(bar, NEXT_FILE_X, NEXT_FILE_Y);
    const Box right_half { screen.width / 2, 0, screen.width / 2, screen.height - b.height };
    // The darkest look at it, and when: the rear's picture darkens part of
    // it, a window left bare all of it.
    double darkest = 0;
    long darkest_at = 0;
    const auto clicked = std::chrono::steady_clock::now();
    for (auto now = clicked; now < clicked + WATCH_NEXT_FILE; now = std::chrono::steady_clock::now())
        if (const double share = d.dark_share(right_half); share > darkest) {
            darkest = share;
            darkest_at = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - clicked).count());
        }
    const bool rear_shown = darkest >= 0.05;
    // What darkened it, where that can be told: a frame its manager left up empty.
    const std::optional<Box> empty = rear_shown ? d.empty_frame_over(frame, right_half) : std::nullopt;
    const std::string seen = rear_shown ? " (" + std::to_string(static_cast<int>(darkest * 100)) + " % of the right half dark "
            + std::to_string(darkest_at) + " ms after the click" + (empty ? ", under an empty frame of the manager's at " + text(*empty) : "")
            + ")"
                                        : "";
    d.say("next file on the bar: enlarged %s, the front picture alone %s%s, drawn %s", yes_no(again), yes_no(!rear_shown),
        seen.c_str(), yes_no(d.wait([&] { return d.drawn(screen) > 0.9; })));
    d.pointer_to(screen.width / 2, screen.height / 2);
    d.double_click(frame, screen.width / 2, screen.height / 2);
    const bool back = d.wait([&] { return d.place(frame) == start && d.panels_docked(frame, &shown_panels) && shown_panels == panels; });
    d.say("back from it: at its place %s, managed %s, panels docked %s, off the task list %s", yes_no(back),
        yes_no(!d.unmanaged(frame)), yes_no(d.panels_docked(frame)), yes_no(d.panels_off_task_list(frame)));
    keys_with_frame(d, frame, "back from the enlarged view");
    panel_over_frame(d, display, frame, "back from it");

    // Maximised and restored by the manager: maximised, nothing of the
    // program over the exit button (its panels put away); restored, back
    // where it was, its panels docked, its face drawn where it stands and
    // each button answering there. A failed round ends them: each of its
    // waits would take its whole time again.
    for (int round = 1; round <= ROUNDS; ++round) {
        d.maximise(frame, true, start);
        const bool maximised = d.wait([&] { return d.place(frame) == work_area(display); });
        int out = -1;
        const bool put_away = d.wait([&] { return d.panels_docked(frame, &out), out == 0; });
        const Box m = d.place(frame);
        const int exit_x = m.right() - EXIT_FROM_RIGHT, exit_y = m.y + EXIT_Y;
        const bool exit_clear = d.wait([&] { return !d.covered(frame, exit_x, exit_y) && d.button_blue(exit_x, exit_y); });
        d.maximise(frame, false, start);
        int docked = 0;
        const bool restored = d.wait([&] { return d.place(frame) == start && d.panels_docked(frame, &docked) && docked == panels; });
        const bool drawn = d.wait([&] { return d.button_blue(start.x + MINIMISE_X, start.y + MINIMISE_Y); });
        int hidden = 0, shown_again = 0;
        d.click(frame, MAP_BUTTON_X, MAP_BUTTON_Y);
        d.wait([&] { return d.panels_docked(frame, &hidden), hidden == panels - 1; });
        d.click(frame, MAP_BUTTON_X, MAP_BUTTON_Y);
        d.wait([&] { return d.panels_docked(frame, &shown_again) && shown_again == panels; });
        const bool answers = hidden == panels - 1 && shown_again == panels;
        d.say("round %d: maximised %s, panels put away %s, the exit button clear %s, restored %s, panels docked %s, drawn %s, "
                    "the map button answers %s",
            round, yes_no(maximised), yes_no(put_away), yes_no(exit_clear), yes_no(restored), yes_no(d.panels_docked(frame)),
            yes_no(drawn), yes_no(answers));
        if (!(maximised && put_away && exit_clear && restored && drawn && answers))
            break;
    }

    // The playlist closed through the manager (its close box's
    // WM_DELETE_WINDOW) gives the face its playlist button back, which
    // brings the list back docked.
    const ::Window playlist = d.playlist(frame);
    d.close(playlist);
    const bool button_back = d.wait([&] {
        return !d.shown(playlist) && d.button_blue(start.x + PLAYLIST_BUTTON_X, start.y + PLAYLIST_BUTTON_Y);
    });
    d.click(frame, PLAYLIST_BUTTON_X, PLAYLIST_BUTTON_Y);
    const bool list_back = d.wait([&] {
        return d.shown(playlist) && d.place(playlist).x == start.right() && d.panels_docked(frame, &shown_panels) && shown_panels == panels;
    });
    d.say("playlist closed by the manager: its button shown %s, the list back docked %s", yes_no(button_back), yes_no(list_back));

    // Its right edge dragged by a person, 2 px inside: the frame widens by
    // the drag and keeps its left edge; dragged back, it is as it was.
    {
        const int edge_x = start.right() - 3, edge_y = start.y + start.height / 2;
        d.person_drags(edge_x, edge_y, RESIZE_BY, 0);
        const bool widened = d.wait([&] {
            const Box now = d.place(frame);
            return std::abs(now.width - (start.width + RESIZE_BY)) <= RESIZE_SLACK && now.x == start.x;
        });
        const Box dragged = d.place(frame);
        const std::string where = widened ? "" : " (" + text(dragged) + ", from " + text(start) + ")";
        d.say("its right edge dragged %d px: widened by about as much %s, its left edge kept %s%s", RESIZE_BY, yes_no(widened),
            yes_no(dragged.x == start.x), where.c_str());
        d.person_drags(dragged.right() - 3, edge_y, start.width - dragged.width, 0);
        d.wait([&] { return d.place(frame) == start && d.panels_docked(frame, &shown_panels) && shown_panels == panels; });
    }

    // Moved down (as a drag on its face moves it: a request the manager
    // grants), its panels under it partly past the screen's bottom edge, as
    // a person leaves them.
    const Box low { start.x, start.y + LOWER_BY, start.width, start.height };
    d.move(frame, low.x, low.y);
    const bool moved = d.wait([&] { return d.place(frame) == low && d.panels_docked(frame, &shown_panels) && shown_panels == panels; });
    d.say("moved down, its panels past the screen's edge: docked %s", yes_no(moved));

    // Minimised by its own button, then by the manager: every window goes,
    // and comes back docked, past the edge as they were (a manager keeps a
    // dialog box it maps on the screen).
    for (const char* by : { "its own button", "the manager" }) {
        if (std::strcmp(by, "the manager") == 0)
            d.iconify(frame);
        else
            d.click(frame, MINIMISE_X, MINIMISE_Y);
        const bool iconic = d.wait([&] { return d.wm_state(frame) == 3 && d.shown_count() == 0; });
        d.deiconify(frame);
        const bool restored = d.wait([&] {
            return d.wm_state(frame) == 1 && d.shown(frame) && d.place(frame) == low && d.panels_docked(frame, &shown_panels)
                && shown_panels == panels;
        });
        d.say("minimised by %s: iconic with nothing shown %s, restored docked %s, off the task list %s", by, yes_no(iconic),
            yes_no(restored), yes_no(d.panels_off_task_list(frame)));
    }
    d.move(frame, start.x, start.y);
    d.wait([&] { return d.place(frame) == start && d.panels_docked(frame, &shown_panels) && shown_panels == panels; });

    box_from_playlist(d, frame, card);
    if (d.ewmh())
        alt_tab_from_another(d, display, frame);

    // A modal dialog: the open button's menu (no manager holds it), its
    // "file" item, the file dialog modal and transient for the frame; a click
    // on the frame (the manager gives the frame the keyboard) leaves the keys
    // with the dialog, whose Esc closes it.
    d.click(frame, OPEN_BUTTON_X, OPEN_BUTTON_Y);
    ::Window menu = 0;
    d.wait([&] {
        for (::Window w : d.windows())
            if (d.shown(w) && d.has(w, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_POPUP_MENU"))
                menu = w;
        return menu != 0;
    });
    d.say("menu: shown %s, override-redirect %s", yes_no(menu), yes_no(menu && d.unmanaged(menu)));
    if (menu)
        d.click(menu, MENU_FILE_X, MENU_FILE_Y);
    ::Window dialog = 0;
    d.wait([&] {
        for (::Window w : d.windows())
            if (d.shown(w) && d.has(w, "_NET_WM_STATE", "_NET_WM_STATE_MODAL"))
                dialog = w;
        return dialog != 0;
    });
    const bool transient_for_frame = dialog && d.owner(dialog) == frame;
    const bool dialog_named = dialog && d.names_agree(dialog);
    XSetInputFocus(display, frame, RevertToParent, CurrentTime);
    d.click(frame, FRONT_PICTURE_X, FRONT_PICTURE_Y);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    d.key(d.focus(), "Escape");
    const bool closed = dialog && d.wait([&] {
        const std::vector<::Window> now = d.windows();
        return std::find(now.begin(), now.end(), dialog) == now.end() || !d.shown(dialog);
    });
    d.say("modal dialog: shown %s, transient for the frame %s, named %s, keys kept after a click on the frame %s",
        yes_no(dialog), yes_no(transient_for_frame), yes_no(dialog_named), yes_no(closed));

    // Closed through the manager; the script reads how the program ended.
    d.close(frame);
    return 0;
}

// ---- Dialogs driven as a person drives them ------------------------------------

// Where the skin puts the face's capture and defog buttons, from the frame's top-left.
constexpr int CAPTURE_BUTTON_X = 266, DEFOG_BUTTON_X = 305, FACE_BUTTON_Y = 494;
// The capture menu's first item, File Copy, from the menu's top-left.
constexpr int MENU_FILE_COPY_X = 40, MENU_FILE_COPY_Y = 12;
// A point of the front picture the defog viewer and the file dialog leave clear.
constexpr int CLEAR_PICTURE_X = 50, CLEAR_PICTURE_Y = 100;
// The defog viewer's save, print and close buttons, from its top-left.
constexpr int DEFOG_SAVE_X = 712, DEFOG_PRINT_X = 742, DEFOG_CLOSE_X = 771, DEFOG_BUTTON_Y = 15;
// The file dialog's Cancel button and path edit, from its top-left.
constexpr int FILE_CANCEL_X = 548, FILE_CANCEL_Y = 397;
constexpr int PATH_EDIT_WIDTH = 580, PATH_EDIT_HEIGHT = 24, PATH_EDIT_LEFT = 10, PATH_EDIT_TOP = 10;
// How wide six typed letters and the caret after them stand, at most.
constexpr int TYPED_WIDTH = 120;
// The print dialog's Cancel button, from its bottom-right corner.
constexpr int PRINT_CANCEL_FROM_RIGHT = 52, PRINT_CANCEL_FROM_BOTTOM = 24;
// A message box's push buttons: their size and gap, from the box's bottom.
constexpr int BOX_BUTTON_WIDTH = 80, BOX_BUTTON_HEIGHT = 24, BOX_BUTTON_GAP = 8, BOX_BUTTONS_FROM_BOTTOM = 36;

// A person's hand on the server's own pointer and keyboard (the desktop's
// XTest), at a person's pace, whichever window the manager gave the keys.
class Hand {
public:
    explicit Hand(Desktop& desktop)
        : m_desktop(desktop)
    {
    }
    void click(::Window w, int x, int y, int clicks = 1)
    {
        std::this_thread::sleep_until(m_last + std::chrono::milliseconds(700));
        const Box at = m_desktop.place(w);
        m_desktop.person_clicks(at.x + x, at.y + y, clicks);
        m_last = std::chrono::steady_clock::now();
    }
    void double_click(::Window w, int x, int y) { click(w, x, y, 2); }
    void key(const char* name) { m_desktop.press_keys({ name }); }
    // Letters alone: each is its own key's name.
    void type(const char* text)
    {
        for (const char* c = text; *c; ++c)
            key(std::string(1, *c).c_str());
    }

private:
    Desktop& m_desktop;
    std::chrono::steady_clock::time_point m_last {};
};

bool dark(unsigned long pixel) { return std::max({ (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF }) < 0x50; }

int dark_count(const std::vector<unsigned long>& area)
{
    return static_cast<int>(std::count_if(area.begin(), area.end(), dark));
}

// How a push button looks: the default frame is black on its left edge
// (a plain button's edge is light there); the focus mark, dots inside its
// edge, darkens a row clear of its text.
struct ButtonLook {
    bool framed = false;
    bool marked = false;
    // Not the window's black background still: a focus mark is dotted.
    bool painted = false;
};

ButtonLook look_of(Display* display, const Box& button)
{
    const std::vector<unsigned long> edge = pixels(display, Box { button.x, button.y + button.height / 2, 1, 1 });
    const std::vector<unsigned long> row = pixels(display, Box { button.x + 4, button.y + 3, button.width - 8, 1 });
    const int dark_in_row = dark_count(row);
    return ButtonLook { !edge.empty() && dark(edge[0]), dark_in_row >= (button.width - 8) / 4, dark_in_row < (button.width - 8) * 3 / 4 };
}

int dialogs(Display* display, const char* manager_name)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    XSetErrorHandler(ignore_error);
    Desktop d(display, manager_name);
    Hand hand(d);
    ::Window frame = 0;
    int panels = 0;
    // Where the panels stand is the desktop run's to judge: here only that they are all there.
    if (!d.wait([&] { return (frame = d.frame()) && d.shown(frame) && (d.panels_docked(frame, &panels), panels == 3); })) {
        d.say("start: no frame with its three panels (%d)", panels);
        return 1;
    }
    const Box start = d.place(frame);
    if (const ::Window playlist = d.drawn_playlist(frame))
        hand.double_click(playlist, PLAYLIST_ROW_X, PLAYLIST_ROW_Y);
    const Box front { start.x + 10, start.y + 30, 440, 280 };
    d.say("playing: front picture drawn %s", yes_no(d.wait([&] { return d.drawn(front) > 0.5; })));

    // The window a step brings: shown now, not before it.
    const auto brought = [&](const std::function<void()>& step, const std::function<bool(::Window)>& wanted) {
        std::vector<::Window> before;
        for (::Window w : d.windows())
            if (d.shown(w))
                before.push_back(w);
        step();
        ::Window found = 0;
        d.wait([&] {
            for (::Window w : d.windows())
                if (d.shown(w) && std::find(before.begin(), before.end(), w) == before.end() && wanted(w))
                    found = w;
            return found != 0;
        });
        return found;
    };
    const auto managed = [&](::Window w) { return !d.unmanaged(w); };
    const auto modal = [&](::Window w) { return d.has(w, "_NET_WM_STATE", "_NET_WM_STATE_MODAL"); };
    const auto gone = [&](::Window w) {
        return w && d.wait([&] {
            const std::vector<::Window> now = d.windows();
            return std::find(now.begin(), now.end(), w) == now.end() || !d.shown(w);
        });
    };
    const auto open_viewer = [&] { return brought([&] { hand.click(frame, DEFOG_BUTTON_X, FACE_BUTTON_Y); }, managed); };

    // The defog viewer's save and print buttons: their dialogs close on a
    // click on their Cancel buttons (the print button asks once a picture).
    ::Window viewer = open_viewer();
    d.say("defog viewer: shown %s", yes_no(viewer));
    if (!viewer)
        return 1;
    ::Window save = brought([&] { hand.click(viewer, DEFOG_SAVE_X, DEFOG_BUTTON_Y); }, modal);
    if (save)
        hand.click(save, FILE_CANCEL_X, FILE_CANCEL_Y);
    d.say("its save: a dialog %s, closed by a click on Cancel %s", yes_no(save), yes_no(gone(save)));
    if (!gone(save))
        hand.key("Escape");
    int printed = 0, cancelled = 0;
    ::Window print = brought([&] { hand.click(viewer, DEFOG_PRINT_X, DEFOG_BUTTON_Y); }, modal);
    while (print && printed < 2) {
        ++printed;
        const Box p = d.place(print);
        hand.click(print, p.width - PRINT_CANCEL_FROM_RIGHT, p.height - PRINT_CANCEL_FROM_BOTTOM);
        if (gone(print))
            ++cancelled;
        else
            hand.key("Escape");
        const ::Window done = print;
        print = 0;
        if (printed < 2)
            d.wait([&] {
                for (::Window w : d.windows())
                    if (w != done && d.shown(w) && modal(w))
                        print = w;
                return print != 0;
            });
    }
    d.say("its print: dialogs %d, closed by a click on Cancel %d", printed, cancelled);

    // Esc and Enter close the viewer, as a dialog's Cancel and OK.
    hand.key("Escape");
    const bool escaped = gone(viewer);
    if (!escaped)
        hand.click(viewer, DEFOG_CLOSE_X, DEFOG_BUTTON_Y);
    viewer = open_viewer();
    hand.key("Return");
    const bool entered = gone(viewer);
    if (!entered)
        hand.click(viewer, DEFOG_CLOSE_X, DEFOG_BUTTON_Y);
    d.say("defog viewer: Esc closes it %s, Enter closes it %s", yes_no(escaped), yes_no(entered));

    // The File Copy question: Tab gives No the keys, and with them its focus
    // mark and the default frame; Enter answers No (no folder is asked for).
    const auto file_copy_question = [&] {
        ::Window menu = brought([&] { hand.click(frame, CAPTURE_BUTTON_X, FACE_BUTTON_Y); },
            [&](::Window w) { return d.has(w, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_POPUP_MENU"); });
        return menu ? brought([&] { hand.click(menu, MENU_FILE_COPY_X, MENU_FILE_COPY_Y); }, modal) : 0;
    };
    ::Window question = file_copy_question();
    if (!question) {
        d.say("File Copy question: not shown");
        return 1;
    }
    const Box q = d.place(question);
    const int buttons_left = q.x + (q.width - 2 * BOX_BUTTON_WIDTH - BOX_BUTTON_GAP) / 2;
    const int buttons_top = q.y + q.height - BOX_BUTTONS_FROM_BOTTOM;
    const Box yes { buttons_left, buttons_top, BOX_BUTTON_WIDTH, BOX_BUTTON_HEIGHT };
    const Box no { buttons_left + BOX_BUTTON_WIDTH + BOX_BUTTON_GAP, buttons_top, BOX_BUTTON_WIDTH, BOX_BUTTON_HEIGHT };
    // Painted, both buttons (on a busy machine the second a moment after
    // the first): the keys reach it.
    d.wait([&] { return look_of(display, yes).framed && look_of(display, no).painted; });
    const ButtonLook yes_first = look_of(display, yes), no_first = look_of(display, no);
    hand.key("Tab");
    ButtonLook yes_then, no_then;
    d.wait([&] { return yes_then = look_of(display, yes), no_then = look_of(display, no), no_then.framed && no_then.marked; });
    hand.key("Return");
    const bool answered = gone(question);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ::Window folder = 0;
    for (::Window w : d.windows())
        if (d.shown(w) && modal(w))
            folder = w;
    d.say("File Copy question: Yes framed %s, marked %s, No framed %s, marked %s; after Tab: Yes framed %s, marked %s, "
                "No framed %s, marked %s; Enter answers No %s",
        yes_no(yes_first.framed), yes_no(yes_first.marked), yes_no(no_first.framed), yes_no(no_first.marked), yes_no(yes_then.framed),
        yes_no(yes_then.marked), yes_no(no_then.framed), yes_no(no_then.marked), yes_no(answered && !folder));
    if (folder)
        hand.key("Escape");

    // The viewer given the keys by Tab, then the main window clicked: the
    // keys go with the click, and Space plays the paused recording there.
    viewer = open_viewer();
    hand.key("Tab");
    hand.click(frame, CLEAR_PICTURE_X, CLEAR_PICTURE_Y);
    const Box picture { start.x + 10, start.y + 30, 200, 100 };
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<unsigned long> paused = pixels(display, picture);
    hand.key("space");
    const bool plays = d.wait([&] { return pixels(display, picture) != paused; });
    d.say("after Tab in the defog viewer and a click on the main window: Space plays %s", yes_no(plays));
    hand.click(viewer, DEFOG_CLOSE_X, DEFOG_BUTTON_Y);
    gone(viewer);

    // The Open dialog: a path typed at once takes the place of the folder
    // its path edit shows; the edit keeps the keys after a click on the main window.
    ::Window menu = brought([&] { hand.click(frame, OPEN_BUTTON_X, OPEN_BUTTON_Y); },
        [&](::Window w) { return d.has(w, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_POPUP_MENU"); });
    ::Window open = menu ? brought([&] { hand.click(menu, MENU_FILE_X, MENU_FILE_Y); }, modal) : 0;
    bool typed = false, kept = false;
    if (open) {
        const Box o = d.place(open);
        const Box edit { o.x + PATH_EDIT_LEFT + 2, o.y + PATH_EDIT_TOP + 2, PATH_EDIT_WIDTH - 4, PATH_EDIT_HEIGHT - 4 };
        // The six letters alone, at the edit's left: the folder's path (the
        // card's, in the test's folder) reached further.
        const Box letters { edit.x, edit.y, TYPED_WIDTH, edit.height };
        const Box past { edit.x + TYPED_WIDTH, edit.y, edit.width - TYPED_WIDTH, edit.height };
        d.wait([&] { return d.drawn(edit) > 0.9; });
        hand.type("wwwwww");
        typed = d.wait([&] { return dark_count(pixels(display, letters)) > 40 && dark_count(pixels(display, past)) == 0; });
        hand.click(frame, CLEAR_PICTURE_X, CLEAR_PICTURE_Y);
        const int before = dark_count(pixels(display, edit));
        hand.type("wwwwww");
        // Six letters draw more than a caret's blink could.
        kept = d.wait([&] { return dark_count(pixels(display, edit)) > before + 40; });
        hand.key("Escape");
        if (!gone(open))
            d.close(open);
    }
    d.say("Open dialog: shown %s, a path typed at once shows in its path edit %s, the path edit keeps the keys after a click on "
                "the main window %s",
        yes_no(open), yes_no(typed), yes_no(kept));

    d.close(frame);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    const bool known = (argc == 3 && (what == "iconify" || what == "raised" || what == "box-on-top" || what == "strut" || what == "dialogs"))
        || (argc == 2 && what == "manager") || ((argc == 4 || argc == 5) && what == "desktop");
    if (!known) {
        std::fprintf(stderr,
            "usage: %s iconify|raised|box-on-top TITLE | manager | strut HEIGHT | desktop MANAGER CARD [once|grabbed] | dialogs MANAGER\n",
            argv[0]);
        return 2;
    }
    XInitThreads(); // the desktop runs watch the server from threads of their own
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::puts("no X display");
        return 1;
    }
    int code = 1;
    try {
        code = what == "iconify" ? iconify(display, argv[2])
            : what == "raised"   ? raised(display, argv[2])
            : what == "box-on-top" ? box_on_top(display, argv[2])
            : what == "manager"  ? manager(display)
            : what == "strut"    ? strut(display, std::atoi(argv[2]))
            : what == "dialogs"  ? dialogs(display, argv[2])
                                 : desktop(display, argv[2], argv[3], argc == 5 ? argv[4] : "");
    } catch (const RunEnded&) {
        code = 1;
    }
    XCloseDisplay(display);
    return code;
}
