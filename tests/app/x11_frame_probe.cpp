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
#include "tests/platform/x11_properties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// The server and the program answer within milliseconds; this only stops a
// broken run. A program starting on a busy machine took over 20 s: as long
// as the scripts wait for a program to be ready.
constexpr auto WAIT = std::chrono::seconds(120);

// Whether `window` is shown and no shown top-level window stacks above it.
bool shown_on_top(Display* display, ::Window window)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    ::Window top = 0;
    for (unsigned i = 0; i < count; ++i) { // bottom to top
        XWindowAttributes attributes {};
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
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
        box = find_dialog_box(display, title, true);
        return box && shown_on_top(display, box);
    });
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    std::printf("%s%s\n", ok ? "box on top" : box ? "the box is covered" : "no box", focus == box && box ? ", with the keyboard" : "");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3
        || (std::strcmp(argv[1], "iconify") != 0 && std::strcmp(argv[1], "raised") != 0
            && std::strcmp(argv[1], "box-on-top") != 0)) {
        std::fprintf(stderr, "usage: %s iconify|raised|box-on-top TITLE\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::puts("no X display");
        return 1;
    }
    const int code = std::strcmp(argv[1], "iconify") == 0 ? iconify(display, argv[2])
        : std::strcmp(argv[1], "raised") == 0               ? raised(display, argv[2])
                                                            : box_on_top(display, argv[2]);
    XCloseDisplay(display);
    return code;
}
