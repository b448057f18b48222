// The X11 display and the window manager: what the program asks of one (ICCCM
// and EWMH requests, never a direct change of a window the manager holds)
// and what it learns from one (a window's place on the screen, iconic or
// not, framed or not, what the manager supports). Without a manager the same
// calls act on the server directly. User-interface thread.
#include "platform/base/trace.h"
#include "platform/display/x11_backend.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace platform::x11 {

namespace {

// WM_STATE's states (ICCCM 4.1.3.1).
constexpr long kNormalState = 1;
constexpr long kIconicState = 3;
// _NET_RESTACK_WINDOW's and _NET_ACTIVE_WINDOW's source: a program of the user's.
constexpr long kSourceApplication = 1;
// How long a dying window waits for its manager to take its map: a manager
// on a busy machine took seconds; one that never does leaves it unmapped.
constexpr auto kDyingWait = std::chrono::seconds(10);

} // namespace

bool X11Backend::window_manager_running()
{
    // The union of every client's event masks on the root: a manager is the
    // one client that redirects its children, whether it owns WM_S<screen>
    // (openbox does) or not (twm does not).
    XWindowAttributes root {};
    if (XGetWindowAttributes(m_display, m_root, &root) && (root.all_event_masks & SubstructureRedirectMask))
        return true;
    return XGetSelectionOwner(m_display, m_wm_screen_selection) != None;
}

bool X11Backend::manager_supports(Atom atom)
{
    if (!m_manager_supports) {
        m_manager_supports.emplace();
        auto window_property = [&](::Window window) -> ::Window {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            ::Window value = 0;
            if (XGetWindowProperty(m_display, window, m_net_supporting_wm_check, 0, 1, False, XA_WINDOW, &type, &format,
                    &count, &after, &data) == Success
                && data && format == 32 && count == 1)
                value = static_cast<::Window>(reinterpret_cast<const long*>(data)[0]);
            if (data)
                XFree(data);
            return value;
        };
        // A manager that ended leaves its _NET_SUPPORTED on the root: only one
        // whose check window is alive and names itself is believed.
        const ::Window check = window_property(m_root);
        bool alive = false;
        if (check) {
            ErrorTrap trap(m_display, "the window manager's check window");
            alive = window_property(check) == check && trap.count() == 0;
        }
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Room for every atom EWMH names, several times over.
        if (alive
            && XGetWindowProperty(m_display, m_root, m_net_supported, 0, 1024, False, XA_ATOM, &type, &format, &count,
                   &after, &data) == Success
            && data && format == 32) {
            const auto* atoms = reinterpret_cast<const long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                m_manager_supports->insert(static_cast<Atom>(atoms[i]));
        }
        if (data)
            XFree(data);
    }
    return m_manager_supports->count(atom) != 0;
}

void X11Backend::window_state_changed(HWND hwnd)
{
    TopLevel* top = find(hwnd);
    if (!top)
        return;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // WM_STATE: state (1 normal, 3 iconic, 0 withdrawn), icon window.
    if (XGetWindowProperty(m_display, top->xwindow, m_wm_state, 0, 2, False, m_wm_state, &type, &format, &count, &after, &data) != Success)
        return;
    long state = (data && format == 32 && count >= 1) ? reinterpret_cast<long*>(data)[0] : 0;
    if (data)
        XFree(data);
    if (state != kNormalState && state != kIconicState)
        return;
    bool iconic = state == kIconicState;
    // An owned window (a panel) goes and comes back with its owner, which the
    // window layer hides and shows; a manager that iconifies it along (openbox
    // does) does not make it a minimized window of its own.
    if (iconic == top->iconic || !top->mapped || top->owner)
        return;
    top->iconic = iconic;
    m_input.iconified(hwnd, iconic);
}

