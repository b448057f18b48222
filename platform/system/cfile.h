// A file opened for reading, in the shape of the MFC file object: open, length,
// read, seek, position, close. It never throws; failures come back as FALSE,
// a short count or -1.
//
// Only regular files open: a FIFO or device on a card would block reads for
// ever, and a directory opens fine on Linux but reads nothing sensible.
#pragma once

#include "platform/base/types.h"

#include <string>
#include <string_view>

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // The path is converted to the UTF-8 file-system name. Closes any file
    // already open first.
    BOOL Open(std::wstring_view path, UINT flags = modeRead);
    BOOL Open(const std::string& utf8Path, UINT flags = modeRead);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Size in bytes (0 when no file is open).
    ULONGLONG GetLength() const;
    // Reads up to count bytes at the current position; returns the number
    // read, which is short only at the end of the file or on an error.
    UINT Read(void* buffer, UINT count);
    // Returns the new position, or -1 (position unchanged) on failure or a
    // position that would be negative.
    LONGLONG Seek(LONGLONG offset, UINT from);
    ULONGLONG GetPosition() const;

    // The errno of the last failure (0 when none).
    int LastError() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};
