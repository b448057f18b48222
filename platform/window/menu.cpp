/*
 * Keeps every menu in a registry keyed by handle, guarded by one mutex. Each entry is a command, a
 * separator or a submenu handle. The functions look entries up by position or by command id and
 * edit their flags. TrackPopupMenu flattens a menu tree into a list of items, passes it to the
 * user-interaction answerer, and accepts only an enabled command as the answer. A separate map
 * records which menu each window was given. CMenu wraps a handle and owns the wrapper objects it
 * hands out for submenus.
 */
#include "platform/window/menu.h"

#include "platform/window/cwnd.h"
#include "platform/base/trace.h"
#include "platform/system/user_interaction.h"
#include "platform/window/window.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct MenuEntry {
    UINT flags = 0;
    UINT id = 0;
    HMENU submenu = nullptr;
    std::wstring text;
};

struct Menu {
    std::vector<MenuEntry> entries;
};

std::mutex g_mutex;
std::map<HMENU, Menu> g_menus;
// Handles are counter values stepped by 2 from this start. They are never zero, and since the
// counter only grows, a destroyed handle is never handed out again.
std::uintptr_t g_next = 0x40000;

HMENU new_menu()
{
    std::lock_guard lock(g_mutex);
    g_next += 2;
    HMENU menu = reinterpret_cast<HMENU>(g_next);
    g_menus[menu] = Menu {};
    return menu;
}

Menu* find(HMENU menu)
{
    // The caller must hold g_mutex; the pointer is valid until the registry next changes.
    auto it = g_menus.find(menu);
    return it == g_menus.end() ? nullptr : &it->second;
}

// The entry for (item, flags): by position, or by command id searched through submenus.
MenuEntry* entry(HMENU menu, UINT item, UINT flags)
{
    // By position, only this menu's own entries count. By command, the search goes depth-first in
    // entry order and returns the first match, so a duplicate id deeper in the tree is found only
    // if no earlier one matches.
    Menu* m = find(menu);
    if (!m)
        return nullptr;
    if (flags & MF_BYPOSITION)
        return item < m->entries.size() ? &m->entries[item] : nullptr;
    for (auto& e : m->entries) {
        if (!(e.flags & MF_POPUP) && !(e.flags & MF_SEPARATOR) && e.id == item)
            return &e;
        if (e.flags & MF_POPUP) {
            if (MenuEntry* inner = entry(e.submenu, item, flags))
                return inner;
        }
    }
    return nullptr;
}

void destroy_locked(HMENU menu)
{
    Menu* m = find(menu);
    if (!m)
        return;
    // Submenu handles are gathered before the erase, because erasing invalidates `m`, and each is
    // then destroyed recursively.
    std::vector<HMENU> subs;
    for (auto& e : m->entries)
        if (e.flags & MF_POPUP)
            subs.push_back(e.submenu);
    g_menus.erase(menu);
    for (HMENU sub : subs)
        destroy_locked(sub);
}

BOOL insert(HMENU menu, std::size_t position, UINT flags, UINT_PTR id_or_submenu, const wchar_t* text)
{
    std::lock_guard lock(g_mutex);
    Menu* m = find(menu);
    if (!m)
        return FALSE;
    MenuEntry e;
    // MF_BYPOSITION describes how a call addresses an item, so it is not stored with the entry.
    e.flags = flags & ~MF_BYPOSITION;
    if (flags & MF_POPUP) {
        e.submenu = reinterpret_cast<HMENU>(id_or_submenu);
        // A popup entry must name a menu that exists.
        if (!find(e.submenu))
            return FALSE;
    } else {
        e.id = static_cast<UINT>(id_or_submenu);
    }
    e.text = text ? text : L"";
    // Clamping makes SIZE_MAX, or any position past the end, an append.
    position = std::min(position, m->entries.size());
    m->entries.insert(m->entries.begin() + static_cast<std::ptrdiff_t>(position), e);
    return TRUE;
}

