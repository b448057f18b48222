/*
 * Carries out the Win32 registry calls on RegistryStore. Every HKEY other than HKEY_CURRENT_USER
 * is the address of a heap OpenKey holding a path, and it is listed in a set so that path_of can
 * reject closed or unknown handles before using them. Create and Open build the child path and
 * allocate a handle, which RegCloseKey frees. Value calls convert between the store's UTF-8 REG_SZ
 * data and the wchar_t byte arrays callers pass. The platform:: path functions skip handles
 * entirely and create the key before writing.
 */
#include "platform/system/registry.h"

#include "platform/system/registry_store.h"
#include "platform/base/byte_reader.h"
#include "platform/base/byte_writer.h"
#include "platform/base/text.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <set>

namespace platform {

namespace {

// An open key: its full path below HKEY_CURRENT_USER.
struct OpenKey {
    // Kept as the caller spelled it; the store normalises slashes and case on each use.
    std::wstring path;
};

std::mutex g_keys_mutex;
std::set<HKEY>& open_keys()
{
    // Never deleted, so no destructor runs for it at exit and RegCloseKey stays usable then.
    static auto* keys = new std::set<HKEY>;
    return *keys;
}

RegistryStore& store() { return RegistryStore::user_store(); }

// The path an HKEY stands for; nullopt for a closed or unknown handle.
std::optional<std::wstring> path_of(HKEY key)
{
    // The root is never in the set and is never freed.
    if (key == HKEY_CURRENT_USER)
        return std::wstring();
    std::lock_guard lock(g_keys_mutex);
    // Membership is checked under the lock, and the path is copied before the lock is released. A
    // closed handle therefore gives nullopt instead of reading freed memory, and a concurrent
    // RegCloseKey cannot delete the OpenKey mid-copy.
    if (!open_keys().count(key))
        return std::nullopt;
    return reinterpret_cast<OpenKey*>(key)->path;
}

std::wstring child_path(const std::wstring& parent, const wchar_t* sub_key)
{
    if (!sub_key || !*sub_key)
        return parent;
    // Parent "Software\Rovana" with "conf" gives "Software\Rovana\conf". The root's empty parent
    // gives just "conf", and a null sub_key gives a new handle to the same key.
    return parent.empty() ? std::wstring(sub_key) : parent + L'\\' + sub_key;
}

// The full path of `sub_key` below `key`, for the calls that open a key.
LSTATUS sub_key_path(HKEY key, const wchar_t* sub_key, HKEY* result, std::wstring& path)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    auto parent = path_of(key);
    if (!parent)
        return ERROR_INVALID_HANDLE;
    path = child_path(*parent, sub_key);
    return ERROR_SUCCESS;
}

HKEY open_handle(std::wstring path)
{
    auto* key = new OpenKey { std::move(path) };
    HKEY handle = reinterpret_cast<HKEY>(key);
    std::lock_guard lock(g_keys_mutex);
    open_keys().insert(handle);
    return handle;
}

std::string text_of(const BYTE* data, DWORD size)
{
    // Up to the first terminator, whether or not the writer included one.
    std::wstring text;
    // Trailing bytes short of a whole wchar_t are dropped, and memcpy allows unaligned data. "ab"
    // passed as 8 bytes or as 12 bytes with its terminator both give "ab".
    size_t count = size / sizeof(wchar_t);
    for (size_t i = 0; i < count; ++i) {
        wchar_t c;
        std::memcpy(&c, data + i * sizeof(wchar_t), sizeof c);
        if (c == L'\0')
            break;
        text += c;
    }
    return to_utf8(text);
}

// The bytes a reader gets for a stored value.
std::string bytes_of(const RegistryValue& value)
{
    // Only text types are stored as UTF-8. "ab" becomes 12 bytes here: three 4-byte characters,
    // the last one the terminator.
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ)
        return value.data;
    std::wstring text = from_utf8(value.data);
    return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
}

} // namespace

std::optional<std::wstring> read_registry_text(std::wstring_view key, std::wstring_view name)
{
    auto value = store().get(key, name);
    // REG_EXPAND_SZ values are not returned.
    if (!value || value->type != REG_SZ)
        return std::nullopt;
    return from_utf8(value->data);
}

bool write_registry_text(std::wstring_view key, std::wstring_view name, std::wstring_view text)
{
    // set fails with ENOENT for a missing key, and create_key writes the file only when it adds a
    // key.
    return store().create_key(key) && store().set(key, name, { REG_SZ, to_utf8(text) });
}

bool write_registry_texts(std::wstring_view key, const std::vector<std::pair<std::wstring, std::wstring>>& texts)
{
    std::vector<std::pair<std::wstring, RegistryValue>> values;
    for (const auto& [name, text] : texts)
        values.emplace_back(name, RegistryValue { REG_SZ, to_utf8(text) });
    return store().create_key(key) && store().set_values(key, std::move(values));
}

std::wstring registry_file() { return store().file(); }

