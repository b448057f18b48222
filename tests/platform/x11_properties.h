// What the Xvfb demos read of another client's windows, and the clicks they
// send them, from their own connection.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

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

// The shown top-level window whose name is `title`; 0 when none.
inline ::Window find_shown_titled(Display* display, const char* title)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes {};
        if (XFetchName(display, children[i], &name) && name && std::strcmp(name, title) == 0
            && XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
            found = children[i];
        if (name)
            XFree(name);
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
