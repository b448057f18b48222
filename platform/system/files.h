// Files and folders: where the program keeps things, exclusive temp files,
// atomic replacement of a file, path joining and file attributes and times.
//
// Paths are wide strings in the program and UTF-8 bytes on disk
// (native_path / from_native convert). Nothing here changes the process's
// current directory: callers join a folder and a name instead.
#pragma once

#include "platform/base/types.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// 100-nanosecond intervals since 1601-01-01 UTC, split in two halves.
struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
    friend bool operator==(const FILETIME&, const FILETIME&) = default;
};

// FILE_ATTRIBUTE_* of a file or folder (symbolic links are followed), or
// INVALID_FILE_ATTRIBUTES with GetLastError set.
DWORD GetFileAttributes(const std::wstring& path);

namespace platform {

// An open file descriptor, closed with the object.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(other.release())
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release();
    // Closes the descriptor; false when close() reported an error.
    bool reset(int fd = -1);

private:
    int m_fd = -1;
};

std::filesystem::path native_path(std::wstring_view path);
std::wstring from_native(const std::filesystem::path& path);

// `name` appended to `folder` with one '/' between them. Backslashes in `name`
// (the program's own relative names, "cfg\cfg.xml") become '/'. An absolute
// `name` is returned as it is.
std::wstring path_join(std::wstring_view folder, std::wstring_view name);
// Whether `name` can be one entry of a folder exactly as it is: not empty,
// not "." or "..", without '/' or NUL. A backslash is an ordinary character.
bool is_entry_name(std::wstring_view name);
// The entry `name` of `folder`, the name kept exactly as it is (where
// path_join would take a backslash of a name read off a card for a
// separator). A name from outside is checked with is_entry_name first.
std::wstring entry_path(std::wstring_view folder, std::wstring_view name);

// The user's home: $HOME, else the password database.
std::wstring home_folder();
// Where the settings live: $ROVANA_CONFIG_HOME, else $XDG_CONFIG_HOME/Rovana,
// else ~/.config/Rovana. Not created here.
std::wstring config_folder();
// Creates the folder and its missing parents (new ones get `mode`); false (traced, errno set) when it cannot.
bool ensure_folder(const std::wstring& folder, unsigned mode = 0700);
// config_folder(), created (mode 0700) when missing; empty (traced) when it cannot be.
std::wstring ensure_config_folder();
// Where the program keeps what it writes about its own runs (the log):
// $XDG_STATE_HOME/Rovana, else ~/.local/state/Rovana. Not created here.
std::wstring state_folder();
// $XDG_RUNTIME_DIR when it is an absolute folder, else ensure_config_folder().
std::wstring runtime_folder();
// $TMPDIR when it is an absolute path, even one that is no folder (making a
// file there then fails with the reason); else /tmp. No trailing '/'.
std::wstring temp_folder();
// Where files kept only to save remaking them live: $XDG_CACHE_HOME/Rovana,
// else ~/.cache/Rovana. Not created here.
std::wstring cache_folder();
// Where files the user made through the program live (repaired copies of
// recordings): $XDG_DATA_HOME/Rovana, else ~/.local/share/Rovana. Not created here.
std::wstring data_folder();
// XDG_DOCUMENTS_DIR from the user's user-dirs.dirs, else ~/Documents.
std::wstring documents_folder();
// The folder that holds the running program (from /proc/self/exe); empty when unknown.
std::wstring program_folder();

// A new file created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600) in
// `folder`, named prefix + random letters + extension ("v3kq9x.tmp"). The file
// is open for reading and writing; nobody else can have created or replaced it.
struct TempFile {
    std::wstring path;
    UniqueFd fd;
};
// nullopt (traced, errno and GetLastError set) when the folder is missing or not writable.
std::optional<TempFile> create_temp_file(std::wstring_view folder, std::wstring_view prefix,
    std::wstring_view extension = L"");
// A temp file beside `target`, to be renamed over it once written: in its
// folder (the current one when it names none), called "." + its name + "." +
// random letters + ".tmp", a backslash of the name (an ordinary character of
// a name here) made '_', and the name cut (at a character's end) so that the
// whole fits a folder entry whatever the target's length. Temps of the same
// target that a killed process left there, older than stale_temp_age, go first.
std::optional<TempFile> create_temp_beside(const std::filesystem::path& target);

// How old a temp file no process writes any more must be before it is taken
// for a killed process's leftover: every writer of ours keeps its temp's
// modification time fresh (a copy writes it continuously, the others take
// well under a second), so ten minutes cannot catch one at work.
constexpr std::chrono::seconds stale_temp_age { 600 };

// Removes, in `folder`, the regular files (links are left alone) named prefix
// + create_temp_file's random letters + extension whose modification time is
// older than `age`: what a process killed between making and renaming its temp
// file left behind. The number removed; failures are traced and skipped.
int remove_stale_temp_files(std::wstring_view folder, std::wstring_view prefix, std::wstring_view extension,
    std::chrono::seconds age = stale_temp_age);

// Whether the folder entry `entry` is one of create_temp_beside's temps for
// the entry `name` of the same folder.
bool is_temp_beside(std::string_view entry, const std::string& name);

// Removes, in `folder`, the temps create_temp_beside left there for any
// target ("." + name + "." + letters + ".tmp"), regular files older than
// `age`; for a folder whose every file is the program's own (the repair folder).
int remove_stale_temps_beside(std::wstring_view folder, std::chrono::seconds age = stale_temp_age);

