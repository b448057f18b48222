// A disk file could not be opened, read, written or sized: the errno and the
// path. Thrown by value, like CZipException.
#pragma once

#include "zip/ZipBaseException.h"

class CZipFileException : public CZipBaseException {
public:
    // errnoValue is the failing call's errno, passed explicitly because later
    // calls (closing, tracing) may overwrite errno.
    CZipFileException(int errnoValue, CZipString path, const char* operation, CZipString reason = CZipString());

    [[noreturn]] static void Throw(int errnoValue, const CZipString& path, const char* operation);
    // Where the system's text would name no cause the user can act on: the
    // library's own reason (one or more sentences, without the last full stop).
    [[noreturn]] static void Throw(int errnoValue, const CZipString& path, const char* operation, const CZipString& reason);

    // The call that failed ("open", "read", ...).
    const char* GetOperation() const { return m_operation; }
    CZipString GetErrorDescription() const override;

private:
    const char* m_operation;
    CZipString m_reason;
};
