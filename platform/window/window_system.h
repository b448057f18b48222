// The state behind the window calls of window.h: the window table, the
// queue, timers, focus, capture, mouse tracking and the chosen display back
// end. A private seam of platform/ (the Win32-shaped calls, CWnd, the back
// ends and the test driver use it); nothing outside platform/ includes it.
//
// Locking: one recursive mutex guards the table and every window record.
// The user-interface thread changes the tree only under it; other threads
// take it for their few calls (IsWindow, PostMessage, InvalidateRect). It is
// never held while a window procedure runs.
#pragma once

#include "platform/display/back_buffer.h"
#include "platform/display/display_backend.h"
#include "platform/gdi/region.h"
#include "platform/window/message_queue.h"
#include "platform/window/timer_list.h"
#include "platform/window/window.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform {

struct WindowClassInfo {
    std::wstring name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
};

struct Window {
    HWND handle = nullptr;
    WindowClassInfo window_class;
    WNDPROC proc = nullptr;
    std::intptr_t user_data = 0;
    HWND parent = nullptr; // children only
    HWND owner = nullptr;  // top-level windows only
    UINT_PTR id = 0;
    std::wstring text;
    DWORD style = 0;
    DWORD ex_style = 0;
    // Children: in the parent's client coordinates. Top-level: screen coordinates.
    RECT rect;
    std::vector<HWND> children; // z-order, top first
    bool destroying = false;
    bool minimized = false;
    bool maximized = false;
    // Top-level windows: marked as covering their monitor (full_screen.h).
    bool fullscreen = false;
    // Owned top-level windows: hidden because the owner was minimized, shown
    // again when it is restored.
    bool hidden_with_owner = false;
    RECT restore_rect;
    // What needs painting, in client coordinates.
    bool has_update = false;
    bool erase = false;
    RECT update;
    // Set while WM_PAINT has been handed out and not yet validated.
    bool in_paint = false;
    // The window region, in window coordinates; owned by the window.
    HRGN region = nullptr;
    // Top-level windows: pixels and the part not yet shown by the display.
    std::unique_ptr<BackBuffer> buffer;
    bool has_dirty = false;
    RECT dirty;
    // What of the window can be seen (client coordinates) as worked out
    // under layout serial `visible_serial` (0: never); see visible_region.
    Region visible;
    std::uint64_t visible_serial = 0;
};

// Which window procedure and data the next created window gets before its
// first message (how CWnd attaches its object).
struct CreationHook {
    WNDPROC proc = nullptr;
    std::intptr_t user_data = 0;
};

// Window regions are drawing objects; these are the window layer's only use of them.
bool region_hit(HRGN region, int x, int y);
// One byte per pixel of a width x height window, 1 inside the region; made
// from the region's spans, so a frame-sized mask costs one fill, not a hit
// test per pixel.
std::vector<std::uint8_t> region_mask(HRGN region, int width, int height);
void delete_region(HRGN region);

// Shared by the window system's files.
inline RECT client_of(const Window& w) { return RECT { 0, 0, w.rect.Width(), w.rect.Height() }; }
// Geometry beyond this is a fault of the caller; clamping keeps arithmetic in range.
constexpr int MAX_COORDINATE = 1 << 20;
inline int clamp_coordinate(int v) { return std::clamp(v, -MAX_COORDINATE, MAX_COORDINATE); }

class WindowSystem final : public DisplayInput {
public:
    static WindowSystem& instance();

    std::recursive_mutex& mutex() { return m_mutex; }
    // Lock held. nullptr for a stale handle or one being torn down past WM_NCDESTROY.
    Window* find(HWND hwnd);
    DisplayBackend& backend();
    // The chosen back end's name without choosing one ("" when none yet).
    std::string backend_name();
    // Chooses the headless back end when none was chosen yet. False when X11 runs.
    bool use_headless();
    MessageQueue& queue() { return m_queue; }
    bool on_ui_thread() const;

    // Classes.
    WORD register_class(const WNDCLASS& wc);
    const WindowClassInfo* find_class(const std::wstring& name);

    // Lifecycle.
    HWND create(DWORD ex_style, const wchar_t* class_name, const wchar_t* window_name, DWORD style, int x, int y,
        int width, int height, HWND parent, HMENU menu, void* param);
    BOOL destroy(HWND hwnd);
    void set_creation_hook(const CreationHook& hook);

    // Messages.
    LRESULT send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    BOOL post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void post_quit(int code);
    // One step of GetMessage/PeekMessage. Handles cross-thread sends inside.
    // With `wait` it blocks until a message exists (on a virtual clock it moves
    // the clock to the next timer instead of sleeping).
    bool next_message(MSG* msg, HWND filter, UINT min, UINT max, bool remove, bool wait);
    LRESULT dispatch(const MSG& msg);
    bool quit_posted() const { return m_quit_posted; }
    int quit_code() const { return m_quit_code; }
    bool in_send() const;

