// The catalogue's two notifications to the main view. The main window stores
// the view's handle in g_hMainView and installs the platform's synchronous
// send; nothing is sent while either is missing.
#pragma once

#include "platform/main_view.h" // g_hMainView, WM_CONFIG_LOADED, WM_PLAY_ERROR

namespace recordings {

// Delivers the message to the window's procedure and returns its result after
// the handler ran, also when called from another thread.
using MainViewSender = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void SetMainViewSender(MainViewSender sender);
// Sends to g_hMainView and waits for the handler; 0 when nothing was sent.
LRESULT SendToMainView(UINT message, WPARAM wParam, LPARAM lParam);

} // namespace recordings
