/*
 * Holds the installed sender in an atomic, so one thread can set it while SendToMainView reads it
 * on another.
 */
#include "recordings/MainViewLink.h"

#include <atomic>

namespace recordings {

namespace {
std::atomic<MainViewSender> g_sender { nullptr };
}

void SetMainViewSender(MainViewSender sender) { g_sender.store(sender); }

LRESULT SendToMainView(UINT message, WPARAM wParam, LPARAM lParam)
{
    MainViewSender sender = g_sender.load();
    HWND view = g_hMainView.load();
    if (!sender || !view)
        return 0;
    return sender(view, message, wParam, lParam);
}

} // namespace recordings
