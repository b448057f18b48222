// A top-level window that covers its whole monitor: the display is told so
// (on X11 the window manager's _NET_WM_STATE_FULLSCREEN, so panels and
// decorations give way), while its geometry stays what the program sets. A
// display that ignores the request shows the same picture. Headless, the
// flag is only kept. User-interface thread.
#pragma once

#include "platform/base/types.h"

namespace platform {

// Marks hwnd's top-level window full-screen (on) or not; nothing for a stale handle.
void set_fullscreen(HWND hwnd, bool on);
// Whether hwnd's top-level window is marked full-screen.
bool is_fullscreen(HWND hwnd);

} // namespace platform
