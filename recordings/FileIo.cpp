/*
 * Opens a user's recording only if it is a regular file, names a key file as a root plus a
 * '/'-separated path below it, says why a key file failed, and writes a buffer in full at an
 * offset. KeyFileFailureReason rebuilds the path one name at a time through KeyFile's two-part
 * constructor and Path, using lstat on each step to find the first link or file of another kind.
 */
#include "recordings/FileIo.h"

#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "strings/program_text_ids.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace recordings {

int OpenRegularFile(const std::string& path, int flags)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so the fstat below can refuse
    // it; O_CLOEXEC keeps the descriptor out of started processes.
    int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // When fstat itself fails, st stays zeroed, so the error is EINVAL; it is kept before
        // close, which may change errno.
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
    // "/card/config.txt" gives root "/card" and "config.txt"; "/x" gives root "/" and "x"; a bare
    // "name" gives root ".".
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
    // A root of "/" must not gain a second separator: root "/" with "x" joins to "/x".
    if (root.empty() || root.ends_with(L'/'))
        return root + relative;
    return root + L'/' + relative;
}

std::wstring KeyFileFailureReason(const KeyFile& file, int error, LANGID language)
{
    // ELOOP: a link met without being followed; EINVAL, ENXIO, ENODEV: a
    // FIFO, device or socket opened and refused, or not opened at all.
    if (error != ELOOP && error != EINVAL && error != ENXIO && error != ENODEV)
        return platform::errno_text(error);
    // Each name from the root down, as the open walked them.
    std::wstring path = file.root;
    // The <= runs one pass even for an empty relative; "Parameter/config.txt" is checked as
    // root/Parameter, then root/Parameter/config.txt with last set.
    for (size_t from = 0; from <= file.relative.size();) {
        const size_t slash = file.relative.find(L'/', from);
        const bool last = slash == std::wstring::npos;
        const std::wstring name = file.relative.substr(from, last ? std::wstring::npos : slash - from);
        path = KeyFile(path, name).Path();
        struct stat st {};
        if (::lstat(platform::to_utf8(path).c_str(), &st) != 0)
            break;
        if (S_ISLNK(st.st_mode))
            return last ? LoadProgramText(IDS_FILE_IS_A_LINK, language)
                        : LoadProgramText(IDS_FOLDER_IS_A_LINK, language) + L"\n" + path;
        if (last) {
            // A regular file or folder as the last name has nothing special to say, so the
            // system's text is used.
            if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
                return LoadProgramText(IDS_NOT_A_REGULAR_FILE, language);
            break;
        }
        from = slash + 1;
    }
    return platform::errno_text(error);
}

bool WriteAllAt(int fd, std::string_view bytes, off_t offset)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as failure, so the loop cannot spin without progress.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace recordings
