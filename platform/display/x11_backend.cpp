// The X11 display: one X window per top-level window whose back buffer lives
// in a shared-memory segment and goes out with XShmPutImage (from ordinary
// memory with XPutImage when shared memory is not available). This file holds
// the connection, the top-level windows, present and the shared-memory
// blocks; x11_input.cpp turns X input into the window layer's input and
// x11_drag_drop.cpp takes files dragged in. User-interface thread, except wake().
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/base/window_styles.h"
#include "platform/display/x11_backend.h"
#include "platform/image/icon_file.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

// Older C libraries lack the name; kernels before 5.14 refuse it, and the
// pages are then faulted in as they are first drawn.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace platform::x11 {

namespace {

unsigned x_cursor_shape(unsigned id)
{
    switch (id) {
    case 32513:
        return XC_xterm;
    case 32514:
        return XC_watch;
    case 32515:
        return XC_crosshair;
    case 32516:
        return XC_center_ptr;
    case 32642:
        return XC_bottom_right_corner;
    case 32643:
        return XC_bottom_left_corner;
    case 32644:
        return XC_sb_h_double_arrow;
    case 32645:
        return XC_sb_v_double_arrow;
    case 32646:
        return XC_fleur;
    case 32648:
        return XC_X_cursor;
    case 32649:
        return XC_hand2;
    default:
        return XC_left_ptr;
    }
}

struct MotifWmHints {
    unsigned long flags;
    unsigned long functions;
    unsigned long decorations;
    long input_mode;
    unsigned long status;
};
constexpr unsigned long MWM_HINTS_DECORATIONS = 1ul << 1;

// The icon of the program's windows in its resource table.
constexpr UINT PROGRAM_ICON_ID = 128;

// Without the program's icon (demos, tests): a 32x32 disc in the program's colours.
IconPixels generated_icon()
{
    constexpr int side = 32;
    IconPixels icon;
    icon.width = icon.height = side;
    icon.argb.resize(side * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double dx = x + 0.5 - side / 2.0, dy = y + 0.5 - side / 2.0;
            const double r = std::sqrt(dx * dx + dy * dy);
            icon.argb[static_cast<std::size_t>(y * side + x)] = r < 7 ? 0xFF3FA7E8u : r < 13 ? 0xFF2E5CB8u : 0xFF181C24u;
        }
    return icon;
}

// Every error trapped so far; each ErrorTrap counts from where it began.
std::atomic<int> g_trapped_errors { 0 };

int count_error(Display*, XErrorEvent*)
{
    ++g_trapped_errors;
    return 0;
}

// A request the server refused (a window gone while a request was on its way,
// a manager that refused one): the state the server reports later wins.
int trace_error(Display* display, XErrorEvent* error)
{
    char text[160] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    char request[80] = "";
    const std::string code = std::to_string(error->request_code);
    XGetErrorDatabaseText(display, "XRequest", code.c_str(), code.c_str(), request, sizeof request);
    tracef("x11: X error %s: request %s (%u.%u), resource 0x%lx, serial %lu", text, request, error->request_code,
        error->minor_code, error->resourceid, error->serial);
    return 0;
}

// Xlib cannot go on without its connection: one line, and the program ends
// (what it writes goes through temporary files, so nothing is half written).
[[noreturn]] int lost_display(Display* display)
{
    const int cause = errno;
    std::fprintf(stderr, "%s: lost the connection to the X display %s (%s)\n", program_invocation_short_name,
        DisplayString(display), cause ? std::strerror(cause) : "closed by the server");
    std::fflush(stderr);
    _exit(1);
}

// What a window of the program is, for a compositor or a manager.
const char* window_type_name(TopLevelRole role)
{
    switch (role) {
    case TopLevelRole::panel:
        // Not a dialog: openbox pushes a dialog wholly on the screen each
        // time it maps it, which put a docked panel over the frame's face
        // when it came back below a frame near the screen's bottom.
        return "_NET_WM_WINDOW_TYPE_UTILITY";
    case TopLevelRole::dialog:
    case TopLevelRole::modal_dialog:
        return "_NET_WM_WINDOW_TYPE_DIALOG";
    case TopLevelRole::tooltip:
        return "_NET_WM_WINDOW_TYPE_TOOLTIP";
    case TopLevelRole::popup_menu:
        return "_NET_WM_WINDOW_TYPE_POPUP_MENU";
    case TopLevelRole::floating_bar:
        return "_NET_WM_WINDOW_TYPE_DOCK";
    default:
        return nullptr;
    }
}

} // namespace