    // Geometry and state (user-interface thread).
    BOOL set_window_pos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
    BOOL show(HWND hwnd, int command);
    BOOL enable(HWND hwnd, BOOL enable);
    // Asks the window for its size limits (WM_GETMINMAXINFO) over the defaults
    // of the primary monitor.
    MINMAXINFO min_max_info(HWND hwnd);
    // Screen position of the window's client origin.
    std::optional<POINT> client_origin(HWND hwnd);
    // Visible for real: its own WS_VISIBLE and every ancestor's.
    bool visible_chain(HWND hwnd);
    HWND window_from_point(POINT screen);
    HWND child_from_point(HWND parent, POINT client, bool skip_hidden_and_disabled);
    HWND root(HWND hwnd);
    // Whether the window's top-level window is disabled (a modal dialog of
    // the program runs): it then takes no input, drop or close request.
    bool top_level_disabled(HWND hwnd);
    std::vector<HWND> top_levels(); // top first
    BOOL set_region(HWND hwnd, HRGN region, BOOL redraw);
    HRGN region(HWND hwnd);
    // Changes with anything that can change what a window shows of itself:
    // a window made or gone, moved, sized, restacked, shown or hidden,
    // re-parented, restyled or given a region. Visible regions worked out
    // under an older serial are stale. Lock held.
    std::uint64_t layout_serial() const { return m_layout_serial; }
    void layout_changed() { ++m_layout_serial; }

    // Painting (any thread for invalidate/validate).
    void invalidate(HWND hwnd, const RECT* client_rect, bool erase, bool children);
    void validate(HWND hwnd, const RECT* client_rect);
    // Sends WM_ERASEBKGND / WM_PAINT to hwnd and its invalid descendants now.
    void update_now(HWND hwnd);
    // The window's update rectangle and erase flag, validated (BeginPaint).
    RECT take_update(HWND hwnd, bool* erase);
    // The back buffer of hwnd's top-level window and hwnd's client origin inside it.
    BackBuffer* buffer_of(HWND hwnd, POINT* origin);
    // Marks part of a top-level buffer as changed (top-level coordinates).
    void mark_dirty(HWND top_level, const RECT& rect);
    // Hands every changed top-level buffer to the display.
    void present_dirty();

    // Timers.
    UINT_PTR set_timer(HWND hwnd, UINT_PTR id, UINT elapse_ms);
    BOOL kill_timer(HWND hwnd, UINT_PTR id);
    std::optional<std::uint64_t> next_timer_due();

    // Focus, activation, capture.
    HWND set_focus(HWND hwnd);
    HWND focus();
    HWND set_active(HWND hwnd);
    HWND active();
    HWND set_capture(HWND hwnd);
    BOOL release_capture();
    HWND capture();

    // Input, as the display reports it (screen coordinates). Any thread. The
    // event waits in the input queue; which window gets it (capture, focus,
    // the window under the point) is decided when the pump takes it, after
    // the messages posted before it have been handled.
    void mouse_move(POINT screen) override;
    void mouse_button(MouseButton button, bool down, POINT screen) override;
    void mouse_wheel(int delta, POINT screen) override;
    void key(UINT vk, bool down) override;
    void character(wchar_t ch) override;
    // The window a drop at a screen point goes to: the one under the point or
    // its nearest ancestor with WS_EX_ACCEPTFILES; nullptr when none accepts
    // or its top-level window is disabled.
    // `client` (optional) gets the point in that window's client coordinates.
    HWND drop_target(POINT screen, POINT* client);
    // Drops files at a screen point onto the nearest window accepting them.
    bool drop_files(POINT screen, const std::vector<std::wstring>& paths) override;
    bool accepts_drop(POINT screen) override { return drop_target(screen, nullptr) != nullptr; }
    // The rest of what the display reports.
    void exposed(HWND top_level, const RECT& rect) override { mark_dirty(top_level, rect); }
    void configured(HWND top_level, const RECT& rect) override;
    void iconified(HWND top_level, bool iconic) override;
    void activated(HWND top_level) override;
    void close_requested(HWND top_level) override;
    POINT cursor_pos() const;
    void set_cursor_pos(POINT screen);
    BOOL track_mouse(TRACKMOUSEEVENT* request);
    short key_state(int vk) const;
    UINT double_click_time() const { return m_double_click_ms; }

    // Dropped-file lists handed out with WM_DROPFILES.
    HDROP make_drop(std::vector<std::wstring> paths, POINT client);
    const std::vector<std::wstring>* drop_paths(HDROP drop);
    void free_drop(HDROP drop);