void X11Backend::configure_reported(HWND hwnd, XEvent& event)
{
    TopLevel* top = find(hwnd);
    if (!top)
        return;
    // A manager's drag reports every step: only the last one queued counts.
    while (XCheckTypedWindowEvent(m_display, event.xany.window, ConfigureNotify, &event)) {
    }
    const XConfigureEvent& configure = event.xconfigure;
    // Made before the server had our latest request: that request replaces
    // what this says. Anything later is what the server has, whoever asked.
    if (configure.serial < top->configure_serial)
        return;
    // The manager's own report (synthetic, ICCCM) and that of a window no
    // manager holds give the place on the screen; a real report of a managed
    // window may give its place in the manager's frame (a reparent queued
    // behind this one included), so the server is asked where it is.
    if (!configure.send_event && !configure.override_redirect) {
        take_screen_place(hwnd, *top, SIZE { configure.width, configure.height });
        return;
    }
    take_place(hwnd, *top, RECT { configure.x, configure.y, configure.x + configure.width, configure.y + configure.height });
}

void X11Backend::take_screen_place(HWND hwnd, TopLevel& top, SIZE size)
{
    POINT at {};
    ::Window child = 0;
    if (!XTranslateCoordinates(m_display, top.xwindow, m_root, 0, 0, &at.x, &at.y, &child))
        return;
    take_place(hwnd, top, RECT { at.x, at.y, at.x + size.cx, at.y + size.cy });
}

void X11Backend::take_place(HWND hwnd, TopLevel& top, const RECT& rect)
{
    if (rect == top.rect)
        return;
    if (top.placing) {
        // Moved by the manager as it mapped it: the place the program asked
        // for (a docked panel's) is asked again; a manager that refuses it
        // once more is believed after the map.
        top.configure_serial = NextRequest(m_display);
        XMoveResizeWindow(m_display, top.xwindow, top.rect.left, top.rect.top, static_cast<unsigned>(std::max<int>(top.rect.Width(), 1)),
            static_cast<unsigned>(std::max<int>(top.rect.Height(), 1)));
        XFlush(m_display);
        return;
    }
    top.rect = rect;
    m_input.configured(hwnd, rect);
}

void X11Backend::map_reported(HWND hwnd)
{
    TopLevel* top = find(hwnd);
    if (!top)
        return;
    tracef("x11: mapped 0x%lx", top->xwindow);
    top->placing = false;
    top->map_unanswered = false;
    // Hidden again before its manager got to the map (the start-up window
    // that flashes by): xfwm4 maps it all the same and leaves it over the
    // frame with the keys, so it is withdrawn once more.
    if (!top->mapped) {
        withdraw(*top);
        XFlush(m_display);
    }
}

void X11Backend::frame_configured(XConfigureEvent event)
{
    // A drag of the frame reports every step: one look at the last one queued.
    XEvent later;
    while (XCheckTypedWindowEvent(m_display, event.window, ConfigureNotify, &later))
        event = later.xconfigure;
    auto it = m_by_frame.find(event.window);
    if (it == m_by_frame.end())
        return;
    const HWND hwnd = it->second;
    TopLevel* top = find(hwnd);
    if (!top || top->frame != event.window || event.serial < top->configure_serial)
        return;
    take_screen_place(hwnd, *top, SIZE { top->rect.right - top->rect.left, top->rect.bottom - top->rect.top });
}

void X11Backend::reparented(HWND hwnd, const XReparentEvent& event)
{
    // A manager that starts, ends or is replaced frames our windows or lets
    // go of them: what it supports is read again.
    m_manager_supports.reset();
    TopLevel* top = find(hwnd);
    if (!top)
        return;
    tracef("x11: reparented 0x%lx to 0x%lx", top->xwindow, event.parent);
    top->map_unanswered = false;
    // A framed window that leaves its frame while shown (its manager ended or
    // was replaced) leaves the stacking unknown: every window is restacked at
    // the next change. A window framed as it is mapped, or let go as it is
    // hidden, keeps it known: a request to raise the window on top again
    // could make its manager give it the keys (fluxbox did, after a click on
    // another of our windows).
    if (top->mapped && top->reparented)
        m_stacked.clear();
    top->reparented = event.parent != m_root;
    if (top->frame) {
        m_by_frame.erase(top->frame);
        top->frame = 0;
    }
    if (top->reparented) {
        // The outermost of the manager's windows around ours; one the
        // manager has destroyed meanwhile is not watched.
        ErrorTrap trap(m_display, "a window manager's frame");
        ::Window frame = event.parent;
        for (;;) {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(m_display, frame, &root, &parent, &children, &count))
                break;
            if (children)
                XFree(children);
            if (parent == m_root || !parent)
                break;
            frame = parent;
        }
        XSelectInput(m_display, frame, StructureNotifyMask);
        if (trap.count() == 0) {
            top->frame = frame;
            m_by_frame[frame] = hwnd;
        }
    }
    if (!top->reparented && top->taking_out)
        finish_taking_out(*top);
}