void install_error_handlers()
{
    XSetErrorHandler(trace_error);
    XSetIOErrorHandler(lost_display);
}

ErrorTrap::ErrorTrap(Display* display, const char* what)
    : m_display(display)
    , m_what(what)
{
    XSync(m_display, False); // our earlier errors go to the usual handler
    m_errors = g_trapped_errors.load();
    m_previous = XSetErrorHandler(count_error);
}

ErrorTrap::~ErrorTrap()
{
    if (int errors = count())
        tracef("x11: %s: %d X error(s) ignored", m_what, errors);
    XSetErrorHandler(m_previous);
}

int ErrorTrap::count()
{
    XSync(m_display, False);
    return g_trapped_errors.load() - m_errors;
}

X11Backend::X11Backend(Display* display, DisplayInput& input)
    : m_display(display)
    , m_input(input)
{
    m_screen = DefaultScreen(display);
    m_root = RootWindow(display, m_screen);
    m_visual = DefaultVisual(display, m_screen);
    m_depth = DefaultDepth(display, m_screen);
    m_gc = DefaultGC(display, m_screen);
    m_wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    m_wm_delete = XInternAtom(display, "WM_DELETE_WINDOW", False);
    m_motif_hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    m_net_wm_state = XInternAtom(display, "_NET_WM_STATE", False);
    m_net_wm_state_above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    m_net_wm_state_fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    m_net_wm_state_skip_taskbar = XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False);
    m_net_wm_state_skip_pager = XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False);
    m_net_workarea = XInternAtom(display, "_NET_WORKAREA", False);
    m_net_current_desktop = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
    m_net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    m_utf8_string = XInternAtom(display, "UTF8_STRING", False);
    m_wm_state = XInternAtom(display, "WM_STATE", False);
    m_wm_screen_selection = XInternAtom(display, ("WM_S" + std::to_string(m_screen)).c_str(), False);
    m_net_active_window = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    m_net_wm_icon = XInternAtom(display, "_NET_WM_ICON", False);
    m_net_wm_window_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    m_net_wm_window_type_dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    m_net_wm_window_type_popup_menu = XInternAtom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    m_net_wm_window_type_tooltip = XInternAtom(display, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
    m_net_wm_window_type_dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    m_net_wm_state_modal = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
    m_net_supported = XInternAtom(display, "_NET_SUPPORTED", False);
    m_net_supporting_wm_check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    m_net_wm_user_time = XInternAtom(display, "_NET_WM_USER_TIME", False);
    m_clipboard = XInternAtom(display, "CLIPBOARD", False);
    m_targets = XInternAtom(display, "TARGETS", False);
    m_clipboard_property = XInternAtom(display, "ROVANA_CLIPBOARD", False);
    for (auto [name, atom] : XDND_ATOM_NAMES)
        m_xdnd.*atom = XInternAtom(display, name, False);
    int major = 0;
    int minor = 0;
    Bool pixmaps = False;
    m_use_shm = XShmQueryVersion(display, &major, &minor, &pixmaps) && m_depth >= 24 && !std::getenv("ROVANA_NO_XSHM");
    int event_base = 0;
    int error_base = 0;
    m_has_shape = XShapeQueryExtension(display, &event_base, &error_base);
    // The leader of the program's window group (ICCCM), never shown: a
    // manager takes the panels for helpers of the program's other windows
    // (openbox leaves a helper out of its Alt+Tab cycle unless a window of
    // its group has the keys).
    XSetWindowAttributes leader {};
    m_group_leader = XCreateWindow(display, m_root, -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0, &leader);
    set_identity(m_group_leader);
    select_monitor_changes();
    open_input_method();
    tracef("x11: depth %d, %s, %s", m_depth, m_use_shm ? "XShm" : "XPutImage", m_has_shape ? "XShape" : "no XShape");
}

X11Backend::~X11Backend()
{
    // Buffers outlive the back end: the server lets go of their segments
    // now, the blocks unmap them when the buffers go.
    for (ShmBlock* block : m_blocks) {
        XShmDetach(m_display, &block->shm);
        block->owner = nullptr;
    }
    for (auto& [id, cursor] : m_cursors)
        XFreeCursor(m_display, cursor);
    close_input_method();
    XCloseDisplay(m_display);
}

