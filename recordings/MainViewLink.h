// The catalogue's two notifications to the main view. The main window stores
// the view's handle in g_hMainView and installs the platform's synchronous
// send; nothing is sent while either is missing.
#pragma once

// g_hMainView, WM_CONFIG_LOADED (a configuration file was taken from the
// catalogue's file add) and WM_PLAY_ERROR (sent with wParam 0 by a card scan
// before any record goes away) come from the platform's main-view values.
#include "platform/main_view.h"

namespace recordings {

// Delivers the message to the window's procedure and returns its result after
// the handler ran, also when called from another thread.
using MainViewSender = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void SetMainViewSender(MainViewSender sender);
// Sends to g_hMainView and waits for the handler; 0 when nothing was sent.
LRESULT SendToMainView(UINT message, WPARAM wParam, LPARAM lParam);

} // namespace recordings