// What an atomic write gives the new file as its permission bits.
enum class FileModePolicy {
    // Always `mode`; a failed chmod fails the write (private settings).
    exact,
    // An existing target's own bits, else `mode`; best effort, since a FAT
    // card has no modes and may refuse the change (camera files).
    keep_existing,
};

// Replaces `path` with `bytes` so that a crash at any moment leaves either the
// old file or the new one: a temp file beside it (O_EXCL), its mode set,
// every byte written, fsync, rename over the old one, fsync of the folder so
// the new name survives a power cut. A symbolic link at the name is replaced
// by the file, never written through; a folder, FIFO or device there is
// refused (errno EISDIR or EINVAL). False (traced, errno and GetLastError
// set) on any failure, the old file untouched and no temp file left.
bool write_file_atomically(const std::wstring& path, std::string_view bytes, unsigned mode = 0600,
    FileModePolicy policy = FileModePolicy::exact);

// Files inside a tree the user chose (a camera card): `root` is taken as
// named, and below it `relative` ("Parameter/RTC_time.ini", '/'-separated)
// is walked without following a symbolic link, the last name included, and
// never by "..". So a link planted on a card never leads a read or a write
// outside it: such a path fails with errno ELOOP ("..": EINVAL).
//
// The folder `relative` below `root`, open for the *at calls; invalid (traced,
// errno set) when any part of it is missing, a link or no folder.
UniqueFd open_folder_below(const std::wstring& root, std::wstring_view relative);
// A regular file below `root`, opened with `flags` (O_RDONLY or O_RDWR) and
// without blocking, so a FIFO is refused (EINVAL), not waited on; a folder
// gives EISDIR. Invalid (traced, errno set) on any failure.
UniqueFd open_file_below(const std::wstring& root, std::wstring_view relative, int flags);
// Every byte of a file just opened, at most `max_bytes`. More is EFBIG, told
// by the file's size before a byte is read (a 4 GiB hole costs nothing) and
// by the bytes themselves during the read (a file that grows, or a /proc
// file, whose size says 0). nullopt (errno set) on any failure.
std::optional<std::string> read_to_end(int fd, size_t max_bytes);
// open_file_below, then read_to_end: a whole regular file below `root`.
std::optional<std::string> read_file_below(const std::wstring& root, std::wstring_view relative,
    size_t max_bytes = size_t { 16 } << 20);
// write_file_atomically of a file below `root`.
bool write_file_atomically_below(const std::wstring& root, std::wstring_view relative, std::string_view bytes,
    unsigned mode, FileModePolicy policy);
// Makes the folder `relative` below `root` (its parent must be there); true
// when it is there now as a folder of its own, not a link to one.
bool make_folder_below(const std::wstring& root, std::wstring_view relative, unsigned mode);
// Writes every byte to a file or socket, retrying short writes; a socket
// whose peer left gives false, not SIGPIPE.
bool write_all(int fd, std::string_view bytes);
// The whole file, or nullopt when it cannot be read, exceeds `max_bytes` or
// is no regular file (a FIFO or device in its place is never waited on).
std::optional<std::string> read_small_file(const std::wstring& path, size_t max_bytes = size_t { 16 } << 20);

// Renames `from` to `to` unless `to` exists (then false, errno EEXIST). Where
// the file system refuses RENAME_NOREPLACE it falls back to lstat then
// rename, which a file appearing between the two could still lose.
bool rename_no_replace(const std::wstring& from, const std::wstring& to);

// How a copy reports and stops. Both are called or read on the copying thread.
struct CopyOptions {
    // Bytes copied so far and in all, after each step of the copy.
    std::function<void(ULONGLONG copied, ULONGLONG total)> progress;
    // Set (from any thread) to stop the copy; it then fails with ERROR_CANCELLED.
    const std::atomic<bool>* cancel = nullptr;
};

// Copies `source` into a new exclusive temp file beside `target` (mode 0600),
// every write checked, then fsync. Its path, or nullopt (traced, errno and
// GetLastError set, no temp left) on failure. The caller renames it into place.
// A source that is no regular file fails (EISDIR for a folder, EINVAL for
// anything else, a FIFO never waited on); one whose size or modification time
// changed during the copy fails with EBUSY and ERROR_SHARING_VIOLATION.
std::optional<std::wstring> copy_to_temp_beside(const std::wstring& source, const std::wstring& target,
    const CopyOptions& options = {});
// copy_to_temp_beside, then rename over `target`: a failure at any moment
// leaves the old target or the whole copy, never a part of it.
bool copy_file(const std::wstring& source, const std::wstring& target, const CopyOptions& options = {});

// What the program reads of a file: attributes, size and times (seconds since 1970).
struct FileInfo {
    DWORD attributes = 0;
    ULONGLONG size = 0;
    std::time_t creation_time = 0; // the status change time: Linux keeps no creation time everywhere
    std::time_t modification_time = 0;
    std::time_t access_time = 0;
};
std::optional<FileInfo> file_info(const std::wstring& path);
// Sets the modification and access times; false (GetLastError set) on failure.
bool set_file_times(const std::wstring& path, std::time_t modification_time, std::time_t access_time);
// Only FILE_ATTRIBUTE_READONLY has a meaning here: it clears or restores the write bits.
bool set_file_attributes(const std::wstring& path, DWORD attributes);
// Bytes free for the user on the file system holding `path`.
std::optional<ULONGLONG> free_disk_space(const std::wstring& path);

FILETIME filetime_from_unix(std::time_t seconds);
std::time_t unix_from_filetime(const FILETIME& time);

} // namespace platform
