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
#include <tuple>

namespace platform::x11 {

namespace {

// WM_STATE's states (ICCCM 4.1.3.1).
constexpr long kNormalState = 1;
constexpr long kIconicState = 3;
// How long a dying window waits for its manager to take its map, and a
// withdrawn one for its manager to let go of it: a manager on a busy machine
// took seconds; one that never does is not waited for longer.
constexpr auto kDyingWait = std::chrono::seconds(10);
constexpr auto kReleaseWait = std::chrono::seconds(10);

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
    // The server's own report of a window on the root says where it stacks.
    if (!configure.send_event && !top->reparented)
        stacking_reported(configure.window, configure.above);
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
        // Moved by the manager as it maps it: the place the program asked
        // for (a docked panel's) is asked again once it has mapped it, as any
        // move meanwhile; a manager that refuses it once more is believed
        // after the map.
        top.place_waits = true;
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
    if (top->place_waits)
        ask_place(*top);
    const bool answer = top->map_unanswered;
    map_answered(*top);
    // Mapped by its manager though hidden (xfwm4 mapped the start-up window
    // that flashes by all the same, withdrawn before it got to the map, and
    // left it over the frame with the keys): withdrawn once more.
    if (!answer && !top->mapped) {
        top->releasing = false;
        withdraw(*top);
    }
    XFlush(m_display);
}

void X11Backend::map_answered(TopLevel& top)
{
    if (!std::exchange(top.map_unanswered, false))
        return;
    // Hidden, or to be taken out of its hands, before the manager got to
    // the map: withdrawn now that the manager holds it.
    if (!top.mapped || top.taking_out)
        withdraw(top);
    if (top.taking_out && !top.releasing)
        finish_taking_out(top);
}

void X11Backend::released(TopLevel& top)
{
    top.releasing = false;
    if (top.taking_out) {
        finish_taking_out(top);
        return;
    }
    if (!top.mapped || top.iconic)
        return;
    // Shown again meanwhile: a new window of the manager's now, its states
    // written again (a manager drops them as it lets go). One the manager
    // left mapped as it let go of it (fluxbox) is unmapped first, or no map
    // would reach the manager.
    XUnmapWindow(m_display, top.xwindow);
    write_wm_states(top);
    map_raised(top);
    XFlush(m_display);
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
    stacking_reported(event.window, event.above);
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
    top->reparented = event.parent != m_root;
    if (top->frame) {
        m_by_frame.erase(top->frame);
        m_above_reported.erase(top->frame);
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
    if (top->reparented)
        map_answered(*top);
    // Let go of after this withdrawal: one read while a later map is still
    // unanswered was the manager's answer to an earlier one.
    else if (top->releasing && !top->map_unanswered)
        released(*top);
}

void X11Backend::ask_place(TopLevel& top)
{
    top.place_waits = false;
    top.configure_serial = NextRequest(m_display);
    XMoveResizeWindow(m_display, top.xwindow, top.rect.left, top.rect.top, static_cast<unsigned>(std::max<int>(top.rect.Width(), 1)),
        static_cast<unsigned>(std::max<int>(top.rect.Height(), 1)));
}

void X11Backend::map_raised(TopLevel& top)
{
    if (top.place_waits)
        ask_place(top);
    XMapRaised(m_display, top.xwindow);
    top.map_unanswered = !top.unmanaged;
}

void X11Backend::destroy_x_window(TopLevel& top)
{
    // Not withdrawn meanwhile: the manager would be letting go of it while
    // it frames it.
    if (top.map_unanswered || top.releasing)
        m_dying[top.xwindow] = std::chrono::steady_clock::now() + kDyingWait;
    else
        XDestroyWindow(m_display, top.xwindow);
}

bool X11Backend::dying_window_taken(const XEvent& event)
{
    if (event.type != ReparentNotify && event.type != MapNotify)
        return false;
    auto it = m_dying.find(event.xany.window);
    if (it == m_dying.end())
        return false;
    // One hidden before it died is let go of by its manager as it is
    // framed, and may go with the frame (twm): its end is no error.
    ErrorTrap trap(m_display, "a window its manager took after it died");
    XDestroyWindow(m_display, it->first);
    m_dying.erase(it);
    return true;
}

void X11Backend::destroy_overdue_dying()
{
    const auto now = std::chrono::steady_clock::now();
    if (std::none_of(m_dying.begin(), m_dying.end(), [&](const auto& dying) { return dying.second <= now; }))
        return;
    ErrorTrap trap(m_display, "a window its manager never took after it died");
    std::erase_if(m_dying, [&](const auto& dying) {
        if (dying.second > now)
            return false;
        XDestroyWindow(m_display, dying.first);
        return true;
    });
}

void X11Backend::withdraw(TopLevel& top)
{
    if (top.unmanaged) {
        XUnmapWindow(m_display, top.xwindow);
        return;
    }
    // A map the manager has not answered is undone once it has: withdrawn
    // now, the manager would frame it and let go of it in one breath, and
    // leave it shown out of its hands (fluxbox) or hold it still (xfwm4).
    if (top.map_unanswered || top.releasing)
        return;
    XWithdrawWindow(m_display, top.xwindow, m_screen);
    if (top.reparented) {
        top.releasing = true;
        top.release_deadline = std::chrono::steady_clock::now() + kReleaseWait;
    }
}

void X11Backend::stacking_changed(const std::vector<HWND>& order)
{
    m_wanted_stacking = order;
    m_restacks_asked.clear();
    restack_as_wanted(false);
}

std::vector<::Window> X11Backend::server_stacking()
{
    std::vector<::Window> ours;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_display, m_root, &root, &parent, &children, &count))
        return ours;
    for (unsigned i = count; i-- > 0;) { // the server lists them bottom first
        if (auto framed = m_by_frame.find(children[i]); framed != m_by_frame.end()) {
            if (const TopLevel* top = find(framed->second))
                ours.push_back(top->xwindow);
        } else if (hwnd_of(children[i])) {
            ours.push_back(children[i]);
        }
    }
    if (children)
        XFree(children);
    return ours;
}

