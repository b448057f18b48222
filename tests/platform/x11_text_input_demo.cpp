// Run under Xvfb by x11_text_input_test.cpp. A dialog with one edit on the
// X11 back end; a second X connection gives spare key codes keysyms no
// ordinary keyboard map holds (Unicode keysyms for Hangul and beyond the
// Basic Multilingual Plane, a Latin-2 letter, a dead accent) and types rows
// of keys at the dialog as a keyboard would. One line per row: its name and
// the edit's text in UTF-8. The first line is the C library's LC_CTYPE after
// the back end opened its input method (the program's own locale, unchanged).
// With --hangul-input-method the keys go to a Hangul input method server
// (nabi, started by the test with XMODIFIERS=@im=nabi) at a person's pace;
// with --server-later READY as well, the server starts only once the dialog
// is up (the demo then makes READY). With --chords: Control, Alt and AltGr
// chords at an edit holding "abc" (the Q key given the German layout's
// AltGr level first, '@'), and the clipboard shared with another client
// both ways.
#include "platform/base/text.h"
#include "platform/window/cdialog.h"
#include "platform/window/pump.h"
#include "platform/window/window.h"
#include "platform/window/window_system.h"
#include "tests/platform/x11_properties.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The server answers within milliseconds; this only stops a broken run.
constexpr auto TYPING_WAIT = std::chrono::seconds(20);
constexpr int EDIT_ID = 1000;

// Keysyms typed through key codes of their own.
constexpr KeySym HANGUL_GA = 0x100AC00;     // U+AC00 가
constexpr KeySym HANGUL_HAN = 0x100D55C;    // U+D55C 한
constexpr KeySym GRINNING_FACE = 0x101F600; // U+1F600, outside the BMP

struct Row {
    const char* name;
    std::vector<KeySym> keys;
};

// Typed through a Hangul input method (a server started before the demo):
// the Hangul key switches it to Hangul, and the two-set layout's r k s k
// compose 가 and 나, committed by the next key.
const Row HANGUL_METHOD_ROWS[] = {
    { "hangul input method", { XK_Hangul, XK_r, XK_k, XK_s, XK_k } },
};

const Row ROWS[] = {
    { "hangul", { HANGUL_GA, HANGUL_HAN } },
    { "latin-2", { XK_aogonek, XK_zcaron } },
    { "latin-1", { XK_eacute, XK_ssharp } },
    { "dead accent", { XK_dead_acute, XK_e } },
    { "plain letters", { XK_a, XK_b, XK_1 } },
    { "beyond the BMP", { GRINNING_FACE } },
    { "mixed with backspace", { XK_a, HANGUL_GA, XK_BackSpace, XK_aogonek } },
};

// One key pressed with modifier keys held around it; `state` adds modifiers
// no key is pressed for (AltGr's level).
struct Press {
    std::vector<KeySym> held;
    KeySym key;
    unsigned state = 0;
};

struct ChordRow {
    const char* name;
    std::vector<Press> presses;
};

const ChordRow CHORD_ROWS[] = {
    { "ctrl+b, ctrl+comma, ctrl+1 type nothing", { { { XK_Control_L }, XK_b }, { { XK_Control_L }, XK_comma }, { { XK_Control_L }, XK_1 } } },
    { "ctrl+a then typing replaces", { { { XK_Control_L }, XK_a }, { {}, XK_x } } },
    { "altgr+q types, with ctrl too; ctrl+alt+q does not",
        { { {}, XK_q, Mod5Mask }, { { XK_Control_L }, XK_q, Mod5Mask }, { { XK_Control_L, XK_Alt_L }, XK_q } } },
};

