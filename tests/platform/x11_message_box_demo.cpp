// Run under Xvfb by x11_message_box_test.cpp, in two roles:
//   x11_message_box_demo show         asks two questions through MessageBox on
//                                     the X11 display and prints the answers;
//   x11_message_box_demo press KEY T  waits for a shown window titled T and
//                                     sends it KEY (an X keysym name) from a
//                                     second connection, as a person would type it.
#include "platform/window/window.h"
#include "platform/window/window_system.h"
#include "platform/system/user_interaction.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The box shows within a second; this only stops a broken run.
constexpr auto SHOW_WAIT = std::chrono::seconds(20);

int show()
{
    // A box nobody answers (the sender found no window) must not hold the test until its timeout.
    alarm(120);
    platform::WindowSystem& ws = platform::WindowSystem::instance();
    ws.backend(); // chooses X11 when DISPLAY opens
    if (ws.backend_name() != "x11") {
        std::puts("no X display");
        return 1;
    }
    const std::wstring text = L"The resource file could not be read. This sentence is long enough to be wrapped "
                              L"over more than one line of the box, which shows it whole.";
    int first = MessageBox(nullptr, text, L"Box 1", MB_OKCANCEL | MB_ICONERROR);
    std::printf("first answer: %d\n", first);
    std::fflush(stdout);
    int second = MessageBox(nullptr, L"Second question", L"Box 2", MB_OKCANCEL);
    std::printf("second answer: %d\n", second);
    return 0;
}

// The shown top-level window titled `title`, 0 when none.
::Window find_shown(Display* display, const char* title)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes {};
        if (XFetchName(display, children[i], &name) && name) {
            if (std::strcmp(name, title) == 0 && XGetWindowAttributes(display, children[i], &attributes)
                && attributes.map_state == IsViewable)
                found = children[i];
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

int press(const char* key, const char* title)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::puts("press: no X display");
        return 1;
    }
    ::Window target = 0;
    auto give_up = std::chrono::steady_clock::now() + SHOW_WAIT;
    while (!(target = find_shown(display, title)) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!target) {
        std::printf("press: no window \"%s\"\n", title);
        XCloseDisplay(display);
        return 1;
    }
    XKeyEvent event {};
    event.display = display;
    event.window = target;
    event.root = DefaultRootWindow(display);
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(display, XStringToKeysym(key));
    for (int type : { KeyPress, KeyRelease }) {
        event.type = type;
        XSendEvent(display, target, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&event));
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "show") == 0)
        return show();
    if (argc == 4 && std::strcmp(argv[1], "press") == 0)
        return press(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s show | press KEY TITLE\n", argv[0]);
    return 2;
}
