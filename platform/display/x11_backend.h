// The X11 display back end, shared by its files: the connection,
// top-level windows, present and shared memory (x11_backend.cpp), what is
// asked of and learnt from a window manager (x11_window_manager.cpp), keys and
// event translation (x11_input.cpp), typed text through the input method
// (x11_input_method.cpp), monitors (x11_monitors.cpp), files dragged in
// from other clients (x11_drag_drop.cpp) and the clipboard (x11_clipboard.cpp). Private to platform/display:
// nothing outside this folder includes it; the window layer reaches the back
// end only through display_backend.h and make_x11_backend(). Every Xlib call
// of the program is in these files. User-interface thread, except wake().
#pragma once

#include "platform/display/display_backend.h"
#include "platform/display/wake_pipe.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform::x11 {

// Files dragged in from other X clients (XDND, receiving side only).
inline constexpr long XDND_VERSION = 5;

struct XdndAtoms {
    Atom aware = 0;
    Atom enter = 0;
    Atom position = 0;
    Atom status = 0;
    Atom leave = 0;
    Atom drop = 0;
    Atom finished = 0;
    Atom selection = 0;
    Atom type_list = 0;
    Atom action_copy = 0;
    Atom uri_list = 0;
    Atom incr = 0;
    Atom property = 0; // where the source puts the dropped uri-list, on our window
};

inline constexpr std::pair<const char*, Atom XdndAtoms::*> XDND_ATOM_NAMES[] = {
    { "XdndAware", &XdndAtoms::aware },
    { "XdndEnter", &XdndAtoms::enter },
    { "XdndPosition", &XdndAtoms::position },
    { "XdndStatus", &XdndAtoms::status },
    { "XdndLeave", &XdndAtoms::leave },
    { "XdndDrop", &XdndAtoms::drop },
    { "XdndFinished", &XdndAtoms::finished },
    { "XdndSelection", &XdndAtoms::selection },
    { "XdndTypeList", &XdndAtoms::type_list },
    { "XdndActionCopy", &XdndAtoms::action_copy },
    { "text/uri-list", &XdndAtoms::uri_list },
    { "INCR", &XdndAtoms::incr },
    { "ROVANA_DROPPED_FILES", &XdndAtoms::property },
};

// What every top-level X window reports, before what its input context adds.
inline constexpr long TOP_LEVEL_EVENTS = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask
    | KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask | LeaveWindowMask | PropertyChangeMask;

// The drag over one of our windows; source 0 while there is none.
struct Drag {
    ::Window source = 0;
    ::Window target = 0; // our top-level X window
    bool offers_uri_list = false;
    bool accepted = false; // what the last XdndStatus said
    bool dropping = false; // XdndDrop taken, the uri-list asked for
    POINT point;           // the last position, in the window layer's screen coordinates
};

// Every X error is traced (the request, the resource) and the program goes
// on; a lost connection ends it with one line on stderr. Errors that may come
// (another client's window ids that are gone or made up, a server that cannot
// attach our shared memory) are counted instead, silently, while one trap lives.
void install_error_handlers();

class ErrorTrap {
public:
    // `what` names the work in the trace of ignored errors.
    ErrorTrap(Display* display, const char* what);
    ~ErrorTrap();
    // The errors so far, after a round trip.
    int count();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    Display* m_display;
    const char* m_what;
    int m_errors = 0;
    XErrorHandler m_previous = nullptr;
};

// Errors from another client's window ids (gone, or made up) during drag and drop.
inline constexpr const char* DRAG_AND_DROP = "drag and drop";

class X11Backend;

// A back buffer's pixels in a shared-memory segment the server has attached:
// present() puts them from there, with no copy. Made and freed on the
// user-interface thread; `owner` is cleared when the back end ends first.
struct ShmBlock final : PixelBlock {
    ShmBlock(X11Backend* backend, XImage* ximage, const XShmSegmentInfo& segment)
        : owner(backend)
        , image(ximage)
        , shm(segment)
    {
        // XShmPutImage finds the segment through the image.
        image->obdata = reinterpret_cast<char*>(&shm);
    }
    ~ShmBlock() override;
    ShmBlock(const ShmBlock&) = delete;
    ShmBlock& operator=(const ShmBlock&) = delete;
    std::uint32_t* data() override { return reinterpret_cast<std::uint32_t*>(shm.shmaddr); }

