// The window system: injected and displayed input, queued and routed to windows.
#include "platform/window/window_system.h"

#include "platform/base/clock.h"

#include <cstdlib>

namespace platform {

// ---- Input -------------------------------------------------------------------

bool WindowSystem::top_level_disabled(HWND hwnd)
{
    // The lock is recursive, so resolve_move, resolve_button and the other callers that already
    // hold m_mutex can call this.
    std::lock_guard lock(m_mutex);
    // Only the top-level ancestor's WS_DISABLED counts. A disabled child under an enabled
    // top-level passes, and an unknown handle gives false.
    Window* top = find(root(hwnd));
    return top && (top->style & WS_DISABLED);
}

POINT WindowSystem::cursor_pos() const
{
    // The const_cast is needed because this method is const and m_mutex is not declared mutable.
    std::lock_guard lock(const_cast<std::recursive_mutex&>(m_mutex));
    return m_cursor;
}

void WindowSystem::set_cursor_pos(POINT screen)
{
    std::lock_guard lock(m_mutex);
    m_cursor = screen;
}

WPARAM WindowSystem::mouse_flags() const
{
    // Slots 0, 1 and 2 of m_buttons are the left, right and middle buttons, the same order as
    // MouseButton. For example, the left button down with shift held gives MK_LBUTTON | MK_SHIFT.
    WPARAM flags = 0;
    if (m_buttons[0])
        flags |= MK_LBUTTON;
    if (m_buttons[1])
        flags |= MK_RBUTTON;
    if (m_buttons[2])
        flags |= MK_MBUTTON;
    if (m_keys[VK_SHIFT])
        flags |= MK_SHIFT;
    if (m_keys[VK_CONTROL])
        flags |= MK_CONTROL;
    return flags;
}

void WindowSystem::post_input(HWND target, UINT msg, WPARAM wParam, POINT screen, bool client_coords)
{
    // For client coordinates the window's client origin is subtracted. Screen (300,200) with
    // origin (100,50) gives (200,150). If the window has no origin any more, nothing is posted.
    POINT p = screen;
    if (client_coords) {
        auto origin = client_origin(target);
        if (!origin)
            return;
        p.x -= origin->x;
        p.y -= origin->y;
    }
    // Each coordinate is packed as a signed 16-bit word, so negative client positions survive. A
    // pointer 5 pixels left of a captured window packs as 0xFFFB.
    LPARAM lParam = MAKELPARAM(static_cast<WORD>(static_cast<std::int16_t>(p.x)), static_cast<WORD>(static_cast<std::int16_t>(p.y)));
    // pt always keeps the screen point, whatever lParam holds.
    MSG m { target, msg, wParam, lParam, GetTickCount(), screen };
    m_queue.post(m);
}

void WindowSystem::resolve_move(POINT screen)
{
    // This resolves one move under the lock and then sends or posts the messages after it is
    // released.
    HWND target = nullptr;
    HWND leave = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_cursor = screen;
        // A window holding the capture gets every move. Otherwise the window under the pointer
        // does.
        target = m_capture ? m_capture : window_from_point(screen);
        // The window under the pointer is looked up even during capture, because leave tracking
        // follows the pointer, not the capture.
        HWND under = window_from_point(screen);
        // Once the tracked window is no longer under the pointer, it gets one WM_MOUSELEAVE and
        // tracking ends. Hover tracking on the same window ends with it.
        if (m_track_leave && m_track_leave != under) {
            leave = m_track_leave;
            m_track_leave = nullptr;
            if (m_track_hover == leave)
                m_track_hover = nullptr;
        }
        if (m_track_hover) {
            // Moving more than the hover rectangle starts the hover time again.
            if (std::abs(screen.x - m_hover_point.x) > DOUBLE_CLICK_DISTANCE_PX
                || std::abs(screen.y - m_hover_point.y) > DOUBLE_CLICK_DISTANCE_PX) {
                m_hover_point = screen;
                m_hover_start_ms = clock().now_ms();
            }
        }
        // A top-level disabled by a modal loop sees no moves, unless it holds the capture.
        if (target && !m_capture && top_level_disabled(target))
            target = nullptr;
    }
    // The leave is posted before the move, so the old window learns it lost the pointer first.
    if (leave)
        post(leave, WM_MOUSELEAVE, 0, 0);
    if (!target)
        return;
    // The window under the pointer picks the cursor (not while one holds the mouse).
    if (!capture())
        send(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(HTCLIENT, static_cast<WORD>(WM_MOUSEMOVE)));
    // The move carries the flags current at this moment and is converted to the target's client
    // coordinates.
    post_input(target, WM_MOUSEMOVE, mouse_flags(), screen, true);
}

