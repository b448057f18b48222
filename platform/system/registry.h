// The registry calls the program makes, on the per-user settings file of
// platform/system/registry_store.h. Only HKEY_CURRENT_USER exists.
//
// REG_SZ data are wchar_t arrays (4 bytes a character here, where Windows has
// 2): a writer passes the text with or without its terminator, and a reader
// gets it back with one terminator, so `reinterpret_cast<wchar_t*>(buffer)`
// always reads a whole string. Every call returns an ERROR_* code.
//
// Typical use:
//     HKEY key;
//     if (RegCreateKeyEx(HKEY_CURRENT_USER, L"SOFTWARE\\Rovana\\conf", 0, nullptr,
//             REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) { ... }
// or, without handles: platform::read_registry_text(L"SOFTWARE\\Rovana\\conf", L"RearCamSync").
#pragma once

#include "platform/base/last_error.h"
#include "platform/base/types.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using REGSAM = DWORD;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0x00000000;
constexpr DWORD REG_CREATED_NEW_KEY = 0x00000001;
constexpr DWORD REG_OPENED_EXISTING_KEY = 0x00000002;

inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));

// Opens `sub_key` below `key`, creating it (and its parents) when missing.
// The class, options, access and security arguments are accepted and ignored.
LSTATUS RegCreateKeyExW(HKEY key, const wchar_t* sub_key, DWORD reserved, wchar_t* class_name, DWORD options,
    REGSAM access, void* security, HKEY* result, DWORD* disposition);
// ERROR_FILE_NOT_FOUND when the key does not exist.
LSTATUS RegOpenKeyExW(HKEY key, const wchar_t* sub_key, DWORD options, REGSAM access, HKEY* result);
// With `data` null only the type and size are returned. A buffer that is too
// small gives ERROR_MORE_DATA with the needed size in *size.
LSTATUS RegQueryValueExW(HKEY key, const wchar_t* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LSTATUS RegSetValueExW(HKEY key, const wchar_t* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LSTATUS RegDeleteValueW(HKEY key, const wchar_t* name);
// Deletes `sub_key` with everything below it.
LSTATUS RegDeleteKeyW(HKEY key, const wchar_t* sub_key);
LSTATUS RegCloseKey(HKEY key);

inline constexpr auto RegCreateKeyEx = &RegCreateKeyExW;
inline constexpr auto RegOpenKeyEx = &RegOpenKeyExW;
inline constexpr auto RegQueryValueEx = &RegQueryValueExW;
inline constexpr auto RegSetValueEx = &RegSetValueExW;
inline constexpr auto RegDeleteValue = &RegDeleteValueW;
inline constexpr auto RegDeleteKey = &RegDeleteKeyW;

namespace platform {

// Values of HKEY_CURRENT_USER by key path, without handles. Reads give
// nullopt when the key or value is missing or of another type; writes create
// the key and return false when the file could not be written.
std::optional<std::wstring> read_registry_text(std::wstring_view key, std::wstring_view name);
bool write_registry_text(std::wstring_view key, std::wstring_view name, std::wstring_view text);
// Several texts of one key in one write of the settings file: all of them or,
// on any failure (errno set), none.
bool write_registry_texts(std::wstring_view key, const std::vector<std::pair<std::wstring, std::wstring>>& texts);
// The settings file the values live in, for messages about it.
std::wstring registry_file();
std::optional<std::vector<BYTE>> read_registry_binary(std::wstring_view key, std::wstring_view name);
bool write_registry_binary(std::wstring_view key, std::wstring_view name, const std::vector<BYTE>& bytes);
std::optional<DWORD> read_registry_dword(std::wstring_view key, std::wstring_view name);
bool write_registry_dword(std::wstring_view key, std::wstring_view name, DWORD value);

} // namespace platform
