// A disk file for the zip library, over a POSIX descriptor. The open flags
// keep their Windows values; sharing flags have no Linux meaning and are ignored.
//
// A regular file opened for reading only is read as it was when opened, as
// the Windows sharing mode the archive asks for (no writer while it is open)
// promises: its length is taken once, the position is kept here, and small
// reads come from a read-ahead block. Reading an archive entry seeks to its
// local header, reads it, skips the name and reads the data behind it; this
// way the whole walk costs one system call per block instead of five per entry.
#pragma once

#include "zip/ZipAbstractFile.h"

#include <memory>
#include <optional>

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
        // Ours: a link is followed, but what it leads to must be a regular
        // file (a FIFO swapped in would block the open and every read).
        modeRegularOnly = 0x00400000,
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

    // The lock of a program changing the file: an exclusive open file
    // description lock on all of it (F_OFD_SETLK, as SQLite locks its
    // database), which another open of the file, in this process or another,
    // cannot take while it is held; it goes with Unlock or the file's close.
    // Never waits. Locked: taken; heldByAnother: someone else holds it;
    // unsupported: the file system takes no locks (errno tells), so nothing
    // keeps two changes apart there.
    enum class Lock { locked, heldByAnother, unsupported };
    Lock LockForChange();
    void Unlock();
    // Whether another open of the file holds the lock of a change now (a
    // reader asks, to tell a change at work from damage). Needs no write access.
    bool IsBeingChanged() const;
    const CZipString& GetFileName() const { return m_name; }

private:
    [[noreturn]] void Fail(const char* operation) const;
    // Reads count bytes, short only at the end of the file: at `offset` without
    // moving the descriptor, or at the descriptor's position when there is none.
    uint32_t ReadFully(char* out, uint32_t count, std::optional<uint64_t> offset);
    uint32_t ReadAhead(char* out, uint32_t count);

    int m_fd = -1;
    CZipString m_name;
    // Read-only regular files: the position and length kept here, and the
    // block of bytes read ahead (m_blockSize of them, from m_blockStart).
    bool m_readAhead = false;
    uint64_t m_position = 0;
    uint64_t m_length = 0;
    std::unique_ptr<char[]> m_block;
    uint64_t m_blockStart = 0;
    uint32_t m_blockSize = 0;
};