std::optional<std::vector<BYTE>> read_registry_binary(std::wstring_view key, std::wstring_view name)
{
    auto value = store().get(key, name);
    if (!value || value->type != REG_BINARY)
        return std::nullopt;
    return std::vector<BYTE>(value->data.begin(), value->data.end());
}

bool write_registry_binary(std::wstring_view key, std::wstring_view name, const std::vector<BYTE>& bytes)
{
    return store().create_key(key)
        && store().set(key, name, { REG_BINARY, std::string(bytes.begin(), bytes.end()) });
}

std::optional<DWORD> read_registry_dword(std::wstring_view key, std::wstring_view name)
{
    auto value = store().get(key, name);
    // A REG_DWORD of any size other than 4 bytes, as a hand-edited file might hold, reads as
    // missing.
    if (!value || value->type != REG_DWORD || value->data.size() != sizeof(DWORD))
        return std::nullopt;
    return load32le(value->data.data());
}

bool write_registry_dword(std::wstring_view key, std::wstring_view name, DWORD value)
{
    // Little-endian, as REG_DWORD is.
    std::string bytes;
    put32le(bytes, value);
    return store().create_key(key) && store().set(key, name, { REG_DWORD, bytes });
}

} // namespace platform

using namespace platform;

LSTATUS RegCreateKeyExW(HKEY key, const wchar_t* sub_key, DWORD, wchar_t*, DWORD, REGSAM, void*, HKEY* result,
    DWORD* disposition)
{
    std::wstring path;
    if (LSTATUS status = sub_key_path(key, sub_key, result, path); status != ERROR_SUCCESS)
        return status;
    bool created = false;
    // Any store failure is reported as ERROR_ACCESS_DENIED. created is true when the key or any
    // missing parent was added.
    if (!store().create_key(path, &created))
        return ERROR_ACCESS_DENIED;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = open_handle(std::move(path));
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExW(HKEY key, const wchar_t* sub_key, DWORD, REGSAM, HKEY* result)
{
    std::wstring path;
    if (LSTATUS status = sub_key_path(key, sub_key, result, path); status != ERROR_SUCCESS)
        return status;
    // Unlike RegCreateKeyExW, a missing key is not created.
    if (!store().key_exists(path))
        return ERROR_FILE_NOT_FOUND;
    *result = open_handle(std::move(path));
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, const wchar_t* name, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
    auto path = path_of(key);
    if (!path)
        return ERROR_INVALID_HANDLE;
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    auto value = store().get(*path, name ? name : L"");
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    std::string bytes = bytes_of(*value);
    if (type)
        *type = value->type;
    // With size null, only the type is reported.
    if (!size)
        return ERROR_SUCCESS;
    DWORD capacity = *size;
    *size = static_cast<DWORD>(bytes.size());
    if (!data)
        return ERROR_SUCCESS;
    if (capacity < bytes.size())
        return ERROR_MORE_DATA;
    std::memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, const wchar_t* name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    auto path = path_of(key);
    if (!path)
        return ERROR_INVALID_HANDLE;
    if (!data && size)
        return ERROR_INVALID_PARAMETER;
    if (type == REG_DWORD && size != sizeof(DWORD))
        return ERROR_INVALID_PARAMETER;
    RegistryValue value { type, {} };
    if (type == REG_SZ || type == REG_EXPAND_SZ)
        value.data = data ? text_of(data, size) : std::string();
    else if (data)
        value.data.assign(reinterpret_cast<const char*>(data), size);
    // The key may have been deleted through another handle after this one was opened.
    if (!store().key_exists(*path))
        return ERROR_FILE_NOT_FOUND;
    return store().set(*path, name ? name : L"", std::move(value)) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegDeleteValueW(HKEY key, const wchar_t* name)
{
    auto path = path_of(key);
    if (!path)
        return ERROR_INVALID_HANDLE;
    // Checked first so that a missing value gives ERROR_FILE_NOT_FOUND rather than
    // ERROR_ACCESS_DENIED.
    if (!store().get(*path, name ? name : L""))
        return ERROR_FILE_NOT_FOUND;
    return store().remove(*path, name ? name : L"") ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegDeleteKeyW(HKEY key, const wchar_t* sub_key)
{
    auto parent = path_of(key);
    if (!parent)
        return ERROR_INVALID_HANDLE;
    // An empty sub_key would name the handle's own key, or the root.
    if (!sub_key || !*sub_key)
        return ERROR_INVALID_PARAMETER;
    std::wstring path = child_path(*parent, sub_key);
    if (!store().key_exists(path))
        return ERROR_FILE_NOT_FOUND;
    return store().delete_key(path) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegCloseKey(HKEY key)
{
    if (key == HKEY_CURRENT_USER)
        return ERROR_SUCCESS;
    {
        std::lock_guard lock(g_keys_mutex);
        // The handle is erased under the lock before it is deleted, so a second close gives
        // ERROR_INVALID_HANDLE and no other call can reach the OpenKey once it is freed.
        if (open_keys().erase(key) == 0)
            return ERROR_INVALID_HANDLE;
    }
    delete reinterpret_cast<OpenKey*>(key);
    return ERROR_SUCCESS;
}
