/*
 * Keeps a card's camera files in the state folder across a format and puts them back afterwards.
 * BackupOf records which card the files come from, and the caller adds the files. KeepCardBackup
 * writes the files and a note into a temporary dotted folder, then renames it to a timestamp name
 * that no other folder has. At start, RemoveCardBackupLeftovers clears dotted folders, and
 * UnfinishedCardBackups reads the stamped folders that still have a note and checks each file
 * against the note. RestoreCardFiles writes the files back onto the card, and FinishCardBackup
 * then removes either the whole folder or only its note.
 */
#include "tools/CardBackup.h"

#include "tools/CardClockFiles.h"
#include "tools/WholeFile.h"

#include "recordings/FileIo.h"

#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/system/files.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tools {

namespace {

// The note's first line, which must be followed by exactly one '\n'; ParseBackupNote rejects any
// other first line.
constexpr std::string_view kNoteHeader = "rovana-card-backup 1";
constexpr const wchar_t* kNoteName = L"backup-note";
constexpr const wchar_t* kBackupsFolder = L"card-backup";
constexpr std::wstring_view kCardFolder = L"Parameter/";
constexpr std::wstring_view kConfigName = L"config.txt";
// Backups hold the user's camera settings: theirs alone.
constexpr unsigned kPrivateFolderMode = 0700;
// Each kept file and note gets this mode, set by write_file_atomically.
constexpr unsigned kPrivateFileMode = 0600;
// A folder the camera's files go into on the card; FAT keeps no modes.
constexpr unsigned kCardFolderMode = 0755;
// A note is a few lines; anything near this is not ours.
constexpr size_t kMaxNoteBytes = 64 << 10;
// Folders made in one second get "-2", "-3", ...
constexpr int kFolderAttempts = 100;
// A backup being made, or being removed once its files are back, under a
// dotted name: a program stopped midway leaves one, never the card's only copy.
constexpr const wchar_t* kMakingPrefix = L".making-";
constexpr const wchar_t* kRemovingPrefix = L".removing-";

// The camera's files a backup may hold: "config.txt" and "RTC_time.ini", at
// the card's root or in "Parameter".
bool IsCameraFile(std::wstring_view relative)
{
    // Accepts "config.txt", "RTC_time.ini", "Parameter/config.txt" and "Parameter/RTC_time.ini".
    // Only one "Parameter/" is removed, so "Parameter/x/config.txt" is left as "x/config.txt" and
    // rejected.
    if (relative.starts_with(kCardFolder))
        relative.remove_prefix(kCardFolder.size());
    return relative == kConfigName || relative == kRtcTimeName;
}

// A backup keeps its files side by side under their own names.
std::wstring NameOf(std::wstring_view relative) { return std::wstring(relative.substr(relative.rfind(L'/') + 1)); }

// Recomputed on each call from platform::state_folder().
std::wstring BackupsFolder() { return platform::path_join(platform::state_folder(), kBackupsFolder); }

// Fourteen zero-padded digits with a dash, so plain stamps sort in time order as text;
// UnfinishedCardBackups relies on that to give the oldest first.
std::wstring StampOf(std::time_t now)
{
    std::tm t {};
    localtime_r(&now, &t);
    return platform::format(L"%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
        t.tm_min, t.tm_sec);
}

// Matches both dotted forms, the folder being made and the folder being removed.
bool IsLeftover(std::wstring_view name) { return name.starts_with(kMakingPrefix) || name.starts_with(kRemovingPrefix); }

// Errors are dropped, and the error_code overload of remove_all does not throw.
void RemoveFolder(const std::wstring& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(platform::native_path(folder), ignored);
}

// fsync on the directory makes a rename or unlink inside it durable. A folder that cannot be
// opened is skipped without a report.
void SyncFolder(const std::wstring& folder)
{
    platform::UniqueFd dir(::open(platform::native_path(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        ::fsync(dir.get());
}

// The vendor and product as four lowercase hex digits each, then the serial, e.g. "058f:6387:"
// followed by the serial. An empty string off USB is what IsCardOf compares.
std::string UsbIdentity(const platform::Volume& volume)
{
    if (!volume.usb)
        return {};
    return platform::to_utf8(platform::format(L"%04x:%04x:", volume.vendor_id, volume.product_id)) + volume.usb_serial;
}

} // namespace

// Lines go in the order header, device, mount, usb, then one per file. A file line gives only the
// size; the bytes are written as separate files by KeepCardBackup.
std::string BackupNoteText(const CardBackup& backup)
{
    std::string text = std::string(kNoteHeader) + "\n";
    text += "device " + platform::escape_word(platform::to_utf8(backup.device)) + "\n";
    text += "mount " + platform::escape_word(platform::to_utf8(backup.mountPoint)) + "\n";
    text += "usb " + platform::escape_word(backup.usb) + "\n";
    for (const auto& [relative, bytes] : backup.files)
        text += "file " + platform::escape_word(platform::to_utf8(relative)) + " " + std::to_string(bytes.size()) + "\n";
    return text;
}

// Tagged lines may come in any order, but each of device, mount and usb exactly once.
std::optional<CardBackup> ParseBackupNote(std::string_view text)
{
    // The header line must match exactly and end with a newline.
    if (!text.starts_with(kNoteHeader) || text.substr(kNoteHeader.size(), 1) != "\n")
        return std::nullopt;
    text.remove_prefix(kNoteHeader.size() + 1);
    CardBackup backup;
    bool device = false, mount = false, usb = false;
    // Every line, the last included, must end in '\n'; text left without one means the note was
    // cut short.
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt; // cut short
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // The tag runs up to the first space, and the rest of the line is the value.
        const size_t space = line.find(' ');
        if (space == std::string_view::npos)
            return std::nullopt;
        const std::string_view tag = line.substr(0, space);
        std::string_view value = line.substr(space + 1);
        if (tag == "file") {
            // A file value is "<escaped name> <size>". For "Parameter/config.txt 37", sizeAt is 20
            // and size is 37. The explicit check for an empty size is needed because from_chars on
            // an empty range stops at its end and would otherwise pass.
            const size_t sizeAt = value.find(' ');
            size_t size = 0;
            if (sizeAt == std::string_view::npos
                || std::from_chars(value.data() + sizeAt + 1, value.data() + value.size(), size).ptr
                    != value.data() + value.size()
                || value.size() == sizeAt + 1 || size > recordings::kMaxKeyFileBytes)
                return std::nullopt;
            const auto name = platform::unescape_word(value.substr(0, sizeAt));
            if (!name)
                return std::nullopt;
            const std::wstring relative = platform::from_utf8(*name);
            // Duplicates are judged by bare name, not by path, because the backup folder stores
            // files flat. "config.txt" and "Parameter/config.txt" would collide in it, so the
            // second of them is rejected.
            const bool listed = std::any_of(backup.files.begin(), backup.files.end(),
                [&](const auto& file) { return NameOf(file.first) == NameOf(relative); });
            if (!IsCameraFile(relative) || listed)
                return std::nullopt;
            // The size stands in the bytes until the files are read.
            backup.files.emplace_back(relative, std::string(size, '\0'));
            continue;
        }
        const auto unescaped = platform::unescape_word(value);
        // An unknown tag, or a tag seen before, makes `seen` null or already set, and the note is
        // rejected.
        bool* seen = tag == "device" ? &device : tag == "mount" ? &mount : tag == "usb" ? &usb : nullptr;
        if (!unescaped || !seen || *seen)
            return std::nullopt;
        *seen = true;
        if (tag == "device")
            backup.device = platform::from_utf8(*unescaped);
        else if (tag == "mount")
            backup.mountPoint = platform::from_utf8(*unescaped);
        else
            backup.usb = *unescaped;
    }
    // All three tags must have appeared. An empty device is refused as well, because IsCardOf
    // never matches one.
    if (!device || !mount || !usb || backup.device.empty())
        return std::nullopt;
    return backup;
}

// Only the identity is filled; files and folder stay empty for the caller to fill.
CardBackup BackupOf(const platform::Volume& volume)
{
    CardBackup backup;
    backup.device = volume.device;
    backup.mountPoint = volume.mount_point;
    backup.usb = UsbIdentity(volume);
    return backup;
}

bool IsCardOf(const CardBackup& backup, const platform::Volume& volume)
{
    // The device path alone is not enough: the USB identity must match too. A card off USB matches
    // only a backup whose usb is also "".
    return !backup.device.empty() && volume.device == backup.device && UsbIdentity(volume) == backup.usb;
}

// On success, backup.folder names the stamped folder. On failure, the temporary folder is removed
// and errno holds the first failure's cause.
bool KeepCardBackup(CardBackup& backup, std::time_t now)
{
    const std::wstring base = BackupsFolder();
    // The base folder is private (0700) like the backups inside it.
    if (!platform::ensure_folder(base, kPrivateFolderMode))
        return false;
    // Built under a dotted name and renamed into place whole: a folder under
    // its stamp always has its note, and the format starts only after that.
    std::string pattern = platform::native_path(platform::path_join(base, kMakingPrefix)).string() + "XXXXXX";
    // mkdtemp replaces the XXXXXX with a unique suffix and creates the folder with mode 0700.
    if (!::mkdtemp(pattern.data()))
        return false;
    const std::wstring making = platform::from_native(pattern);
    bool kept = true;
    // `kept` short-circuits, so nothing more is written after the first failed write.
    for (const auto& [relative, bytes] : backup.files)
        kept = kept && platform::write_file_atomically(platform::path_join(making, NameOf(relative)), bytes, kPrivateFileMode);
    kept = kept && platform::write_file_atomically(platform::path_join(making, kNoteName), BackupNoteText(backup),
        kPrivateFileMode);
    const std::wstring stamp = StampOf(now);
    std::wstring folder;
    // When the stamp is already taken (EEXIST), the loop tries "<stamp>-2" up to "<stamp>-100".
    // Any other rename error ends the loop with `kept` false.
    for (int attempt = 1; kept && attempt <= kFolderAttempts && folder.empty(); ++attempt) {
        const std::wstring candidate
            = platform::path_join(base, attempt == 1 ? stamp : stamp + L"-" + std::to_wstring(attempt));
        if (platform::rename_no_replace(making, candidate))
            folder = candidate;
        else
            kept = errno == EEXIST;
    }
    // Reached only when all 100 names were taken; errno is set so the caller sees EEXIST.
    if (kept && folder.empty())
        errno = EEXIST;
    if (folder.empty()) {
        // errno is saved around RemoveFolder, which may change it.
        const int error = errno;
        RemoveFolder(making);
        errno = error;
        return false;
    }
    // Its name must survive a power cut during the format.
    SyncFolder(base);
    backup.folder = folder;
    return true;
}

// Only dotted folders that are real directories are removed, not symbolic links. When the backups
// folder does not exist, the iterator reports an error and yields nothing.
void RemoveCardBackupLeftovers()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(platform::native_path(BackupsFolder()), error)) {
        const std::wstring name = platform::from_native(entry.path().filename());
        if (IsLeftover(name) && entry.is_directory(error) && !entry.is_symlink(error)) {
            platform::trace(L"card backup: removing " + name + L", left by a program that was stopped");
            RemoveFolder(platform::from_native(entry.path()));
        }
    }
}