void WindowSystem::resolve_button(MouseButton button, bool down, POINT screen)
{
    // These three tables are indexed by MouseButton: left, right, middle.
    static constexpr UINT downs[] = { WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN };
    static constexpr UINT ups[] = { WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP };
    static constexpr UINT doubles[] = { WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK };
    auto index = static_cast<std::size_t>(button);
    // A press elsewhere than the last known cursor first runs a full move. That way leave, hover
    // and WM_SETCURSOR come before the button message, and m_cursor is current.
    if (screen.x != m_cursor.x || screen.y != m_cursor.y)
        resolve_move(screen);
    HWND target = nullptr;
    HWND disabled = nullptr;
    UINT msg = 0;
    {
        std::lock_guard lock(m_mutex);
        // The button state is recorded even when no window receives the event, so key_state stays
        // true to the device.
        m_buttons[index] = down;
        target = m_capture ? m_capture : window_from_point(screen);
        if (!target)
            return;
        // On a disabled top-level, a press brings forward its enabled popup through
        // activate_enabled_popup. A release there is simply dropped.
        if (!m_capture && top_level_disabled(target)) {
            disabled = down ? target : nullptr;
            target = nullptr;
        }
    }
    if (disabled)
        activate_enabled_popup(disabled);
    if (!target)
        return;
    {
        std::lock_guard lock(m_mutex);
        msg = down ? downs[index] : ups[index];
        if (down) {
            // m_input_time_ms is when the event happened, set by resolve_input. Using it means
            // pump delays do not break double clicks.
            std::uint64_t now = m_input_time_ms;
            Window* t = find(target);
            bool dblclks = t && (t->window_class.style & CS_DBLCLKS);
            // A double click needs all of these: CS_DBLCLKS on the class, the same window and
            // button, the time limit, and DOUBLE_CLICK_DISTANCE_PX on each axis. Suppose
            // m_double_click_ms is 500. Presses at 1000 and 1400 ms make a pair, and a third press
            // at 1700 ms starts over.
            if (dblclks && m_last_down_valid && m_last_down_window == target && m_last_down_button == button
                && now - m_last_down_ms <= m_double_click_ms
                && std::abs(screen.x - m_last_down_point.x) <= DOUBLE_CLICK_DISTANCE_PX
                && std::abs(screen.y - m_last_down_point.y) <= DOUBLE_CLICK_DISTANCE_PX) {
                msg = doubles[index];
                // A third click starts a new pair.
                m_last_down_valid = false;
            } else {
                // Any press that does not complete a pair becomes the first click of a possible
                // new one.
                m_last_down_valid = true;
                m_last_down_window = target;
                m_last_down_button = button;
                m_last_down_ms = now;
                m_last_down_point = screen;
            }
        }
    }
    // A press on a top-level that is not active restacks it to the top of its band, HWND_TOPMOST
    // or HWND_TOP. This is skipped while a window holds the capture.
    if (down) {
        HWND top = root(target);
        if (top != active() && !capture()) {
            bool topmost = false;
            {
                std::lock_guard lock(m_mutex);
                if (Window* t = find(top))
                    topmost = (t->ex_style & WS_EX_TOPMOST) != 0;
            }
            // SWP_NOMOVE and SWP_NOSIZE make this a change of z-order only.
            set_window_pos(top, topmost ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        }
    }
    // m_buttons was updated above. A down message's flags therefore include its button, and an up
    // message's flags do not.
    post_input(target, msg, mouse_flags(), screen, true);
}

void WindowSystem::resolve_wheel(int delta, POINT screen)
{
    HWND target = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // The cursor moves with the wheel, but no move or leave messages are produced.
        m_cursor = screen;
        // The wheel goes to the focus window, as on Windows before 10; with
        // no focus, to the window under the pointer.
        target = m_focus ? m_focus : window_from_point(screen);
        // If the focus sits under a disabled top-level, the wheel is dropped. It does not fall
        // back to the window under the pointer.
        if (target && top_level_disabled(target))
            target = nullptr;
    }
    if (!target)
        return;
    // The high word is the delta as a signed 16-bit value, so -120 becomes 0xFF88. The low word
    // holds the mouse flags. The point stays in screen coordinates.
    WPARAM wParam = MAKEWPARAM(static_cast<WORD>(mouse_flags()), static_cast<WORD>(static_cast<std::int16_t>(delta)));
    post_input(target, WM_MOUSEWHEEL, wParam, screen, false);
}

