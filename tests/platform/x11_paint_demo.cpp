// Run under Xvfb by x11_paint_test.cpp. Shows a window through the X11 back
// end, sizes it, closes it and opens another, and reads what the server shows
// from a second X connection after each step. Prints one line per step for
// the test to compare; an X error ends the program through Xlib's handler.
#include "platform/window/pump.h"
#include "platform/d3d9/video_present.h"
#include "platform/window/window.h"
#include "platform/window/window_dc.h"
#include "platform/window/window_system.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// The server shows the put within milliseconds; this only stops a broken run.
constexpr auto SHOW_WAIT = std::chrono::seconds(5);
constexpr int AT = 10; // the window's corner on the screen (no window manager moves it)

LRESULT window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The pixels come only from present_window_pixels: painting leaves them alone.
    if (msg == WM_ERASEBKGND)
        return 1;
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

const char* colour_name(unsigned long pixel)
{
    switch (pixel & 0xFFFFFF) {
    case 0xFF0000:
        return "red";
    case 0x0000FF:
        return "blue";
    case 0x00FF00:
        return "green";
    case 0x000000:
        return "black";
    default:
        return "other";
    }
}

// The second connection: what a screenshot would see.
class Viewer {
public:
    Viewer()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~Viewer()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }

    std::string colours(const std::vector<POINT>& points)
    {
        std::string line;
        for (POINT p : points) {
            XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), AT + p.x, AT + p.y, 1, 1, AllPlanes, ZPixmap);
            line += line.empty() ? "" : " ";
            line += image ? colour_name(XGetPixel(image, 0, 0)) : "unreadable";
            if (image)
                XDestroyImage(image);
        }
        return line;
    }

    // Pumps the program's queue until the points show `expected`, or gives up
    // and returns what they show.
    std::string wait_for(const std::vector<POINT>& points, const std::string& expected)
    {
        auto give_up = std::chrono::steady_clock::now() + SHOW_WAIT;
        std::string seen;
        do {
            platform::run_until_idle();
            seen = colours(points);
            if (seen == expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < give_up);
        return seen;
    }

private:
    Display* m_display;
};

void show(HWND hwnd, int width, int height, std::uint32_t left, std::uint32_t right)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = x < width / 2 ? left : right;
    platform::present_window_pixels(hwnd, pixels.data(), width, height, width);
}

HWND make_window(int width, int height)
{
    return CreateWindowEx(0, L"Painted", L"painted", WS_POPUP | WS_VISIBLE, AT, AT, width, height, nullptr, nullptr,
        nullptr, nullptr);
}

} // namespace

int main()
{
    platform::WindowSystem& ws = platform::WindowSystem::instance();
    ws.backend(); // chooses X11 when DISPLAY opens
    Viewer viewer;
    if (ws.backend_name() != "x11" || !viewer.ok()) {
        std::puts("no X display");
        return 1;
    }
    WNDCLASS wc;
    wc.lpfnWndProc = window_proc;
    wc.lpszClassName = L"Painted";
    RegisterClass(&wc);

    HWND hwnd = make_window(200, 100);
    platform::BackBuffer* buffer = ws.buffer_of(hwnd, nullptr);
    std::printf("shared memory: %d\n", buffer && buffer->block() ? 1 : 0);
    platform::run_until_idle();
    show(hwnd, 200, 100, 0xFF0000, 0x0000FF);
    std::printf("shown: %s\n", viewer.wait_for({ { 50, 50 }, { 150, 50 } }, "red blue").c_str());

    // Larger: the server forgets the window's contents, the kept pixels are put again.
    SetWindowPos(hwnd, nullptr, 0, 0, 300, 150, SWP_NOMOVE | SWP_NOZORDER);
    std::printf("sized: %s\n", viewer.wait_for({ { 50, 50 }, { 150, 50 }, { 250, 120 } }, "red blue black").c_str());
    show(hwnd, 300, 150, 0x00FF00, 0x00FF00);
    std::printf("drawn again: %s\n", viewer.wait_for({ { 50, 50 }, { 250, 120 } }, "green green").c_str());

    DestroyWindow(hwnd);
    platform::run_until_idle();
    hwnd = make_window(120, 80);
    platform::run_until_idle();
    show(hwnd, 120, 80, 0x0000FF, 0xFF0000);
    std::printf("another window: %s\n", viewer.wait_for({ { 10, 10 }, { 110, 70 } }, "blue red").c_str());
    DestroyWindow(hwnd);
    platform::run_until_idle();
    return 0;
}