// Dotted folders are ignored, and so are symbolic links, even ones that point to directories.
std::vector<CardBackup> UnfinishedCardBackups()
{
    std::vector<std::wstring> folders;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(platform::native_path(BackupsFolder()), error)) {
        if (!IsLeftover(platform::from_native(entry.path().filename())) && entry.is_directory(error)
            && !entry.is_symlink(error))
            folders.push_back(platform::from_native(entry.path()));
    }
    // All paths share the same base, so sorting them sorts by stamp.
    std::sort(folders.begin(), folders.end());
    std::vector<CardBackup> backups;
    for (const std::wstring& folder : folders) {
        // The note is read with a byte cap, so an oversized note counts as missing and the folder
        // is skipped.
        const auto note = platform::read_file_below(folder, kNoteName, kMaxNoteBytes);
        if (!note)
            continue; // finished, or never more than a start
        std::optional<CardBackup> backup = ParseBackupNote(*note);
        bool whole = backup.has_value();
        // Each file is looked up under its bare name and must be exactly the noted size. The loop
        // stops at the first missing or mismatched file.
        for (size_t i = 0; whole && i < backup->files.size(); ++i) {
            auto& [relative, bytes] = backup->files[i];
            const auto kept = platform::read_file_below(folder, NameOf(relative), recordings::kMaxKeyFileBytes);
            whole = kept && kept->size() == bytes.size();
            if (whole)
                bytes = *kept;
        }
        if (!whole) {
            platform::trace(L"card backup " + folder + L": its note or files are damaged; left as it is");
            continue;
        }
        backup->folder = folder;
        backups.push_back(std::move(*backup));
    }
    return backups;
}

