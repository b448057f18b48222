/*
 * Keeps the registry key and profile name as process-wide strings behind one mutex and joins them
 * into each section's key path. The Get and Write calls then read or write through the path-based
 * registry functions. They fall back to the default, or FALSE, whenever that path is empty or the
 * entry is null. Deletions go straight to the user store, which the path functions do not offer.
 */
#include "platform/system/profile.h"

#include "platform/system/registry.h"
#include "platform/system/registry_store.h"
#include "platform/base/trace.h"

#include <charconv>
#include <mutex>

namespace {

std::mutex g_profile_mutex;
std::wstring g_registry_key;
std::wstring g_profile_name = L"Rovana";

// Traces on every call made while either name is empty, not only the first one, and also when only
// the profile name is missing.
std::wstring key_or_trace(const wchar_t* section)
{
    std::wstring key = platform::profile_section_key(section);
    if (key.empty())
        platform::trace("application profile used before SetRegistryKey");
    return key;
}

} // namespace

void SetRegistryKey(const wchar_t* registry_key)
{
    std::lock_guard lock(g_profile_mutex);
    g_registry_key = registry_key ? registry_key : L"";
}

void SetProfileName(const wchar_t* profile_name)
{
    std::lock_guard lock(g_profile_mutex);
    // A null or empty name makes every section key empty, so the profile then behaves as it does
    // before SetRegistryKey.
    g_profile_name = profile_name ? profile_name : L"";
}

namespace platform {

std::wstring profile_section_key(const wchar_t* section)
{
    // The lock keeps a concurrent SetRegistryKey from changing the strings while they are joined.
    // A null or empty section gives the profile's own key, "Software\Rovana\Rovana".
    std::lock_guard lock(g_profile_mutex);
    if (g_registry_key.empty() || g_profile_name.empty())
        return {};
    std::wstring key = L"Software\\" + g_registry_key + L"\\" + g_profile_name;
    if (section && *section)
        key += L"\\" + std::wstring(section);
    return key;
}

} // namespace platform

UINT GetProfileInt(const wchar_t* section, const wchar_t* entry, int default_value)
{
    std::wstring key = key_or_trace(section);
    if (key.empty() || !entry)
        return static_cast<UINT>(default_value);
    if (auto value = platform::read_registry_dword(key, entry))
        return *value;
    // A number written as text by hand still counts.
    if (auto text = platform::read_registry_text(key, entry)) {
        // Each wide character becomes one char. from_chars must use up the whole text, so "12 "
        // falls back to the default, while "-5" is returned as UINT 4294967291. Out-of-range text
        // also gives the default.
        std::string narrow(text->begin(), text->end());
        int number = 0;
        auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), number);
        if (ec == std::errc() && end == narrow.data() + narrow.size())
            return static_cast<UINT>(number);
    }
    return static_cast<UINT>(default_value);
}

BOOL WriteProfileInt(const wchar_t* section, const wchar_t* entry, int value)
{
    std::wstring key = key_or_trace(section);
    if (key.empty() || !entry)
        return FALSE;
    // The bits are kept, so -1 is stored as 0xFFFFFFFF and GetProfileInt later returns 4294967295.
    return platform::write_registry_dword(key, entry, static_cast<DWORD>(value)) ? TRUE : FALSE;
}

std::wstring GetProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* default_value)
{
    std::wstring fallback = default_value ? default_value : L"";
    std::wstring key = key_or_trace(section);
    if (key.empty() || !entry)
        return fallback;
    // A value of another type, a REG_DWORD for example, reads as missing and gives the fallback.
    return platform::read_registry_text(key, entry).value_or(fallback);
}

BOOL WriteProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* value)
{
    std::wstring key = key_or_trace(section);
    if (key.empty())
        return FALSE;
    auto& store = platform::RegistryStore::user_store();
    if (!entry) {
        // Deleting a missing section is no failure.
        return !store.key_exists(key) || store.delete_key(key) ? TRUE : FALSE;
    }
    if (!value)
        return !store.get(key, entry) || store.remove(key, entry) ? TRUE : FALSE;
    return platform::write_registry_text(key, entry, value) ? TRUE : FALSE;
}

BOOL GetProfileBinary(const wchar_t* section, const wchar_t* entry, std::vector<BYTE>& data)
{
    std::wstring key = key_or_trace(section);
    if (key.empty() || !entry)
        return FALSE;
    auto value = platform::read_registry_binary(key, entry);
    if (!value)
        return FALSE;
    // data is replaced only once a value of type REG_BINARY was found.
    data = std::move(*value);
    return TRUE;
}

BOOL WriteProfileBinary(const wchar_t* section, const wchar_t* entry, const std::vector<BYTE>& data)
{
    std::wstring key = key_or_trace(section);
    if (key.empty() || !entry)
        return FALSE;
    return platform::write_registry_binary(key, entry, data) ? TRUE : FALSE;
}
