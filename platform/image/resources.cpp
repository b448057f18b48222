#include "platform/image/resources.h"

#include "platform/image/bmp_file.h"

#include <atomic>
#include <cwchar>
#include <deque>
#include <mutex>

namespace {

struct Table {
    const ResourceEntry* entries = nullptr;
    std::size_t count = 0;
};

std::atomic<const Table*> g_table { nullptr };

// The program's module handle: a fixed, never-dereferenced value.
HMODULE program_module() { return reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x400000)); }

bool same_name(const wchar_t* a, const wchar_t* b)
{
    if (IS_INTRESOURCE(a) || IS_INTRESOURCE(b))
        return a == b;
    return std::wcscmp(a, b) == 0;
}

const ResourceEntry* entry_of(HRSRC resource)
{
    const Table* table = g_table.load();
    auto* entry = reinterpret_cast<const ResourceEntry*>(resource);
    if (!table || !entry || entry < table->entries || entry >= table->entries + table->count)
        return nullptr;
    return entry;
}

bool own_module(HMODULE module) { return module == nullptr || module == program_module(); }

} // namespace

void platform::install_resources(const ResourceEntry* entries, std::size_t count)
{
    // Tables are installed a handful of times in a run (tests): keeping the
    // old descriptors lets a lookup on another thread finish safely.
    static std::mutex lock;
    static std::deque<Table> installed;
    std::lock_guard<std::mutex> hold(lock);
    installed.push_back(Table { entries, entries ? count : 0 });
    g_table.store(&installed.back());
}

HINSTANCE AfxGetResourceHandle() { return program_module(); }

HINSTANCE AfxGetInstanceHandle() { return program_module(); }

HRSRC FindResource(HMODULE module, const wchar_t* name, const wchar_t* type)
{
    const Table* table = g_table.load();
    if (!own_module(module) || !table || !name || !type)
        return nullptr;
    for (std::size_t i = 0; i < table->count; ++i) {
        const ResourceEntry& e = table->entries[i];
        if (same_name(MAKEINTRESOURCE(e.id), name) && same_name(e.type, type))
            return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(&e));
    }
    return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource)
{
    return own_module(module) && entry_of(resource) ? reinterpret_cast<HGLOBAL>(resource) : nullptr;
}

DWORD SizeofResource(HMODULE module, HRSRC resource)
{
    const ResourceEntry* e = own_module(module) ? entry_of(resource) : nullptr;
    return e ? static_cast<DWORD>(e->size) : 0;
}

const void* LockResource(HGLOBAL loaded)
{
    const ResourceEntry* e = entry_of(reinterpret_cast<HRSRC>(loaded));
    return e ? e->data : nullptr;
}

void* LoadImage(HINSTANCE instance, const wchar_t* name, UINT type, int width, int height, UINT)
{
    if (type != IMAGE_BITMAP || width != 0 || height != 0)
        return nullptr;
    HRSRC found = FindResource(instance, name, RT_BITMAP);
    HGLOBAL loaded = LoadResource(instance, found);
    const void* bytes = LockResource(loaded);
    if (!bytes)
        return nullptr;
    return platform::BmpFile::decode_handle(bytes, SizeofResource(instance, found));
}

HBITMAP LoadBitmap(HINSTANCE instance, const wchar_t* name)
{
    return static_cast<HBITMAP>(LoadImage(instance, name, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}
