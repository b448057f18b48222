// What the program and its tools may do with an opened archive, shared by
// the two zip targets (archive in memory, archive on disk).
#pragma once

#include "zip/ZipArchive.h"

#include <functional>

namespace fuzz {

// The password set on every fuzzed archive; the encrypted seeds use it.
inline constexpr const wchar_t* kZipPassword = L"fuzz";

// Gives an archive, before it opens, the smallest buffers the library takes:
// records and signatures then cross buffer ends in more places, and a run
// allocates a few KiB instead of the 128 KiB a default open costs (under
// ASan each large block is a fresh mapping: a third of a run's time).
void use_small_buffers(CZipArchive& zip);

// Works through the first entries of an opened archive: looks each name up,
// makes its extraction path (which must stay inside the output folder and
// hold no NUL),
// extracts it to a new file, over that file again, into a memory file sized
// in advance (as the resource store does) and a growing one, into a caller's
// disk file, and reads it by hand; then into memory and to the file with
// progress reports, cancelled part way. The library's exceptions end one step;
// any other exception, or a path leaving the folder, is a failure.
void exercise_archive(CZipArchive& zip);

// Closes the archive as its owners do: normally, else as after an exception.
void close_archive(CZipArchive& zip);

// The run of every zip target: an archive with the smallest buffers is
// opened by `open` (false or a library exception ends the run), worked
// through (exercise_archive) and closed (close_archive).
void open_exercise_close(const std::function<bool(CZipArchive&)>& open);

} // namespace fuzz