void X11Backend::top_level_created(HWND hwnd, const RECT& rect, DWORD style, DWORD ex_style)
{
    XSetWindowAttributes attributes {};
    attributes.background_pixel = BlackPixel(m_display, m_screen);
    attributes.event_mask = TOP_LEVEL_EVENTS;
    // A menu is shown by us alone: no manager frames or moves it, and the
    // pointer grab its owner takes sends it the clicks outside it.
    const bool unmanaged = (ex_style & WS_EX_UNMANAGED) != 0;
    attributes.override_redirect = unmanaged ? True : False;
    attributes.save_under = unmanaged ? True : False;
    int width = std::max<int>(rect.right - rect.left, 1);
    int height = std::max<int>(rect.bottom - rect.top, 1);
    ::Window xwindow = XCreateWindow(m_display, m_root, rect.left, rect.top, static_cast<unsigned>(width),
        static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
        CWBackPixel | CWEventMask | CWOverrideRedirect | CWSaveUnder, &attributes);
    if (unmanaged) // what a compositor draws it as
        XChangeProperty(m_display, xwindow, m_net_wm_window_type, XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(&m_net_wm_window_type_popup_menu), 1);
    XSetWMProtocols(m_display, xwindow, &m_wm_delete, 1);
    // Every top-level window takes drags; which ones accept is decided per position.
    Atom version = XDND_VERSION;
    XChangeProperty(m_display, xwindow, m_xdnd.aware, XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&version), 1);
    // Place the window where the program asked, not where the manager likes,
    // and the window itself there, its manager's frame around it (StaticGravity):
    // the place asked for is the place the window gets and reports.
    XSizeHints hints {};
    hints.flags = PPosition | USPosition | PWinGravity;
    hints.x = rect.left;
    hints.y = rect.top;
    hints.win_gravity = StaticGravity;
    XSetWMNormalHints(m_display, xwindow, &hints);
    set_identity(xwindow);
    TopLevel top;
    top.xwindow = xwindow;
    top.rect = rect;
    top.unmanaged = unmanaged;
    write_wm_hints(top);
    create_input_context(top);
    m_windows[hwnd] = top;
    m_by_xwindow[xwindow] = hwnd;
    apply_style(hwnd, style, ex_style);
}

void X11Backend::top_level_destroyed(HWND hwnd)
{
    auto it = m_windows.find(hwnd);
    if (it == m_windows.end())
        return;
    if (m_drag.source && m_drag.target == it->second.xwindow) {
        if (m_drag.dropping) {
            ErrorTrap trap(m_display, DRAG_AND_DROP);
            drag_over(false);
        }
        m_drag = Drag {};
    }
    tracef("x11: destroy 0x%lx \"%s\"", it->second.xwindow, to_utf8(it->second.title).c_str());
    hand_keys_to_owner(it->second);
    m_by_xwindow.erase(it->second.xwindow);
    m_above_reported.erase(it->second.xwindow);
    if (it->second.frame) {
        m_by_frame.erase(it->second.frame);
        m_above_reported.erase(it->second.frame);
    }
    destroy_input_context(it->second);
    destroy_x_window(it->second);
    m_windows.erase(it);
    XFlush(m_display);
}

void X11Backend::top_level_owned(HWND hwnd, HWND owner, TopLevelRole role)
{
    TopLevel* top = find(hwnd);
    if (!top)
        return;
    if (TopLevel* owner_top = owner ? find(owner) : nullptr) {
        XSetTransientForHint(m_display, top->xwindow, owner_top->xwindow);
        top->owner = owner;
        // A manager lists a window by its name: an untitled panel goes by its owner's.
        if (!owner_top->title.empty() && role != TopLevelRole::tooltip && role != TopLevelRole::popup_menu)
            write_title(*top, owner_top->title);
    }
    if (role == TopLevelRole::floating_bar) {
        // No manager frames it, keeps it off the screen's edge or stacks it
        // under a full-screen owner: it shows where and as the program puts it.
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        XChangeWindowAttributes(m_display, top->xwindow, CWOverrideRedirect, &attributes);
        top->unmanaged = true;
    }
    if (const char* type = window_type_name(role)) {
        Atom atom = XInternAtom(m_display, type, False);
        XChangeProperty(m_display, top->xwindow, m_net_wm_window_type, XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(&atom), 1);
    }
    if (role == TopLevelRole::modal_dialog) {
        top->modal = true;
        change_wm_state(*top, m_net_wm_state_modal, true);
    }
    if (role == TopLevelRole::panel) {
        top->panel = true;
        change_wm_state(*top, m_net_wm_state_skip_taskbar, true);
        change_wm_state(*top, m_net_wm_state_skip_pager, true);
    }
}