    X11Backend* owner;
    XImage* image;
    unsigned long attach_request = 0; // the XShmAttach's serial number
    XShmSegmentInfo shm;
};

// One X window.
struct TopLevel {
    ::Window xwindow = 0;
    RECT rect;
    bool mapped = false; // shown by the window layer (while iconic too)
    bool iconic = false; // minimized: the window manager holds it as an icon
    // Override-redirect: a menu, a tooltip, a floating bar, or a full-screen
    // window under a manager that cannot make one (taken_out).
    bool unmanaged = false;
    // An owned window is shown and hidden with its owner, never iconified on its own.
    HWND owner = nullptr;
    std::wstring title; // its own, as the window layer gave it
    bool modal = false; // _NET_WM_STATE_MODAL
    // A tool window of its frame (a docked panel): out of the manager's task
    // lists (_NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER).
    bool panel = false;
    // The _NET_WM_STATE entries the program asks for: kept on the window
    // before it is mapped, requested from the window manager after.
    bool above = false;      // WS_EX_TOPMOST
    bool fullscreen = false; // platform::set_fullscreen
    // Typed text comes through it while an input method is open; freed with
    // the window, or by Xlib when the input method goes.
    XIC input_context = nullptr;
    // The serial number of our latest move or size request. The server
    // reports nothing for a request that changes nothing, so reports are
    // told apart by when they were made, not by the size they carry.
    unsigned long configure_serial = 0;
    // Framed by a window manager: a real configure report gives no screen position.
    bool reparented = false;
    // An owned window mapped and not yet reported mapped: a manager that
    // places it elsewhere on its map (xfwm4 keeps a window it maps clear of
    // the screen's edge and of panels) is asked again for the place asked for.
    bool placing = false;
    // Moved, or reported elsewhere, while `placing`: the place is asked once
    // the manager has mapped it. fluxbox, between framing a window and
    // mapping it, moved the window inside its frame as asked, then put it
    // back where it had framed it: a panel slid out as it was shown stayed
    // where the slide began, and one docked again as the frame came back
    // from its maximised size stood where the maximised frame had put it.
    bool place_waits = false;
    // WM_HINTS' input: whether the manager gives it the keys. Off while a
    // window shown without activation is mapped.
    bool takes_keys = true;
    // The manager's outermost window around it (a child of the root), whose
    // moves we watch: a manager that moves its frame and sizes the window
    // in one step sends the window no report of the move.
    ::Window frame = 0;
    // Full-screen under a window manager without _NET_WM_STATE_FULLSCREEN:
    // taken out of its management (override-redirect) while it covers the
    // monitor. `taking_out`: withdrawn, waiting for the manager to let go of it.
    bool taken_out = false;
    bool taking_out = false;
    // The hand-over to and from a window manager (ICCCM 4.1.4), for a manager
    // that is slower than the program. `map_unanswered`: mapped, and neither
    // framed nor reported mapped since; the manager may not have read its
    // hints yet, and a withdrawal waits for its answer. `releasing`: withdrawn
    // while the manager held it; neither mapped again nor changed until the
    // manager has let go of it (back under the root), or `release_deadline`.
    bool map_unanswered = false;
    bool releasing = false;
    std::chrono::steady_clock::time_point release_deadline;
};

class X11Backend final : public DisplayBackend {
public:
    X11Backend(Display* display, DisplayInput& input);
    ~X11Backend() override;

