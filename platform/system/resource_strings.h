// The string library: every user text of the program, by id and LANGID.
//
// Kelvaro_Res.so holds only data. It is mapped read-only and checked once when
// loaded; nothing of it is ever executed (no dlopen), so a file that fails any
// check simply cannot be loaded. UI thread only, like the rest of start-up.
#pragma once

#include "platform/base/types.h"

#include <filesystem>
#include <string>

// The string library's file name, beside the program.
inline constexpr const char* kStringLibraryName = "Kelvaro_Res.so";

// Maps the file at `path` as a data file. Null when it is missing, is not a
// 64-bit little-endian shared object of this machine, or its string tables are
// damaged in any way (out of bounds, unsorted, unknown version); `why`, when
// given, then receives the cause in a few words. Free with FreeLibrary.
HMODULE LoadLibraryAsDataFile(const std::filesystem::path& path, std::string* why = nullptr);
BOOL FreeLibrary(HMODULE module);

// The text of `id` in the table of `language`; empty when that table lacks the
// id, with no fallback to another language. A null module gives empty texts.
std::wstring LoadString(HMODULE module, UINT id, LANGID language);

// The string library of the running program, set at start-up and kept for the whole run.
extern HMODULE g_hResStrings;

namespace platform {

// Start-up: loads "Kelvaro_Res.so" from `folder` into g_hResStrings. When that
// fails it shows "Load Kelvaro_Res_Res.dll fail!!" in an OK box, followed on
// a line of its own by the file's path and the cause, and returns false.
bool open_string_library(const std::filesystem::path& folder);
// As above, from the program's own folder (platform::program_folder(), of
// /proc/self/exe): the only place the program looks, never the working directory.
bool open_string_library();
// Frees g_hResStrings at the end of the run.
void close_string_library();

} // namespace platform
