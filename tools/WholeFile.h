// Whole files of a camera card as bytes: what the format flow keeps of the
// card and puts back, and how the clock files are written. A card's file is
// named by the card's root and its path below it, and that path is walked
// without following a symbolic link, so a link planted on a card never leads
// a read or a write outside it. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct CardFile {
    std::wstring root;     // the card (or folder) as the user chose it
    std::wstring relative; // below it, '/'-separated: "Parameter/RTC_time.ini"
    std::wstring Path() const;
};

// Every byte of a regular file of the card, read to its end (a size the file
// system reports is never trusted: a card file may be cut or growing).
// nullopt (errno set) when it is missing (ENOENT, ENOTDIR), is or lies
// behind a link (ELOOP), is no regular file (EISDIR, EINVAL), holds more
// than a camera writes (EFBIG, recordings::kMaxKeyFileBytes) or cannot be read.
std::optional<std::string> ReadFileToBuffer(const CardFile& file);

// Replaces the file with the bytes as a crash or a full card cannot cut it
// (temp file, fsync, rename): an existing file keeps its mode, a new one gets
// 0644; a link at its name is replaced, a folder or FIFO refused. False
// (errno set) when it was not written; the old file is then untouched.
bool WriteBufferToFile(const CardFile& file, std::string_view bytes);