void WindowSystem::resolve_key(UINT vk, bool down)
{
    HWND target = nullptr;
    bool alt = false;
    bool repeat = false;
    {
        std::lock_guard lock(m_mutex);
        // Masking keeps vk inside the 256 entries of m_keys.
        vk &= 0xFF;
        // A down for a key that is already down is an auto-repeat.
        repeat = down && m_keys[vk];
        m_keys[vk] = down;
        // A left or right modifier also sets the generic entry. The generic entry follows
        // whichever side changed last.
        if (vk == VK_LSHIFT || vk == VK_RSHIFT)
            m_keys[VK_SHIFT] = down;
        if (vk == VK_LCONTROL || vk == VK_RCONTROL)
            m_keys[VK_CONTROL] = down;
        if (vk == VK_LMENU || vk == VK_RMENU)
            m_keys[VK_MENU] = down;
        // Alt held together with Control does not count as alt, so that combination gives
        // WM_KEYDOWN rather than WM_SYSKEYDOWN.
        alt = m_keys[VK_MENU] && !m_keys[VK_CONTROL];
        // Keys go to the focus window, or to the active top-level when nothing has focus.
        target = m_focus ? m_focus : m_active;
        if (target && top_level_disabled(target))
            target = nullptr;
    }
    if (!target)
        return;
    // VK_MENU itself is always a system key, even with Control held.
    UINT msg = down ? (alt || vk == VK_MENU ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt || vk == VK_MENU ? WM_SYSKEYUP : WM_KEYUP);
    // lParam: repeat count 1, previous-state bit 30 for repeats, transition bit 31 for releases.
    LPARAM lParam = 1;
    // For example, a first press gives 0x00000001, a repeat gives 0x40000001 and a release gives
    // 0xC0000001. Alt adds bit 29, 0x20000000.
    if (repeat || !down)
        lParam |= LPARAM(1) << 30;
    // Bit 31 is built through an unsigned 32-bit value, so no shift into a signed sign bit is
    // needed.
    if (!down)
        lParam |= static_cast<LPARAM>(static_cast<std::uint32_t>(1u << 31));
    if (alt)
        lParam |= LPARAM(1) << 29;
    MSG m { target, msg, vk, lParam, GetTickCount(), m_cursor };
    m_queue.post(m);
}

void WindowSystem::resolve_character(wchar_t ch)
{
    HWND target = nullptr;
    {
        std::lock_guard lock(m_mutex);
        target = m_focus ? m_focus : m_active;
        if (target && top_level_disabled(target))
            target = nullptr;
    }
    // The repeat count is 1. post checks again that the window still exists.
    if (target)
        post(target, WM_CHAR, static_cast<WPARAM>(ch), 1);
}

short WindowSystem::key_state(int vk) const
{
    // Codes outside 0..255 answer "up".
    if (vk < 0 || vk > 255)
        return 0;
    std::lock_guard lock(const_cast<std::recursive_mutex&>(m_mutex));
    // Mouse-button codes answer from m_buttons, not m_keys, so key() events for them do not change
    // the result.
    if (vk == VK_LBUTTON)
        return m_buttons[0] ? static_cast<short>(0x8000) : 0;
    if (vk == VK_RBUTTON)
        return m_buttons[1] ? static_cast<short>(0x8000) : 0;
    if (vk == VK_MBUTTON)
        return m_buttons[2] ? static_cast<short>(0x8000) : 0;
    // Only the high "down" bit is ever reported. No toggle bit is kept.
    return m_keys[vk] ? static_cast<short>(0x8000) : 0;
}