// Another client's clipboard: it owns CLIPBOARD on a connection of its own,
// in a thread (a paste waits for its answer), and gives its text as UTF8_STRING.
class ClipboardOwner {
public:
    explicit ClipboardOwner(std::string text)
        : m_text(std::move(text))
        , m_thread([this] { run(); })
    {
        while (!m_owned && !m_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~ClipboardOwner()
    {
        m_stop = true;
        m_thread.join();
    }
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

private:
    void run()
    {
        Display* display = XOpenDisplay(nullptr);
        if (!display) {
            m_stop = true;
            return;
        }
        const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        const ::Window owner = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display, clipboard, owner, CurrentTime);
        XSync(display, False);
        m_owned = true;
        while (!m_stop) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type != SelectionRequest)
                    continue;
                const XSelectionRequestEvent& request = event.xselectionrequest;
                XEvent reply {};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.time = request.time;
                reply.xselection.property = None;
                if (request.target == utf8) {
                    XChangeProperty(display, request.requestor, request.property, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(m_text.data()), static_cast<int>(m_text.size()));
                    reply.xselection.property = request.property;
                }
                XSendEvent(display, request.requestor, False, NoEventMask, &reply);
                XFlush(display);
            }
            pollfd connection { ConnectionNumber(display), POLLIN, 0 };
            poll(&connection, 1, 20);
        }
        XCloseDisplay(display);
    }

    std::string m_text;
    std::atomic<bool> m_owned { false };
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// Gives the Q key a third and fourth level, '@', as the German layout's
// AltGr (ISO_Level3_Shift, which sets Mod5) chooses it.
bool give_q_an_altgr_level(Display* display)
{
    XkbDescPtr xkb = XkbGetMap(display, XkbAllMapComponentsMask, XkbUseCoreKbd);
    if (!xkb)
        return false;
    XkbGetNames(display, XkbKeyTypeNamesMask, xkb);
    XkbGetControls(display, XkbAllControlsMask, xkb);
    int four_levels = -1;
    for (int i = 0; i < xkb->map->num_types && four_levels < 0; ++i) {
        char* name = xkb->map->types[i].name ? XGetAtomName(display, xkb->map->types[i].name) : nullptr;
        if (name && std::string(name) == "FOUR_LEVEL_ALPHABETIC")
            four_levels = i;
        if (name)
            XFree(name);
    }
    const KeyCode code = XKeysymToKeycode(display, XK_q);
    XkbMapChangesRec changes {};
    int types[XkbNumKbdGroups] = { four_levels };
    bool done = four_levels >= 0 && code && XkbChangeTypesOfKey(xkb, code, 1, XkbGroup1Mask, types, &changes) == Success;
    if (done) {
        KeySym* syms = XkbKeySymsPtr(xkb, code);
        const KeySym levels[] = { XK_q, XK_Q, XK_at, XK_at };
        std::copy(std::begin(levels), std::end(levels), syms);
        done = XkbChangeMap(display, xkb, &changes);
        XSync(display, False);
    }
    XkbFreeKeyboard(xkb, 0, True);
    return done;
}

// A key code for each keysym: its own where the map has it, else a spare one given to it.
class Keyboard {
public:
    explicit Keyboard(Display* display)
        : m_display(display)
    {
        XDisplayKeycodes(display, &m_min, &m_max);
        int per_code = 0;
        KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(m_min), m_max - m_min + 1, &per_code);
        for (int code = m_min; code <= m_max && map; ++code) {
            bool empty = true;
            for (int i = 0; i < per_code; ++i)
                empty = empty && map[(code - m_min) * per_code + i] == NoSymbol;
            if (empty)
                m_spare.push_back(code);
        }
        if (map)
            XFree(map);
    }

    KeyCode code(KeySym sym)
    {
        if (KeyCode own = XKeysymToKeycode(m_display, sym))
            return own;
        if (m_spare.empty())
            return 0;
        const int code = m_spare.back();
        m_spare.pop_back();
        XChangeKeyboardMapping(m_display, code, 1, &sym, 1);
        XSync(m_display, False);
        return static_cast<KeyCode>(code);
    }

private:
    Display* m_display;
    int m_min = 0;
    int m_max = 0;
    std::vector<int> m_spare;
};