// The items as the answerer sees them; a submenu's items follow with its name as prefix.
void flatten(HMENU menu, const std::wstring& prefix, std::vector<platform::MenuItem>& out)
{
    Menu* m = find(menu);
    if (!m)
        return;
    // Separators become id-0 items. A submenu contributes its items, not itself, with names joined
    // as in "File > Recent > ".
    for (const auto& e : m->entries) {
        if (e.flags & MF_SEPARATOR) {
            out.push_back(platform::MenuItem { 0, L"", false, false });
        } else if (e.flags & MF_POPUP) {
            flatten(e.submenu, prefix + e.text + L" > ", out);
        } else {
            out.push_back(platform::MenuItem { e.id, prefix + e.text, (e.flags & MF_CHECKED) != 0, (e.flags & (MF_GRAYED | MF_DISABLED)) != 0 });
        }
    }
}

// Only a record of what SetMenu was given; it is guarded by g_mutex.
std::map<HWND, HMENU> g_window_menus;

} // namespace

HMENU CreatePopupMenu()
{
    return new_menu();
}

HMENU CreateMenu()
{
    return new_menu();
}

BOOL DestroyMenu(HMENU menu)
{
    std::lock_guard lock(g_mutex);
    if (!find(menu))
        return FALSE;
    destroy_locked(menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu)
{
    std::lock_guard lock(g_mutex);
    return find(menu) ? TRUE : FALSE;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id_or_submenu, const wchar_t* text)
{
    return insert(menu, SIZE_MAX, flags, id_or_submenu, text);
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_submenu, const wchar_t* text)
{
    std::size_t at = SIZE_MAX;
    if (flags & MF_BYPOSITION) {
        at = position;
    } else {
        // The scope releases the lock before insert takes it again, since std::mutex is not
        // recursive.
        std::lock_guard lock(g_mutex);
        Menu* m = find(menu);
        if (!m)
            return FALSE;
        // Only this menu's own entries are searched, not its submenus. When several entries share
        // the id, the last one wins.
        for (std::size_t i = 0; i < m->entries.size(); ++i)
            if (m->entries[i].id == position && !(m->entries[i].flags & MF_POPUP))
                at = i;
        if (at == SIZE_MAX)
            return FALSE;
    }
    return insert(menu, at, flags, id_or_submenu, text);
}

namespace {

BOOL remove(HMENU menu, UINT item, UINT flags, bool destroy_submenu)
{
    std::lock_guard lock(g_mutex);
    Menu* m = find(menu);
    if (!m)
        return FALSE;
    for (std::size_t i = 0; i < m->entries.size(); ++i) {
        auto& e = m->entries[i];
        // By command, only top-level entries of this menu can match.
        bool match = (flags & MF_BYPOSITION) ? i == item : (!(e.flags & MF_POPUP) && e.id == item);
        if (!match)
            continue;
        HMENU sub = (e.flags & MF_POPUP) ? e.submenu : nullptr;
        m->entries.erase(m->entries.begin() + static_cast<std::ptrdiff_t>(i));
        // DeleteMenu destroys the submenu. RemoveMenu leaves it alive, and the caller then owns
        // it.
        if (sub && destroy_submenu)
            destroy_locked(sub);
        return TRUE;
    }
    return FALSE;
}

} // namespace

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags)
{
    return remove(menu, item, flags, true);
}

