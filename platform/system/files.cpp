#include "platform/system/files.h"

#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG filetime_epoch_offset_s = 11644473600ull;
constexpr ULONGLONG filetime_ticks_per_second = 10000000ull;
// Tries at a unique temp name before giving up; each collision is one in 36^8.
constexpr int temp_name_attempts = 100;
// Random letters in a temp file's name.
constexpr size_t temp_name_letters = 8;

std::wstring env_folder(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || v[0] != '/')
        return {};
    return from_utf8(v);
}

bool is_folder(const std::wstring& path)
{
    struct stat st;
    return !path.empty() && ::stat(native_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string random_letters(size_t count)
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned> counter { 0 };
    unsigned char bytes[16] = {};
    if (count > sizeof bytes)
        count = sizeof bytes;
    if (getrandom(bytes, count, GRND_NONBLOCK) != static_cast<ssize_t>(count)) {
        // No entropy yet: O_EXCL still keeps the file ours, the name is only less surprising.
        unsigned mix = static_cast<unsigned>(getpid()) * 2654435761u + counter++ * 40503u
            + static_cast<unsigned>(std::time(nullptr));
        for (size_t i = 0; i < count; ++i, mix = mix * 1103515245u + 12345u)
            bytes[i] = static_cast<unsigned char>(mix >> 16);
    }
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += alphabet[bytes[i] % (sizeof alphabet - 1)];
    return out;
}

} // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

int UniqueFd::release()
{
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool UniqueFd::reset(int fd)
{
    bool ok = true;
    if (m_fd >= 0)
        ok = ::close(m_fd) == 0;
    m_fd = fd;
    return ok;
}

fs::path native_path(std::wstring_view path) { return fs::path(to_utf8(path)); }

std::wstring from_native(const fs::path& path) { return from_utf8(path.native()); }

std::wstring path_join(std::wstring_view folder, std::wstring_view name)
{
    std::wstring tail(name);
    for (auto& c : tail)
        if (c == L'\\')
            c = L'/';
    if (!tail.empty() && tail.front() == L'/')
        return tail;
    std::wstring out(folder);
    if (out.empty())
        return tail;
    if (out.back() != L'/')
        out += L'/';
    return out + tail;
}

bool is_entry_name(std::wstring_view name)
{
    constexpr std::wstring_view never_in_a_name(L"/\0", 2); // a NUL would end the name the system is given
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(never_in_a_name) == std::wstring_view::npos;
}

std::wstring entry_path(std::wstring_view folder, std::wstring_view name)
{
    std::wstring out(folder);
    if (!out.empty() && out.back() != L'/')
        out += L'/';
    return out + std::wstring(name);
}

std::wstring home_folder()
{
    if (auto home = env_folder("HOME"); !home.empty())
        return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return from_utf8(found->pw_dir);
    return L"/";
}

std::wstring config_folder()
{
    if (auto root = env_folder("ROVANA_CONFIG_HOME"); !root.empty())
        return root;
    if (auto xdg = env_folder("XDG_CONFIG_HOME"); !xdg.empty())
        return path_join(xdg, L"Rovana");
    return path_join(home_folder(), L".config/Rovana");
}

bool ensure_folder(const std::wstring& folder, unsigned mode)
{
    if (is_folder(folder))
        return true;
    // One level at a time, so that every missing parent is made with the same mode.
    fs::path native = native_path(folder);
    fs::path partial;
    for (const auto& part : native) {
        partial /= part;
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
            int err = errno;
            trace("folder cannot be created: " + partial.string() + ": " + std::strerror(err));
            SetLastError(win32_error_from_errno(err));
            errno = err;
            return false;
        }
    }
    if (!is_folder(folder)) {
        trace("not a folder: " + native.string());
        SetLastError(ERROR_PATH_NOT_FOUND);
        errno = ENOTDIR;
        return false;
    }
    return true;
}

std::wstring ensure_config_folder()
{
    std::wstring folder = config_folder();
    return ensure_folder(folder) ? folder : std::wstring();
}

