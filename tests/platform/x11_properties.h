// What the Xvfb demos read of another client's windows, and the clicks they
// send them, from their own connection.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

// Whether the ATOM-list `property` of `window` holds `value` ("_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG").
inline bool has_atom(Display* display, ::Window window, const char* property, const char* value)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom wanted = XInternAtom(display, value, False);
    bool found = false;
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 16, False, XA_ATOM, &type, &format,
            &count, &after, &data) == Success && data) {
        for (unsigned long i = 0; i < count && format == 32; ++i)
            found = found || reinterpret_cast<const long*>(data)[i] == static_cast<long>(wanted);
        XFree(data);
    }
    return found;
}

inline bool viewable(Display* display, ::Window window)
{
    XWindowAttributes attributes {};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// A press and release of the key named `name` ("Escape") sent to `window`.
inline void send_key(Display* display, ::Window window, const char* name)
{
    XKeyEvent event {};
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(display, XStringToKeysym(name));
    for (int type : { KeyPress, KeyRelease }) {
        event.type = type;
        XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&event));
    }
    XSync(display, False);
}

// The window that has the keyboard.
inline ::Window input_focus(Display* display)
{
    ::Window focused = 0;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    return focused;
}

// Whether `window` is transient for another (a dialog, a panel of a frame).
inline bool transient(Display* display, ::Window window)
{
    ::Window owner = 0;
    return XGetTransientForHint(display, window, &owner) && owner;
}

// The top-level window whose name is `title`: the shown one when there are
// several, else (unless `shown_only`) the first; one transient for no other
// (a program's frame, not its panels, which go by its name) before any
// other; 0 when none.
inline ::Window find_titled(Display* display, const char* title, bool shown_only)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    int found_rank = 0; // 1 hidden, 2 shown; +2 when transient for no other
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        if (!XFetchName(display, children[i], &name) || !name)
            continue;
        const bool shown = viewable(display, children[i]);
        const int rank = (shown ? 2 : 1) + (transient(display, children[i]) ? 0 : 2);
        if (std::strcmp(name, title) == 0 && (shown || !shown_only) && rank >= found_rank) {
            found = children[i];
            found_rank = rank;
        }
        XFree(name);
    }
    if (children)
        XFree(children);
    return found;
}

inline ::Window find_shown_titled(Display* display, const char* title) { return find_titled(display, title, true); }

// The shown modal dialog box titled `title` (_NET_WM_WINDOW_TYPE_DIALOG with
// _NET_WM_STATE_MODAL; when `owned`, transient for another window); 0 when
// none. A modeless dialog going by the same name is no box: Rovana's loading
// dialog, untitled and so named as its frame, shows for a moment before the
// box that says the package is missing, and a key sent to it answers nothing.
inline ::Window find_modal_box(Display* display, const char* title, bool owned)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        const bool titled = XFetchName(display, children[i], &name) && name && std::strcmp(name, title) == 0;
        if (name)
            XFree(name);
        if (titled && viewable(display, children[i])
            && has_atom(display, children[i], "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG")
            && has_atom(display, children[i], "_NET_WM_STATE", "_NET_WM_STATE_MODAL")
            && (!owned || transient(display, children[i])))
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

// A press and release of the first button at (x, y) of `window`, whose
// top-left corner lies at (left, top) on the screen, as a person's click.
inline void send_click(Display* display, ::Window window, int left, int top, int x, int y)
{
    XButtonEvent event {};
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.same_screen = True;
    event.button = Button1;
    event.x = x;
    event.y = y;
    event.x_root = left + x;
    event.y_root = top + y;
    for (int type : { ButtonPress, ButtonRelease }) {
        event.type = type;
        XSendEvent(display, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
            reinterpret_cast<XEvent*>(&event));
    }
    XSync(display, False);
}

// What a walk of the windows below the root makes of one: takes it, passes
// it by, or looks inside it (a window manager's frame around a client's).
enum class Walk { take, pass, inside };

// The windows below the root that `look` takes, looking inside at most
// `depth` levels of windows.
inline std::vector<::Window> windows_below_root(Display* display, const std::function<Walk(::Window)>& look, int depth)
{
    std::vector<::Window> found;
    std::function<void(::Window, int)> walk = [&](::Window parent, int level) {
        ::Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, parent, &root, &up, &children, &count))
            return;
        for (unsigned i = 0; i < count; ++i) {
            const Walk step = look(children[i]);
            if (step == Walk::take)
                found.push_back(children[i]);
            else if (step == Walk::inside && level < depth)
                walk(children[i], level + 1);
        }
        if (children)
            XFree(children);
    };
    walk(DefaultRootWindow(display), 0);
    return found;
}
