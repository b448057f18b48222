// The thread's last error code and the Win32 error values the platform calls
// return (registry calls return them directly, others through GetLastError).
#pragma once

#include "platform/base/types.h"

using LSTATUS = LONG;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_READ_FAULT = 30;
constexpr LONG ERROR_SHARING_VIOLATION = 32;
constexpr LONG ERROR_FILE_EXISTS = 80;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_ALREADY_EXISTS = 183;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_CANCELLED = 1223;

// HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER): the caller's buffer cannot hold the result.
constexpr HRESULT E_NOT_SUFFICIENT_BUFFER = static_cast<HRESULT>(0x8007007Au);

DWORD GetLastError();
void SetLastError(DWORD code);

#include <string>

namespace platform {
// The Win32 error nearest to an errno value (ERROR_ACCESS_DENIED for EACCES...).
DWORD win32_error_from_errno(int err);
// The system's own words for an errno value ("No space left on device"), in
// the user's language where the C library has them translated: what a
// message tells as the reason after the program's own text.
std::wstring errno_text(int err);
} // namespace platform
