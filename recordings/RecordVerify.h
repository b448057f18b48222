// The key that checks the signatures of family-A recordings
// (DataDirStruct::VerifyRecord).
//
// No key is built into the program: a user who holds the counterpart of the
// key their camera signs with sets its modulus and private exponent as
// decimal texts "VerifyKeyN" and "VerifyKeyD" under HKEY_CURRENT_USER
// "SOFTWARE\Rovana\conf". The key counts as missing when either is absent or
// not a plain decimal number, n is outside 2..2^32-1 or d outside 1..2^32-1.
#pragma once

#include "recordings/Rsa64.h"

#include <optional>
#include <string_view>

namespace recordings {

inline constexpr const wchar_t* kVerifyKeyRegistryKey = L"SOFTWARE\\Rovana\\conf";
inline constexpr const wchar_t* kVerifyKeyModulusName = L"VerifyKeyN";
inline constexpr const wchar_t* kVerifyKeyExponentName = L"VerifyKeyD";

// The verification key from the settings: n and d only (p, q, phi and e are
// 0; the signing side never reaches the program). Read at each call.
std::optional<Rsa64> LoadVerificationKey();
// The same rules on two texts.
std::optional<Rsa64> ParseVerificationKey(std::wstring_view modulus, std::wstring_view exponent);

} // namespace recordings