void X11Backend::top_level_moved(HWND hwnd, const RECT& rect)
{
    TopLevel* top = find(hwnd);
    // Already the server's (the window layer taking a configure from outside):
    // the request would change nothing, and a window manager could read it
    // as a move of its frame.
    if (!top || top->rect == rect)
        return;
    top->rect = rect;
    // Shown, and its manager has not mapped it yet: asked once it has.
    if (top->placing && top->mapped) {
        top->place_waits = true;
        return;
    }
    ask_place(*top);
    XFlush(m_display);
}

void X11Backend::top_level_shown(HWND hwnd, bool visible, bool activate)
{
    TopLevel* top = find(hwnd);
    if (!top || top->mapped == visible)
        return;
    top->mapped = visible;
    tracef("x11: %s 0x%lx \"%s\"", visible ? "map" : "withdraw", top->xwindow, to_utf8(top->title).c_str());
    if (visible) {
        // EWMH: a user time of 0 asks the manager not to give it the
        // keyboard; the time of the user's latest click or key, which
        // opened it, lets a manager that weighs it against the active
        // window's (metacity) give it the keyboard. Before any input (the
        // program's start) the manager takes it as a new program's window.
        long user_time = activate ? static_cast<long>(m_last_event_time) : 0;
        if (activate && m_last_event_time == CurrentTime)
            XDeleteProperty(m_display, top->xwindow, m_net_wm_user_time);
        else
            XChangeProperty(m_display, top->xwindow, m_net_wm_user_time, XA_CARDINAL, 32, PropModeReplace,
                reinterpret_cast<unsigned char*>(&user_time), 1);
        top->placing = top->owner && !top->unmanaged;
        // Not to be activated: no keys from the manager, neither as it maps
        // it (fluxbox gives every window it maps the keys, whatever its user
        // time) nor a moment later (fluxbox still gave a panel them, under
        // load, when they were allowed once the map was reported); the
        // program's own activation (a click on it) allows them.
        take_keys_from_manager(*top, activate);
        // While a manager lets go of it, it is mapped once that is done; a
        // map the manager has not answered yet shows it already.
        if (!top->taking_out && !top->releasing && !top->map_unanswered) {
            write_wm_states(*top);
            map_raised(*top);
        }
        if (top->taken_out)
            focus_unmanaged(*top);
    } else {
        hand_keys_to_owner(*top);
        withdraw(*top);
        top->iconic = false;
    }
    XFlush(m_display);
}

// ICCCM: a client iconifies with a WM_CHANGE_STATE request to the window
// manager, and restores by mapping the window again. Without a manager
// nobody would act on the request, so the window is unmapped here.
void X11Backend::top_level_minimized(HWND hwnd, bool minimized)
{
    TopLevel* top = find(hwnd);
    if (!top || top->iconic == minimized)
        return;
    top->iconic = minimized;
    if (minimized) {
        top->mapped = true;
        XIconifyWindow(m_display, top->xwindow, m_screen);
        if (!window_manager_running())
            XUnmapWindow(m_display, top->xwindow);
    } else {
        top->mapped = true;
        map_raised(*top);
    }
    XFlush(m_display);
}

