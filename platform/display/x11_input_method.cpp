// Text typed on X11 in any script: the user's input method (XMODIFIERS, e.g.
// "@im=ibus" composing Hangul) or, without one, Xlib's own (compose
// sequences and the text of every keysym, Unicode keysyms included), with
// one input context per top-level window. Committed text comes out of
// Xutf8LookupString as UTF-8 and goes on as characters. XLookupString
// (Latin-1) serves only when no input method opens at all.
// User-interface thread.
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/display/x11_backend.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::x11 {

namespace {

// Xlib reads the C library's LC_CTYPE when an input method opens and keeps
// that locale's conversions for it. A program left in the C locale could
// not take anything but ASCII from an input method server: it gets this one.
constexpr const char* UTF8_CTYPE = "C.UTF-8";

bool is_utf8_locale(const char* name)
{
    if (!name)
        return false;
    std::string lower(name);
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// The first of these the input method offers: the method draws whatever it
// composes in a window of its own (we report no caret position), or needs
// no drawing at all.
constexpr XIMStyle PREFERRED_STYLES[] = {
    XIMPreeditNothing | XIMStatusNothing,
    XIMPreeditNothing | XIMStatusNone,
    XIMPreeditNone | XIMStatusNothing,
    XIMPreeditNone | XIMStatusNone,
};

XIMStyle supported_style(XIM im)
{
    XIMStyles* styles = nullptr;
    if (XGetIMValues(im, XNQueryInputStyle, &styles, nullptr) != nullptr || !styles)
        return 0;
    XIMStyle chosen = 0;
    for (XIMStyle wanted : PREFERRED_STYLES) {
        for (unsigned short i = 0; i < styles->count_styles && !chosen; ++i)
            if (styles->supported_styles[i] == wanted)
                chosen = wanted;
        if (chosen)
            break;
    }
    XFree(styles);
    return chosen;
}

// Xlib's destroy callback: the input method's server ended (or restarted).
void input_method_destroyed(XIM, XPointer client_data, XPointer)
{
    reinterpret_cast<X11Backend*>(client_data)->input_method_lost();
}

// "@server=NAME" for the input method XMODIFIERS names ("@im=NAME"); empty for none.
std::string named_server()
{
    const char* modifiers = std::getenv("XMODIFIERS");
    const char* im = modifiers ? std::strstr(modifiers, "@im=") : nullptr;
    if (!im)
        return {};
    std::string name(im + 4, std::strcspn(im + 4, "@"));
    if (name.empty() || name == "none")
        return {};
    return "@server=" + name;
}

} // namespace

void X11Backend::open_input_method()
{
    if (!m_xim_servers)
        m_xim_servers = XInternAtom(m_display, "XIM_SERVERS", False);
    // Xlib stands in with its own when the named server is not running.
    m_wanted_server = named_server();
    m_waiting_for_server = !m_wanted_server.empty() && !server_registered(m_wanted_server);

    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current ? current : "C";
    const bool switched = !is_utf8_locale(current) && std::setlocale(LC_CTYPE, UTF8_CTYPE) != nullptr;
    if (!XSupportsLocale()) {
        tracef("x11: Xlib does not support the locale \"%s\"; keys give Latin-1 text only",
            std::setlocale(LC_CTYPE, nullptr));
    } else {
        // The user's input method first (XMODIFIERS), then Xlib's own.
        const char* opened = nullptr;
        for (const char* modifiers : { "", "@im=none" }) {
            if (!XSetLocaleModifiers(modifiers))
                continue;
            opened = modifiers;
            m_input_method = XOpenIM(m_display, nullptr, nullptr, nullptr);
            if (!m_input_method)
                continue;
            m_input_style = supported_style(m_input_method);
            if (m_input_style)
                break;
            XCloseIM(m_input_method);
            m_input_method = nullptr;
        }
        if (m_input_method) {
            XIMCallback destroyed { reinterpret_cast<XPointer>(this), &input_method_destroyed };
            XSetIMValues(m_input_method, XNDestroyCallback, &destroyed, nullptr);
            const char* locale = XLocaleOfIM(m_input_method);
            tracef("x11: input method open (%s, locale %s)", *opened ? opened : "XMODIFIERS", locale ? locale : "?");
        } else {
            tracef("x11: no input method opens; keys give Latin-1 text only");
        }
    }
    if (switched)
        std::setlocale(LC_CTYPE, saved.c_str());
}

void X11Backend::close_input_method()
{
    for (auto& [hwnd, top] : m_windows)
        destroy_input_context(top);
    if (m_input_method)
        XCloseIM(m_input_method);
    m_input_method = nullptr;
}

void X11Backend::input_method_lost()
{
    // Xlib frees the method and its contexts itself. Opening another from
    // inside Xlib's callback is not safe: the pump does it when done.
    tracef("x11: the input method went away");
    m_input_method = nullptr;
    m_input_method_lost = true;
    for (auto& [hwnd, top] : m_windows)
        top.input_context = nullptr;
}

void X11Backend::reopen_input_method()
{
    m_input_method_lost = false;
    open_input_method();
    for (auto& [hwnd, top] : m_windows)
        create_input_context(top);
    input_focus_changed(m_focused_window, true);
}

void X11Backend::create_input_context(TopLevel& top)
{
    if (!m_input_method)
        return;
    top.input_context = XCreateIC(m_input_method, XNInputStyle, m_input_style, XNClientWindow, top.xwindow,
        XNFocusWindow, top.xwindow, nullptr);
    if (!top.input_context) {
        tracef("x11: no input context for a window; its keys give Latin-1 text only");
        return;
    }
    // The method may need events of its own on the window (a server's key releases).
    unsigned long filtered = 0;
    if (XGetICValues(top.input_context, XNFilterEvents, &filtered, nullptr) == nullptr && (filtered & ~TOP_LEVEL_EVENTS))
        XSelectInput(m_display, top.xwindow, TOP_LEVEL_EVENTS | static_cast<long>(filtered));
}

void X11Backend::destroy_input_context(TopLevel& top)
{
    if (top.input_context)
        XDestroyIC(top.input_context);
    top.input_context = nullptr;
}

bool X11Backend::server_registered(const std::string& server) const
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    // Room for 256 servers.
    if (XGetWindowProperty(m_display, m_root, m_xim_servers, 0, 256, False, XA_ATOM, &type, &format, &count, &after, &data)
            == Success
        && data && format == 32) {
        const Atom wanted = XInternAtom(m_display, server.c_str(), True); // None: never registered
        for (unsigned long i = 0; i < count && !found; ++i)
            found = reinterpret_cast<const Atom*>(data)[i] == wanted; // format 32 travels as longs
    }
    if (data)
        XFree(data);
    return found;
}

void X11Backend::input_method_servers_changed()
{
    if (!m_waiting_for_server || !server_registered(m_wanted_server))
        return;
    tracef("x11: the input method server %s started", m_wanted_server.c_str());
    close_input_method();
    m_input_method_lost = true;
}

void X11Backend::input_focus_changed(::Window xwindow, bool focused)
{
    if (focused)
        m_focused_window = xwindow;
    else if (m_focused_window == xwindow)
        m_focused_window = 0;
    HWND hwnd = hwnd_of(xwindow);
    TopLevel* top = hwnd ? find(hwnd) : nullptr;
    if (!top || !top->input_context)
        return;
    if (focused)
        XSetICFocus(top->input_context);
    else
        XUnsetICFocus(top->input_context);
}

std::wstring X11Backend::typed_text(XKeyEvent& key, KeySym& sym)
{
    sym = NoSymbol;
    HWND hwnd = hwnd_of(key.window);
    TopLevel* top = hwnd ? find(hwnd) : nullptr;
    if (!top || !top->input_context) {
        // Latin-1 bytes, one character each.
        char bytes[16] = {};
        const int length = XLookupString(&key, bytes, sizeof bytes - 1, &sym, nullptr);
        std::wstring text;
        for (int i = 0; i < length; ++i)
            text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
        return text;
    }
    // A committed phrase can be longer than any one key's text.
    std::string utf8(64, '\0');
    Status status = 0;
    int length = Xutf8LookupString(top->input_context, &key, utf8.data(), static_cast<int>(utf8.size()), &sym, &status);
    if (status == XBufferOverflow && length > 0) {
        utf8.assign(static_cast<std::size_t>(length), '\0');
        length = Xutf8LookupString(top->input_context, &key, utf8.data(), length, &sym, &status);
    }
    if (status != XLookupKeySym && status != XLookupBoth)
        sym = NoSymbol;
    if ((status != XLookupChars && status != XLookupBoth) || length <= 0)
        return {};
    utf8.resize(static_cast<std::size_t>(length));
    return from_utf8(utf8);
}

} // namespace platform::x11