    const char* name() const override { return "x11"; }
    std::vector<MonitorDescription> monitors() const override;
    void top_level_created(HWND hwnd, const RECT& rect, DWORD style, DWORD ex_style) override;
    void top_level_destroyed(HWND hwnd) override;
    void top_level_owned(HWND hwnd, HWND owner, TopLevelRole role) override;
    void top_level_moved(HWND hwnd, const RECT& rect) override;
    void top_level_shown(HWND hwnd, bool visible, bool activate) override;
    void top_level_minimized(HWND hwnd, bool minimized) override;
    void top_level_activated(HWND hwnd) override;
    void set_size_limits(HWND hwnd, SIZE min, SIZE max) override;
    void top_level_restyled(HWND hwnd, DWORD style, DWORD ex_style) override;
    void top_level_fullscreen(HWND hwnd, bool on) override;
    void top_level_titled(HWND hwnd, const std::wstring& title) override;
    void stacking_changed(const std::vector<HWND>& order) override;
    void top_level_shaped(HWND hwnd, int width, int height, const std::vector<std::uint8_t>& mask) override;
    void present(HWND hwnd, const BackBuffer& buffer, const RECT& dirty) override;
    void set_cursor(unsigned standard_id) override;
    void set_capture(HWND top_level, bool captured) override;
    bool pump_events() override;
    bool wait_events(std::int64_t timeout_ms) override;
    void wake() override;
    void watch_descriptor(int fd) override { m_watched_fd = fd; }
    bool take_watched_event() override { return std::exchange(m_watched_fired, false); }
    std::unique_ptr<PixelBlock> make_pixel_block(int width, int height) override;
    void set_clipboard_text(const std::wstring& text) override;
    std::optional<std::wstring> clipboard_text() override;

    // Called by ShmBlock's destructor while the back end lives.
    void forget(ShmBlock& block);
    // Called by Xlib when the input method's server went away: its contexts
    // are gone with it.
    void input_method_lost();

private:
    // Top-level windows and shared memory: x11_backend.cpp.
    TopLevel* find(HWND hwnd);
    HWND hwnd_of(::Window xwindow) const;
    void apply_style(HWND hwnd, DWORD style, DWORD ex_style);
    // _NET_WM_STATE as the program holds it, written before a map.
    void write_wm_states(TopLevel& top);
    // One _NET_WM_STATE entry on or off: the property while unmapped, a
    // request to the window manager once mapped.
    void change_wm_state(TopLevel& top, Atom entry, bool on);

    // Monitors (RandR 1.5) and work areas (_NET_WORKAREA): x11_monitors.cpp.
    // Read once and again after the server reports a change.
    void select_monitor_changes();
    std::vector<MonitorDescription> read_monitors() const;
    // Whether the event changed the monitors or work areas (the list is then read again).
    bool monitor_event(const XEvent& event);
    // Names the window's program and gives it the program's icon.
    void set_identity(::Window xwindow);
    // The window manager: x11_window_manager.cpp.
    // Whether a window manager runs: one client redirects the root's
    // children (a manager that does not own WM_S<screen>, as twm, too).
    bool window_manager_running();
    // Whether the running manager lists `atom` in _NET_SUPPORTED (its check
    // window alive); read again when the root's properties change.
    bool manager_supports(Atom atom);
    // The window manager changed WM_STATE: iconified or given back.
    void window_state_changed(HWND hwnd);
    // A ConfigureNotify of ours, the latest of those queued: the window's
    // place on the screen and size.
    void configure_reported(HWND hwnd, XEvent& event);
    void reparented(HWND hwnd, const XReparentEvent& event);
    // The server mapped it: where a manager put it is its place from now on;
    // one hidden again meanwhile is withdrawn once more.
    void map_reported(HWND hwnd);
    // A manager's frame around a window of ours moved or changed: the
    // window's place on the screen is asked again.
    void frame_configured(XConfigureEvent event);
    // Takes the place the server gives the window now, at `size`.
    void take_screen_place(HWND hwnd, TopLevel& top, SIZE size);
    // Takes a place on the screen reported for the window.
    void take_place(HWND hwnd, TopLevel& top, const RECT& rect);
    // Asks the server, or the manager holding it, for the window's place;
    // reports made before the request are not taken (configure_serial).
    void ask_place(TopLevel& top);
    // Maps it raised; a managed one's map waits for its manager to take it.
    void map_raised(TopLevel& top);
    // The manager framed or mapped a window whose map it had not answered.
    void map_answered(TopLevel& top);
    // The manager let go of a window withdrawn from it (or was given up on).
    void released(TopLevel& top);
    // Destroys the X window of a top-level window the program destroyed; one
    // whose map its manager has not taken yet is destroyed once the manager
    // frames or maps it (dying_window_taken): twm reads a window gone in
    // between as one without a place, and grabs the server until a person
    // places it.
    void destroy_x_window(TopLevel& top);
    // Whether `event` is the reparent or map of a dying window (then destroyed).
    bool dying_window_taken(const XEvent& event);
    // Destroys the dying windows whose manager never took them.
    void destroy_overdue_dying();
    // Hides a window: a managed one is withdrawn (ICCCM: unmapped and a
    // synthetic UnmapNotify) once its manager has answered its map.
    void withdraw(TopLevel& top);
    // Our windows as the server stacks them now, top first, each framed one
    // by its manager's frame.
    std::vector<::Window> server_stacking();
    // Restacks the windows the server has out of the window layer's order;
    // `reported`: after the server reported a restack.
    void restack_as_wanted(bool reported);
    // A ConfigureNotify of a window on the root (ours or a manager's frame
    // around one): a restack of it is checked at the end of the pump.
    void stacking_reported(::Window window, ::Window above);
    // Restacks `top` right above or below `sibling` (`mode` Above or Below).
    void restack(TopLevel& top, TopLevel& sibling, int mode);
    // _NET_WM_NAME, WM_NAME and WM_ICON_NAME.
    void write_title(TopLevel& top, const std::wstring& title);
    // Full-screen without the manager's help: out of its management and back.
    void take_out(TopLevel& top, bool out);
    void finish_taking_out(TopLevel& top);
    // The keys of a window that goes (hidden or destroyed) go to its owner,
    // as on Windows, not where a manager puts them (xfwm4 kept them on a
    // window of its own, fluxbox on none): moved while they are ours to move.
    void hand_keys_to_owner(TopLevel& top);
    // WM_HINTS' input hint: whether the manager may give the window the keys.
    void take_keys_from_manager(TopLevel& top, bool take);
    // WM_HINTS: the input hint and the program's window group.
    void write_wm_hints(const TopLevel& top);
    // Gives the keyboard to a window no manager focuses.
    void focus_unmanaged(TopLevel& top);
    void fall_back_from_shm(const char* why);
    bool attach(XShmSegmentInfo& shm);

