// Run under Xvfb by xdnd_x11_test.cpp. Shows two windows through the X11 back
// end and plays a file manager against them from a second X connection: the
// source side of XDND (enter, position, drop, the selection, finished). Prints
// what each side saw, one line per event, for the test to compare.
#include "platform/base/messages.h"
#include "platform/window/pump.h"
#include "platform/base/text.h"
#include "platform/window/window.h"
#include "platform/window/window_system.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UINT WM_SOURCE_DONE = WM_APP + 1;
// The whole exchange takes milliseconds; this only stops a broken one.
constexpr auto REPLY_WAIT = std::chrono::seconds(10);
// How long a message that must stay unanswered is waited for.
constexpr auto SILENCE_WAIT = std::chrono::milliseconds(300);
// An id no client has: X resource ids have 29 bits, and the server hands them out from the bottom.
constexpr long MADE_UP_WINDOW = 0x1FFFFFF0;
constexpr const char* URI_LIST = "# from the test\r\n"
                                 "file:///card/a%20b.mp4\r\n"
                                 "http://example.com/c.mp4\r\n"
                                 "file://localhost/card/%EB%A1%9C%FF.avi\r\n";

std::vector<std::string> g_lines; // user-interface thread only until the source thread is joined

LRESULT window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DROPFILES) {
        auto drop = reinterpret_cast<HDROP>(wParam);
        std::wstring name = GetWindowText(hwnd);
        UINT count = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
        g_lines.push_back("WM_DROPFILES " + platform::to_utf8(name) + " " + std::to_string(count));
        for (UINT i = 0; i < count; ++i) {
            std::wstring path(DragQueryFile(drop, i, nullptr, 0), L'\0');
            DragQueryFile(drop, i, path.data(), static_cast<UINT>(path.size() + 1));
            g_lines.push_back("path " + platform::to_utf8(path));
        }
        DragFinish(drop);
        return 0;
    }
    if (msg == WM_SOURCE_DONE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The drag source: its own connection and window, owner of XdndSelection.
class Source {
public:
    // What the source puts in the selection when the drop asks for it.
    enum class Serve { uri_list, nothing, incr };

    Source()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        m_root = DefaultRootWindow(m_display);
        m_window = XCreateSimpleWindow(m_display, m_root, 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(m_display, atom("XdndSelection"), m_window, CurrentTime);
    }
    ~Source()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }

    // One drag to a root point offering `types`; returns what the target answered.
    std::string drag(int x, int y, const std::vector<std::string>& types, Serve serve = Serve::uri_list)
    {
        m_serve = serve;
        ::Window target = aware_window_at(x, y);
        if (!target)
            return "no XdndAware window";
        std::vector<Atom> atoms;
        for (const std::string& type : types)
            atoms.push_back(atom(type.c_str()));
        long flags = 5L << 24;
        if (atoms.size() > 3) {
            flags |= 1;
            XChangeProperty(m_display, m_window, atom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        }
        atoms.resize(std::max<std::size_t>(atoms.size(), 3), None);
        send(target, "XdndEnter", { static_cast<long>(m_window), flags, static_cast<long>(atoms[0]),
            static_cast<long>(atoms[1]), static_cast<long>(atoms[2]) });
        send(target, "XdndPosition", { static_cast<long>(m_window), 0, (static_cast<long>(x) << 16) | y, CurrentTime,
            static_cast<long>(atom("XdndActionCopy")) });
        XClientMessageEvent status {};
        if (!wait_for_message("XdndStatus", &status))
            return "no XdndStatus";
        std::string result = "status " + std::to_string(status.data.l[1] & 1);
        send(target, "XdndDrop", { static_cast<long>(m_window), 0, CurrentTime, 0, 0 });
        XClientMessageEvent finished {};
        if (!wait_for_message("XdndFinished", &finished))
            return result + ", no XdndFinished";
        return result + ", finished " + std::to_string(finished.data.l[1] & 1);
    }

    Atom atom(const char* name) { return XInternAtom(m_display, name, False); }

    // A drag claiming to come from a window that does not exist.
    std::string forged_source(int x, int y)
    {
        ::Window target = aware_window_at(x, y);
        // Its type list and the status sent to it both fail on the target's side.
        send(target, "XdndEnter", { MADE_UP_WINDOW, (5L << 24) | 1, 0, 0, 0 });
        send(target, "XdndPosition", { MADE_UP_WINDOW, 0, (static_cast<long>(x) << 16) | y, CurrentTime, 0 });
        XSync(m_display, False);
        return "sent";
    }

    // A drop with no drag entered before it.
    std::string stray_drop(int x, int y)
    {
        send(aware_window_at(x, y), "XdndDrop", { static_cast<long>(m_window), 0, CurrentTime, 0, 0 });
        XClientMessageEvent finished {};
        return wait_for_message("XdndFinished", &finished, SILENCE_WAIT) ? "answered" : "ignored";
    }

private:
    // The top-level window under a root point (no window manager runs), once it advertises XDND 5.
    ::Window aware_window_at(int x, int y)
    {
        auto deadline = std::chrono::steady_clock::now() + REPLY_WAIT;
        while (std::chrono::steady_clock::now() < deadline) {
            int cx = 0;
            int cy = 0;
            ::Window child = None;
            XTranslateCoordinates(m_display, m_root, m_root, x, y, &cx, &cy, &child);
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (child
                && XGetWindowProperty(m_display, child, atom("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count,
                       &after, &data)
                    == Success
                && data) {
                long version = count == 1 ? *reinterpret_cast<long*>(data) : 0;
                XFree(data);
                if (version >= 5)
                    return child;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return None;
    }

    void send(::Window target, const char* type, std::vector<long> data)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = atom(type);
        event.xclient.format = 32;
        for (std::size_t i = 0; i < data.size(); ++i)
            event.xclient.data.l[i] = data[i];
        XSendEvent(m_display, target, False, NoEventMask, &event);
        XFlush(m_display);
    }

    // Waits for a client message of one type, serving selection requests meanwhile.
    bool wait_for_message(const char* type, XClientMessageEvent* out, std::chrono::milliseconds wait = REPLY_WAIT)
    {
        auto deadline = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < deadline) {
            if (XPending(m_display) == 0) {
                pollfd fd { ConnectionNumber(m_display), POLLIN, 0 };
                poll(&fd, 1, 50);
                continue;
            }
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == SelectionRequest)
                serve(event.xselectionrequest);
            else if (event.type == ClientMessage && event.xclient.message_type == atom(type)) {
                *out = event.xclient;
                return true;
            }
        }
        return false;
    }

    void serve(const XSelectionRequestEvent& request)
    {
        XEvent reply {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        if (m_serve == Serve::incr) {
            long size = 1 << 24;
            XChangeProperty(m_display, request.requestor, request.property, atom("INCR"), 32, PropModeReplace,
                reinterpret_cast<unsigned char*>(&size), 1);
            reply.xselection.property = request.property;
        } else if (m_serve == Serve::uri_list && request.target == atom("text/uri-list")) {
            XChangeProperty(m_display, request.requestor, request.property, request.target, 8, PropModeReplace,
                reinterpret_cast<const unsigned char*>(URI_LIST), static_cast<int>(std::string(URI_LIST).size()));
            reply.xselection.property = request.property;
        }
        XSendEvent(m_display, request.requestor, False, NoEventMask, &reply);
        XFlush(m_display);
    }

    Display* m_display;
    ::Window m_root = 0;
    ::Window m_window = 0;
    Serve m_serve = Serve::uri_list;
};

HWND make_window(DWORD ex_style, const wchar_t* name, DWORD style, RECT r, HWND parent)
{
    return CreateWindowEx(ex_style, L"DropTarget", name, style | WS_VISIBLE, r.left, r.top, r.right - r.left,
        r.bottom - r.top, parent, nullptr, nullptr, nullptr);
}

} // namespace

int main()
{
    platform::WindowSystem::instance().backend(); // chooses X11 when DISPLAY opens
    if (platform::WindowSystem::instance().backend_name() != "x11") {
        std::puts("no X display");
        return 1;
    }
    WNDCLASS wc;
    wc.lpfnWndProc = window_proc;
    wc.lpszClassName = L"DropTarget";
    RegisterClass(&wc);
    // "accepting" takes files; its child "inner" does not, so drops on it go to the parent.
    HWND accepting = make_window(WS_EX_ACCEPTFILES, L"accepting", WS_POPUP, RECT { 100, 100, 400, 300 }, nullptr);
    make_window(0, L"inner", WS_CHILD, RECT { 0, 0, 150, 200 }, accepting);
    make_window(0, L"refusing", WS_POPUP, RECT { 500, 100, 700, 300 }, nullptr);
    platform::run_until_idle();

    std::vector<std::string> source_lines;
    std::thread source_thread([&] {
        Source source;
        if (!source.ok()) {
            source_lines.push_back("source: no display");
        } else {
            const std::vector<std::string> four { "text/plain", "UTF8_STRING", "STRING", "text/uri-list" };
            source_lines.push_back("refusing window: " + source.drag(600, 200, { "text/uri-list" }));
            source_lines.push_back("no uri-list: " + source.drag(300, 200, { "text/plain" }));
            source_lines.push_back("made-up source: " + source.forged_source(300, 200));
            source_lines.push_back("drop without enter: " + source.stray_drop(300, 200));
            source_lines.push_back("no data: " + source.drag(300, 200, { "text/uri-list" }, Source::Serve::nothing));
            source_lines.push_back("INCR data: " + source.drag(300, 200, { "text/uri-list" }, Source::Serve::incr));
            source_lines.push_back("inner child, type list: " + source.drag(150, 150, four));
        }
        PostMessage(accepting, WM_SOURCE_DONE, 0, 0);
    });
    platform::run_message_loop();
    source_thread.join();
    for (const std::string& line : source_lines)
        std::printf("%s\n", line.c_str());
    for (const std::string& line : g_lines)
        std::printf("%s\n", line.c_str());
    return 0;
}