std::wstring state_folder()
{
    if (auto xdg = env_folder("XDG_STATE_HOME"); !xdg.empty())
        return path_join(xdg, L"Rovana");
    return path_join(home_folder(), L".local/state/Rovana");
}

std::wstring runtime_folder()
{
    std::wstring runtime = env_folder("XDG_RUNTIME_DIR");
    return is_folder(runtime) ? runtime : ensure_config_folder();
}

std::wstring temp_folder()
{
    std::wstring tmp = env_folder("TMPDIR");
    while (tmp.size() > 1 && tmp.back() == L'/')
        tmp.pop_back();
    // Not /tmp in its place: a user who named a private folder must hear that
    // it is missing, not find the files in a folder every user reads.
    return tmp.empty() ? L"/tmp" : tmp;
}

std::wstring cache_folder()
{
    if (auto xdg = env_folder("XDG_CACHE_HOME"); !xdg.empty())
        return path_join(xdg, L"Rovana");
    return path_join(home_folder(), L".cache/Rovana");
}

std::wstring data_folder()
{
    if (auto xdg = env_folder("XDG_DATA_HOME"); !xdg.empty())
        return path_join(xdg, L"Rovana");
    return path_join(home_folder(), L".local/share/Rovana");
}

std::wstring documents_folder()
{
    std::wstring home = home_folder();
    std::wstring fallback = path_join(home, L"Documents");
    std::wstring config_home = env_folder("XDG_CONFIG_HOME");
    if (config_home.empty())
        config_home = path_join(home, L".config");
    auto dirs = read_small_file(path_join(config_home, L"user-dirs.dirs"), 64 * 1024);
    if (!dirs)
        return fallback;
    // Lines look like XDG_DOCUMENTS_DIR="$HOME/Documents"; only $HOME is expanded, as xdg-user-dirs does.
    size_t pos = 0;
    while (pos < dirs->size()) {
        size_t end = dirs->find('\n', pos);
        if (end == std::string::npos)
            end = dirs->size();
        std::string_view line(dirs->data() + pos, end - pos);
        pos = end + 1;
        constexpr std::string_view key = "XDG_DOCUMENTS_DIR=\"";
        if (line.substr(0, key.size()) != key || line.size() < key.size() + 1 || line.back() != '"')
            continue;
        std::string value(line.substr(key.size(), line.size() - key.size() - 1));
        std::wstring path;
        if (value.rfind("$HOME", 0) == 0)
            path = home + from_utf8(value.substr(5));
        else if (!value.empty() && value[0] == '/')
            path = from_utf8(value);
        else
            continue;
        // xdg-user-dirs sets a directory to $HOME/ to disable it.
        if (path == home || path == home + L"/")
            return fallback;
        return path;
    }
    return fallback;
}

std::wstring program_folder()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        trace("program folder unknown: /proc/self/exe: " + ec.message());
        return {};
    }
    return from_native(exe.parent_path());
}

