#include "zip/ZipFile.h"

#include "zip/ZipFileException.h"

#include "platform/text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CZipFile::CZipFile(const CZipString& path, uint32_t openFlags) { Open(path, openFlags, true); }

CZipFile::~CZipFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CZipFile::Open(const CZipString& path, uint32_t openFlags, bool throwOnError)
{
    if (m_fd >= 0)
        Close();
    int flags = O_CLOEXEC;
    if (openFlags & modeReadWrite)
        flags |= O_RDWR;
    else if (openFlags & modeWrite)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (openFlags & modeCreateExclusive)
        flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
    else if (openFlags & modeCreate)
        flags |= (openFlags & modeNoTruncate) ? O_CREAT : (O_CREAT | O_TRUNC);
    if (openFlags & modeNoFollow)
        flags |= O_NOFOLLOW | O_NONBLOCK;
    std::string name = platform::to_utf8(path);
    int fd;
    do
        fd = ::open(name.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    int error = errno;
    if (fd >= 0 && (openFlags & modeNoFollow)) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            ::close(fd);
            fd = -1;
        } else {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        }
    }
    if (fd < 0) {
        if (throwOnError)
            CZipFileException::Throw(error, path, "open");
        return false;
    }
    m_fd = fd;
    m_name = path;
    return true;
}

void CZipFile::Close()
{
    if (m_fd < 0)
        return;
    int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        Fail("close");
}

void CZipFile::Flush() {}

void CZipFile::Fail(const char* operation) const
{
    CZipFileException::Throw(errno, m_name, operation);
}

uint64_t CZipFile::GetPosition() const
{
    off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0)
        Fail("seek in");
    return static_cast<uint64_t>(pos);
}

uint64_t CZipFile::Seek(int64_t offset, int origin)
{
    int whence = origin == begin ? SEEK_SET : origin == end ? SEEK_END : SEEK_CUR;
    off_t pos = ::lseek(m_fd, offset, whence);
    if (pos < 0)
        Fail("seek in");
    return static_cast<uint64_t>(pos);
}

uint64_t CZipFile::GetLength() const
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        Fail("query");
    return static_cast<uint64_t>(st.st_size);
}

void CZipFile::SetLength(uint64_t length)
{
    if (length > static_cast<uint64_t>(INT64_MAX) || ::ftruncate(m_fd, static_cast<off_t>(length)) != 0)
        Fail("resize");
}

CZipString CZipFile::GetFilePath() const
{
    std::string name = platform::to_utf8(m_name);
    if (char* full = ::realpath(name.c_str(), nullptr)) {
        CZipString result = platform::from_utf8(full);
        std::free(full);
        return result;
    }
    return m_name;
}

uint32_t CZipFile::Read(void* buffer, uint32_t count)
{
    auto* out = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::read(m_fd, out + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("read");
        }
        if (n == 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

void CZipFile::Write(const void* buffer, uint32_t count)
{
    const auto* in = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::write(m_fd, in + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("write");
        }
        if (n == 0) {
            errno = ENOSPC;
            Fail("write");
        }
        done += static_cast<uint32_t>(n);
    }
}
