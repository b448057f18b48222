// A disk file for the zip library, over a POSIX descriptor. The open flags
// keep their Windows values; sharing flags have no Linux meaning and are ignored.
#pragma once

#include "zip/ZipAbstractFile.h"

class CZipFile : public CZipAbstractFile {
public:
    enum OpenFlags : uint32_t {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareDenyWrite = 0x0020,
        shareDenyNone = 0x0040,
        modeCreate = 0x1000,      // O_CREAT | O_TRUNC
        modeNoTruncate = 0x2000,  // with modeCreate: O_CREAT only
        // Ours: create a new file, failing when the name exists (even as a
        // dangling link): O_CREAT | O_EXCL | O_NOFOLLOW.
        modeCreateExclusive = 0x00100000,
        // Ours: refuse to open through a symbolic link, and anything but a
        // regular file (a FIFO would block; a device is no file to fill).
        modeNoFollow = 0x00200000,
    };

    CZipFile() = default;
    // Throws CZipFileException when the file cannot be opened.
    CZipFile(const CZipString& path, uint32_t openFlags);
    ~CZipFile() override;
    CZipFile(const CZipFile&) = delete;
    CZipFile& operator=(const CZipFile&) = delete;

    bool Open(const CZipString& path, uint32_t openFlags, bool throwOnError) override;
    void Close() override;
    void Flush() override;
    uint64_t GetPosition() const override;
    uint64_t Seek(int64_t offset, int origin) override;
    uint64_t GetLength() const override;
    void SetLength(uint64_t length) override;
    // realpath() of the name opened, else the name itself.
    CZipString GetFilePath() const override;
    bool HasFilePath() const override { return true; }
    uint32_t Read(void* buffer, uint32_t count) override;
    void Write(const void* buffer, uint32_t count) override;
    bool IsClosed() const override { return m_fd < 0; }

    // The descriptor (times and modes are set through it); -1 when closed.
    int GetHandle() const { return m_fd; }
    const CZipString& GetFileName() const { return m_name; }

private:
    [[noreturn]] void Fail(const char* operation) const;

    int m_fd = -1;
    CZipString m_name;
};
