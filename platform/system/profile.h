// The application profile: sections and entries kept in the registry under
// HKEY_CURRENT_USER\Software\<registry key>\<profile name>\<section>.
// SetRegistryKey names the registry key ("Rovana"); the profile name is the
// application title, "Rovana" unless SetProfileName says otherwise. Before
// SetRegistryKey the profile reads as empty and writes fail (traced).
// Integers are REG_DWORD values, strings REG_SZ, binaries REG_BINARY.
#pragma once

#include "platform/base/types.h"

#include <string>
#include <vector>

void SetRegistryKey(const wchar_t* registry_key);
void SetProfileName(const wchar_t* profile_name);

// `default_value` when the entry is missing or holds no number.
UINT GetProfileInt(const wchar_t* section, const wchar_t* entry, int default_value);
BOOL WriteProfileInt(const wchar_t* section, const wchar_t* entry, int value);
std::wstring GetProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* default_value = L"");
// A null `value` deletes the entry; a null `entry` deletes the whole section.
BOOL WriteProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* value);
// False (and `data` left alone) when the entry is missing.
BOOL GetProfileBinary(const wchar_t* section, const wchar_t* entry, std::vector<BYTE>& data);
BOOL WriteProfileBinary(const wchar_t* section, const wchar_t* entry, const std::vector<BYTE>& data);

namespace platform {
// The key path of a section, "Software\Rovana\Rovana\Settings\SystemColor";
// empty before SetRegistryKey.
std::wstring profile_section_key(const wchar_t* section);
} // namespace platform