// The single-instance raise comes from another process, whose request a
// window manager may refuse as stealing focus; the raise happens anyway.
void X11Backend::top_level_activated(HWND hwnd)
{
    TopLevel* top = find(hwnd);
    if (!top || !top->mapped || top->iconic)
        return;
    take_keys_from_manager(*top, true);
    XRaiseWindow(m_display, top->xwindow);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = top->xwindow;
    event.xclient.message_type = m_net_active_window;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // source: an application
    event.xclient.data.l[1] = CurrentTime;
    // Ours that has the keyboard: a manager gives it to another of the same program.
    event.xclient.data.l[2] = static_cast<long>(m_focused_window);
    if (top->unmanaged) {
        focus_unmanaged(*top);
        XFlush(m_display);
        return;
    }
    XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    if (!window_manager_running()) {
        // Nobody acts on the request: take the keyboard ourselves. The window
        // may not be viewable yet (a map still on its way), hence the trap.
        ErrorTrap trap(m_display, "input focus");
        XSetInputFocus(m_display, top->xwindow, RevertToParent, CurrentTime);
    }
    XFlush(m_display);
}

void X11Backend::hand_keys_to_owner(TopLevel& top)
{
    TopLevel* owner = top.owner ? find(top.owner) : nullptr;
    if (!owner || !owner->mapped || owner->iconic || owner->taking_out || owner->releasing)
        return;
    // Asked now, not as last reported: a manager may have given it the keys
    // a moment ago (a dialog that flashed by at the start).
    ::Window focused = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focused, &revert);
    if (focused != top.xwindow)
        return;
    ErrorTrap trap(m_display, "input focus");
    XSetInputFocus(m_display, owner->xwindow, RevertToParent, CurrentTime);
}

void X11Backend::take_keys_from_manager(TopLevel& top, bool take)
{
    if (top.unmanaged || top.takes_keys == take)
        return;
    top.takes_keys = take;
    write_wm_hints(top);
}

void X11Backend::write_wm_hints(const TopLevel& top)
{
    XWMHints hints {};
    hints.flags = InputHint | WindowGroupHint;
    hints.input = top.takes_keys ? True : False;
    hints.window_group = m_group_leader;
    XSetWMHints(m_display, top.xwindow, &hints);
}

void X11Backend::set_identity(::Window xwindow)
{
    // WM_CLASS: instance and class, which docks and task bars group by.
    XClassHint class_hint {};
    char name[] = "Rovana";
    class_hint.res_name = name;
    class_hint.res_class = name;
    XSetClassHint(m_display, xwindow, &class_hint);
    if (m_icon.empty()) {
        std::optional<IconPixels> icon = load_program_icon(PROGRAM_ICON_ID);
        if (!icon)
            icon = generated_icon();
        m_icon.reserve(2 + icon->argb.size());
        m_icon.push_back(static_cast<unsigned long>(icon->width));
        m_icon.push_back(static_cast<unsigned long>(icon->height));
        m_icon.insert(m_icon.end(), icon->argb.begin(), icon->argb.end());
    }
    // Format-32 properties travel as longs, whatever their size.
    XChangeProperty(m_display, xwindow, m_net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(m_icon.data()), static_cast<int>(m_icon.size()));
}

void X11Backend::set_size_limits(HWND hwnd, SIZE min, SIZE max)
{
    TopLevel* top = find(hwnd);
    if (!top)
        return;
    XSizeHints hints {};
    hints.flags = PPosition | USPosition | PMinSize | PMaxSize | PWinGravity;
    hints.x = top->rect.left;
    hints.y = top->rect.top;
    hints.win_gravity = StaticGravity;
    hints.min_width = std::max<int>(min.cx, 1);
    hints.min_height = std::max<int>(min.cy, 1);
    hints.max_width = std::max<int>(max.cx, hints.min_width);
    hints.max_height = std::max<int>(max.cy, hints.min_height);
    XSetWMNormalHints(m_display, top->xwindow, &hints);
}

void X11Backend::top_level_restyled(HWND hwnd, DWORD style, DWORD ex_style)
{
    apply_style(hwnd, style, ex_style);
}

void X11Backend::top_level_titled(HWND hwnd, const std::wstring& title)
{
    TopLevel* top = find(hwnd);
    if (!top)
        return;
    top->title = title;
    write_title(*top, title);
    // Its untitled panels go by its title.
    for (auto& [other_hwnd, other] : m_windows)
        if (other.owner == hwnd && other.title.empty() && !other.unmanaged)
            write_title(other, title);
}