BOOL WindowSystem::track_mouse(TRACKMOUSEEVENT* request)
{
    if (!request)
        return FALSE;
    std::lock_guard lock(m_mutex);
    // An unknown window is refused, for cancel requests too.
    if (!find(request->hwndTrack))
        return FALSE;
    // A cancel only clears tracking that belongs to the named window. Another window's tracking is
    // left alone.
    if (request->dwFlags & TME_CANCEL) {
        if ((request->dwFlags & TME_LEAVE) && m_track_leave == request->hwndTrack)
            m_track_leave = nullptr;
        if ((request->dwFlags & TME_HOVER) && m_track_hover == request->hwndTrack)
            m_track_hover = nullptr;
        return TRUE;
    }
    // The current m_cursor decides whether the window is under the pointer right now.
    HWND under = window_from_point(m_cursor);
    if (request->dwFlags & TME_LEAVE) {
        if (under != request->hwndTrack) {
            // Asked while the pointer is already elsewhere: the leave comes at once.
            MSG m { request->hwndTrack, WM_MOUSELEAVE, 0, 0, GetTickCount(), m_cursor };
            m_queue.post(m);
        } else {
            // Only one window is tracked for leave at a time, so a new request replaces the old
            // one.
            m_track_leave = request->hwndTrack;
        }
    }
    if (request->dwFlags & TME_HOVER) {
        m_track_hover = request->hwndTrack;
        // HOVER_DEFAULT picks DEFAULT_HOVER_TIME_MS. Any other value is taken as milliseconds.
        m_hover_time_ms = request->dwHoverTime == HOVER_DEFAULT ? DEFAULT_HOVER_TIME_MS : request->dwHoverTime;
        m_hover_start_ms = clock().now_ms();
        m_hover_point = m_cursor;
        // This wakes the pump so it recomputes its wait. next_message caps its sleep at 50 ms
        // while hover is tracked.
        m_queue.wake();
    }
    return TRUE;
}

void WindowSystem::check_hover()
{
    HWND target = nullptr;
    POINT client {};
    {
        std::lock_guard lock(m_mutex);
        if (!m_track_hover)
            return;
        // The hover is due once the pointer has stayed still for the hover time. A start of 1000
        // ms with a time of 400 ms fires at 1400 ms or later.
        if (clock().now_ms() < m_hover_start_ms + m_hover_time_ms)
            return;
        target = m_track_hover;
        // Hover is one-shot: tracking ends here whether or not the message is posted.
        m_track_hover = nullptr;
        // Nothing is posted if the pointer has left the window, unless the window holds the
        // capture.
        if (window_from_point(m_cursor) != target && m_capture != target)
            return;
    }
    auto origin = client_origin(target);
    if (!origin)
        return;
    // The hover point is the current cursor in the target's client coordinates.
    client = POINT { m_cursor.x - origin->x, m_cursor.y - origin->y };
    MSG m { target, WM_MOUSEHOVER, mouse_flags(),
        MAKELPARAM(static_cast<WORD>(static_cast<std::int16_t>(client.x)), static_cast<WORD>(static_cast<std::int16_t>(client.y))),
        GetTickCount(), m_cursor };
    m_queue.post(m);
}

// Raw input travels through the queue as a MSG: message = kind, wParam =
// button, key or character, lParam = down flag or wheel delta, pt = point.
void WindowSystem::queue_input(RawInput input)
{
    MSG raw;
    raw.message = static_cast<UINT>(input.kind);
    raw.pt = input.point;
    // The 64-bit clock is truncated to 32 bits here. resolve_input widens it back.
    raw.time = static_cast<DWORD>(clock().now_ms());
    switch (input.kind) {
    case RawInput::Kind::button:
        raw.wParam = static_cast<WPARAM>(input.button);
        raw.lParam = input.down;
        break;
    case RawInput::Kind::wheel:
        raw.lParam = input.delta;
        break;
    case RawInput::Kind::key:
        raw.wParam = input.vk;
        raw.lParam = input.down;
        break;
    case RawInput::Kind::character:
        raw.wParam = static_cast<WPARAM>(input.ch);
        break;
    case RawInput::Kind::move:
        break;
    }
    // Raw input waits in its own queue. next_message only turns it into messages once the earlier
    // posts are gone, so input sees the state those posts left.
    m_queue.post_input(raw);
}

void WindowSystem::mouse_move(POINT screen)
{
    queue_input(RawInput { RawInput::Kind::move, screen });
}

void WindowSystem::mouse_button(MouseButton button, bool down, POINT screen)
{
    RawInput input { RawInput::Kind::button, screen };
    input.button = button;
    input.down = down;
    queue_input(input);
}

