/*
 * Holds a per-thread Win32-style last error code and turns errno values into Win32 codes or into
 * the system's text.
 */
#include "platform/base/last_error.h"

#include "platform/base/text.h"

#include <cerrno>
#include <cstring>

namespace {
// Each thread has its own copy, starting at ERROR_SUCCESS.
thread_local DWORD t_last_error = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_last_error; }
void SetLastError(DWORD code) { t_last_error = code; }

namespace platform {

DWORD win32_error_from_errno(int err)
{
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EIO:
        return ERROR_WRITE_FAULT;
    default:
        // Any errno not listed above, such as EAGAIN, reads as ERROR_ACCESS_DENIED.
        return ERROR_ACCESS_DENIED;
    }
}

std::wstring errno_text(int err)
{
    char buffer[256] = {};
    // Uses the pointer strerror_r returns rather than buffer, because the GNU form may return a
    // static string and leave buffer untouched.
    return from_utf8(strerror_r(err, buffer, sizeof buffer));
}

} // namespace platform
