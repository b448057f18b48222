// The one base of every exception the zip library throws (by value; catch by
// reference): the file concerned and the errno read when it was made.
#pragma once

#include "platform/base/types.h"
#include "zip/ZipString.h"

#include <exception>
#include <string>

class CZipBaseException : public std::exception {
public:
    CZipBaseException(CZipString fileName, int systemError);
    ~CZipBaseException() override = default;

    // The archive, volume or extracted file; empty when none was given.
    const CZipString& GetFileName() const { return m_szFileName; }
    // errno at construction (0 when none was set).
    int GetSystemError() const { return m_iSystemError; }

    virtual CZipString GetErrorDescription() const = 0;
    // Copies at most capacity - 1 characters of the description and a zero;
    // false for a null buffer, no capacity or an empty description.
    BOOL GetErrorMessage(wchar_t* buffer, UINT capacity, UINT* helpContext = nullptr) const;
    const char* what() const noexcept override;

protected:
    CZipString m_szFileName;
    int m_iSystemError;

private:
    mutable std::string m_what;
};
