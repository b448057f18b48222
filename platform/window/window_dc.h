// Device contexts of windows: each draws into its window's part of the
// top-level back buffer, clipped to what of the window can be seen (its
// client area within every ancestor, minus children with WS_CLIPCHILDREN,
// minus upper siblings with WS_CLIPSIBLINGS, within window regions).
// User-interface thread, except GetDC/ReleaseDC, which a drawing thread may
// use for a window of its own while the user-interface thread leaves it alone.
#pragma once

#include "platform/gdi/cdc.h"
#include "platform/gdi/region.h"
#include "platform/window/window.h"

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE; // the background still needs erasing (WM_ERASEBKGND did not)
    RECT rcPaint;        // client coordinates
};

// Starts painting: takes the update area (the DC is clipped to it) and sends
// WM_ERASEBKGND first when the invalidation asked for erasing.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
// Ends painting: frees the DC and hands the painted area to the display.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
// A DC over the whole visible client area; free it with ReleaseDC.
HDC GetDC(HWND hwnd);
// Without a non-client area the window DC is the client DC.
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);

// The DC of a WM_PAINT handler (BeginPaint/EndPaint for the object's lifetime).
class CPaintDC : public CDC {
public:
    explicit CPaintDC(HWND hwnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps;

private:
    HWND m_hWnd;
};

// GetDC/ReleaseDC for the object's lifetime.
class CClientDC : public CDC {
public:
    explicit CClientDC(HWND hwnd);
    ~CClientDC() override;

private:
    HWND m_hWnd;
};

class CWindowDC : public CClientDC {
public:
    explicit CWindowDC(HWND hwnd)
        : CClientDC(hwnd)
    {
    }
};

namespace platform {
// The visible part of a window in its client coordinates (empty for a stale
// or hidden window).
Region visible_region(HWND hwnd);
} // namespace platform