void send_key_event(Display* display, ::Window target, KeyCode code, int type, unsigned state)
{
    XKeyEvent event {};
    event.type = type;
    event.display = display;
    event.window = target;
    event.root = DefaultRootWindow(display);
    event.time = CurrentTime;
    event.x = event.y = event.x_root = event.y_root = 1;
    event.keycode = code;
    event.state = state;
    event.same_screen = True;
    XSendEvent(display, target, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&event));
}

// The modifier each held key sets.
unsigned modifier_of(KeySym sym)
{
    switch (sym) {
    case XK_Control_L:
        return ControlMask;
    case XK_Alt_L:
        return Mod1Mask;
    default:
        return ShiftMask;
    }
}

void send_press(Display* display, ::Window target, Keyboard& keyboard, const Press& press)
{
    unsigned state = press.state;
    for (KeySym held : press.held) {
        send_key_event(display, target, keyboard.code(held), KeyPress, state);
        state |= modifier_of(held);
    }
    send_key_event(display, target, keyboard.code(press.key), KeyPress, state);
    send_key_event(display, target, keyboard.code(press.key), KeyRelease, state);
    for (auto held = press.held.rbegin(); held != press.held.rend(); ++held) {
        send_key_event(display, target, keyboard.code(*held), KeyRelease, state);
        state &= ~modifier_of(*held);
    }
}

void send_key(Display* display, ::Window target, KeyCode code)
{
    send_key_event(display, target, code, KeyPress, 0);
    send_key_event(display, target, code, KeyRelease, 0);
}

// Whether the root names the input method server among XIM_SERVERS.
bool server_registered(Display* display, const char* server)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "XIM_SERVERS", False), 0, 1024, False,
            XA_ATOM, &type, &format, &count, &after, &data)
            == Success
        && data && format == 32) {
        const Atom wanted = XInternAtom(display, server, False);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = reinterpret_cast<const Atom*>(data)[i] == wanted; // format 32 travels as longs
    }
    if (data)
        XFree(data);
    return found;
}