void X11Backend::restack_as_wanted(bool reported)
{
    std::vector<TopLevel*> wanted;
    for (HWND hwnd : m_wanted_stacking)
        if (TopLevel* top = find(hwnd); top && top->mapped && !top->iconic && !top->taking_out && !top->map_unanswered && !top->releasing)
            wanted.push_back(top);
    if (wanted.size() < 2)
        return;
    // Read from the server, not remembered: a manager restacks our windows
    // on its own (a click on the frame raised it over its panels).
    const std::vector<::Window> actual = server_stacking();
    const std::size_t n = wanted.size();
    // Where each wanted window stands now, top first; -1: not among them.
    std::vector<int> at(n, -1);
    for (std::size_t i = 0; i < n; ++i)
        if (auto it = std::find(actual.begin(), actual.end(), wanted[i]->xwindow); it != actual.end())
            at[i] = static_cast<int>(it - actual.begin());
    // The windows already in the wanted order that stay: the heaviest run of
    // rising places, where a window owned by none (a frame) outweighs every
    // owned one. The others move next to a neighbour: a manager keeps a
    // frame's panels together with it and follows a request to place a
    // panel by its frame, not one to place the frame among its panels
    // (openbox moved the frame's other panels along).
    std::vector<std::size_t> weight(n), best(n, 0);
    std::vector<int> before(n, -1);
    int last = -1;
    for (std::size_t i = 0; i < n; ++i) {
        weight[i] = wanted[i]->owner ? 1 : n + 1;
        if (at[i] < 0)
            continue;
        best[i] = weight[i];
        for (std::size_t j = 0; j < i; ++j)
            if (at[j] >= 0 && at[j] < at[i] && best[j] + weight[i] > best[i]) {
                best[i] = best[j] + weight[i];
                before[i] = static_cast<int>(j);
            }
        if (last < 0 || best[i] > best[static_cast<std::size_t>(last)])
            last = static_cast<int>(i);
    }
    std::vector<bool> stays(n, false);
    for (int i = last; i >= 0; i = before[static_cast<std::size_t>(i)])
        stays[static_cast<std::size_t>(i)] = true;
    // Each moved window goes next to a neighbour already in place: above the
    // lowest window that stays, from the bottom up, right above the one
    // wanted below it; under it, from the top down, right below the one
    // wanted above it. Never a raise over everything: the group keeps its
    // place among other programs' windows.
    std::size_t lowest = n;
    for (std::size_t i = 0; i < n; ++i)
        if (stays[i])
            lowest = i;
    if (lowest == n)
        return;
    std::vector<std::tuple<TopLevel*, TopLevel*, int>> restacks;
    for (std::size_t i = lowest; i-- > 0;)
        if (!stays[i])
            restacks.emplace_back(wanted[i], wanted[i + 1], Above);
    for (std::size_t i = lowest + 1; i < n; ++i)
        restacks.emplace_back(wanted[i], wanted[i - 1], Below);
    std::vector<std::pair<::Window, ::Window>> asked;
    for (const auto& [top, sibling, mode] : restacks)
        asked.emplace_back(top->xwindow, sibling->xwindow);
    // A manager that keeps its own order against ours is not asked again
    // each time it reports it.
    if (asked.empty() || (reported && asked == m_restacks_asked))
        return;
    m_restacks_asked = asked;
    for (const auto& [top, sibling, mode] : restacks)
        restack(*top, *sibling, mode);
    XFlush(m_display);
}

