// File access shared by the key-file readers and writers and the catalogue.
// Every open is non-blocking and refuses what is not a regular file, so a
// FIFO or a device in a file's place gives an error instead of a hang.
// Replacing a whole file is platform::write_file_atomically's job.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace recordings {

// The most a key file may hold (the camera's "config.txt", its clock files,
// a copy the user imports). A camera writes a few KB; anything past this is
// no camera's file and is refused (EFBIG) before it is read.
inline constexpr size_t kMaxKeyFileBytes = size_t { 1 } << 20;

// A descriptor open on a regular file, following a link to it, or -1 (errno
// set; EISDIR for a folder, EINVAL for a file of another kind). For a
// recording the user chose. The caller closes it.
int OpenRegularFile(const std::string& path, int flags);

// Where a key file lies for the card-safe calls: a card's own configuration
// file (its path ends in DataDirStruct::GetConfigPath()) below the card's
// root, so that its "Parameter" folder is the card's; any other file below
// its own folder. `relative` is '/'-separated.
struct KeyFilePlace {
    std::wstring root;
    std::wstring relative;
};
KeyFilePlace KeyFilePlaceOf(const std::wstring& path);

// A descriptor open on a key file, reached as the card-safe calls reach it:
// no symbolic link below its root nor at its name (ELOOP), a regular file
// (EISDIR, EINVAL). -1 with errno set. The caller closes it.
int OpenKeyFile(const std::string& path, int flags);

// Writes all bytes at `offset`, retrying short writes. False on any failure.
bool WriteAllAt(int fd, std::string_view bytes, off_t offset);

// Reads everything from offset 0 of an open key file into `bytes`. False on
// a read error, or (EFBIG) when it holds more than kMaxKeyFileBytes.
bool ReadAll(int fd, std::string& bytes);

// OpenKeyFile and ReadAll: the whole key file, or false with errno set.
bool ReadKeyFile(const std::string& path, std::string& bytes);

} // namespace recordings
