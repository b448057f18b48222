// What the window layer asks of a display: a private seam of platform/.
// Two back ends implement it (headless and X11); one is chosen once, at the
// first window operation, and kept for the run. Nothing outside platform/
// includes this header.
//
// Every call comes from the user-interface thread unless said otherwise.
#pragma once

#include "platform/base/types.h"
#include "platform/display/back_buffer.h"
#include "platform/display/monitor_description.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class MouseButton { left, right, middle };

// What a back end reports to the window layer: the display's own events in
// the window layer's terms (screen coordinates). The window system
// implements it and hands it to the back end it chooses.
class DisplayInput {
public:
    virtual ~DisplayInput() = default;
    // Part of a top-level window must be shown again (window coordinates).
    virtual void exposed(HWND top_level, const RECT& rect) = 0;
    // The user (or the window manager) gave a top-level window a new place or
    // size: `rect` in screen coordinates.
    virtual void configured(HWND top_level, const RECT& rect) = 0;
    // The window manager iconified a top-level window or gave it back.
    virtual void iconified(HWND top_level, bool iconic) = 0;
    virtual void activated(HWND top_level) = 0;
    // The window manager's close box.
    virtual void close_requested(HWND top_level) = 0;
    // Any thread: the input queue takes these.
    virtual void mouse_move(POINT screen) = 0;
    virtual void mouse_button(MouseButton button, bool down, POINT screen) = 0;
    virtual void mouse_wheel(int delta, POINT screen) = 0;
    virtual void key(UINT vk, bool down) = 0;
    virtual void character(wchar_t ch) = 0;
    // Whether a window at the point takes dropped files.
    virtual bool accepts_drop(POINT screen) = 0;
    virtual bool drop_files(POINT screen, const std::vector<std::wstring>& paths) = 0;
};

// What a top-level window is to a window manager, told right after it is
// made and before it shows.
enum class TopLevelRole {
    normal,       // a frame
    panel,        // a captionless dialog made as a control of its owner (DS_CONTROL), docked beside it
    dialog,       // a dialog box
    modal_dialog, // a dialog box whose owner takes no input while it runs
    popup_menu,   // WS_EX_UNMANAGED: shown where the program puts it, never framed or focused
    tooltip,      // WS_EX_UNMANAGED too
    floating_bar, // a topmost captionless popup of its owner (the full-screen controls): never framed
};

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    virtual const char* name() const = 0;
    virtual std::vector<MonitorDescription> monitors() const = 0;

    // A top-level window came into being or went. `rect` is in screen coordinates.
    virtual void top_level_created(HWND /*hwnd*/, const RECT& /*rect*/, DWORD /*style*/, DWORD /*ex_style*/) { }
    virtual void top_level_destroyed(HWND /*hwnd*/) { }
    // Right after top_level_created, before it shows, for a window that has an
    // owner (the top-level window it belongs to) or a role other than normal:
    // a window manager keeps it above its owner and may frame a dialog as one.
    virtual void top_level_owned(HWND /*hwnd*/, HWND /*owner*/, TopLevelRole /*role*/) { }
    virtual void top_level_moved(HWND /*hwnd*/, const RECT& /*rect*/) { }
    // `activate`: shown to take the keyboard (a window shown without, as a
    // panel sliding out, leaves it where it is).
    virtual void top_level_shown(HWND /*hwnd*/, bool /*visible*/, bool /*activate*/) { }
    // The window was minimized (iconified) or restored from it. A display
    // without icons only hides and shows it.
    virtual void top_level_minimized(HWND hwnd, bool minimized) { top_level_shown(hwnd, !minimized, !minimized); }
    // SetForegroundWindow: the window goes in front of every other program's
    // and takes the keyboard, as far as the display allows.
    virtual void top_level_activated(HWND /*hwnd*/) { }
    virtual void top_level_restyled(HWND /*hwnd*/, DWORD /*style*/, DWORD /*ex_style*/) { }
    // The window covers its monitor (on) or no longer does; its geometry is
    // set apart. A display without a window manager has nothing to tell.
    virtual void top_level_fullscreen(HWND /*hwnd*/, bool /*on*/) { }
    virtual void top_level_titled(HWND /*hwnd*/, const std::wstring& /*title*/) { }
    // The stacking of top-level windows changed; `order` is top first.
    virtual void stacking_changed(const std::vector<HWND>& /*order*/) { }
    // The window's region changed; `mask` is width*height bytes (non-zero: inside),
    // empty when the region was removed.
    virtual void top_level_shaped(HWND /*hwnd*/, int /*width*/, int /*height*/, const std::vector<std::uint8_t>& /*mask*/) { }
    // The smallest and largest size the user may give the window.
    virtual void set_size_limits(HWND /*hwnd*/, SIZE /*min*/, SIZE /*max*/) { }
    // Memory for a top-level's back buffer that present() can show without a
    // copy; nullptr when the display has none (ordinary memory is used). A
    // block may outlive the back end (the window layer ends after it).
    virtual std::unique_ptr<PixelBlock> make_pixel_block(int /*width*/, int /*height*/) { return nullptr; }
    // The part `dirty` (window coordinates) of the back buffer has new pixels.
    virtual void present(HWND /*hwnd*/, const BackBuffer& /*buffer*/, const RECT& /*dirty*/) { }
    // `standard_id` is the cursor's IDC_ id (32512...), 0 for none.
    virtual void set_cursor(unsigned /*standard_id*/) { }
    virtual void set_capture(HWND /*top_level*/, bool /*captured*/) { }

    // The desktop's clipboard, text only (what an edit cuts, copies and
    // pastes). The back end keeps `text` and gives it to whoever asks until
    // another program takes the clipboard.
    virtual void set_clipboard_text(const std::wstring& text) = 0;
    // The clipboard's text; nullopt when it holds none, or none that can be
    // had (its owner did not answer in time, or offered too much at once).
    virtual std::optional<std::wstring> clipboard_text() = 0;

    // Turns the display's own events into injected input and window requests
    // (the back end calls the window layer's input entry points). Returns
    // whether anything was handled.
    virtual bool pump_events() { return false; }
    // Waits for display events or a wake-up, at most `timeout_ms` (negative:
    // no limit). Back ends without their own events return false at once and
    // the queue's own wait is used.
    virtual bool wait_events(std::int64_t /*timeout_ms*/) { return false; }
    // Any thread: interrupt wait_events.
    virtual void wake() { }
    // A descriptor wait_events also watches for POLLPRI (the mount table's
    // change report), -1 for none. The back end notes that it fired, since
    // the report is given once.
    virtual void watch_descriptor(int /*fd*/) { }
    // Whether the watched descriptor fired since the last call.
    virtual bool take_watched_event() { return false; }
};

std::unique_ptr<DisplayBackend> make_headless_backend(DisplayInput& input);
// nullptr when DISPLAY is unset or does not open.
std::unique_ptr<DisplayBackend> make_x11_backend(DisplayInput& input);

} // namespace platform
