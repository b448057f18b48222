// Whole files as bytes: what the format flow keeps of the card in memory and
// puts back, and how the clock files are written. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Every byte of a regular file, read to its end (a size the file system
// reports is never trusted: a card file may be cut or growing). nullopt when
// it cannot be opened or read, or is no regular file.
std::optional<std::string> ReadFileToBuffer(const std::wstring& path);

// Creates or truncates the file (mode 0644 when new) and writes every byte.
// False when it cannot be created (a missing folder, a FIFO, a folder in its
// place) or a write or the close fails.
bool WriteBufferToFile(const std::wstring& path, std::string_view bytes);