    // Destroys every window and forgets queue, timers, focus and capture:
    // a test's clean start. User-interface thread.
    void reset();
    // Makes the calling thread the user-interface thread (the test driver's thread).
    void adopt_ui_thread();

private:
    WindowSystem();
    // What the window is to a window manager, from its class, styles and owner. Lock held.
    TopLevelRole role_of(const Window& w);
    // Hides the shown windows `owner` owns while it is minimized, or shows
    // again those it hid, as Win32 does for owned windows.
    void show_owned_with(HWND owner, bool shown);
    // The shown, enabled top-level window of the program that `hwnd`'s
    // top-level window belongs to (a modal dialog over it), nullptr for none.
    HWND enabled_popup(HWND hwnd);
    // A click on, or the keyboard given to, a window that a modal dialog
    // disabled goes to the dialog. Whether there was one.
    bool activate_enabled_popup(HWND disabled);
    HWND allocate_handle();
    void destroy_tree(HWND hwnd);
    void finish_destroy(HWND hwnd);
    void link_child(Window& parent, HWND child, HWND insert_after);
    void restack_top_level(HWND hwnd, HWND insert_after);
    // A window a modal loop waits on (enabled, its owner disabled) lies above
    // every window the loop disabled, topmost ones too: a window over it
    // would take the clicks meant for it.
    void keep_modal_windows_above_disabled();
    void stacking_changed();
    void expose(HWND parent, RECT rect_in_parent_client);
    void invalidate_locked(Window& w, const RECT& client_rect, bool erase, bool children);
    // Whether the window is painted now: it and every parent shown, none minimised. Caller holds m_mutex.
    bool painted_locked(const Window& w);
    std::optional<MSG> paint_message(HWND filter);
    // Where a search for the next window to paint left off: the visible
    // windows under `roots` in paint order (parents first, siblings from the
    // top) and the first not yet looked at. Only an invalidation or a layout
    // change can make a window already passed invalid again, so a search
    // resumes where the last one stopped unless one happened in between; a
    // repaint of n windows then costs O(n), not O(n^2).
    struct PaintCursor {
        std::vector<HWND> roots;
        HWND filter = nullptr;
        std::vector<HWND> order;
        std::size_t next = 0;
        std::uint64_t layout = 0;
        std::uint64_t invalidations = 0;
    };
    void add_paint_order(HWND hwnd, std::vector<HWND>& order);
    // The first window in paint order needing a paint (its update not yet
    // handed out), marked as handed out; null when none.
    HWND next_invalid(PaintCursor& cursor, const std::vector<HWND>& roots, HWND filter);
    std::optional<MSG> timer_message(HWND filter);
    void check_hover();
    struct RawInput {
        enum class Kind { move, button, wheel, key, character } kind = Kind::move;
        POINT point;
        MouseButton button = MouseButton::left;
        bool down = false;
        int delta = 0;
        UINT vk = 0;
        wchar_t ch = 0;
    };
    void queue_input(RawInput input);
    // Turns the oldest raw input into messages; false when there was none.
    bool resolve_input();
    void resolve_move(POINT screen);
    void resolve_button(MouseButton button, bool down, POINT screen);
    void resolve_wheel(int delta, POINT screen);
    void resolve_key(UINT vk, bool down);
    void resolve_character(wchar_t ch);
    void post_input(HWND target, UINT msg, WPARAM wParam, POINT screen, bool client_coords);
    WPARAM mouse_flags() const;
    bool region_contains(const Window& w, int x, int y);
    HWND deepest_child(HWND hwnd, POINT client);
    void cancel_mode_in(HWND subtree);

    std::recursive_mutex m_mutex;
    std::unordered_map<HWND, std::unique_ptr<Window>> m_windows;
    std::vector<HWND> m_top_levels; // top first; topmost windows lead
    std::map<std::wstring, WindowClassInfo> m_classes;
    std::uintptr_t m_next_handle = 0x10000;
    std::uint64_t m_layout_serial = 1;
    std::uint64_t m_invalidations = 0; // counts the windows made invalid
    PaintCursor m_paint_cursor;        // of the message loop's WM_PAINT
    std::unique_ptr<DisplayBackend> m_backend;
    MessageQueue m_queue;
    TimerList m_timers;
    std::atomic<std::thread::id> m_ui_thread {};
    std::atomic<bool> m_quit_posted { false };
    std::atomic<int> m_quit_code { 0 };
    int m_send_depth = 0;
    CreationHook m_hook;
    TimerEntry m_last_timer;

    HWND m_focus = nullptr;
    HWND m_active = nullptr;
    HWND m_capture = nullptr;

    // Mouse state.
    POINT m_cursor;
    bool m_buttons[3] = { false, false, false };
    bool m_keys[256] = {};
    HWND m_last_down_window = nullptr;
    MouseButton m_last_down_button = MouseButton::left;
    std::uint64_t m_last_down_ms = 0;
    POINT m_last_down_point;
    bool m_last_down_valid = false;
    UINT m_double_click_ms = 500;
    // TrackMouseEvent state.
    HWND m_track_leave = nullptr;
    HWND m_track_hover = nullptr;
    DWORD m_hover_time_ms = DEFAULT_HOVER_TIME_MS;
    std::uint64_t m_hover_start_ms = 0;
    POINT m_hover_point;

    std::unordered_map<HDROP, std::vector<std::wstring>> m_drops;
    std::uint64_t m_input_time_ms = 0;
    std::uintptr_t m_next_drop = 0x20000;
};

} // namespace platform
