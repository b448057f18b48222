/*
 * Wraps a POSIX descriptor as the archive's disk file. Open maps the Windows-valued flags to
 * open(2) flags, and a regular file opened read-only switches to read-ahead mode. In that mode
 * GetPosition, Seek and GetLength use the kept m_position and the m_length snapshot, and Read
 * fills the block through pread, leaving the descriptor's offset alone. Otherwise each call goes
 * straight to lseek, fstat, read or write. Errors throw through Fail, which reads errno, so a path
 * that fails without a system call sets errno first.
 */
#include "zip/ZipFile.h"

#include "zip/ZipFileException.h"

#include "platform/base/text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The read-ahead block: larger than an entry's local header and the small
// entries behind it, small enough to be refilled cheaply after a far seek.
constexpr uint32_t kReadAheadBlock = 65536;
} // namespace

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
    // O_NONBLOCK keeps an open of a FIFO from waiting for a writer. It is cleared again once fstat
    // shows a regular file.
    if (openFlags & modeNoFollow)
        flags |= O_NOFOLLOW | O_NONBLOCK;
    if (openFlags & modeRegularOnly)
        flags |= O_NONBLOCK;
    std::string name = platform::to_utf8(path);
    int fd;
    do
        fd = ::open(name.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    // errno is saved before fstat or close can overwrite it.
    int error = errno;
    if (fd >= 0 && (openFlags & (modeNoFollow | modeRegularOnly))) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            // If fstat itself failed, st stays zeroed, so that case also reports EINVAL.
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
    m_readAhead = false;
    m_position = m_blockStart = 0;
    m_blockSize = 0;
    // Only a descriptor without write access takes the read-ahead path, since writes through it
    // would leave the length and the block stale.
    if (!(openFlags & (modeWrite | modeReadWrite))) {
        // Anything but a regular file (a device, a FIFO) keeps plain reads and seeks.
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            m_readAhead = true;
            m_length = static_cast<uint64_t>(st.st_size);
        }
    }
    return true;
}

void CZipFile::Close()
{
    if (m_fd < 0)
        return;
    int fd = m_fd;
    // The descriptor is given up before close, so a throw from Fail still leaves the object
    // closed.
    m_fd = -1;
    m_readAhead = false;
    m_block.reset();
    m_blockSize = 0;
    // EINTR is not a failure here, because on Linux the descriptor is released even then.
    if (::close(fd) != 0 && errno != EINTR)
        Fail("close");
}

// Writes go straight to write(2), so nothing is buffered here.
void CZipFile::Flush() {}

namespace {
// The whole file, from its first byte to past any end it may grow to.
struct flock WholeFile(short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // A length of 0 covers everything from l_start to any future end of the file.
    lock.l_len = 0;
    return lock;
}
} // namespace

CZipFile::Lock CZipFile::LockForChange()
{
    struct flock lock = WholeFile(F_WRLCK);
    int result;
    do
        result = ::fcntl(m_fd, F_OFD_SETLK, &lock);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return Lock::locked;
    // EAGAIN or EACCES means a conflicting lock exists. Any other errno means the file system
    // refused the call.
    if (errno == EAGAIN || errno == EACCES)
        return Lock::heldByAnother;
    return Lock::unsupported;
}

void CZipFile::Unlock()
{
    if (m_fd < 0)
        return;
    struct flock lock = WholeFile(F_UNLCK);
    (void)::fcntl(m_fd, F_OFD_SETLK, &lock);
}

