// The desktop's clipboard on X11: the CLIPBOARD selection, as UTF8_STRING
// text. A copy makes an unmapped window of ours the selection's owner; it
// answers other clients (TARGETS and UTF8_STRING) until another client
// takes the selection. A paste asks the owner for UTF8_STRING and waits for
// its answer, a bounded time. Text too large for one property, which would
// travel in INCR pieces, is refused either way. User-interface thread.
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/display/x11_backend.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <chrono>

namespace platform::x11 {

namespace {

// How long a paste waits for the clipboard's owner: one that never answers
// costs the paste, not the program.
constexpr std::chrono::milliseconds CLIPBOARD_WAIT { 3000 };
// The most pasted text taken, in bytes: far more than any field holds; a
// larger text is refused rather than read without bound.
constexpr long MAX_PASTE_BYTES = 1 << 20;
// Room for a ChangeProperty request's own fields within the largest request.
constexpr long REQUEST_HEADER_BYTES = 64;

} // namespace

long X11Backend::max_property_bytes() const
{
    long words = XExtendedMaxRequestSize(m_display);
    if (words <= 0)
        words = XMaxRequestSize(m_display);
    return words * 4 - REQUEST_HEADER_BYTES;
}

::Window X11Backend::clipboard_window()
{
    if (!m_clipboard_window) {
        XSetWindowAttributes attributes {};
        m_clipboard_window = XCreateWindow(m_display, m_root, -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0,
            &attributes);
    }
    return m_clipboard_window;
}

void X11Backend::set_clipboard_text(const std::wstring& text)
{
    const ::Window owner = clipboard_window();
    XSetSelectionOwner(m_display, m_clipboard, owner, m_last_event_time);
    // Refused when a later claim already holds it.
    if (XGetSelectionOwner(m_display, m_clipboard) != owner) {
        trace("x11: the clipboard could not be taken");
        m_clipboard_text.reset();
        return;
    }
    m_clipboard_text = to_utf8(text);
    m_clipboard_time = m_last_event_time;
}

void X11Backend::selection_cleared(const XSelectionClearEvent& event)
{
    if (event.window == m_clipboard_window && event.selection == m_clipboard)
        m_clipboard_text.reset();
}

void X11Backend::selection_requested(const XSelectionRequestEvent& request)
{
    XEvent reply {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None; // refused, unless answered below
    // A request for a time before we took the clipboard asks for what another client held.
    const bool ours = request.owner == m_clipboard_window && request.selection == m_clipboard && m_clipboard_text
        && (request.time == CurrentTime || m_clipboard_time == CurrentTime || request.time >= m_clipboard_time);
    // Clients of the oldest conventions name no property: the target is one.
    const Atom property = request.property != None ? request.property : request.target;
    // The requestor's window may be gone.
    ErrorTrap trap(m_display, "clipboard");
    if (ours && request.target == m_targets) {
        Atom targets[] = { m_targets, m_utf8_string };
        XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(targets), 2);
        reply.xselection.property = property;
    } else if (ours && request.target == m_utf8_string) {
        if (static_cast<long>(m_clipboard_text->size()) > max_property_bytes()) {
            tracef("x11: clipboard text of %zu bytes not given: it would need INCR pieces", m_clipboard_text->size());
        } else {
            XChangeProperty(m_display, request.requestor, property, m_utf8_string, 8, PropModeReplace,
                reinterpret_cast<const unsigned char*>(m_clipboard_text->data()), static_cast<int>(m_clipboard_text->size()));
            reply.xselection.property = property;
        }
    }
    XSendEvent(m_display, request.requestor, False, NoEventMask, &reply);
}

std::optional<std::wstring> X11Backend::clipboard_text()
{
    const ::Window requestor = clipboard_window();
    const ::Window owner = XGetSelectionOwner(m_display, m_clipboard);
    if (owner == None)
        return std::nullopt;
    if (owner == requestor)
        return m_clipboard_text ? std::optional(from_utf8(*m_clipboard_text)) : std::nullopt;
    XDeleteProperty(m_display, requestor, m_clipboard_property);
    XConvertSelection(m_display, m_clipboard, m_utf8_string, m_clipboard_property, requestor, m_last_event_time);
    XFlush(m_display);
    // Only the answer is taken from the queue; other events wait for the pump.
    const auto give_up = std::chrono::steady_clock::now() + CLIPBOARD_WAIT;
    for (;;) {
        // The wait ends in time whatever other clients send meanwhile.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            trace("x11: the clipboard's owner did not answer in time");
            return std::nullopt;
        }
        XEvent event;
        // We may have taken the clipboard back meanwhile: our own request is answered too.
        if (XCheckTypedWindowEvent(m_display, requestor, SelectionRequest, &event)) {
            selection_requested(event.xselectionrequest);
            continue;
        }
        if (XCheckTypedWindowEvent(m_display, requestor, SelectionNotify, &event)) {
            if (event.xselection.selection != m_clipboard)
                continue; // another selection's answer, not ours
            if (event.xselection.property == None) {
                trace("x11: the clipboard's owner gave no text");
                return std::nullopt;
            }
            std::optional<std::string> text = read_selection_text(requestor, m_clipboard_property, MAX_PASTE_BYTES, "clipboard text");
            return text ? std::optional(from_utf8(*text)) : std::nullopt;
        }
        pollfd connection { ConnectionNumber(m_display), POLLIN, 0 };
        poll(&connection, 1, static_cast<int>(left));
    }
}

} // namespace platform::x11