void WindowSystem::mouse_wheel(int delta, POINT screen)
{
    RawInput input { RawInput::Kind::wheel, screen };
    input.delta = delta;
    queue_input(input);
}

void WindowSystem::key(UINT vk, bool down)
{
    // Key and character events carry no point.
    RawInput input { RawInput::Kind::key, {} };
    input.vk = vk;
    input.down = down;
    queue_input(input);
}

void WindowSystem::character(wchar_t ch)
{
    RawInput input { RawInput::Kind::character, {} };
    input.ch = ch;
    queue_input(input);
}

bool WindowSystem::resolve_input()
{
    // Each call resolves exactly one raw event.
    std::optional<MSG> raw = m_queue.take_input();
    if (!raw)
        return false;
    {
        std::lock_guard lock(m_mutex);
        // The time the event happened, for double clicks (32-bit tick count widened back).
        std::uint64_t now = clock().now_ms();
        // This recovers the event's full time from its 32-bit stamp, even across a wrap. Take now
        // = 0x1_00000010 and time = 0xFFFFFFF0. Then 0x10 - 0xFFFFFFF0 wraps to 32, so the event
        // time is now - 32.
        m_input_time_ms = now - static_cast<std::uint32_t>(static_cast<std::uint32_t>(now) - raw->time);
    }
    // The message field holds a RawInput::Kind, not a WM_ code.
    switch (static_cast<RawInput::Kind>(raw->message)) {
    case RawInput::Kind::move:
        resolve_move(raw->pt);
        break;
    case RawInput::Kind::button:
        resolve_button(static_cast<MouseButton>(raw->wParam), raw->lParam != 0, raw->pt);
        break;
    case RawInput::Kind::wheel:
        resolve_wheel(static_cast<int>(raw->lParam), raw->pt);
        break;
    case RawInput::Kind::key:
        resolve_key(static_cast<UINT>(raw->wParam), raw->lParam != 0);
        break;
    case RawInput::Kind::character:
        resolve_character(static_cast<wchar_t>(raw->wParam));
        break;
    }
    return true;
}

// ---- What the display reports ------------------------------------------------

void WindowSystem::configured(HWND top_level, const RECT& rect)
{
    RECT current;
    // A size the window already has is not applied again, which stops the display's report from
    // echoing back.
    if (!GetWindowRect(top_level, &current) || current == rect)
        return;
    // Only the geometry changes: no z-order change and no activation.
    SetWindowPos(top_level, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
        SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowSystem::iconified(HWND top_level, bool iconic)
{
    WPARAM kind = SIZE_RESTORED;
    RECT rect;
    {
        std::lock_guard lock(m_mutex);
        Window* w = find(top_level);
        // This only applies to a live top-level whose minimized state actually changes.
        if (!w || w->parent || w->destroying || w->minimized == iconic)
            return;
        w->minimized = iconic;
        layout_changed(); // a minimized window's tree does not paint
        rect = w->rect;
        if (iconic)
            kind = SIZE_MINIMIZED;
        else if (w->maximized)
            kind = SIZE_MAXIMIZED;
        // On restore, the whole client area is invalidated, with erase, children included.
        if (!iconic)
            invalidate_locked(*w, client_of(*w), true, true);
    }
    // The wake lets the pump paint the restored tree.
    m_queue.wake();
    // Before WM_SIZE, whose handler docks the shown panels.
    show_owned_with(top_level, !iconic);
    // WM_SIZE reports the stored rectangle, so a minimized window still reports its full size.
    send(top_level, WM_SIZE, kind, MAKELPARAM(static_cast<WORD>(rect.Width()), static_cast<WORD>(rect.Height())));
}

void WindowSystem::activated(HWND top_level)
{
    // The manager gave the keyboard to a window a modal dialog disabled (a
    // click on it): the dialog takes it back.
    if (top_level_disabled(top_level) && activate_enabled_popup(top_level))
        return;
    // set_active is only called when the active window actually changes.
    if (active() != top_level)
        set_active(top_level);
}

void WindowSystem::close_requested(HWND top_level)
{
    // A window a modal dialog disabled is not closed under the dialog's loop.
    if (top_level_disabled(top_level))
        return;
    // The close is posted, not sent, so it runs later through the message loop.
    PostMessage(top_level, WM_CLOSE, 0, 0);
}

} // namespace platform