bool CZipFile::IsBeingChanged() const
{
    struct flock lock = WholeFile(F_WRLCK);
    // F_OFD_GETLK rewrites l_type to F_UNLCK when no other open file description holds a
    // conflicting lock. A lock held through this descriptor does not count.
    return m_fd >= 0 && ::fcntl(m_fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

void CZipFile::Fail(const char* operation) const
{
    // Reads errno now, so each caller must leave the failing call's errno, or one it set itself,
    // untouched up to here.
    CZipFileException::Throw(errno, m_name, operation);
}

uint64_t CZipFile::GetPosition() const
{
    if (m_readAhead)
        return m_position;
    off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0)
        Fail("seek in");
    return static_cast<uint64_t>(pos);
}

uint64_t CZipFile::Seek(int64_t offset, int origin)
{
    if (m_readAhead) {
        // lseek's rules: any position from 0 on, past the end included.
        const uint64_t base = origin == begin ? 0 : origin == end ? m_length : m_position;
        // Negating offset + 1 first keeps the negation in range. Offset -5 gives 4 + 1 = 5, and
        // INT64_MIN gives INT64_MAX + 1 = 2^63, which fits in uint64_t.
        const uint64_t back = offset < 0 ? static_cast<uint64_t>(-(offset + 1)) + 1 : 0; // INT64_MIN included
        const uint64_t forward = offset > 0 ? static_cast<uint64_t>(offset) : 0;
        // Refuses positions before 0 and beyond INT64_MAX. For example, base 10 with back 11
        // fails.
        if (back > base || forward > static_cast<uint64_t>(INT64_MAX) - base) {
            errno = EINVAL;
            Fail("seek in");
        }
        m_position = base - back + forward;
        return m_position;
    }
    int whence = origin == begin ? SEEK_SET : origin == end ? SEEK_END : SEEK_CUR;
    off_t pos = ::lseek(m_fd, offset, whence);
    if (pos < 0)
        Fail("seek in");
    return static_cast<uint64_t>(pos);
}

uint64_t CZipFile::GetLength() const
{
    if (m_readAhead)
        return m_length;
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        Fail("query");
    return static_cast<uint64_t>(st.st_size);
}

void CZipFile::SetLength(uint64_t length)
{
    if (length > static_cast<uint64_t>(INT64_MAX)) {
        errno = EFBIG;
        Fail("resize");
    }
    const uint64_t current = GetLength();
    if (length > current) {
        // Growing takes the disk space now: a full disk (or a file-size
        // limit) then refuses the growth before any data has moved into it,
        // not half way through a move.
        int result = ::posix_fallocate(m_fd, static_cast<off_t>(current), static_cast<off_t>(length - current));
        if (result == 0)
            return;
        // No emulation where the descriptor cannot take one (such files have
        // no blocks to run out of): a plain resize then.
        if (result != EOPNOTSUPP && result != ENODEV && result != ESPIPE) {
            (void)::ftruncate(m_fd, static_cast<off_t>(current));
            // posix_fallocate reports its error through its return value, not errno, so the value
            // is copied in for Fail. The ftruncate above first shrinks the file back to its old
            // length.
            errno = result;
            Fail("resize");
        }
    }
    if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0)
        Fail("resize");
}

CZipString CZipFile::GetFilePath() const
{
    std::string name = platform::to_utf8(m_name);
    // realpath with a null buffer returns a malloc'd string, released with free below. It fails
    // once the file no longer exists under that name.
    if (char* full = ::realpath(name.c_str(), nullptr)) {
        CZipString result = platform::from_utf8(full);
        std::free(full);
        return result;
    }
    return m_name;
}

uint32_t CZipFile::ReadFully(char* out, uint32_t count, std::optional<uint64_t> offset)
{
    uint32_t done = 0;
    while (done < count) {
        // With an offset, each retry reads at *offset + done, so a short read resumes exactly
        // where it stopped.
        ssize_t n = offset ? ::pread(m_fd, out + done, count - done, static_cast<off_t>(*offset + done))
                           : ::read(m_fd, out + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("read");
        }
        // Zero bytes means end of file, the only case that returns fewer than count.
        if (n == 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

uint32_t CZipFile::ReadAhead(char* out, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        // This is a hit in the block. With block start 1000, 65536 bytes held and position 1010,
        // the copy starts at index 10 and takes at most 65526 bytes.
        if (m_position >= m_blockStart && m_position - m_blockStart < m_blockSize) {
            const auto at = static_cast<uint32_t>(m_position - m_blockStart);
            const uint32_t n = std::min(count - done, m_blockSize - at);
            std::memcpy(out + done, m_block.get() + at, n);
            done += n;
            m_position += n;
            continue;
        }
        // The length is the snapshot taken by Open, so bytes appended since then are not read.
        if (m_position >= m_length)
            break; // the end of the file as opened
        if (count - done >= kReadAheadBlock) {
            // A large read goes straight to the caller: copying it through the block gains nothing.
            const uint32_t n = ReadFully(out + done, count - done, m_position);
            done += n;
            m_position += n;
            break;
        }
        if (!m_block)
            m_block = std::make_unique_for_overwrite<char[]>(kReadAheadBlock);
        // The size is zeroed before the start moves. If ReadFully throws, the block then never
        // pairs old bytes with the new start.
        m_blockSize = 0;
        m_blockStart = m_position;
        m_blockSize = ReadFully(m_block.get(), kReadAheadBlock, m_position);
        // Reading nothing below the snapshot length means the file is now shorter, so the read
        // returns short.
        if (m_blockSize == 0)
            break;
    }
    return done;
}

uint32_t CZipFile::Read(void* buffer, uint32_t count)
{
    if (m_readAhead)
        return ReadAhead(static_cast<char*>(buffer), count);
    return ReadFully(static_cast<char*>(buffer), count, std::nullopt);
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
        // A write returning 0 for a nonzero count would loop forever, so it is reported as a full
        // disk.
        if (n == 0) {
            errno = ENOSPC;
            Fail("write");
        }
        done += static_cast<uint32_t>(n);
    }
}
