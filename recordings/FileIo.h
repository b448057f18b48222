// File access shared by the key-file writers and the catalogue. Every open
// is non-blocking and refuses what is not a regular file, so a FIFO or a
// device in a file's place gives an error instead of a hang. Replacing a
// whole file is platform::write_file_atomically's job.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace recordings {

// A descriptor open on a regular file, or -1 (errno set; EISDIR for a
// folder, EINVAL for a file of another kind, ELOOP for a symbolic link opened for writing: a link is
// followed only to read). The caller closes it.
int OpenRegularFile(const std::string& path, int flags);

// Writes all bytes at `offset`, retrying short writes. False on any failure.
bool WriteAllAt(int fd, std::string_view bytes, off_t offset);

// Reads everything from offset 0 of an open file into `bytes`. False on a read error.
bool ReadAll(int fd, std::string& bytes);

// Reads a whole regular file. False when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

} // namespace recordings