void X11Backend::map_raised(TopLevel& top)
{
    XMapRaised(m_display, top.xwindow);
    top.map_unanswered = !top.unmanaged;
}

void X11Backend::destroy_x_window(TopLevel& top)
{
    if (!top.map_unanswered) {
        XDestroyWindow(m_display, top.xwindow);
        return;
    }
    if (top.mapped)
        withdraw(top);
    m_dying[top.xwindow] = std::chrono::steady_clock::now() + kDyingWait;
}

bool X11Backend::dying_window_taken(const XEvent& event)
{
    if (event.type != ReparentNotify && event.type != MapNotify)
        return false;
    auto it = m_dying.find(event.xany.window);
    if (it == m_dying.end())
        return false;
    XDestroyWindow(m_display, it->first);
    m_dying.erase(it);
    return true;
}

void X11Backend::destroy_overdue_dying()
{
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(m_dying, [&](const auto& dying) {
        if (dying.second > now)
            return false;
        XDestroyWindow(m_display, dying.first);
        return true;
    });
}

void X11Backend::withdraw(TopLevel& top)
{
    if (top.unmanaged)
        XUnmapWindow(m_display, top.xwindow);
    else
        XWithdrawWindow(m_display, top.xwindow, m_screen);
    std::erase(m_stacked, top.xwindow);
}

void X11Backend::stacking_changed(const std::vector<HWND>& order)
{
    std::vector<TopLevel*> stack;
    std::vector<::Window> windows;
    for (HWND hwnd : order) {
        if (TopLevel* top = find(hwnd); top && top->mapped && !top->iconic && !top->taking_out) {
            stack.push_back(top);
            windows.push_back(top->xwindow);
        }
    }
    if (windows == m_stacked)
        return;
    // Only a window whose neighbour above changed is restacked: each request
    // to a manager may cost it a restack of its own.
    for (std::size_t i = 0; i < stack.size(); ++i) {
        const ::Window above_now = i ? windows[i - 1] : None;
        auto was = std::find(m_stacked.begin(), m_stacked.end(), windows[i]);
        const bool known = was != m_stacked.end();
        const ::Window above_before = !known || was == m_stacked.begin() ? None : *(was - 1);
        if (!known || above_now != above_before)
            restack(*stack[i], i ? stack[i - 1] : nullptr);
    }
    m_stacked = std::move(windows);
    XFlush(m_display);
}

void X11Backend::restack(TopLevel& top, TopLevel* above)
{
    // No sibling: a manager takes it as a request to raise, and nothing can mismatch.
    if (!above) {
        XRaiseWindow(m_display, top.xwindow);
        return;
    }
    if (above->unmanaged) {
        // Both are the root's own children: the server stacks them as asked.
        if (top.unmanaged) {
            XWindowChanges changes {};
            changes.sibling = above->xwindow;
            changes.stack_mode = Below;
            XConfigureWindow(m_display, top.xwindow, CWSibling | CWStackMode, &changes);
        }
        // A managed window lies below what no manager holds once that was raised.
        return;
    }
    if (top.unmanaged)
        return; // it stays where it was raised, over the managed windows
    // A managed window's siblings are the manager's frames, not our windows
    // (ICCCM 4.1.5): the manager is asked.
    if (manager_supports(m_net_restack_window)) {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = top.xwindow;
        event.xclient.message_type = m_net_restack_window;
        event.xclient.format = 32;
        event.xclient.data.l[0] = kSourceApplication;
        event.xclient.data.l[1] = static_cast<long>(above->xwindow);
        event.xclient.data.l[2] = Below;
        XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        return;
    }
    XWindowChanges changes {};
    changes.sibling = above->xwindow;
    changes.stack_mode = Below;
    XReconfigureWMWindow(m_display, top.xwindow, m_screen, CWSibling | CWStackMode, &changes);
}

