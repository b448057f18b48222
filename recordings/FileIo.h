// File access shared by the key-file readers and writers and the catalogue.
// Every open is non-blocking and refuses what is not a regular file, so a
// FIFO or a device in a file's place gives an error instead of a hang.
// Reading a key file whole is platform::read_file_below's job, replacing one
// platform::write_file_atomically_below's.
#pragma once

#include "platform/base/types.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace recordings {

// The most a key file may hold (the camera's "config.txt", its clock files,
// a copy the user imports, a format's backup of them). A camera writes a few
// KB; anything past this is no camera's file: it is refused (EFBIG) unread,
// and no save writes a file past it either.
inline constexpr size_t kMaxKeyFileBytes = size_t { 1 } << 20;

// A descriptor open on a regular file, following a link to it, or -1 (errno
// set; EISDIR for a folder, EINVAL for a file of another kind). For a
// recording the user chose. The caller closes it.
int OpenRegularFile(const std::string& path, int flags);

// A key file as the card-safe calls reach it (platform::open_file_below):
// `root` is taken as named, and `relative` below it ('/'-separated) is walked
// without following a symbolic link, the name included. A plain path names a
// file below its own folder; whoever knows a card's layout names the card's
// own files below the card (DataDirStruct::ConfigFileOf), so that a folder of
// the card ("Parameter") is never reached through a link.
struct KeyFile {
    std::wstring root;
    std::wstring relative;

    KeyFile(std::wstring root, std::wstring relative);
    // A path, UTF-8 or wide: the file below its own folder ("name" alone: below ".").
    KeyFile(const std::string& path);
    KeyFile(const char* path);
    KeyFile(const std::wstring& path);
    // The whole path, for messages and traces.
    std::wstring Path() const;
};

// Why a key file could not be read or written, in the user's language: a
// link on the way to it (the file's own name or a folder's), or a file of
// another kind in its place, is said as such, since the system's text for the
// refused open ("Too many levels of symbolic links", "Invalid argument")
// would mislead; any other failure is the system's text for `error`.
std::wstring KeyFileFailureReason(const KeyFile& file, int error, LANGID language);

// Writes all bytes at `offset`, retrying short writes. False on any failure.
bool WriteAllAt(int fd, std::string_view bytes, off_t offset);

} // namespace recordings