void X11Backend::write_title(TopLevel& top, const std::wstring& title)
{
    std::string utf8 = to_utf8(title);
    XChangeProperty(m_display, top.xwindow, m_net_wm_name, m_utf8_string, 8, PropModeReplace,
        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    // WM_NAME and WM_ICON_NAME for a manager that reads no _NET_WM_NAME: Latin-1
    // as STRING, any other script as COMPOUND_TEXT, which Xlib makes from
    // UTF-8 only under a UTF-8 locale.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current ? current : "C";
    const bool switched = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    XTextProperty name {};
    char* list[] = { utf8.data() };
    if (switched && XSupportsLocale()
        && Xutf8TextListToTextProperty(m_display, list, 1, XStdICCTextStyle, &name) == Success) {
        XSetWMName(m_display, top.xwindow, &name);
        XSetWMIconName(m_display, top.xwindow, &name);
        XFree(name.value);
    } else {
        XStoreName(m_display, top.xwindow, utf8.c_str());
    }
    if (switched)
        std::setlocale(LC_CTYPE, saved.c_str());
}

void X11Backend::top_level_shaped(HWND hwnd, int width, int height, const std::vector<std::uint8_t>& mask)
{
    TopLevel* top = find(hwnd);
    if (!top || !m_has_shape)
        return;
    if (mask.empty()) {
        XShapeCombineMask(m_display, top->xwindow, ShapeBounding, 0, 0, None, ShapeSet);
        XFlush(m_display);
        return;
    }
    // One rectangle per run of inside pixels on each row.
    std::vector<XRectangle> rects;
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            while (x < width && !mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)])
                ++x;
            int start = x;
            while (x < width && mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)])
                ++x;
            if (x > start)
                rects.push_back(XRectangle { static_cast<short>(start), static_cast<short>(y), static_cast<unsigned short>(x - start), 1 });
        }
    }
    XShapeCombineRectangles(m_display, top->xwindow, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet, Unsorted);
    XFlush(m_display);
}

void X11Backend::present(HWND hwnd, const BackBuffer& buffer, const RECT& dirty)
{
    TopLevel* top = find(hwnd);
    if (!top || !top->mapped || top->iconic || buffer.width() == 0 || buffer.height() == 0)
        return;
    int left = std::max<int>(dirty.left, 0);
    int top_row = std::max<int>(dirty.top, 0);
    int right = std::min<int>(dirty.right, buffer.width());
    int bottom = std::min<int>(dirty.bottom, buffer.height());
    if (right <= left || bottom <= top_row)
        return;
    const auto* block = dynamic_cast<const ShmBlock*>(buffer.block());
    if (block && block->owner == this) {
        // The server reads the segment after this returns, while the next
        // frame may already be drawn into it: at worst one shown frame
        // mixes two, as any unsynchronised X output may.
        XShmPutImage(m_display, top->xwindow, m_gc, block->image, left, top_row, left, top_row,
            static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top_row), False);
    } else {
        // The buffer's words are already the 24/32-bit TrueColor layout of a little-endian server.
        XImage* image = XCreateImage(m_display, m_visual, static_cast<unsigned>(m_depth), ZPixmap, 0,
            reinterpret_cast<char*>(const_cast<std::uint32_t*>(buffer.data())), static_cast<unsigned>(buffer.width()),
            static_cast<unsigned>(buffer.height()), 32, buffer.width() * 4);
        if (!image)
            return;
        XPutImage(m_display, top->xwindow, m_gc, image, left, top_row, left, top_row, static_cast<unsigned>(right - left),
            static_cast<unsigned>(bottom - top_row));
        image->data = nullptr; // the pixels stay the back buffer's
        XDestroyImage(image);
    }
    XFlush(m_display);
}

void X11Backend::set_cursor(unsigned standard_id)
{
    unsigned shape = x_cursor_shape(standard_id);
    auto it = m_cursors.find(shape);
    if (it == m_cursors.end())
        it = m_cursors.emplace(shape, XCreateFontCursor(m_display, shape)).first;
    for (auto& [hwnd, top] : m_windows)
        XDefineCursor(m_display, top.xwindow, it->second);
    XFlush(m_display);
}

