#include "recordings/FileIo.h"

#include "platform/base/text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace recordings {

int OpenRegularFile(const std::string& path, int flags)
{
    int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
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

KeyFile::KeyFile(std::wstring root, std::wstring relative)
    : root(std::move(root))
    , relative(std::move(relative))
{
}

KeyFile::KeyFile(const std::string& path) : KeyFile(platform::from_utf8(path)) { }

KeyFile::KeyFile(const char* path) : KeyFile(std::string(path ? path : "")) { }

KeyFile::KeyFile(const std::wstring& path)
{
    const size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos) {
        root = L".";
        relative = path;
        return;
    }
    root = slash == 0 ? L"/" : path.substr(0, slash);
    relative = path.substr(slash + 1);
}

std::wstring KeyFile::Path() const
{
    // Joined by hand: path_join would take a backslash in a name for a separator.
    if (root == L".")
        return relative;
    if (root.empty() || root.ends_with(L'/'))
        return root + relative;
    return root + L'/' + relative;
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

} // namespace recordings
