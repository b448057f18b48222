/*
 * Backs CFile with one POSIX descriptor, m_fd, which is -1 while closed. Open turns a wide path
 * into UTF-8, opens it read-only and keeps it only when fstat reports a regular file. Read, Seek
 * and the size and position queries all act on that descriptor, and return 0 or -1 once it is
 * closed. A failure stores errno in m_error. Open clears it, and the other calls only overwrite
 * it.
 */
#include "platform/system/cfile.h"

#include "platform/base/text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CFile::~CFile()
{
    Close();
}

BOOL CFile::Open(std::wstring_view path, UINT flags)
{
    return Open(platform::to_utf8(path), flags);
}

BOOL CFile::Open(const std::string& utf8Path, UINT)
{
    Close();
    m_error = 0;
    // O_NONBLOCK keeps open() itself from waiting on a FIFO; for the regular
    // files we accept it changes nothing.
    int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        m_error = errno;
        return FALSE;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // When fstat itself failed, st stays zeroed, so S_ISDIR is false and the error reported is
        // EINVAL.
        m_error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return FALSE;
    }
    m_fd = fd;
    return TRUE;
}

void CFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

ULONGLONG CFile::GetLength() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || st.st_size < 0)
        return 0;
    return static_cast<ULONGLONG>(st.st_size);
}

UINT CFile::Read(void* buffer, UINT count)
{
    if (m_fd < 0 || !buffer)
        return 0;
    auto* out = static_cast<char*>(buffer);
    UINT done = 0;
    while (done < count) {
        ssize_t n = ::read(m_fd, out + done, count - done);
        // A signal that interrupts the call retries it rather than cutting the read short.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_error = errno;
            break;
        }
        if (n == 0)
            break;
        done += static_cast<UINT>(n);
    }
    return done;
}

LONGLONG CFile::Seek(LONGLONG offset, UINT from)
{
    if (m_fd < 0)
        return -1;
    // Any value other than current or end, begin included, seeks from the start of the file.
    int whence = from == current ? SEEK_CUR : from == end ? SEEK_END : SEEK_SET;
    off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (pos < 0) {
        m_error = errno;
        return -1;
    }
    return pos;
}

ULONGLONG CFile::GetPosition() const
{
    if (m_fd < 0)
        return 0;
    off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    return pos < 0 ? 0 : static_cast<ULONGLONG>(pos);
}
