// Run under Xvfb (no window manager) by x11_menu_test.cpp, in two roles:
//   x11_menu_demo show   shows a main frame and pops a two-item menu up from it
//                        on the X11 display, then prints the answer;
//   x11_menu_demo click  waits for the menu window, says whether it is
//                        override-redirect, a popup menu to a compositor, and
//                        holds the pointer (a grab from here fails), then
//                        clicks the second item from this second connection.
#include "platform/window/menu.h"
#include "platform/window/window.h"
#include "platform/window/window_system.h"
#include "tests/platform/x11_properties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

// The menu shows within a second; this only stops a broken run.
constexpr auto SHOW_WAIT = std::chrono::seconds(20);

int show()
{
    alarm(120); // a menu nobody clicks must not hold the test until its timeout
    platform::WindowSystem& ws = platform::WindowSystem::instance();
    ws.backend();
    if (ws.backend_name() != "x11") {
        std::puts("no X display");
        return 1;
    }
    WNDCLASS wc;
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = L"DemoFrame";
    RegisterClass(&wc);
    HWND frame = CreateWindowEx(0, L"DemoFrame", L"Rovana", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 400, 300, nullptr,
        nullptr, nullptr, nullptr);
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 1, L"First");
    AppendMenu(menu, MF_STRING, 2, L"Second");
    const BOOL answer = TrackPopupMenu(menu, TPM_RETURNCMD, 60, 80, 0, frame, nullptr);
    std::printf("answer: %d\n", answer);
    DestroyMenu(menu);
    DestroyWindow(frame);
    return 0;
}

// The shown override-redirect window (the menu), 0 when none.
::Window find_menu(Display* display, XWindowAttributes* attributes)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && !found; ++i) {
        if (XGetWindowAttributes(display, children[i], attributes) && attributes->map_state == IsViewable
            && attributes->override_redirect)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

int click()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::puts("click: no X display");
        return 1;
    }
    XWindowAttributes attributes {};
    ::Window menu = 0;
    const auto give_up = std::chrono::steady_clock::now() + SHOW_WAIT;
    while (!(menu = find_menu(display, &attributes)) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!menu) {
        std::puts("click: no override-redirect window");
        XCloseDisplay(display);
        return 1;
    }
    std::printf("override-redirect, %s\n",
        has_atom(display, menu, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_POPUP_MENU") ? "a popup menu" : "of no type");
    // The menu grabs right after it maps; a grab from here must not come first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int grab = XGrabPointer(display, DefaultRootWindow(display), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
        None, None, CurrentTime);
    if (grab == GrabSuccess)
        XUngrabPointer(display, CurrentTime);
    std::puts(grab == AlreadyGrabbed ? "the pointer is held" : "the pointer is free");
    std::fflush(stdout);
    // Two items of one height: the second one's middle is three quarters down.
    send_click(display, menu, attributes.x, attributes.y, attributes.width / 2, attributes.height * 3 / 4);
    XCloseDisplay(display);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "show") == 0)
        return show();
    if (argc == 2 && std::strcmp(argv[1], "click") == 0)
        return click();
    std::fprintf(stderr, "usage: %s show | click\n", argv[0]);
    return 2;
}
