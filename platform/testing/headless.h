// The test driver of the window layer: a clean headless session with a
// virtual clock, input injected at screen points, and captures of what the
// windows drew. Works whichever back end runs, except that HeadlessSession
// refuses to start when the X11 back end was already chosen.
#pragma once

#include "platform/base/clock.h"
#include "platform/window/monitor.h"
#include "platform/window/pump.h"
#include "platform/base/types.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::headless {

// Pixels 0x00RRGGBB, rows top-down.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    // 0 outside the image.
    std::uint32_t pixel(int x, int y) const;
};

// For the lifetime of the object: the headless back end, an installed
// VirtualClock starting at `start_ms`, no windows, an empty queue, no timers,
// focus or capture, and the default monitor list. The destructor destroys
// every window left and restores the real clock.
class Session {
public:
    explicit Session(std::uint64_t start_ms = 1000);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    VirtualClock& clock() { return m_clock; }
    // Equivalent to platform::run_until_idle / platform::advance.
    int run_until_idle();
    void advance(std::uint64_t ms);

private:
    VirtualClock m_clock;
};

enum class Button { left, right, middle };

// Mouse input at screen points. Each call queues the messages; run the pump
// (run_until_idle) to deliver them.
void mouse_move(POINT screen);
void mouse_down(Button button, POINT screen);
void mouse_up(Button button, POINT screen);
// Down and up at one point.
void click(POINT screen, Button button = Button::left);
void wheel(int delta, POINT screen);
// Keys go to the focus window (or the active one).
void key_down(UINT vk);
void key_up(UINT vk);
void key_press(UINT vk);
// Characters as WM_CHAR, for text that no key code spells (Hangul).
void type_text(const std::wstring& text);
// The headless display's clipboard, the program's own: what another
// program would have put there, and what an edit copied (empty at the
// session's start).
void set_clipboard_text(const std::wstring& text);
std::wstring clipboard_text();
// Drops files at a screen point on the nearest window that accepts them
// (WS_EX_ACCEPTFILES). False when none does.
bool drop_files(POINT screen, const std::vector<std::wstring>& paths);
// What a window manager does when the user minimizes a top-level window from
// its task bar (true) or gives it back (false); sent now.
void iconify(HWND top_level, bool iconic);
// What a window manager (or xdotool) does when it resizes, moves, maximises
// or restores a top-level window: the window's new place and size (screen
// coordinates), sent now.
void configure(HWND top_level, const RECT& rect);
// What a window manager's close box does to a top-level window: a close
// request (a WM_CLOSE unless a modal dialog disabled the window).
void request_close(HWND top_level);

// What a window (its part of its top-level buffer) or the whole screen shows.
// A hidden or stale window gives an empty image.
Image capture_window(HWND hwnd);
Image capture_screen();
// Writes an image as an 8-bit RGB PNG file; false (and a trace line) on failure.
bool save_png(const Image& image, const std::filesystem::path& path);

// The monitor list of the headless display; an empty list restores the
// default (one 1920x1080 monitor at 32 bits per pixel).
void set_monitors(const std::vector<MonitorDescription>& monitors);

// The cursor last set with SetCursor.
HCURSOR current_cursor();

} // namespace platform::headless