void X11Backend::stacking_reported(::Window window, ::Window above)
{
    auto [it, added] = m_above_reported.try_emplace(window, above);
    if (!added && it->second == above)
        return;
    it->second = above;
    m_stacking_reported = true;
}

void X11Backend::restack(TopLevel& top, TopLevel& sibling, int mode)
{
    tracef("x11: restack 0x%lx %s 0x%lx", top.xwindow, mode == Above ? "above" : "below", sibling.xwindow);
    // A window no manager holds stays over the managed ones: only two of a
    // kind are stacked against each other.
    if (top.unmanaged != sibling.unmanaged)
        return;
    XWindowChanges changes {};
    changes.sibling = sibling.xwindow;
    changes.stack_mode = mode;
    // Both the root's own children: the server stacks them as asked.
    if (top.unmanaged) {
        XConfigureWindow(m_display, top.xwindow, CWSibling | CWStackMode, &changes);
        return;
    }
    // A managed window's siblings are the manager's frames, not our windows
    // (ICCCM 4.1.5): the manager is asked. Every manager here takes this
    // request (_NET_RESTACK_WINDOW from a program was dropped by openbox,
    // metacity and xfwm4, and fluxbox took Above for Below).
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
        // Override-redirect is read when a window is mapped: a managed one is
        // withdrawn first, and mapped again once its manager has let go of it
        // (ICCCM 4.1.4). Changed while the manager still holds it, or is about
        // to frame it, it was framed out of the manager's hands, and
        // destroyed with the frame when the manager let go (twm).
        top.taken_out = true;
        top.taking_out = true;
        if (top.mapped)
            withdraw(top);
        if (!top.releasing && !top.map_unanswered)
            finish_taking_out(top);
        return;
    }
    top.taken_out = false;
    top.taking_out = false;
    top.unmanaged = false;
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
    ask_place(top);
    // Given back to the manager, which frames it where it was asked to stand;
    // one it still lets go of, or is about to frame, is its own already.
    if (top.mapped && !top.releasing && !top.map_unanswered) {
        write_wm_states(top);
        map_raised(top);
    }
}

void X11Backend::finish_taking_out(TopLevel& top)
{
    top.taking_out = false;
    top.unmanaged = true;
    XSetWindowAttributes attributes {};
    attributes.override_redirect = True;
    XChangeWindowAttributes(m_display, top.xwindow, CWOverrideRedirect, &attributes);
    ask_place(top);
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
