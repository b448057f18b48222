#include "zip/ZipFileException.h"

#include "platform/base/text.h"

#include <cstring>

CZipFileException::CZipFileException(int errnoValue, CZipString path, const char* operation)
    : CZipBaseException(std::move(path), errnoValue), m_operation(operation)
{
}

void CZipFileException::Throw(int errnoValue, const CZipString& path, const char* operation)
{
    throw CZipFileException(errnoValue, path, operation);
}

CZipString CZipFileException::GetErrorDescription() const
{
    char buffer[256];
    const char* text = strerror_r(m_iSystemError, buffer, sizeof buffer);
    // The file is named: a box that says only "No such file" leaves the user guessing which.
    const std::wstring what = L"Cannot " + platform::from_utf8(m_operation) + L" the file"
        + (m_szFileName.empty() ? std::wstring() : L" " + m_szFileName);
    return what + L": " + platform::from_utf8(text ? text : "unknown error") + L".";
}
