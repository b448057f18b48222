// Run under Xvfb by x11_message_box_test.cpp, in three roles:
//   x11_message_box_demo show       shows a main frame and a window "Beside"
//                                   of its own, asks two questions through
//                                   MessageBox owned by the frame on the X11
//                                   display, and prints the answers; frame and
//                                   boxes are all titled "Rovana". Then it
//                                   waits for a click on "Beside", which says
//                                   so ("beside: click") whenever it gets one;
//   x11_message_box_demo press KEY [owned]
//                                   waits for a shown modal box titled
//                                   "Rovana" (_NET_WM_WINDOW_TYPE_DIALOG; with "owned",
//                                   only one transient for another window) and
//                                   sends it KEY (an X keysym name)
//                                   from a second connection, as a person would
//                                   type it, then waits until the box is gone
//                                   (1 when it stays);
//   x11_message_box_demo click [box]
//                                   clicks the middle of "Beside" from a
//                                   second connection (with "box", once a box
//                                   transient for another window shows).
#include "platform/window/window.h"
#include "platform/window/window_system.h"
#include "platform/system/user_interaction.h"
#include "tests/platform/x11_properties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The box shows within a second; this only stops a broken run (a loaded
// machine under the sanitizers can take many seconds to start the program).
constexpr auto SHOW_WAIT = std::chrono::seconds(60);

// A window that is destroyed while we look at it gives BadWindow: not an error here.
int ignore_error(Display*, XErrorEvent*) { return 0; }
struct ErrorTrapScope {
    ErrorTrapScope() { previous = XSetErrorHandler(ignore_error); }
    ~ErrorTrapScope() { XSetErrorHandler(previous); }
    XErrorHandler previous;
};

LRESULT beside_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_LBUTTONDOWN) {
        std::puts("beside: click");
        std::fflush(stdout);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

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
    // The main frame, titled as the boxes are: only its relations tell them apart.
    WNDCLASS wc;
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = L"DemoFrame";
    RegisterClass(&wc);
    HWND frame = CreateWindowEx(0, L"DemoFrame", L"Rovana", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 400, 300, nullptr,
        nullptr, nullptr, nullptr);
    // Another window of the program, clear of the boxes in the screen's middle.
    WNDCLASS beside_class;
    beside_class.lpfnWndProc = &beside_proc;
    beside_class.lpszClassName = L"DemoBeside";
    RegisterClass(&beside_class);
    HWND beside = CreateWindowEx(0, L"DemoBeside", L"Beside", WS_POPUP | WS_VISIBLE, 620, 20, 160, 100, nullptr, nullptr,
        nullptr, nullptr);
    const std::wstring text = L"The resource file could not be read. This sentence is long enough to be wrapped "
                              L"over more than one line of the box, which shows it whole.";
    int first = MessageBox(frame, text, L"Rovana", MB_OKCANCEL | MB_ICONERROR);
    std::printf("first answer: %d\n", first);
    std::fflush(stdout);
    int second = MessageBox(frame, L"Second question", L"Rovana", MB_OKCANCEL);
    std::printf("second answer: %d\n", second);
    std::fflush(stdout);
    // The boxes are gone: "Beside" takes the next click, which ends the run.
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0))
        DispatchMessage(&msg);
    DestroyWindow(beside);
    DestroyWindow(frame);
    return 0;
}

// Asks `done` every 20 ms until it holds or `give_up` has passed; whether it held.
template <class Done>
bool poll_until(std::chrono::steady_clock::time_point give_up, Done done)
{
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int click(bool during_box)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::puts("click: no X display");
        return 1;
    }
    ErrorTrapScope trap;
    ::Window target = 0;
    if (!poll_until(std::chrono::steady_clock::now() + SHOW_WAIT, [&] {
            return (target = find_shown_titled(display, "Beside")) && (!during_box || find_modal_box(display, "Rovana", true));
        })) {
        std::puts("click: no window Beside");
        XCloseDisplay(display);
        return 1;
    }
    XWindowAttributes attributes {};
    XGetWindowAttributes(display, target, &attributes);
    int left = 0, top = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, target, DefaultRootWindow(display), 0, 0, &left, &top, &child);
    send_click(display, target, left, top, attributes.width / 2, attributes.height / 2);
    XCloseDisplay(display);
    return 0;
}

int press(const char* key, bool owned)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::puts("press: no X display");
        return 1;
    }
    // Windows come and go while we look (the loading dialog, the box itself):
    // their BadWindow errors are expected, from the search to the last wait.
    ErrorTrapScope trap;
    ::Window target = 0;
    const auto give_up = std::chrono::steady_clock::now() + SHOW_WAIT;
    if (!poll_until(give_up, [&] { return (target = find_modal_box(display, "Rovana", owned)) != 0; })) {
        std::puts("press: no modal box");
        XCloseDisplay(display);
        return 1;
    }
    send_key(display, target, key);
    // The next press must not find this box again.
    const bool answered = poll_until(std::chrono::steady_clock::now() + SHOW_WAIT, [&] { return !viewable(display, target); });
    if (!answered)
        std::printf("press: the box stayed after %s\n", key);
    XCloseDisplay(display);
    return answered ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "show") == 0)
        return show();
    if ((argc == 3 || (argc == 4 && std::strcmp(argv[3], "owned") == 0)) && std::strcmp(argv[1], "press") == 0)
        return press(argv[2], argc == 4);
    if ((argc == 2 || (argc == 3 && std::strcmp(argv[2], "box") == 0)) && std::strcmp(argv[1], "click") == 0)
        return click(argc == 3);
    std::fprintf(stderr, "usage: %s show | press KEY [owned] | click [box]\n", argv[0]);
    return 2;
}
