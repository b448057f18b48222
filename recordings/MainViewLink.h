// The catalogue's two notifications to the main view. The main window stores
// the view's handle in g_hMainView and installs the platform's synchronous
// send; nothing is sent while either is missing.
#pragma once

#include "platform/types.h"

// A configuration file was taken from the catalogue's file add (wParam 0, lParam 0).
constexpr UINT WM_CONFIG_LOADED = WM_USER + 8980;
// Stop playback: sent with wParam 0 by a card scan before any record goes away.
constexpr UINT WM_PLAY_ERROR = WM_USER + 8985;

extern HWND g_hMainView;

namespace recordings {

// Delivers the message to the window's procedure and returns its result after
// the handler ran, also when called from another thread.
using MainViewSender = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void SetMainViewSender(MainViewSender sender);
// Sends to g_hMainView and waits for the handler; 0 when nothing was sent.
LRESULT SendToMainView(UINT message, WPARAM wParam, LPARAM lParam);

} // namespace recordings