BOOL RemoveMenu(HMENU menu, UINT item, UINT flags)
{
    return remove(menu, item, flags, false);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags)
{
    std::lock_guard lock(g_mutex);
    MenuEntry* e = entry(menu, item, flags);
    if (!e)
        return static_cast<DWORD>(-1);
    DWORD previous = e->flags & MF_CHECKED;
    // Only the MF_CHECKED bit of `flags` is read. The other entry flags are kept.
    e->flags = (e->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return previous;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags)
{
    std::lock_guard lock(g_mutex);
    MenuEntry* e = entry(menu, item, flags);
    if (!e)
        return -1;
    BOOL previous = static_cast<BOOL>(e->flags & (MF_GRAYED | MF_DISABLED));
    // Only the grayed and disabled bits of `flags` are read; MF_ENABLED clears both.
    e->flags = (e->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return previous;
}

int GetMenuItemCount(HMENU menu)
{
    std::lock_guard lock(g_mutex);
    Menu* m = find(menu);
    return m ? static_cast<int>(m->entries.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position)
{
    std::lock_guard lock(g_mutex);
    Menu* m = find(menu);
    if (!m || position < 0 || static_cast<std::size_t>(position) >= m->entries.size())
        return static_cast<UINT>(-1);
    const auto& e = m->entries[static_cast<std::size_t>(position)];
    return (e.flags & MF_POPUP) ? static_cast<UINT>(-1) : e.id;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    std::lock_guard lock(g_mutex);
    Menu* m = find(menu);
    if (!m || position < 0 || static_cast<std::size_t>(position) >= m->entries.size())
        return nullptr;
    const auto& e = m->entries[static_cast<std::size_t>(position)];
    return (e.flags & MF_POPUP) ? e.submenu : nullptr;
}

std::wstring GetMenuString(HMENU menu, UINT item, UINT flags)
{
    std::lock_guard lock(g_mutex);
    MenuEntry* e = entry(menu, item, flags);
    return e ? e->text : std::wstring();
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    // The request holds copies of texts, ids and flags, so the answerer needs the registry neither
    // locked nor unchanged while it answers.
    platform::PopupMenuRequest request;
    {
        std::lock_guard lock(g_mutex);
        if (!find(menu))
            return FALSE;
        request.owner = owner;
        request.screen_point = POINT { x, y };
        flatten(menu, L"", request.items);
    }
    UINT chosen = platform::user().popup_menu(request);
    if (chosen) {
        // Only an enabled command of this menu can be chosen.
        bool valid = false;
        // The answer is checked against the flattened items. An id that is unknown or disabled is
        // logged and treated as a dismissal.
        for (const auto& item : request.items)
            valid = valid || (item.id == chosen && !item.disabled);
        if (!valid) {
            platform::tracef("TrackPopupMenu: answer %u is not an enabled item", chosen);
            chosen = 0;
        }
    }
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(chosen);
    if (chosen && !(flags & TPM_NONOTIFY))
        PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
    return chosen ? TRUE : FALSE;
}

BOOL SetMenu(HWND hwnd, HMENU menu)
{
    if (!IsWindow(hwnd))
        return FALSE;
    std::lock_guard lock(g_mutex);
    // A null menu removes the window's entry.
    if (menu)
        g_window_menus[hwnd] = menu;
    else
        g_window_menus.erase(hwnd);
    return TRUE;
}

HMENU GetMenu(HWND hwnd)
{
    std::lock_guard lock(g_mutex);
    auto it = g_window_menus.find(hwnd);
    return it == g_window_menus.end() ? nullptr : it->second;
}

CMenu::~CMenu()
{
    DestroyMenu();
}

void CMenu::forget_sub_objects()
{
    // Submenus belong to this menu's handle; their objects must not destroy them.
    for (auto& object : m_sub_objects)
        object->m_hMenu = nullptr;
    m_sub_objects.clear();
}

BOOL CMenu::DestroyMenu()
{
    forget_sub_objects();
    // A CMenu holding no handle reports FALSE.
    if (!m_hMenu)
        return FALSE;
    BOOL ok = ::DestroyMenu(m_hMenu);
    m_hMenu = nullptr;
    return ok;
}

BOOL CMenu::Attach(HMENU menu)
{
    // An object that already holds a menu refuses another.
    if (!menu || m_hMenu)
        return FALSE;
    m_hMenu = menu;
    return TRUE;
}

HMENU CMenu::Detach()
{
    forget_sub_objects();
    HMENU menu = m_hMenu;
    m_hMenu = nullptr;
    return menu;
}

CMenu* CMenu::GetSubMenu(int position)
{
    HMENU sub = ::GetSubMenu(m_hMenu, position);
    if (!sub)
        return nullptr;
    // The same submenu handle always returns the same object.
    for (auto& object : m_sub_objects)
        if (object->m_hMenu == sub)
            return object.get();
    auto object = std::make_unique<CMenu>();
    object->m_hMenu = sub;
    m_sub_objects.push_back(std::move(object));
    return m_sub_objects.back().get();
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect)
{
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
}
