// The system-wide low-level keyboard hook. This layer never grabs the
// keyboard: installing the hook succeeds and hands back a handle, but the
// procedure is never called (the program's hook passed every key on and did
// nothing with it), so keys reach other programs as before.
#pragma once

#include "platform/base/types.h"

struct HHOOK_tag;
using HHOOK = HHOOK_tag*;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

constexpr int WH_KEYBOARD_LL = 13;
constexpr int HC_ACTION = 0;

// A distinct handle for a WH_KEYBOARD_LL hook; 0 for other kinds or no procedure.
HHOOK SetWindowsHookEx(int id, HOOKPROC proc, HINSTANCE module, DWORD thread_id);
BOOL UnhookWindowsHookEx(HHOOK hook);
// Nothing follows in the chain: 0.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