void X11Backend::set_capture(HWND top_level, bool captured)
{
    TopLevel* top = find(top_level);
    if (captured && top && top->mapped) {
        XGrabPointer(m_display, top->xwindow, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
            GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        // No manager gives an unmanaged window (a menu) the keyboard: it takes it while it holds the mouse.
        if (top->unmanaged)
            m_keyboard_grabbed = XGrabKeyboard(m_display, top->xwindow, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        else if (std::exchange(m_keyboard_grabbed, false))
            XUngrabKeyboard(m_display, CurrentTime);
    } else if (!captured) {
        XUngrabPointer(m_display, CurrentTime);
        if (std::exchange(m_keyboard_grabbed, false))
            XUngrabKeyboard(m_display, CurrentTime);
    }
    XFlush(m_display);
}

bool X11Backend::pump_events()
{
    bool handled = false;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        // The input method takes what it composes from (and its own traffic).
        if (XFilterEvent(&event, None))
            continue;
        if (!dying_window_taken(event))
            translate(event);
        handled = true;
    }
    if (!m_dying.empty())
        destroy_overdue_dying();
    const auto now = std::chrono::steady_clock::now();
    for (auto& [hwnd, top] : m_windows)
        if (top.releasing && top.release_deadline < now) {
            tracef("x11: 0x%lx: its manager never let go of it", top.xwindow);
            released(top);
        }
    if (std::exchange(m_stacking_reported, false))
        restack_as_wanted(true);
    if (m_input_method_lost)
        reopen_input_method();
    return handled;
}

bool X11Backend::wait_events(std::int64_t timeout_ms)
{
    // Xlib may already hold events it read with an earlier reply; the
    // descriptor would not show those.
    if (XPending(m_display) > 0)
        return true;
    // A closed descriptor is skipped by poll: the wake pipe and the watched one may be -1.
    pollfd fds[3] = { { ConnectionNumber(m_display), POLLIN, 0 }, { m_wake_pipe.read_end(), POLLIN, 0 },
        { m_watched_fd, POLLPRI, 0 } };
    int timeout = timeout_ms < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(timeout_ms, 1 << 30));
    poll(fds, 3, timeout);
    if (fds[1].revents & POLLIN)
        m_wake_pipe.drain();
    if (fds[2].revents & (POLLPRI | POLLERR))
        m_watched_fired = true;
    return true;
}

void X11Backend::wake() { m_wake_pipe.wake(); }

std::optional<std::string> X11Backend::read_selection_text(::Window window, Atom property, long max_bytes, const char* what)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    int result = XGetWindowProperty(m_display, window, property, 0, max_bytes / 4, False, AnyPropertyType, &type, &format,
        &count, &after, &data);
    std::optional<std::string> text;
    if (result != Success)
        tracef("x11: the %s cannot be read", what);
    else if (type == m_xdnd.incr)
        tracef("x11: %s refused: the source sends it in INCR pieces", what);
    else if (after > 0)
        tracef("x11: %s refused: over %ld bytes", what, max_bytes);
    else if (format != 8 || !data)
        tracef("x11: %s refused: not 8-bit text", what);
    else
        text.emplace(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    XDeleteProperty(m_display, window, property);
    return text;
}

TopLevel* X11Backend::find(HWND hwnd)
{
    auto it = m_windows.find(hwnd);
    return it == m_windows.end() ? nullptr : &it->second;
}

HWND X11Backend::hwnd_of(::Window xwindow) const
{
    auto it = m_by_xwindow.find(xwindow);
    return it == m_by_xwindow.end() ? nullptr : it->second;
}

void X11Backend::apply_style(HWND hwnd, DWORD style, DWORD ex_style)
{
    TopLevel* top = find(hwnd);
    if (!top)
        return;
    // A window without a caption is undecorated: no title bar, no border.
    MotifWmHints hints {};
    hints.flags = MWM_HINTS_DECORATIONS;
    hints.decorations = (style & WS_CAPTION) == WS_CAPTION ? 1 : 0;
    XChangeProperty(m_display, top->xwindow, m_motif_hints, m_motif_hints, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&hints), 5);
    top->above = (ex_style & WS_EX_TOPMOST) != 0;
    change_wm_state(*top, m_net_wm_state_above, top->above);
    XFlush(m_display);
}

// Read by the window manager when the window is mapped. A manager drops
// the states of a window withdrawn from it: they are written before every map.
void X11Backend::write_wm_states(TopLevel& top)
{
    std::vector<Atom> state;
    if (top.above)
        state.push_back(m_net_wm_state_above);
    if (top.fullscreen && !top.taken_out)
        state.push_back(m_net_wm_state_fullscreen);
    if (top.modal)
        state.push_back(m_net_wm_state_modal);
    if (top.panel) {
        state.push_back(m_net_wm_state_skip_taskbar);
        state.push_back(m_net_wm_state_skip_pager);
    }
    if (state.empty())
        XDeleteProperty(m_display, top.xwindow, m_net_wm_state);
    else
        XChangeProperty(m_display, top.xwindow, m_net_wm_state, XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(state.data()), static_cast<int>(state.size()));
}