bool pump_until(const std::function<bool()>& done)
{
    const auto give_up = std::chrono::steady_clock::now() + TYPING_WAIT;
    for (;;) {
        platform::run_until_idle();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bool through_method = argc > 1 && std::string(argv[1]) == "--hangul-input-method";
    const bool chords = argc > 1 && std::string(argv[1]) == "--chords";
    // --hangul-input-method --server-later READY: the server starts once READY exists.
    const char* ready_file = through_method && argc == 4 && std::string(argv[2]) == "--server-later" ? argv[3] : nullptr;
    auto wait_for_server = [](Display* display) {
        const auto give_up = std::chrono::steady_clock::now() + TYPING_WAIT;
        while (!server_registered(display, "@server=nabi") && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return server_registered(display, "@server=nabi");
    };
    alarm(120);
    std::setlocale(LC_ALL, "");
    Display* sender = XOpenDisplay(nullptr);
    // A server started just before the demo: the back end must find it.
    if (sender && through_method && !ready_file && !wait_for_server(sender)) {
        std::puts("no input method server");
        return 1;
    }
    if (sender && chords && !give_q_an_altgr_level(sender)) {
        std::puts("no AltGr level");
        return 1;
    }
    platform::WindowSystem& ws = platform::WindowSystem::instance();
    ws.backend();
    if (!sender || ws.backend_name() != "x11") {
        std::puts("no X display");
        return 1;
    }
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    std::printf("locale: %s\n", ctype ? ctype : "?");

    const DialogTemplate tmpl { .style = WS_POPUP | WS_CAPTION | WS_VISIBLE,
        .cx = 200,
        .cy = 40,
        .caption = L"Typing",
        .items = { { L"Edit", L"", EDIT_ID, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 7, 7, 186, 14 } } };
    CDialog dialog;
    if (!dialog.CreateIndirect(tmpl)) {
        std::puts("no dialog");
        return 1;
    }
    HWND edit = GetDlgItem(dialog.GetSafeHwnd(), EDIT_ID);
    SetFocus(edit);
    ::Window target = 0;
    if (!pump_until([&] { return (target = find_shown_titled(sender, "Typing")) != 0; })) {
        std::puts("the dialog never showed");
        return 1;
    }

    if (ready_file) {
        // Only now does the server start: the back end changes over to it.
        std::fclose(std::fopen(ready_file, "w"));
        if (!wait_for_server(sender)) {
            std::puts("no input method server");
            return 1;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        pump_until([&] { return std::chrono::steady_clock::now() > until; });
    }

    Keyboard keyboard(sender);
    // A marker key after a row: its text shows the row has arrived whole.
    auto report_row = [&](const char* name) {
        send_key(sender, target, keyboard.code(XK_period));
        XSync(sender, False);
        pump_until([&] {
            const std::wstring text = GetWindowText(edit);
            return !text.empty() && text.back() == L'.';
        });
        std::wstring text = GetWindowText(edit);
        if (!text.empty() && text.back() == L'.')
            text.pop_back();
        else
            text += L" (incomplete)";
        std::printf("%s: %s\n", name, platform::to_utf8(text).c_str());
    };
    // As WM_SETTEXT, which also drops the selection the row before left.
    auto set_text = [&](const wchar_t* text) { SendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)); };
    if (chords) {
        for (const ChordRow& row : CHORD_ROWS) {
            set_text(L"abc");
            for (const Press& press : row.presses)
                send_press(sender, target, keyboard, press);
            report_row(row.name);
        }
        // Copied: another client asks for the clipboard once we own it.
        const Atom clipboard = XInternAtom(sender, "CLIPBOARD", False);
        const Atom utf8 = XInternAtom(sender, "UTF8_STRING", False);
        const Atom property = XInternAtom(sender, "DEMO_PASTED", False);
        const ::Window requestor = XCreateSimpleWindow(sender, DefaultRootWindow(sender), 0, 0, 1, 1, 0, 0, 0);
        set_text(L"abc");
        for (KeySym key : { XK_a, XK_c })
            send_press(sender, target, keyboard, Press { { XK_Control_L }, key });
        XSync(sender, False);
        std::string copied = "(none)";
        XEvent answer {};
        if (pump_until([&] { return XGetSelectionOwner(sender, clipboard) != None; })) {
            XConvertSelection(sender, clipboard, utf8, property, requestor, CurrentTime);
            XFlush(sender);
            if (pump_until([&] { return XCheckTypedWindowEvent(sender, requestor, SelectionNotify, &answer) == True; })
                && answer.xselection.property == property) {
                Atom type = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(sender, requestor, property, 0, 1024, True, AnyPropertyType, &type, &format, &count,
                        &after, &data) == Success && data) {
                    copied.assign(reinterpret_cast<const char*>(data), count);
                    XFree(data);
                }
            }
        }
        std::printf("copied to another client: %s\n", copied.c_str());
        {
            // Pasted: another client owns the clipboard; a single-line edit takes its first line.
            ClipboardOwner owner("pasted\nsecond line");
            set_text(L"abc");
            send_press(sender, target, keyboard, Press { { XK_Control_L }, XK_v });
            report_row("pasted from another client");
        }
    }
    for (const Row& row : through_method ? std::span<const Row>(HANGUL_METHOD_ROWS) : chords ? std::span<const Row>() : std::span<const Row>(ROWS)) {
        std::vector<KeyCode> codes;
        for (KeySym sym : row.keys)
            codes.push_back(keyboard.code(sym));
        SetWindowText(edit, L"");
        for (KeyCode code : codes) {
            send_key(sender, target, code);
            // An input method server answers each key in its own time (the
            // Hangul key first switches which keys it wants): a person's pace.
            if (through_method) {
                XSync(sender, False);
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
                pump_until([&] { return std::chrono::steady_clock::now() > until; });
            }
        }
        report_row(row.name);
    }
    dialog.DestroyWindow();
    platform::run_until_idle();
    XCloseDisplay(sender);
    return 0;
}
