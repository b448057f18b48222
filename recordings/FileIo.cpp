#include "recordings/FileIo.h"

#include "recordings/DataDirStruct.h"

#include "platform/base/text.h"
#include "platform/system/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recordings {

namespace {

// -1 with errno set unless `fd` is open on a regular file; closes it then.
int KeepRegular(int fd)
{
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

int OpenRegularFile(const std::string& path, int flags)
{
    return KeepRegular(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC));
}

KeyFilePlace KeyFilePlaceOf(const std::wstring& path)
{
    const std::wstring onCard = DataDirStruct::GetConfigPath(); // "/Parameter/config.txt"
    if (path.size() > onCard.size() && path.ends_with(onCard))
        return { path.substr(0, path.size() - onCard.size()), onCard.substr(1) };
    const size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos)
        return { L".", path };
    return { slash == 0 ? L"/" : path.substr(0, slash), path.substr(slash + 1) };
}

int OpenKeyFile(const std::string& path, int flags)
{
    const KeyFilePlace place = KeyFilePlaceOf(platform::from_utf8(path));
    const size_t slash = place.relative.rfind(L'/');
    const std::wstring folder = slash == std::wstring::npos ? L"" : place.relative.substr(0, slash);
    const std::string name = platform::to_utf8(place.relative.substr(slash == std::wstring::npos ? 0 : slash + 1));
    platform::UniqueFd dir = platform::open_folder_below(place.root, folder);
    if (!dir)
        return -1;
    return KeepRegular(::openat(dir.get(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

bool WriteAllAt(int fd, std::string_view bytes, off_t offset)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, std::string& bytes)
{
    bytes.clear();
    // The size is checked first so a 4 GiB hole is refused unread; the read
    // stops past the cap too, for a file that grows or (in /proc) says 0.
    struct stat st {};
    if (fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_size) > kMaxKeyFileBytes) {
        errno = EFBIG;
        return false;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (bytes.size() + static_cast<size_t>(n) > kMaxKeyFileBytes) {
            bytes.clear();
            errno = EFBIG;
            return false;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

bool ReadKeyFile(const std::string& path, std::string& bytes)
{
    int fd = OpenKeyFile(path, O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ReadAll(fd, bytes);
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

} // namespace recordings
