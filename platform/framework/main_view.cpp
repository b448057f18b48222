/*
 * Defines the view's shared globals as atomics so that worker threads can read them, and the post
 * and send helpers that skip a missing or destroyed view.
 */
#include "platform/framework/main_view.h"

#include "platform/window/monitor.h"
#include "platform/window/window.h"

std::atomic<HWND> g_hMainView { nullptr };
std::atomic<int> g_nScreenWidth { 1920 };
std::atomic<int> g_nScreenHeight { 1080 };
std::atomic<int> g_nSurfaceBaseWidth { 1920 };
std::atomic<int> g_nSurfaceBaseHeight { 1080 };
std::atomic<int> g_nMonitorHeight { 1080 };
std::atomic<int> g_nMonitorLeft { 0 };
std::atomic<int> g_nMonitorTop { 0 };
std::atomic<int> g_nMonitorWidth { 0 };
std::atomic<int> g_bFlipRear { 0 };

void StoreScreenMetrics()
{
    g_nScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    g_nScreenHeight = GetSystemMetrics(SM_CYSCREEN);
}

BOOL PostToMainView(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Loaded once into a local so that the check and the post use the same handle, even if another
    // thread changes g_hMainView in between.
    HWND view = g_hMainView;
    if (!view || !IsWindow(view))
        return FALSE;
    return PostMessage(view, msg, wParam, lParam);
}

LRESULT SendToMainView(UINT msg, WPARAM wParam, LPARAM lParam)
{
    HWND view = g_hMainView;
    if (!view || !IsWindow(view))
        return 0;
    return SendMessage(view, msg, wParam, lParam);
}