// When the move in one step cannot be done, this falls back to removing the note and, if
// `removeFiles` is set, the folder in place.
void FinishCardBackup(const CardBackup& backup, bool removeFiles)
{
    if (removeFiles) {
        // Moved out of the way in one step first: a stop midway leaves a
        // leftover, never a folder that looks like a declined backup.
        std::string away = platform::native_path(platform::path_join(BackupsFolder(), kRemovingPrefix)).string() + "XXXXXX";
        // mkdtemp makes an empty directory, and rename onto an empty directory replaces it, so the
        // backup takes the dotted name in one step.
        if (::mkdtemp(away.data()) && ::rename(platform::native_path(backup.folder).c_str(), away.c_str()) == 0) {
            SyncFolder(BackupsFolder());
            RemoveFolder(platform::from_native(away));
            return;
        }
        platform::trace(L"card backup: cannot move " + backup.folder + L" away: " + platform::from_utf8(std::strerror(errno)));
        ::rmdir(away.c_str());
    }
    // A note that is already gone (ENOENT) is not reported.
    const std::wstring note = platform::path_join(backup.folder, kNoteName);
    if (::unlink(platform::native_path(note).c_str()) != 0 && errno != ENOENT)
        platform::trace(L"card backup: cannot remove " + note + L": " + platform::from_utf8(std::strerror(errno)));
    // Makes the note's removal durable, so the backup is not offered again after a power cut.
    SyncFolder(backup.folder);
    if (removeFiles)
        RemoveFolder(backup.folder);
}

// Files are written in note order. A failure stops the loop, but files written before it stay on
// the card.
bool RestoreCardFiles(const std::wstring& root, const CardBackup& backup, std::wstring* failed)
{
    for (const auto& [relative, bytes] : backup.files) {
        // A path with a slash, "Parameter/config.txt", needs its folder made below the root first;
        // a root-level "config.txt" needs none.
        const size_t slash = relative.rfind(L'/');
        const bool placed = (slash == std::wstring::npos
                                || platform::make_folder_below(root, relative.substr(0, slash), kCardFolderMode))
            && WriteBufferToFile(CardFile { root, relative }, bytes);
        if (!placed) {
            if (failed)
                *failed = platform::path_join(root, relative);
            return false;
        }
    }
    return true;
}

} // namespace tools