void X11Backend::top_level_fullscreen(HWND hwnd, bool on)
{
    TopLevel* top = find(hwnd);
    if (!top || top->fullscreen == on)
        return;
    top->fullscreen = on;
    // A manager without EWMH's full-screen state (twm) would keep its title
    // bar and borders around the window: the window leaves its management
    // while it covers the monitor.
    if (top->taken_out || (on && !top->unmanaged && window_manager_running() && !manager_supports(m_net_wm_state_fullscreen))) {
        take_out(*top, on);
        XFlush(m_display);
        return;
    }
    change_wm_state(*top, m_net_wm_state_fullscreen, on);
    XFlush(m_display);
}

void X11Backend::take_out(TopLevel& top, bool out)
{
    if (out) {
        top.taken_out = true;
        top.unmanaged = true;
        std::erase(m_stacked, top.xwindow);
        // Override-redirect is read when a window is mapped: a managed one is
        // withdrawn first, and mapped again once its manager has let go of it.
        if (top.mapped && top.reparented) {
            XWithdrawWindow(m_display, top.xwindow, m_screen);
            top.taking_out = true;
            return;
        }
        if (top.mapped)
            XWithdrawWindow(m_display, top.xwindow, m_screen);
        finish_taking_out(top);
        return;
    }
    top.taken_out = false;
    top.taking_out = false;
    top.unmanaged = false;
    std::erase(m_stacked, top.xwindow);
    // The keys we gave it while no manager held it would fall to the root
    // with the unmap: they follow the pointer again, as the manager that
    // gave no full-screen state (twm) has them go.
    ::Window focused = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focused, &revert);
    if (focused == top.xwindow)
        XSetInputFocus(m_display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XUnmapWindow(m_display, top.xwindow);
    XSetWindowAttributes attributes {};
    attributes.override_redirect = False;
    XChangeWindowAttributes(m_display, top.xwindow, CWOverrideRedirect, &attributes);
    top.configure_serial = NextRequest(m_display);
    XMoveResizeWindow(m_display, top.xwindow, top.rect.left, top.rect.top, static_cast<unsigned>(std::max<int>(top.rect.Width(), 1)),
        static_cast<unsigned>(std::max<int>(top.rect.Height(), 1)));
    // Given back to the manager, which frames it where it was asked to stand.
    if (top.mapped) {
        write_wm_states(top);
        map_raised(top);
    }
}

void X11Backend::finish_taking_out(TopLevel& top)
{
    top.taking_out = false;
    XSetWindowAttributes attributes {};
    attributes.override_redirect = True;
    XChangeWindowAttributes(m_display, top.xwindow, CWOverrideRedirect, &attributes);
    top.configure_serial = NextRequest(m_display);
    XMoveResizeWindow(m_display, top.xwindow, top.rect.left, top.rect.top, static_cast<unsigned>(std::max<int>(top.rect.Width(), 1)),
        static_cast<unsigned>(std::max<int>(top.rect.Height(), 1)));
    if (!top.mapped)
        return;
    map_raised(top);
    focus_unmanaged(top);
    XFlush(m_display);
}

void X11Backend::focus_unmanaged(TopLevel& top)
{
    // Mapped on the root without a manager in between, it is viewable by the
    // time the server reads this.
    if (top.mapped && !top.taking_out && !top.iconic)
        XSetInputFocus(m_display, top.xwindow, RevertToParent, CurrentTime);
}

} // namespace platform::x11
