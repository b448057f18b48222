/*
 * Standard cursors are their Win32 ids cast to handles: LoadCursor accepts only an id in the
 * standard range with no instance, SetCursor keeps the current handle in an atomic and returns the
 * old one, and cursor_id turns a handle back into the id the display back end is given.
 */
#include "platform/window/cursor.h"

#include "platform/window/window_system.h"

#include <atomic>
#include <cstdint>

namespace {

constexpr std::uintptr_t FIRST_CURSOR_ID = 32512;
constexpr std::uintptr_t LAST_CURSOR_ID = 32650;
std::atomic<HCURSOR> g_cursor { nullptr };

} // namespace

HCURSOR LoadCursor(HINSTANCE instance, const wchar_t* name)
{
    auto id = reinterpret_cast<std::uintptr_t>(name);
    if (instance || id < FIRST_CURSOR_ID || id > LAST_CURSOR_ID)
        return nullptr;
    // The handle is the id itself: standard cursors are shared and never freed.
    return reinterpret_cast<HCURSOR>(id);
}

HCURSOR LoadCursorFromFile(const wchar_t*)
{
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR old = g_cursor.exchange(cursor);
    // Setting the cursor that is already current does not call the back end again.
    if (old != cursor)
        platform::WindowSystem::instance().backend().set_cursor(platform::cursor_id(cursor));
    return old;
}

HCURSOR GetCursor()
{
    return g_cursor.load();
}

BOOL DestroyCursor(HCURSOR)
{
    return TRUE;
}

namespace platform {

unsigned cursor_id(HCURSOR cursor)
{
    auto id = reinterpret_cast<std::uintptr_t>(cursor);
    return (id >= FIRST_CURSOR_ID && id <= LAST_CURSOR_ID) ? static_cast<unsigned>(id) : 0;
}

} // namespace platform
