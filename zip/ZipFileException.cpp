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
    return platform::from_utf8(std::string("Cannot ") + m_operation + " the file: " + (text ? text : "unknown error") + ".");
}
