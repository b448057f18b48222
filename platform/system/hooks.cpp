/*
 * Hands out distinct handles for keyboard hooks without ever calling their procedures, recording
 * live handles in a mutex-guarded set so that unhooking reports whether a handle was issued and
 * still installed.
 */
#include "platform/system/hooks.h"

#include "platform/base/trace.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

namespace {

std::mutex g_mutex;
std::set<HHOOK> g_hooks;
std::uintptr_t g_next = 0x30000;

} // namespace

HHOOK SetWindowsHookEx(int id, HOOKPROC proc, HINSTANCE, DWORD)
{
    if (id != WH_KEYBOARD_LL || !proc)
        return nullptr;
    std::lock_guard lock(g_mutex);
    // Each handle steps the counter by two, so the first is 0x30002 and none repeats.
    g_next += 2;
    HHOOK hook = reinterpret_cast<HHOOK>(g_next);
    g_hooks.insert(hook);
    platform::trace("keyboard hook: installed as a no-op; keys are not watched");
    return hook;
}

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    std::lock_guard lock(g_mutex);
    // A second unhook of the same handle, or a handle never issued, gives FALSE.
    return g_hooks.erase(hook) ? TRUE : FALSE;
}

LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM)
{
    return 0;
}
