// Files dragged in from other X clients (XDND, receiving side only): the
// source's messages, our answers, and the dropped uri-list read from our
// window's property. Every call runs under an ErrorTrap, since the source's
// window ids may be gone or made up. User-interface thread.
#include "platform/base/trace.h"
#include "platform/display/x11_backend.h"
#include "platform/system/uri_list.h"

#include <X11/Xatom.h>

#include <algorithm>

namespace platform::x11 {

namespace {

// The oldest source taken; earlier drafts of the protocol are not in use any more.
constexpr long XDND_OLDEST_VERSION = 3;
// The most a dropped uri-list may take, in bytes (some thousands of paths).
constexpr long MAX_DROP_BYTES = 1 << 20;
// How many entries of a source's XdndTypeList are looked at.
constexpr long MAX_OFFERED_TYPES = 256;

} // namespace

bool X11Backend::is_xdnd_message(Atom type) const
{
    return type == m_xdnd.enter || type == m_xdnd.position || type == m_xdnd.leave || type == m_xdnd.drop;
}

void X11Backend::xdnd_message(HWND hwnd, const XClientMessageEvent& message)
{
    const long* data = message.data.l;
    auto source = static_cast<::Window>(data[0]);
    if (message.message_type == m_xdnd.enter) {
        drag_entered(message.window, source, data);
        return;
    }
    // The rest belongs to the drag that entered this window; strays are ignored.
    if (!m_drag.source || source != m_drag.source || message.window != m_drag.target)
        return;
    if (message.message_type == m_xdnd.position) {
        if (m_drag.dropping)
            return;
        auto packed = static_cast<unsigned long>(data[2]);
        POINT root { static_cast<LONG>((packed >> 16) & 0xFFFF), static_cast<LONG>(packed & 0xFFFF) };
        m_drag.point = layer_point(hwnd, root);
        m_drag.accepted = m_drag.offers_uri_list && m_input.accepts_drop(m_drag.point);
        send_status();
    } else if (message.message_type == m_xdnd.leave) {
        if (!m_drag.dropping)
            m_drag = Drag {};
    } else if (message.message_type == m_xdnd.drop) {
        if (m_drag.dropping)
            return;
        if (!m_drag.accepted) {
            drag_over(false);
            return;
        }
        m_drag.dropping = true;
        XDeleteProperty(m_display, m_drag.target, m_xdnd.property);
        XConvertSelection(m_display, m_xdnd.selection, m_xdnd.uri_list, m_xdnd.property, m_drag.target,
            static_cast<Time>(data[2]));
        XFlush(m_display);
    }
}

void X11Backend::drag_entered(::Window target, ::Window source, const long* data)
{
    m_drag = Drag {};
    auto flags = static_cast<unsigned long>(data[1]);
    if (!source || static_cast<long>((flags >> 24) & 0xFF) < XDND_OLDEST_VERSION)
        return;
    m_drag.source = source;
    m_drag.target = target;
    for (int i = 2; i < 5; ++i)
        m_drag.offers_uri_list |= static_cast<Atom>(data[i]) == m_xdnd.uri_list;
    if ((flags & 1) && !m_drag.offers_uri_list)
        m_drag.offers_uri_list = offered_in_type_list(source);
}

// A source offering more than three types lists them all on its window.
bool X11Backend::offered_in_type_list(::Window source)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(m_display, source, m_xdnd.type_list, 0, MAX_OFFERED_TYPES, False, XA_ATOM, &type,
            &format, &count, &after, &data)
            == Success
        && type == XA_ATOM && format == 32 && data) {
        // Xlib hands 32-bit items out as longs.
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        found = std::find(atoms, atoms + count, m_xdnd.uri_list) != atoms + count;
    }
    if (data)
        XFree(data);
    return found;
}

// The X server's root point in the window layer's screen coordinates: the
// layer puts a top-level where it asked, while a window manager may have
// moved the X window (a frame around it, another place).
POINT X11Backend::layer_point(HWND hwnd, POINT root)
{
    TopLevel* top = find(hwnd);
    int x = 0;
    int y = 0;
    ::Window child = 0;
    if (!top || !XTranslateCoordinates(m_display, top->xwindow, m_root, 0, 0, &x, &y, &child))
        return root;
    return POINT { top->rect.left + root.x - x, top->rect.top + root.y - y };
}

void X11Backend::send_to_source(Atom type, long flags, long action)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_drag.source;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(m_drag.target);
    event.xclient.data.l[1] = flags;
    event.xclient.data.l[type == m_xdnd.status ? 4 : 2] = action;
    XSendEvent(m_display, m_drag.source, False, NoEventMask, &event);
    XFlush(m_display);
}

void X11Backend::send_status()
{
    // Bit 1: no rectangle of silence, send every position (the answer
    // depends on the child window under the pointer).
    long flags = (m_drag.accepted ? 1 : 0) | 2;
    send_to_source(m_xdnd.status, flags, m_drag.accepted ? static_cast<long>(m_xdnd.action_copy) : None);
}

// Tells the source the drop is done with (or refused) and forgets the drag.
void X11Backend::drag_over(bool delivered)
{
    send_to_source(m_xdnd.finished, delivered ? 1 : 0, delivered ? static_cast<long>(m_xdnd.action_copy) : None);
    m_drag = Drag {};
}

void X11Backend::dropped_data_arrived(const XSelectionEvent& event)
{
    if (!m_drag.dropping || event.requestor != m_drag.target || event.selection != m_xdnd.selection)
        return;
    if (event.property != m_xdnd.property) {
        trace("x11: the drag source gave no file list");
        drag_over(false);
        return;
    }
    std::vector<std::wstring> paths;
    if (auto text = read_selection_text(m_drag.target, m_xdnd.property, MAX_DROP_BYTES, "dropped file list"))
        paths = parse_uri_list(*text);
    bool delivered = !paths.empty() && m_input.drop_files(m_drag.point, paths);
    drag_over(delivered);
}

} // namespace platform::x11
