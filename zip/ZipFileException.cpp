/*
 * Builds and throws CZipFileException and turns it into the user's message. The message names the
 * failed operation and the path, then gives either the library's own reason or the system's text
 * for the errno.
 */
#include "zip/ZipFileException.h"

#include "platform/base/text.h"

#include <cstring>

CZipFileException::CZipFileException(int errnoValue, CZipString path, const char* operation, CZipString reason)
    : CZipBaseException(std::move(path), errnoValue), m_operation(operation), m_reason(std::move(reason))
{
}

void CZipFileException::Throw(int errnoValue, const CZipString& path, const char* operation)
{
    throw CZipFileException(errnoValue, path, operation);
}

void CZipFileException::Throw(int errnoValue, const CZipString& path, const char* operation, const CZipString& reason)
{
    throw CZipFileException(errnoValue, path, operation, reason);
}

CZipString CZipFileException::GetErrorDescription() const
{
    // The file is named: a box that says only "No such file" leaves the user guessing which.
    const std::wstring what = L"Cannot " + platform::from_utf8(m_operation) + L" the file"
        + (m_szFileName.empty() ? std::wstring() : L" " + m_szFileName);
    if (!m_reason.empty())
        return what + L": " + m_reason + L".";
    char buffer[256];
    // This strerror_r form returns the text pointer, which may be a fixed string rather than
    // buffer, so its result is what gets used. For example, operation read, path /a.zip and ENOENT
    // give "Cannot read the file /a.zip: No such file or directory."
    const char* text = strerror_r(m_iSystemError, buffer, sizeof buffer);
    return what + L": " + platform::from_utf8(text ? text : "unknown error") + L".";
}