void X11Backend::change_wm_state(TopLevel& top, Atom entry, bool on)
{
    if (!top.mapped) {
        write_wm_states(top);
        return;
    }
    // A mapped window's state is the window manager's: it is asked (EWMH).
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = top.xwindow;
    event.xclient.message_type = m_net_wm_state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
    event.xclient.data.l[1] = static_cast<long>(entry);
    event.xclient.data.l[3] = 1; // source: an application
    XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void X11Backend::fall_back_from_shm(const char* why)
{
    tracef("x11: shared memory images failed (%s); using XPutImage", why);
    m_use_shm = false;
}

// The server attaches the segment. The first attach is checked with a
// round trip (a server on another host cannot attach ours); later ones
// are taken on trust, which keeps XSync off the paint path.
bool X11Backend::attach(XShmSegmentInfo& shm)
{
    if (m_shm_checked)
        return XShmAttach(m_display, &shm);
    ErrorTrap trap(m_display, "shared memory attach");
    bool attached = XShmAttach(m_display, &shm) && trap.count() == 0;
    m_shm_checked = attached;
    return attached;
}

std::unique_ptr<PixelBlock> X11Backend::make_pixel_block(int width, int height)
{
    if (!m_use_shm)
        return nullptr;
    XShmSegmentInfo shm {};
    XImage* image = XShmCreateImage(m_display, m_visual, static_cast<unsigned>(m_depth), ZPixmap, nullptr, &shm,
        static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image) {
        fall_back_from_shm("XShmCreateImage");
        return nullptr;
    }
    // The back buffer's layout: 32-bit words, rows without padding.
    if (image->bits_per_pixel != 32 || image->bytes_per_line != width * 4) {
        XDestroyImage(image);
        fall_back_from_shm("not 32-bit pixels");
        return nullptr;
    }
    std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
    shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm.shmid < 0) {
        XDestroyImage(image);
        fall_back_from_shm("shmget");
        return nullptr;
    }
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    bool mapped = shm.shmaddr != reinterpret_cast<char*>(-1);
    const unsigned long attach_request = NextRequest(m_display);
    bool attached = mapped && attach(shm);
    // Marked for removal at once (Linux still lets the server attach it):
    // it goes when both sides have detached, even if we crash.
    shmctl(shm.shmid, IPC_RMID, nullptr);
    if (!attached) {
        if (mapped)
            shmdt(shm.shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
        fall_back_from_shm(mapped ? "XShmAttach" : "shmat");
        return nullptr;
    }
    // Fault the pages in now, while the window is made or sized, rather
    // than page by page in the first paint.
    madvise(shm.shmaddr, bytes, MADV_POPULATE_WRITE);
    auto block = std::make_unique<ShmBlock>(this, image, shm);
    block->attach_request = attach_request;
    m_blocks.insert(block.get());
    return block;
}

// A block's buffer went: the server lets go of the segment (after any
// put from it still queued). A segment is already marked for removal, so
// once we unmap it, it is gone: when the server may not have attached it
// yet (a window sized again right after it was made), wait for it first,
// or the attach fails with BadAccess.
void X11Backend::forget(ShmBlock& block)
{
    XShmDetach(m_display, &block.shm);
    if (LastKnownRequestProcessed(m_display) < block.attach_request)
        XSync(m_display, False);
    else
        XFlush(m_display);
    m_blocks.erase(&block);
}

ShmBlock::~ShmBlock()
{
    if (owner)
        owner->forget(*this);
    shmdt(shm.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
}

} // namespace platform::x11

namespace platform {

std::unique_ptr<DisplayBackend> make_x11_backend(DisplayInput& input)
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return nullptr;
    XInitThreads();
    x11::install_error_handlers();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        tracef("x11: cannot open display \"%s\"; running headless", name);
        return nullptr;
    }
    return std::make_unique<x11::X11Backend>(display, input);
}

} // namespace platform
