/*
 * Implements ZipPlatform on Linux: each wide path passes through Native to UTF-8 before a POSIX
 * call. Windows-style attribute and time requests are mapped onto mode bits, statx and utimensat.
 * Text conversions go through ZipCodePages, and FILETIME values are converted arithmetically. The
 * only shared state is the replaceable removable-drive query, guarded by a mutex.
 */
#include "zip/ZipPlatform.h"

#include "zip/ZipCodePages.h"
#include "zip/ZipException.h"
#include "zip/ZipPathComponent.h"

#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/system/files.h"
#include "platform/system/volumes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

namespace {
// Why a volume label was not set, on the trace.
void ZipTraceLabel(const std::string& path, int error)
{
    // ENOTTY and EOPNOTSUPP mean the file system has no label request, so a fixed phrase is traced
    // instead of the system's error text.
    platform::tracef("%s(%i) : The volume label of \"%s\" cannot be set: %s.", __FILE__, __LINE__, path.c_str(),
                     error == ENOTTY || error == EOPNOTSUPP ? "its file system has no label to set" : std::strerror(error));
}
} // namespace

namespace ZipPlatform {
namespace {

// The one conversion every system call in this file uses for its path argument.
std::string Native(const CZipString& path) { return platform::to_utf8(path); }

// Guards g_removableQuery. An empty function there means the volume table answers.
std::mutex g_removableMutex;
std::function<bool(const CZipString&)> g_removableQuery;

// The volume table's answer: a card in a USB reader or an SD slot counts,
// whatever the kernel's removable flag says.
bool SystemRemovable(const CZipString& path) { return platform::VolumeTable::system().letter_of(path) != 0; }

// Builds one entry for utimensat or futimens. A null value becomes UTIME_OMIT, so that time is
// left as it is. A value of 0 or less becomes UTIME_NOW. Anything else is whole seconds with zero
// nanoseconds.
timespec ToTimespec(const time_t* value)
{
    timespec ts {};
    if (!value)
        ts.tv_nsec = UTIME_OMIT;
    else if (*value <= 0)
        ts.tv_nsec = UTIME_NOW;
    else
        ts.tv_sec = *value;
    return ts;
}

} // namespace

bool MakeDirectory(const CZipString& path)
{
    // The 0777 mode is further narrowed by the process umask.
    return ::mkdir(Native(path).c_str(), 0777) == 0;
}

// Creates each missing ancestor first, by recursion on GetFolderPath. Example: for "/tmp/x/y/",
// the trailing separator is trimmed; "/tmp/x" is made if missing, then "y". The recursion ends at
// an existing folder, or where the parent is empty or equals the folder itself.
bool CreateFolderChain(const CZipString& path)
{
    CZipString folder = path;
    CZipPathComponent::TrimTrailingSeparators(folder);
    if (folder.empty() || PathKind(folder) == -1)
        return true;
    CZipString parent = CZipPathComponent(folder).GetFolderPath();
    if (parent != folder && !parent.empty() && !CreateFolderChain(parent))
        return false;
    // EEXIST counts as success only if a folder is now there, so a folder made concurrently by
    // another process passes. A regular file with that name fails.
    return MakeDirectory(folder) || (errno == EEXIST && PathKind(folder) == -1);
}

int PathKind(const CZipString& path)
{
    struct stat st {};
    if (::lstat(Native(path).c_str(), &st) != 0)
        return 0;
    return S_ISDIR(st.st_mode) ? -1 : 1;
}

int SourceKind(const CZipString& path)
{
    struct stat st {};
    if (::stat(Native(path).c_str(), &st) != 0)
        return 0;
    if (S_ISREG(st.st_mode))
        return 1;
    return S_ISDIR(st.st_mode) ? -1 : 2;
}

bool QueryFileSize(const CZipString& path, uint32_t& size)
{
    struct stat st {};
    // Sizes above 0xFFFFFFFF fail instead of being truncated to 32 bits.
    if (::stat(Native(path).c_str(), &st) != 0 || st.st_size < 0 || st.st_size > 0xFFFFFFFFLL)
        return false;
    size = static_cast<uint32_t>(st.st_size);
    return true;
}

bool ReadFileAttributes(const CZipString& path, DWORD& attributes)
{
    struct stat st {};
    if (::lstat(Native(path).c_str(), &st) != 0)
        return false;
    // lstat is used, so a link to a folder reports 0x20, not 0x10.
    attributes = S_ISDIR(st.st_mode) ? 0x10 : 0x20;
    if (!(st.st_mode & S_IWUSR))
        attributes |= 0x01;
    return true;
}

namespace {
// Keeps only the permission and special bits (07777), dropping the file-type bits that chmod does
// not take, and toggles just the owner write bit. Example: mode 0100644 with 0x01 gives 0444.
mode_t ApplyReadOnly(mode_t mode, DWORD attributes)
{
    mode &= 07777;
    return (attributes & 0x01) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
}
} // namespace

bool WriteFileAttributes(const CZipString& path, DWORD attributes)
{
    // The name is looked up once, without following a link, and the mode is
    // read and changed on what was found: a name swapped for a link between
    // the two steps is never reached through.
    int fd = ::open(Native(path).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = false;
    if (::fstat(fd, &st) == 0 && !S_ISLNK(st.st_mode)) {
        mode_t mode = ApplyReadOnly(st.st_mode, attributes);
        // fchmod refuses a path-only descriptor; its /proc name leads to the very inode it holds.
        std::string self = "/proc/self/fd/" + std::to_string(fd);
        // When the mode is already right, no chmod is attempted, so the request succeeds even
        // where changing the mode would be refused.
        ok = mode == (st.st_mode & 07777) || ::chmod(self.c_str(), mode) == 0;
    }
    ::close(fd);
    return ok;
}

bool WriteFileAttributes(int fd, DWORD attributes)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    mode_t mode = ApplyReadOnly(st.st_mode, attributes);
    return mode == (st.st_mode & 07777) || ::fchmod(fd, mode) == 0;
}

bool ReadFileTimes(const CZipString& path, time_t* modification, time_t* creation, time_t* access)
{
    // Each requested time is zeroed first, so a failed statx leaves 0, which the fallback below
    // replaces with now.
    for (time_t* t : {modification, creation, access})
        if (t)
            *t = 0;
    struct statx sx {};
    // AT_SYMLINK_NOFOLLOW reads a link's own times. STATX_BTIME is only requested, and is used
    // below only if stx_mask reports it.
    bool ok = ::statx(AT_FDCWD, Native(path).c_str(), AT_SYMLINK_NOFOLLOW,
                      STATX_MTIME | STATX_ATIME | STATX_BTIME, &sx) == 0;
    if (ok) {
        if (modification)
            *modification = sx.stx_mtime.tv_sec;
        if (creation)
            *creation = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
        if (access)
            *access = sx.stx_atime.tv_sec;
        // A time at or before 1970 marks the result as failed, so that the value is replaced with
        // now.
        for (time_t* t : {modification, creation, access})
            if (t && *t <= 0)
                ok = false;
    }
    if (!ok) {
        time_t now = ::time(nullptr);
        for (time_t* t : {modification, creation, access})
            if (t && *t <= 0)
                *t = now;
    }
    return ok;
}

bool WriteFileTimes(const CZipString& path, const time_t* modification, const time_t*, const time_t* access)
{
    // The system order is access first, then modification. The creation argument is unnamed and
    // ignored.
    timespec times[2] = {ToTimespec(access), ToTimespec(modification)};
    return ::utimensat(AT_FDCWD, Native(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool WriteFileTimes(int fd, const time_t* modification, const time_t*, const time_t* access)
{
    timespec times[2] = {ToTimespec(access), ToTimespec(modification)};
    return ::futimens(fd, times) == 0;
}

bool DeletePath(const CZipString& path, bool throwOnError, int mode)
{
    // Bit 1 of mode sets the owner write bit before deleting, through WriteFileAttributes with
    // 0x20.
    if (mode & 1) {
        DWORD attributes = 0;
        if (ReadFileAttributes(path, attributes) && (attributes & 0x01))
            WriteFileAttributes(path, 0x20);
    }
    std::string native = Native(path);
    // Linux's unlink fails with EISDIR on a folder, which is then removed with rmdir; only an
    // empty folder can be removed that way.
    bool ok = ::unlink(native.c_str()) == 0 || (errno == EISDIR && ::rmdir(native.c_str()) == 0);
    if (!ok && throwOnError)
        CZipException::Throw(CZipException::notRemoved, path);
    return ok;
}

bool MovePath(const CZipString& from, const CZipString& to, bool throwOnError)
{
    // rename replaces an existing target and fails across file systems.
    bool ok = ::rename(Native(from).c_str(), Native(to).c_str()) == 0;
    if (!ok && throwOnError)
        CZipException::Throw(CZipException::notRenamed, from);
    return ok;
}

bool EnterDirectory(const CZipString& path) { return ::chdir(Native(path).c_str()) == 0; }

bool QueryCurrentDirectory(CZipString& path)
{
    // With a null buffer and size 0, getcwd allocates the result, which is freed below with free.
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd)
        return false;
    path = platform::from_utf8(cwd);
    std::free(cwd);
    return true;
}

uint64_t GetDriveFreeBytes(const CZipString& path)
{
    struct statvfs vfs {};
    if (::statvfs(Native(path).c_str(), &vfs) != 0)
        return 0;
    // Blocks available to unprivileged users times the fragment size: 1000 blocks of 4096 bytes
    // give 4,096,000. A failing statvfs gives 0.
    return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

bool IsOnRemovableDrive(const CZipString& path)
{
    // The function is copied under the lock and called outside it, so a slow query does not block
    // SetRemovableDriveQuery, and a query that calls it does not deadlock.
    std::function<bool(const CZipString&)> query;
    {
        std::lock_guard<std::mutex> lock(g_removableMutex);
        query = g_removableQuery;
    }
    return query ? query(path) : SystemRemovable(path);
}

void SetRemovableDriveQuery(std::function<bool(const CZipString&)> query)
{
    std::lock_guard<std::mutex> lock(g_removableMutex);
    g_removableQuery = std::move(query);
}

bool SetDriveLabel(const CZipString& path, const CZipString& label)
{
    // The label of the file system the path lies on, where it takes one
    // (ext4, btrfs, xfs, f2fs, with the right to administer it); FAT cards
    // and most others have no such request.
    std::string name = Native(path);
    // Any file or folder on the volume will do: the request goes to its file system through this
    // descriptor.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        ZipTraceLabel(name, errno);
        return false;
    }
    char text[FSLABEL_MAX] = {};
    const std::string bytes = platform::to_utf8(label);
    // The label needs a terminating zero inside the zero-filled FSLABEL_MAX array, so its bytes
    // must be fewer than FSLABEL_MAX.
    if (bytes.size() >= sizeof text) {
        ::close(fd);
        ZipTraceLabel(name, ENAMETOOLONG);
        return false;
    }
    std::memcpy(text, bytes.data(), bytes.size());
    const bool done = ::ioctl(fd, FS_IOC_SETFSLABEL, text) == 0;
    // errno is saved before close, which could overwrite it.
    const int error = errno;
    ::close(fd);
    if (!done)
        ZipTraceLabel(name, error);
    return done;
}

// Tries the given folder, then the system temporary folder, then the current directory. The next
// one is tried only when bytesNeeded is non-zero and the current one has too little free space. A
// bytesNeeded of 0 skips every space check.
CZipString MakeTempFileName(const CZipString* folder, uint64_t bytesNeeded)
{
    CZipString dir;
    if (folder && !folder->empty())
        dir = *folder;
    if (dir.empty() || (bytesNeeded && GetDriveFreeBytes(dir) < bytesNeeded)) {
        dir = platform::temp_folder();
        if (bytesNeeded && GetDriveFreeBytes(dir) < bytesNeeded) {
            if (!QueryCurrentDirectory(dir) || GetDriveFreeBytes(dir) < bytesNeeded)
                return CZipString();
        }
    }
    // Trailing separators are trimmed before the folder is used to look for and create temporary
    // files.
    CZipPathComponent::TrimTrailingSeparators(dir);
    // What a killed process left here is not left to pile up.
    platform::remove_stale_temp_files(dir, kTempPrefix, kTempExtension, kStaleTempAge);
    auto temp = platform::create_temp_file(dir, kTempPrefix, kTempExtension);
    if (!temp)
        return CZipString();
    return temp->path;
}

// Decodes the bytes from one code page and encodes them into the other. An empty buffer is left
// alone.
void ConvertAnsiOem(CZipAutoBuffer& buffer, bool ansiToOem)
{
    if (buffer.GetSize() == 0)
        return;
    int from = ansiToOem ? ZipCodePages::ansi : ZipCodePages::oem;
    int to = ansiToOem ? ZipCodePages::oem : ZipCodePages::ansi;
    std::string converted = ZipCodePages::Encode(ZipCodePages::Decode(buffer.GetBuffer(), buffer.GetSize(), from), to);
    // Both are single-byte code pages, so the length never changes.
    if (converted.size() == buffer.GetSize())
        std::memcpy(buffer.GetBuffer(), converted.data(), converted.size());
}

// Returns the byte count without the terminator, 0 for empty text, and -1 when non-empty text
// encodes to nothing (the buffer is then released). terminate reserves one byte past the text,
// which memcpy does not write.
int EncodeText(const CZipString& text, CZipAutoBuffer& bytes, bool terminate, int codePage)
{
    if (text.empty()) {
        bytes.Release();
        return 0;
    }
    std::string encoded = ZipCodePages::Encode(text, codePage);
    if (encoded.empty()) {
        bytes.Release();
        return -1;
    }
    bytes.Allocate(static_cast<uint32_t>(encoded.size() + (terminate ? 1 : 0)), true);
    std::memcpy(bytes.GetBuffer(), encoded.data(), encoded.size());
    return static_cast<int>(encoded.size());
}

int DecodeText(const char* bytes, int count, CZipString& text, int codePage)
{
    text.clear();
    // A negative count reads up to the first zero byte.
    size_t n = count < 0 ? std::strlen(bytes) : static_cast<size_t>(count);
    if (n == 0)
        return 0;
    text = ZipCodePages::Decode(bytes, n, codePage);
    // Returns the number of wide characters, or -1 when non-empty bytes decode to nothing.
    return text.empty() ? -1 : static_cast<int>(text.size());
}

namespace {
// FILETIME ticks between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDifference = 116444736000000000ull;
constexpr uint64_t kTicksPerSecond = 10000000ull;
} // namespace

// 0 or less means now. Example: 1 second gives 10,000,000 ticks plus kEpochDifference.
uint64_t SecondsToFileTime(time_t seconds)
{
    if (seconds <= 0)
        seconds = ::time(nullptr);
    return static_cast<uint64_t>(seconds) * kTicksPerSecond + kEpochDifference;
}

// Times at or before 1970 are refused, and the sub-second remainder is dropped. Example:
// kEpochDifference plus 25,000,000 gives 2 seconds. A result of 0 (the first second of 1970) is
// refused too, since 0 elsewhere means "now".
bool FileTimeToSeconds(uint64_t fileTime, time_t& seconds)
{
    if (fileTime <= kEpochDifference)
        return false;
    uint64_t s = (fileTime - kEpochDifference) / kTicksPerSecond;
    if (s == 0 || s > static_cast<uint64_t>(INT64_MAX))
        return false;
    seconds = static_cast<time_t>(s);
    return true;
}

} // namespace ZipPlatform
