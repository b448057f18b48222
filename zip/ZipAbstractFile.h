// The file interface of the zip library: archives, volumes, extracted files
// and memory buffers all go through it.
#pragma once

#include "zip/ZipString.h"

#include <cstdint>

class CZipAbstractFile {
public:
    enum { begin = 0, current = 1, end = 2 };

    virtual ~CZipAbstractFile() = default;
    virtual bool Open(const CZipString& path, uint32_t openFlags, bool throwOnError);
    virtual void Close() = 0;
    virtual void Flush() = 0;
    virtual uint64_t GetPosition() const = 0;
    // Returns the new position.
    virtual uint64_t Seek(int64_t offset, int origin) = 0;
    virtual uint64_t GetLength() const = 0;
    virtual void SetLength(uint64_t length) = 0;
    uint64_t SeekToBegin() { return Seek(0, begin); }
    uint64_t SeekToEnd() { return Seek(0, end); }
    virtual CZipString GetFilePath() const = 0;
    virtual bool HasFilePath() const = 0;
    // Returns the count read; short only at the end of the file.
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    virtual void Write(const void* buffer, uint32_t count) = 0;
    virtual bool IsClosed() const = 0;

    // Seeks by an unsigned offset, forward from the beginning or back from the end.
    uint64_t SeekUnsigned(uint64_t offset, bool forward = true);
};
