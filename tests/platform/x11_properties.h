// What the Xvfb demos read of another client's window from their own connection.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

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
