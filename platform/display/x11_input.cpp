// X input turned into the window layer's input: key codes, characters,
// the mouse, exposure, sizes, focus and the window manager's close box. The
// messages of a drag from another client go on to x11_drag_drop.cpp, the
// clipboard's to x11_clipboard.cpp. User-interface thread.
#include "platform/base/messages.h"
#include "platform/display/x11_backend.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>

namespace platform::x11 {

namespace {

// X keysyms to virtual-key codes for the keys the program and its controls use.
UINT vk_from_keysym(KeySym sym)
{
    if (sym >= XK_a && sym <= XK_z)
        return static_cast<UINT>('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z)
        return static_cast<UINT>('A' + (sym - XK_A));
    if (sym >= XK_0 && sym <= XK_9)
        return static_cast<UINT>('0' + (sym - XK_0));
    if (sym >= XK_F1 && sym <= XK_F12)
        return VK_F1 + static_cast<UINT>(sym - XK_F1);
    if (sym >= XK_KP_0 && sym <= XK_KP_9)
        return VK_NUMPAD0 + static_cast<UINT>(sym - XK_KP_0);
    switch (sym) {
    case XK_BackSpace:
        return VK_BACK;
    case XK_Tab:
    case XK_ISO_Left_Tab:
        return VK_TAB;
    case XK_Return:
    case XK_KP_Enter:
        return VK_RETURN;
    case XK_Escape:
        return VK_ESCAPE;
    case XK_space:
        return VK_SPACE;
    case XK_Prior:
        return VK_PRIOR;
    case XK_Next:
        return VK_NEXT;
    case XK_End:
        return VK_END;
    case XK_Home:
        return VK_HOME;
    case XK_Left:
        return VK_LEFT;
    case XK_Up:
        return VK_UP;
    case XK_Right:
        return VK_RIGHT;
    case XK_Down:
        return VK_DOWN;
    case XK_Insert:
        return VK_INSERT;
    case XK_Delete:
        return VK_DELETE;
    case XK_Shift_L:
        return VK_LSHIFT;
    case XK_Shift_R:
        return VK_RSHIFT;
    case XK_Control_L:
        return VK_LCONTROL;
    case XK_Control_R:
        return VK_RCONTROL;
    case XK_Alt_L:
        return VK_LMENU;
    case XK_Alt_R:
        return VK_RMENU;
    case XK_Pause:
        return VK_PAUSE;
    case XK_Print:
        return VK_SNAPSHOT;
    case XK_KP_Add:
        return VK_ADD;
    case XK_KP_Subtract:
        return VK_SUBTRACT;
    case XK_KP_Multiply:
        return VK_MULTIPLY;
    case XK_KP_Divide:
        return VK_DIVIDE;
    default:
        return 0;
    }
}

// Keys whose character TranslateMessage makes from the key code itself.
bool translated_by_key_code(UINT vk)
{
    return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK
        || vk == VK_ESCAPE || vk == VK_TAB || (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9);
}

// The left and right keys of a modifier the window layer keeps the state
// of, and a keysym that finds the X modifier they set.
struct ModifierKeys {
    UINT left;
    UINT right;
    KeySym sym;
};

constexpr ModifierKeys MODIFIER_KEYS[] = {
    { VK_LSHIFT, VK_RSHIFT, XK_Shift_L },
    { VK_LCONTROL, VK_RCONTROL, XK_Control_L },
    { VK_LMENU, VK_RMENU, XK_Alt_L },
};

} // namespace

// A modifier released while another client had the keyboard (a desktop
// shortcut took it away) would stay down for the window layer and make
// every later key a chord; one pressed there would be missed. Each event
// says which modifiers are held.
void X11Backend::sync_modifiers(unsigned state)
{
    for (const ModifierKeys& keys : MODIFIER_KEYS) {
        const unsigned mask = XkbKeysymToModifiers(m_display, keys.sym);
        if (!mask)
            continue;
        const bool held = (state & mask) != 0;
        for (UINT vk : { keys.left, keys.right })
            if (!held && m_modifiers_down.erase(vk))
                m_input.key(vk, false);
        if (held && !m_modifiers_down.count(keys.left) && !m_modifiers_down.count(keys.right)) {
            m_modifiers_down.insert(keys.left);
            m_input.key(keys.left, true);
        }
    }
}

bool X11Backend::chosen_by_altgr(const XKeyEvent& key)
{
    XKeyEvent plain = key;
    plain.state &= ~static_cast<unsigned>(ControlMask);
    KeySym sym = NoSymbol;
    XLookupString(&plain, nullptr, 0, &sym, nullptr);
    const auto group = static_cast<int>(XkbGroupForCoreState(key.state));
    const auto code = static_cast<KeyCode>(key.keycode);
    return sym != NoSymbol && sym != XkbKeycodeToKeysym(m_display, code, group, 0)
        && sym != XkbKeycodeToKeysym(m_display, code, group, 1);
}

void X11Backend::key_pressed(XKeyEvent& key)
{
    m_last_event_time = key.time;
    sync_modifiers(key.state);
    // A Control chord types no text: its letter goes as a key code, which
    // TranslateMessage makes a control character. What AltGr chose (with
    // Control held too, or reported as Control and Alt) does type, looked up
    // without Control, which Xlib would fold into a control character.
    const bool control = (key.state & ControlMask) != 0;
    const bool altgr = control && chosen_by_altgr(key);
    if (altgr)
        key.state &= ~static_cast<unsigned>(ControlMask);
    KeySym sym = NoSymbol;
    const std::wstring text = typed_text(key, sym);
    const UINT vk = vk_from_keysym(sym);
    if (vk) {
        for (const ModifierKeys& keys : MODIFIER_KEYS)
            if (vk == keys.left || vk == keys.right)
                m_modifiers_down.insert(vk);
        m_input.key(vk, true);
    }
    // Text no key code spells (punctuation, accented letters, other
    // scripts, what an input method commits) goes as WM_CHAR. An input
    // method's commit (text without a keysym) goes whatever is held.
    if (translated_by_key_code(vk) || (control && !altgr && sym != NoSymbol))
        return;
    for (wchar_t ch : text)
        if (ch >= 0x20 && ch != 0x7F && !(ch >= 0x80 && ch < 0xA0))
            m_input.character(ch);
}

void X11Backend::translate(XEvent& event)
{
    if (monitor_event(event))
        return;
    HWND hwnd = hwnd_of(event.xany.window);
    switch (event.type) {
    case Expose: {
        // The back buffer still holds the pixels: show them again.
        if (!hwnd)
            break;
        RECT r { event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width, event.xexpose.y + event.xexpose.height };
        m_input.exposed(hwnd, r);
        break;
    }
    case ConfigureNotify:
        if (hwnd)
            configure_reported(hwnd, event);
        else
            frame_configured(event.xconfigure);
        break;
    case ReparentNotify:
        if (hwnd)
            reparented(hwnd, event.xreparent);
        break;
    case MapNotify:
        if (hwnd)
            map_reported(hwnd);
        break;
    case ButtonPress:
    case ButtonRelease: {
        POINT p { event.xbutton.x_root, event.xbutton.y_root };
        bool down = event.type == ButtonPress;
        m_last_event_time = event.xbutton.time;
        if (down)
            sync_modifiers(event.xbutton.state); // a Ctrl-click is told by the key state
        switch (event.xbutton.button) {
        case Button1:
            m_input.mouse_button(MouseButton::left, down, p);
            break;
        case Button2:
            m_input.mouse_button(MouseButton::middle, down, p);
            break;
        case Button3:
            m_input.mouse_button(MouseButton::right, down, p);
            break;
        case Button4:
            if (down)
                m_input.mouse_wheel(WHEEL_DELTA, p);
            break;
        case Button5:
            if (down)
                m_input.mouse_wheel(-WHEEL_DELTA, p);
            break;
        default:
            break;
        }
        break;
    }
    case MotionNotify:
        m_input.mouse_move(POINT { event.xmotion.x_root, event.xmotion.y_root });
        break;
    case LeaveNotify:
        m_input.mouse_move(POINT { event.xcrossing.x_root, event.xcrossing.y_root });
        break;
    case KeyPress:
        key_pressed(event.xkey);
        break;
    case KeyRelease: {
        m_last_event_time = event.xkey.time;
        KeySym sym = NoSymbol;
        XLookupString(&event.xkey, nullptr, 0, &sym, nullptr);
        if (UINT vk = vk_from_keysym(sym)) {
            m_modifiers_down.erase(vk);
            m_input.key(vk, false);
        }
        break;
    }
    case MappingNotify:
        // Another client changed the keyboard map: Xlib's copy is stale.
        if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier)
            XRefreshKeyboardMapping(&event.xmapping);
        break;
    case FocusIn:
        input_focus_changed(event.xfocus.window, true);
        if (hwnd)
            m_input.activated(hwnd);
        break;
    case FocusOut:
        input_focus_changed(event.xfocus.window, false);
        break;
    case PropertyNotify:
        if (hwnd && event.xproperty.atom == m_wm_state)
            window_state_changed(hwnd);
        else if (event.xproperty.window == m_root && event.xproperty.atom == m_xim_servers)
            input_method_servers_changed();
        else if (event.xproperty.window == m_root
            && (event.xproperty.atom == m_net_supported || event.xproperty.atom == m_net_supporting_wm_check))
            m_manager_supports.reset();
        break;
    case ClientMessage:
        if (hwnd && event.xclient.message_type == m_wm_protocols && static_cast<Atom>(event.xclient.data.l[0]) == m_wm_delete) {
            m_input.close_requested(hwnd);
        } else if (hwnd && event.xclient.format == 32 && is_xdnd_message(event.xclient.message_type)) {
            ErrorTrap trap(m_display, DRAG_AND_DROP);
            xdnd_message(hwnd, event.xclient);
        }
        break;
    case SelectionRequest:
        selection_requested(event.xselectionrequest);
        break;
    case SelectionClear:
        selection_cleared(event.xselectionclear);
        break;
    case SelectionNotify:
        if (hwnd) {
            ErrorTrap trap(m_display, DRAG_AND_DROP);
            dropped_data_arrived(event.xselection);
        }
        break;
    default:
        break;
    }
}

} // namespace platform::x11