    // X events to the window layer's input: x11_input.cpp.
    void translate(XEvent& event);
    // A key press: its key code, and the text it typed as characters.
    void key_pressed(XKeyEvent& key);
    // Brings the window layer's Shift, Control and Alt in line with the
    // modifiers an event says are held.
    void sync_modifiers(unsigned state);
    // Whether AltGr (a level beyond the key's first two) chose the key's keysym.
    bool chosen_by_altgr(const XKeyEvent& key);

    // The input method (XIM) and each window's input context: x11_input_method.cpp.
    // Without one, keys give text through XLookupString (Latin-1 only).
    void open_input_method();
    void close_input_method();
    void create_input_context(TopLevel& top);
    void destroy_input_context(TopLevel& top);
    // After a loss: the method again (the user's when its server is back,
    // else Xlib's own) and a context for every window.
    void reopen_input_method();
    // XIM_SERVERS changed on the root: the server XMODIFIERS names may have
    // started after us, while Xlib's own stood in for it.
    void input_method_servers_changed();
    bool server_registered(const std::string& server) const;
    void input_focus_changed(::Window xwindow, bool focused);
    // The text a key press typed (any script, through the input context when
    // there is one) and its keysym (NoSymbol when it gave only text).
    std::wstring typed_text(XKeyEvent& key, KeySym& sym);

    // Files dragged in from other clients: x11_drag_drop.cpp.
    bool is_xdnd_message(Atom type) const;
    void xdnd_message(HWND hwnd, const XClientMessageEvent& message);
    void drag_entered(::Window target, ::Window source, const long* data);
    bool offered_in_type_list(::Window source);
    POINT layer_point(HWND hwnd, POINT root);
    void send_to_source(Atom type, long flags, long action);
    void send_status();
    void drag_over(bool delivered);
    void dropped_data_arrived(const XSelectionEvent& event);

    // The CLIPBOARD selection: x11_clipboard.cpp.
    ::Window clipboard_window();
    void selection_requested(const XSelectionRequestEvent& request);
    void selection_cleared(const XSelectionClearEvent& event);
    // The most one property can take in one request, in bytes: more would need INCR pieces.
    long max_property_bytes() const;

    // The 8-bit text another client put in a property of our `window` for
    // a selection we asked for (`what` names it in traces), at most
    // `max_bytes`; the property is removed. nullopt when it cannot be read,
    // is too large or comes in INCR pieces.
    std::optional<std::string> read_selection_text(::Window window, Atom property, long max_bytes, const char* what);