namespace {

// Opens a folder for the *at calls; invalid (errno set) when it is none.
UniqueFd open_folder(const fs::path& folder)
{
    return UniqueFd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Records a failure the way every call here reports one: traced, errno and
// GetLastError set. Always false.
bool failed_with(int err, const std::string& what)
{
    trace(what + ": " + std::strerror(err));
    SetLastError(win32_error_from_errno(err));
    errno = err;
    return false;
}

// create_temp_file in the folder open as `dir` (AT_FDCWD: `folder` by its
// path); `folder` names it in the result and in traces.
std::optional<TempFile> create_temp_at(int dir, const std::wstring& folder, std::wstring_view prefix,
    std::wstring_view extension)
{
    for (int attempt = 0; attempt < temp_name_attempts; ++attempt) {
        std::wstring name = std::wstring(prefix) + from_utf8(random_letters(temp_name_letters)) + std::wstring(extension);
        std::wstring path = path_join(folder, name);
        int fd = ::openat(dir, native_path(dir == AT_FDCWD ? path : name).c_str(),
            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return TempFile { path, UniqueFd(fd) };
        if (errno != EEXIST) {
            failed_with(errno, "temp file cannot be created in " + to_utf8(folder));
            return std::nullopt;
        }
    }
    trace("temp file cannot be created in " + to_utf8(folder) + ": every name taken");
    SetLastError(ERROR_FILE_EXISTS);
    errno = EEXIST;
    return std::nullopt;
}

// Whether `name` is `head` + create_temp_file's random letters + `tail`.
bool is_temp_name(std::string_view name, std::string_view head, std::string_view tail)
{
    if (name.size() != head.size() + temp_name_letters + tail.size() || !name.starts_with(head)
        || !name.ends_with(tail))
        return false;
    return std::all_of(name.begin() + head.size(), name.begin() + head.size() + temp_name_letters,
        [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// Removes the regular files of the folder open as `dir` (`folder` names it in
// traces) that `is_ours` names and that are older than `age`.
int remove_stale_files(int dir, const std::wstring& folder, const std::function<bool(std::string_view)>& is_ours,
    std::chrono::seconds age)
{
    const int listed = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    DIR* d = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!d) {
        if (listed >= 0)
            ::close(listed);
        return 0;
    }
    const fs::path shown = native_path(folder);
    const std::time_t cutoff = std::time(nullptr) - static_cast<std::time_t>(age.count());
    int removed = 0;
    while (const dirent* entry = ::readdir(d)) {
        std::string name = entry->d_name;
        if (!is_ours(name))
            continue;
        struct stat st;
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_mtime > cutoff)
            continue;
        if (::unlinkat(dir, name.c_str(), 0) == 0) {
            trace("removed a stale temp file: " + (shown / name).string());
            ++removed;
        } else {
            trace("a stale temp file cannot be removed: " + (shown / name).string() + ": " + std::strerror(errno));
        }
    }
    ::closedir(d);
    return removed;
}

// remove_stale_temp_files in the folder open as `dir`.
int remove_stale_temps_at(int dir, const std::wstring& folder, std::wstring_view prefix, std::wstring_view extension,
    std::chrono::seconds age)
{
    const std::string head = to_utf8(prefix);
    const std::string tail = to_utf8(extension);
    if (head.empty())
        return 0;
    return remove_stale_files(dir, folder, [&](std::string_view name) { return is_temp_name(name, head, tail); }, age);
}

// What create_temp_beside's temps of the entry `name` start with.
std::wstring temp_beside_head(const std::string& name)
{
    // "." + name + "." + letters + ".tmp" must fit one folder entry even for
    // the longest name the target can have, so the name part is cut to what is left.
    constexpr size_t room = NAME_MAX - 1 - 1 - temp_name_letters - 4;
    // A backslash is an ordinary character of a name, but path_join's separator.
    std::wstring head = L"." + from_native(utf8_cut_to(name, room)) + L".";
    std::replace(head.begin(), head.end(), L'\\', L'_');
    return head;
}

// create_temp_beside for the entry `name` of the folder open as `dir`.
std::optional<TempFile> create_temp_beside_at(int dir, const std::wstring& folder, const std::string& name)
{
    const std::wstring prefix = temp_beside_head(name);
    remove_stale_temps_at(dir, folder, prefix, L".tmp", stale_temp_age);
    return create_temp_at(dir, folder, prefix, L".tmp");
}

// write_file_atomically of the entry `name` of the folder open as `dir`
// (`folder` names it in traces). A link at the name is replaced, never
// written through.
bool write_atomically_at(int dir, const std::wstring& folder, const std::string& name, std::string_view bytes,
    unsigned mode, FileModePolicy policy)
{
    const std::string shown = (native_path(folder) / name).string();
    struct stat existing;
    if (::fstatat(dir, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(existing.st_mode))
            return failed_with(EISDIR, "cannot write " + shown);
        if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
            return failed_with(EINVAL, "cannot write " + shown + ": not a regular file");
        if (policy == FileModePolicy::keep_existing && S_ISREG(existing.st_mode))
            mode = existing.st_mode & 07777;
    } else if (errno != ENOENT) {
        return failed_with(errno, "cannot write " + shown);
    }
    auto temp = create_temp_beside_at(dir, folder, name);
    if (!temp)
        return false;
    const std::string temp_name = native_path(temp->path).filename().string();
    const char* step = nullptr;
    if (::fchmod(temp->fd.get(), mode) != 0 && policy == FileModePolicy::exact)
        step = "fchmod";
    else if (!write_all(temp->fd.get(), bytes))
        step = "write";
    else if (::fsync(temp->fd.get()) != 0)
        step = "fsync";
    else if (!temp->fd.reset())
        step = "close";
    else if (::renameat(dir, temp_name.c_str(), dir, name.c_str()) != 0)
        step = "rename";
    if (step) {
        int err = errno;
        ::unlinkat(dir, temp_name.c_str(), 0);
        return failed_with(err, "cannot write " + shown + ": " + step);
    }
    // The rename itself must reach the disk before we call the write done.
    ::fsync(dir);
    return true;
}

// The folder of `relative` ("Parameter" of "Parameter/config.txt") and its last name.
std::pair<std::wstring, std::string> split_relative(std::wstring_view relative)
{
    const size_t slash = relative.rfind(L'/');
    if (slash == std::wstring_view::npos)
        return { L"", to_utf8(relative) };
    return { std::wstring(relative.substr(0, slash)), to_utf8(relative.substr(slash + 1)) };
}

} // namespace

std::optional<TempFile> create_temp_beside(const fs::path& target)
{
    std::wstring folder = from_native(target.parent_path());
    if (folder.empty())
        folder = L".";
    UniqueFd dir = open_folder(target.parent_path());
    if (!dir) {
        failed_with(errno, "temp file cannot be created in " + to_utf8(folder));
        return std::nullopt;
    }
    return create_temp_beside_at(dir.get(), folder, target.filename().string());
}

int remove_stale_temp_files(std::wstring_view folder, std::wstring_view prefix, std::wstring_view extension,
    std::chrono::seconds age)
{
    UniqueFd dir = open_folder(native_path(folder));
    return dir ? remove_stale_temps_at(dir.get(), std::wstring(folder), prefix, extension, age) : 0;
}

bool is_temp_beside(std::string_view entry, const std::string& name)
{
    return is_temp_name(entry, to_utf8(temp_beside_head(name)), ".tmp");
}

int remove_stale_temps_beside(std::wstring_view folder, std::chrono::seconds age)
{
    UniqueFd dir = open_folder(native_path(folder));
    if (!dir)
        return 0;
    // "." + a name of at least one byte + "." + letters + ".tmp".
    return remove_stale_files(dir.get(), std::wstring(folder),
        [](std::string_view name) {
            constexpr std::string_view tail = ".tmp";
            if (name.size() < 3 + temp_name_letters + tail.size() || name[0] != '.')
                return false;
            const size_t dot = name.size() - tail.size() - temp_name_letters - 1;
            return name[dot] == '.' && is_temp_name(name.substr(dot + 1), "", tail);
        },
        age);
}

std::optional<TempFile> create_temp_file(std::wstring_view folder, std::wstring_view prefix, std::wstring_view extension)
{
    return create_temp_at(AT_FDCWD, std::wstring(folder), prefix, extension);
}

bool write_file_atomically(const std::wstring& path, std::string_view bytes, unsigned mode, FileModePolicy policy)
{
    const fs::path target = native_path(path);
    const std::wstring folder = target.parent_path().empty() ? L"." : from_native(target.parent_path());
    UniqueFd dir = open_folder(target.parent_path());
    if (!dir)
        return failed_with(errno, "cannot write " + target.string());
    return write_atomically_at(dir.get(), folder, target.filename().string(), bytes, mode, policy);
}

UniqueFd open_folder_below(const std::wstring& root, std::wstring_view relative)
{
    UniqueFd dir = open_folder(native_path(root));
    if (!dir) {
        failed_with(errno, "cannot open " + to_utf8(root));
        return dir;
    }
    std::wstring_view rest = relative;
    while (!rest.empty()) {
        const size_t slash = rest.find(L'/');
        const std::wstring_view part = rest.substr(0, slash);
        rest = slash == std::wstring_view::npos ? std::wstring_view() : rest.substr(slash + 1);
        if (part.empty() || part == L".")
            continue;
        if (part == L"..") {
            failed_with(EINVAL, "cannot open " + to_utf8(relative) + " in " + to_utf8(root) + ": it leaves the folder");
            return UniqueFd();
        }
        const std::string name = to_utf8(part);
        UniqueFd next(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            // A link to a folder reads as "not a folder" here; say what it is.
            struct stat st;
            int err = errno;
            if (err == ENOTDIR && ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                err = ELOOP;
            failed_with(err, "cannot open " + to_utf8(relative) + " in " + to_utf8(root));
            return next;
        }
        dir = std::move(next);
    }
    return dir;
}

UniqueFd open_file_below(const std::wstring& root, std::wstring_view relative, int flags)
{
    const auto [folder, name] = split_relative(relative);
    UniqueFd dir = open_folder_below(root, folder);
    if (!dir)
        return dir;
    const std::string shown = to_utf8(path_join(root, relative));
    UniqueFd fd(::openat(dir.get(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        failed_with(errno, "cannot open " + shown);
        return UniqueFd();
    }
    if (!S_ISREG(st.st_mode)) {
        failed_with(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "cannot open " + shown + ": not a regular file");
        return UniqueFd();
    }
    return fd;
}

std::optional<std::string> read_to_end(int fd, size_t max_bytes)
{
    // The size is asked first, so a hole past the cap is refused unread; the
    // read stops past the cap too, for a file that grows or says 0.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_size) > max_bytes) {
        errno = EFBIG;
        return std::nullopt;
    }
    std::string out;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return out;
        if (out.size() + static_cast<size_t>(n) > max_bytes) {
            errno = EFBIG;
            return std::nullopt;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
}

std::optional<std::string> read_file_below(const std::wstring& root, std::wstring_view relative, size_t max_bytes)
{
    UniqueFd fd = open_file_below(root, relative, O_RDONLY);
    if (!fd)
        return std::nullopt;
    auto bytes = read_to_end(fd.get(), max_bytes);
    if (!bytes)
        failed_with(errno, "cannot read " + to_utf8(path_join(root, relative)));
    return bytes;
}

bool write_file_atomically_below(const std::wstring& root, std::wstring_view relative, std::string_view bytes,
    unsigned mode, FileModePolicy policy)
{
    const auto [folder, name] = split_relative(relative);
    UniqueFd dir = open_folder_below(root, folder);
    return dir && write_atomically_at(dir.get(), path_join(root, folder), name, bytes, mode, policy);
}

bool make_folder_below(const std::wstring& root, std::wstring_view relative, unsigned mode)
{
    const auto [folder, name] = split_relative(relative);
    UniqueFd dir = open_folder_below(root, folder);
    if (!dir)
        return false;
    if (::mkdirat(dir.get(), name.c_str(), mode) == 0) {
        ::fsync(dir.get());
        return true;
    }
    if (errno != EEXIST)
        return failed_with(errno, "cannot make " + to_utf8(path_join(root, relative)));
    // One that is there must be a folder itself, not a link to one.
    return static_cast<bool>(open_folder_below(root, relative));
}

bool rename_no_replace(const std::wstring& from, const std::wstring& to)
{
    fs::path source = native_path(from), target = native_path(to);
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        SetLastError(win32_error_from_errno(errno));
        return false;
    }
    // The file system knows no such flag (some FUSE and network ones): a
    // file made between the check and the rename would be replaced.
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0)
        errno = EEXIST;
    if (errno != ENOENT) {
        SetLastError(win32_error_from_errno(errno));
        return false;
    }
    if (::rename(source.c_str(), target.c_str()) != 0) {
        SetLastError(win32_error_from_errno(errno));
        return false;
    }
    return true;
}

namespace {

// One step of a copy: large enough that the kernel streams, small enough
// that progress and cancel are seen several times a second on a card.
constexpr size_t kCopyStep = size_t { 8 } << 20;

// Copies `in` from its current offset to its end onto `out`, `copied` counting
// the bytes; false (errno set) on any failure.
bool copy_range(int in, int out, ULONGLONG total, const CopyOptions& options, ULONGLONG& copied)
{
    copied = 0;
    bool kernel = true;
    std::string buffer;
    for (;;) {
        if (options.cancel && options.cancel->load()) {
            errno = ECANCELED;
            return false;
        }
        ssize_t n = -1;
        // At the expected size the end is confirmed by a read: a copy_file_range
        // there could fail against a file-size limit though nothing is left to write.
        if (kernel && copied < total) {
            n = ::copy_file_range(in, nullptr, out, nullptr, std::min<ULONGLONG>(kCopyStep, total - copied), 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                kernel = false; // across file systems on old kernels, or a special file
                continue;
            }
        } else {
            buffer.resize(kCopyStep);
            n = ::read(in, buffer.data(), buffer.size());
            if (n > 0 && !write_all(out, std::string_view(buffer.data(), size_t(n))))
                return false;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        copied += ULONGLONG(n);
        if (options.progress)
            options.progress(copied, std::max(total, copied));
    }
}

// The process's file-creation mask, read without changing it (umask() would,
// for a moment, for every thread); 022 where the kernel does not tell.
mode_t process_umask()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Umask:"))
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    return 022;
}

} // namespace

std::optional<std::wstring> copy_to_temp_beside(const std::wstring& source, const std::wstring& target,
    const CopyOptions& options)
{
    fs::path to = native_path(target);
    // O_NONBLOCK: a FIFO under the source's name must not hold the open until
    // a writer comes; it is then refused with anything else but a regular file.
    UniqueFd in(::open(native_path(source).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = !in ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        trace("cannot copy " + to_utf8(source) + ": " + std::strerror(err));
        SetLastError(win32_error_from_errno(err));
        errno = err;
        return std::nullopt;
    }
    auto temp = create_temp_beside(to);
    if (!temp)
        return std::nullopt;
    const char* failed = nullptr;
    ULONGLONG copied = 0;
    struct stat after {};
    if (!copy_range(in.get(), temp->fd.get(), ULONGLONG(st.st_size), options, copied))
        failed = "copy";
    // A source written meanwhile (a camera or another program still at work)
    // gave bytes of neither version: no copy at all rather than a mixed one.
    else if (::fstat(in.get(), &after) != 0 || copied != ULONGLONG(st.st_size) || after.st_size != st.st_size
        || after.st_mtim.tv_sec != st.st_mtim.tv_sec || after.st_mtim.tv_nsec != st.st_mtim.tv_nsec) {
        failed = "the source changed during the copy";
        errno = EBUSY;
    }
    // The copy gets the source's permissions as the user's mask allows, as
    // cp gives them (the temp file was made private). A file system without
    // modes (FAT) may refuse: the copy is whole all the same.
    else if (::fchmod(temp->fd.get(), st.st_mode & 0777 & ~process_umask()) != 0 && errno != EPERM)
        failed = "chmod";
    else if (::fsync(temp->fd.get()) != 0)
        failed = "fsync";
    else if (!temp->fd.reset())
        failed = "close";
    if (failed) {
        int err = errno;
        trace("cannot copy " + to_utf8(source) + " to " + to.string() + ": " + failed + ": " + std::strerror(err));
        ::unlink(native_path(temp->path).c_str());
        SetLastError(err == ECANCELED ? ERROR_CANCELLED
                : err == EBUSY            ? ERROR_SHARING_VIOLATION
                                          : win32_error_from_errno(err));
        errno = err;
        return std::nullopt;
    }
    return temp->path;
}

bool copy_file(const std::wstring& source, const std::wstring& target, const CopyOptions& options)
{
    auto temp = copy_to_temp_beside(source, target, options);
    if (!temp)
        return false;
    fs::path to = native_path(target);
    if (::rename(native_path(*temp).c_str(), to.c_str()) != 0) {
        int err = errno;
        trace("cannot copy to " + to.string() + ": rename: " + std::strerror(err));
        ::unlink(native_path(*temp).c_str());
        SetLastError(win32_error_from_errno(err));
        errno = err;
        return false;
    }
    UniqueFd dir(::open(to.parent_path().empty() ? "." : to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        ::fsync(dir.get());
    return true;
}

bool write_all(int fd, std::string_view bytes)
{
    bool socket = true;
    while (!bytes.empty()) {
        ssize_t n = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : -1;
        if (n < 0 && socket && errno == ENOTSOCK) {
            socket = false;
            continue;
        }
        if (!socket)
            n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::optional<std::string> read_small_file(const std::wstring& path, size_t max_bytes)
{
    // O_NONBLOCK: a FIFO in the file's place is refused at once, not waited on.
    UniqueFd fd(::open(native_path(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        SetLastError(win32_error_from_errno(errno));
        return std::nullopt;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > max_bytes) {
        SetLastError(ERROR_READ_FAULT);
        return std::nullopt;
    }
    auto bytes = read_to_end(fd.get(), max_bytes);
    if (!bytes)
        SetLastError(ERROR_READ_FAULT);
    return bytes;
}

std::optional<FileInfo> file_info(const std::wstring& path)
{
    fs::path native = native_path(path);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) {
        SetLastError(win32_error_from_errno(errno));
        return std::nullopt;
    }
    FileInfo info;
    if (S_ISDIR(st.st_mode))
        info.attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        info.attributes |= FILE_ATTRIBUTE_READONLY;
    std::string name = native.filename().string();
    if (name.size() > 1 && name[0] == '.' && name != "..")
        info.attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (info.attributes == 0)
        info.attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    info.size = S_ISREG(st.st_mode) ? static_cast<ULONGLONG>(st.st_size) : 0;
    info.creation_time = st.st_ctime;
    info.modification_time = st.st_mtime;
    info.access_time = st.st_atime;
    return info;
}

bool set_file_times(const std::wstring& path, std::time_t modification_time, std::time_t access_time)
{
    struct timespec times[2] = { { access_time, 0 }, { modification_time, 0 } };
    if (::utimensat(AT_FDCWD, native_path(path).c_str(), times, 0) != 0) {
        SetLastError(win32_error_from_errno(errno));
        return false;
    }
    return true;
}

bool set_file_attributes(const std::wstring& path, DWORD attributes)
{
    fs::path native = native_path(path);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) {
        SetLastError(win32_error_from_errno(errno));
        return false;
    }
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    if (mode != (st.st_mode & 07777) && ::chmod(native.c_str(), mode) != 0) {
        SetLastError(win32_error_from_errno(errno));
        return false;
    }
    return true;
}

std::optional<ULONGLONG> free_disk_space(const std::wstring& path)
{
    struct statvfs st;
    if (::statvfs(native_path(path).c_str(), &st) != 0) {
        SetLastError(win32_error_from_errno(errno));
        return std::nullopt;
    }
    return static_cast<ULONGLONG>(st.f_bavail) * st.f_frsize;
}

FILETIME filetime_from_unix(std::time_t seconds)
{
    ULONGLONG ticks = (static_cast<ULONGLONG>(seconds) + filetime_epoch_offset_s) * filetime_ticks_per_second;
    return { static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32) };
}

std::time_t unix_from_filetime(const FILETIME& time)
{
    ULONGLONG ticks = (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<std::time_t>(static_cast<LONGLONG>(ticks / filetime_ticks_per_second)
        - static_cast<LONGLONG>(filetime_epoch_offset_s));
}

} // namespace platform

DWORD GetFileAttributes(const std::wstring& path)
{
    auto info = platform::file_info(path);
    return info ? info->attributes : INVALID_FILE_ATTRIBUTES;
}
