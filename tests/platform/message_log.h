// A window procedure that writes down every message, for the window tests.
#pragma once

#include "platform/window/window.h"

#include <functional>
#include <vector>

namespace message_log {

struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Every message the recording windows got, in order. User-interface thread only.
inline std::vector<Seen> g_seen;
// Optional reaction of a test, called before DefWindowProc; true (with the
// result set) answers the message instead of it.
inline std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> g_react;

inline LRESULT recording_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    g_seen.push_back(Seen { hwnd, msg, wParam, lParam });
    LRESULT result = 0;
    if (g_react && g_react(hwnd, msg, wParam, lParam, &result))
        return result;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Registers `name` with the recording procedure (once per name).
inline void register_recording_class(const wchar_t* name, UINT style = 0)
{
    WNDCLASS wc;
    wc.style = style;
    wc.lpfnWndProc = &recording_proc;
    wc.lpszClassName = name;
    RegisterClass(&wc);
}

} // namespace message_log
