/*
 * Makes and destroys the two video windows. make_video_windows registers the window class once per
 * process, caching the result in a static. It then creates both popups, destroying any already
 * made if the second fails. destroy_video_windows destroys the windows that exist and sets both
 * handles to null.
 */
#include "bench/video_windows.h"

#include "platform/window/window.h"

namespace bench {

bool make_video_windows(HWND (&windows)[2])
{
    static const bool registered = [] {
        WNDCLASS wc {};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = L"RovanaBenchVideo";
        return RegisterClass(&wc) != 0;
    }();
    // Both handles are cleared first, so after any failure the caller sees nulls.
    windows[0] = windows[1] = nullptr;
    if (!registered)
        return false;
    for (HWND& w : windows)
        if (!(w = CreateWindowEx(0, L"RovanaBenchVideo", L"video", WS_POPUP, 0, 0, 960, 540, nullptr, nullptr, nullptr,
                  nullptr))) {
            destroy_video_windows(windows);
            return false;
        }
    return true;
}

void destroy_video_windows(HWND (&windows)[2])
{
    for (HWND& w : windows) {
        if (w)
            DestroyWindow(w);
        w = nullptr;
    }
}

} // namespace bench
