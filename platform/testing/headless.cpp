/*
 * Drives the window system in headless mode for tests and demos. Session installs a controllable
 * clock and resets the window system, the mouse, keyboard, window-manager and file-drop functions
 * pass synthetic events straight to WindowSystem, and the capture functions read back rendered
 * pixels while holding the window system's mutex. Screen capture paints top-level windows from
 * bottom to top over a black desktop. Monitors, cursor and clipboard go through the backend, and
 * the operations only HeadlessBackend offers are skipped when the backend is another kind.
 */
#include "platform/testing/headless.h"

#include "platform/window/cursor.h"
#include "platform/display/headless_backend.h"
#include "platform/gdi/bitmap.h"
#include "platform/image/png_writer.h"
#include "platform/window/pre_translate.h"
#include "platform/base/trace.h"
#include "platform/window/window.h"
#include "platform/window/window_system.h"

#include <algorithm>
#include <cstdlib>

namespace platform::headless {

namespace {

WindowSystem& ws() { return WindowSystem::instance(); }

// dynamic_cast yields null when the backend is not the headless one, and every caller checks for
// that.
HeadlessBackend* headless_backend()
{
    return dynamic_cast<HeadlessBackend*>(&ws().backend());
}

// Any button other than right or middle is sent as the left button.
MouseButton to_mouse_button(Button b)
{
    switch (b) {
    case Button::right:
        return MouseButton::right;
    case Button::middle:
        return MouseButton::middle;
    default:
        return MouseButton::left;
    }
}

// Screen colour where no window is.
constexpr std::uint32_t DESKTOP_COLOUR = 0x000000;

} // namespace

// Row-major storage: in a 4-pixel-wide image, (1, 2) is element 2 * 4 + 1 = 9. A point outside the
// image reads as 0, the same value as black.
std::uint32_t Image::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
}

// Aborts rather than run on the X11 display. The clock goes in before reset(), and the quit state,
// monitors, clipboard and cursor are cleared so that every session starts from the same state.
Session::Session(std::uint64_t start_ms)
    : m_clock(start_ms)
{
    if (!ws().use_headless()) {
        trace("headless::Session: the X11 display is in use; tests need the headless one");
        std::abort();
    }
    set_clock(&m_clock);
    ws().reset();
    forget_quit();
    set_monitors({});
    set_clipboard_text(L"");
    SetCursor(nullptr);
}

// Resets the window system before removing the clock, so the reset still runs with this session's
// clock installed.
Session::~Session()
{
    ws().reset();
    forget_quit();
    set_clock(nullptr);
}

int Session::run_until_idle()
{
    return platform::run_until_idle();
}

void Session::advance(std::uint64_t ms)
{
    platform::advance(ms);
}

void mouse_move(POINT screen)
{
    ws().mouse_move(screen);
}

void mouse_down(Button button, POINT screen)
{
    ws().mouse_button(to_mouse_button(button), true, screen);
}

void mouse_up(Button button, POINT screen)
{
    ws().mouse_button(to_mouse_button(button), false, screen);
}

// Down and up are sent at the same point with no time advanced between them.
void click(POINT screen, Button button)
{
    mouse_down(button, screen);
    mouse_up(button, screen);
}

void wheel(int delta, POINT screen)
{
    ws().mouse_wheel(delta, screen);
}

void key_down(UINT vk)
{
    ws().key(vk, true);
}

void key_up(UINT vk)
{
    ws().key(vk, false);
}

void key_press(UINT vk)
{
    key_down(vk);
    key_up(vk);
}

// Sends one character event per wchar_t and no key-down or key-up events.
void type_text(const std::wstring& text)
{
    for (wchar_t ch : text)
        ws().character(ch);
}

void iconify(HWND top_level, bool iconic)
{
    WindowSystem::instance().iconified(top_level, iconic);
}

void configure(HWND top_level, const RECT& rect)
{
    ws().configured(top_level, rect);
}

void request_close(HWND top_level)
{
    ws().close_requested(top_level);
}

bool drop_files(POINT screen, const std::vector<std::wstring>& paths)
{
    return ws().drop_files(screen, paths);
}

// A hidden window, or one whose client rectangle cannot be read, gives a 0-by-0 image. The client
// area is copied from its buffer starting at the origin buffer_of reports.
Image capture_window(HWND hwnd)
{
    Image image;
    RECT rect;
    if (!IsWindowVisible(hwnd) || !GetClientRect(hwnd, &rect))
        return image;
    std::lock_guard lock(ws().mutex());
    POINT origin {};
    BackBuffer* buffer = ws().buffer_of(hwnd, &origin);
    if (!buffer)
        return image;
    image.width = rect.Width();
    image.height = rect.Height();
    image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), 0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)]
                = buffer->pixel(origin.x + x, origin.y + y);
    return image;
}

// The virtual screen may start at negative coordinates: with left at -1920, a window whose left
// edge is at -1900 lands at column 20. Hidden and minimized windows and windows without a buffer
// are skipped, and a window's region is tested in its own coordinates.
Image capture_screen()
{
    Image image;
    int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    image.width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    image.height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), DESKTOP_COLOUR);
    std::lock_guard lock(ws().mutex());
    std::vector<HWND> order = ws().top_levels();
    // Bottom window first, so that upper ones cover it.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Window* w = ws().find(*it);
        if (!w || !(w->style & WS_VISIBLE) || w->minimized || !w->buffer)
            continue;
        const BackBuffer& buffer = *w->buffer;
        for (int y = 0; y < buffer.height(); ++y) {
            int sy = w->rect.top + y - top;
            if (sy < 0 || sy >= image.height)
                continue;
            for (int x = 0; x < buffer.width(); ++x) {
                int sx = w->rect.left + x - left;
                if (sx < 0 || sx >= image.width)
                    continue;
                if (w->region && !region_hit(w->region, x, y))
                    continue;
                image.pixels[static_cast<std::size_t>(sy) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(sx)]
                    = buffer.row(y)[x];
            }
        }
    }
    return image;
}

// The image's own pixel array is handed to Bitmap::borrow with a stride of one row of width
// pixels; a failed wrap or a failed write is traced with the path.
bool save_png(const Image& image, const std::filesystem::path& path)
{
    if (image.width <= 0 || image.height <= 0) {
        trace("save_png: empty image");
        return false;
    }
    auto bitmap = Bitmap::borrow(const_cast<std::uint32_t*>(image.pixels.data()), image.width, image.height, image.width);
    std::string error;
    if (!bitmap || !PngWriter::save(path, *bitmap, &error)) {
        trace("save_png: " + path.string() + ": " + error);
        return false;
    }
    return true;
}

// Does nothing when the backend is not the headless one.
void set_monitors(const std::vector<MonitorDescription>& monitors)
{
    if (HeadlessBackend* backend = headless_backend())
        backend->set_monitors(monitors);
}

void set_clipboard_text(const std::wstring& text)
{
    ws().backend().set_clipboard_text(text);
}

std::wstring clipboard_text()
{
    // A clipboard holding no text reads as an empty string.
    return ws().backend().clipboard_text().value_or(L"");
}

// The headless backend's cursor number is turned into a resource pointer and loaded; any other
// backend answers with GetCursor().
HCURSOR current_cursor()
{
    HeadlessBackend* backend = headless_backend();
    return backend ? LoadCursor(nullptr, reinterpret_cast<const wchar_t*>(static_cast<std::uintptr_t>(backend->cursor()))) : GetCursor();
}

} // namespace platform::headless
