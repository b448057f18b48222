// Start-up services of the framework that this platform has nothing to do
// for: the common controls are drawn by platform/ itself, there is no COM or
// ActiveX, and no session-change notifications arrive (a test may still send
// WM_WTSSESSION_CHANGE). Each call succeeds. UI thread.
#pragma once

#include "platform/base/types.h"

struct INITCOMMONCONTROLSEX {
    DWORD dwSize = sizeof(INITCOMMONCONTROLSEX);
    DWORD dwICC = 0;
};
constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;

// Registers the list view and header (InitCommonControls); TRUE.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
BOOL AfxOleInit();
void AfxEnableControlContainer();

constexpr DWORD NOTIFY_FOR_THIS_SESSION = 0;
// wParam of WM_WTSSESSION_CHANGE.
constexpr WPARAM WTS_CONSOLE_CONNECT = 0x1;
constexpr WPARAM WTS_CONSOLE_DISCONNECT = 0x2;
constexpr WPARAM WTS_SESSION_LOCK = 0x7;
constexpr WPARAM WTS_SESSION_UNLOCK = 0x8;
constexpr WPARAM WTS_SESSION_REMOTE_CONTROL = 0x9;
BOOL WTSRegisterSessionNotification(HWND hwnd, DWORD flags);
BOOL WTSUnRegisterSessionNotification(HWND hwnd);