    Display* m_display;
    DisplayInput& m_input;
    int m_screen = 0;
    ::Window m_root = 0;
    Visual* m_visual = nullptr;
    int m_depth = 24;
    GC m_gc {};
    Atom m_wm_protocols = 0;
    Atom m_wm_delete = 0;
    Atom m_motif_hints = 0;
    Atom m_net_wm_state = 0;
    Atom m_net_wm_state_above = 0;
    Atom m_net_wm_state_fullscreen = 0;
    Atom m_net_wm_state_skip_taskbar = 0;
    Atom m_net_wm_state_skip_pager = 0;
    Atom m_net_workarea = 0;
    Atom m_net_current_desktop = 0;
    int m_randr_event_base = -1; // -1: no RandR 1.5
    mutable std::mutex m_monitor_mutex;
    mutable std::optional<std::vector<MonitorDescription>> m_monitors; // empty: read at the next call
    Atom m_net_wm_name = 0;
    Atom m_utf8_string = 0;
    Atom m_wm_state = 0;
    Atom m_wm_screen_selection = 0; // WM_S<screen>, owned by the running window manager
    Atom m_net_active_window = 0;
    Atom m_net_wm_icon = 0;
    Atom m_net_wm_window_type = 0;
    Atom m_net_wm_window_type_dialog = 0;
    Atom m_net_wm_window_type_popup_menu = 0;
    Atom m_net_wm_window_type_tooltip = 0;
    Atom m_net_wm_window_type_dock = 0;
    Atom m_net_wm_state_modal = 0;
    Atom m_net_supported = 0;
    Atom m_net_supporting_wm_check = 0;
    Atom m_net_wm_user_time = 0;
    ::Window m_group_leader = 0; // WM_HINTS' window group of every window of ours
    // _NET_SUPPORTED of the running manager; empty until read, or when it has none.
    std::optional<std::set<Atom>> m_manager_supports;
    // The window layer's order of the top-level windows, top first.
    std::vector<HWND> m_wanted_stacking;
    // The restacks last asked for (the window, the one it goes below).
    std::vector<std::pair<::Window, ::Window>> m_restacks_asked;
    // The sibling below each window on the root, as the server last reported it.
    std::map<::Window, ::Window> m_above_reported;
    bool m_stacking_reported = false;
    // Dying windows (destroy_x_window), each with when it goes all the same.
    std::map<::Window, std::chrono::steady_clock::time_point> m_dying;
    std::vector<unsigned long> m_icon; // _NET_WM_ICON: width, height, ARGB pixels
    bool m_use_shm = false;
    bool m_shm_checked = false; // one segment was attached and the server said yes
    std::set<ShmBlock*> m_blocks; // every block alive that the server has attached
    bool m_has_shape = false;
    WakePipe m_wake_pipe;
    int m_watched_fd = -1;
    bool m_watched_fired = false;
    std::map<HWND, TopLevel> m_windows;
    std::map<::Window, HWND> m_by_xwindow;
    std::map<::Window, HWND> m_by_frame; // a manager's frame, the window of ours it holds
    std::map<unsigned, Cursor> m_cursors;
    bool m_keyboard_grabbed = false; // by a menu holding the capture
    XdndAtoms m_xdnd;
    Drag m_drag;
    XIM m_input_method = nullptr;
    XIMStyle m_input_style = 0;
    bool m_input_method_lost = false; // opened again at the end of the next pump
    Atom m_xim_servers = 0;
    std::string m_wanted_server;      // "@server=NAME" for XMODIFIERS' "@im=NAME"; empty when none is named
    bool m_waiting_for_server = false; // it was not running when the method opened
    ::Window m_focused_window = 0;    // ours that has the keyboard, for a method opened again
    std::set<UINT> m_modifiers_down;  // the left and right Shift, Control and Alt keys the window layer was told are down
    Time m_last_event_time = CurrentTime; // of the latest input: selections are taken and asked for at it
    Atom m_clipboard = 0;
    Atom m_targets = 0;
    Atom m_clipboard_property = 0; // where a clipboard's owner puts the text we ask for
    ::Window m_clipboard_window = 0; // ours, unmapped: owns the clipboard and receives pasted text
    std::optional<std::string> m_clipboard_text; // UTF-8, while we own the clipboard
    Time m_clipboard_time = CurrentTime; // when we took it
};

} // namespace platform::x11
