// The file work of repairing one family-A (MP4/MOV) file with the converter
// "ffmpeg.exe" and a reference clip of the camera model, both from the job's
// tools folder (never from PATH or the current folder).
//
// The converter works on copies in a private work folder (cache_folder() +
// "/repair-XXXXXX", one per repair, removed whole at the end), so it never
// sees the recording and two repairs never share a file. Its output counts
// only when it exited with 0 and wrote at least 1024 bytes. The recording is
// then replaced so that one of its two names always holds it: the output is
// copied to an exclusive temp file beside it (fsync), the recording renamed
// to "original_<name>" without replacing an earlier one, and the temp renamed
// to the recording's name; a failed step puts everything back.
//
// Worker thread; repairs of different files may run at once.
#pragma once

#include "platform/system/files.h"
#include "tools/RepairAviJob.h"

#include <chrono>
#include <string>

// The smallest converter output taken for a repaired file.
inline constexpr unsigned long long kMinRepairedBytes = 1024;

// Repairs `file` with the reference clip `clip` (a name in the job's tools
// folder). 0 when the repaired file is in place under its name, the broken
// one beside it as "original_<name>" (the name cut at its end when the whole
// would pass 255 bytes); -1 otherwise, the recording as it was, and `cause`
// (in the job's language) says what failed: a text, then the file or folder
// it failed on and the system's (or the converter's) reason, each on its own
// line. Only a source another program wrote to meanwhile is "in use".
int RepairWithReference(const std::wstring& file, const std::wstring& clip, const RepairAviJob& job,
    std::wstring* cause);

// Removes the work folders ("repair-*") in `root` that no running repair
// holds (one was killed) and that are older than `age` (a folder just made is
// not held yet); the count removed.
int RemoveStaleWorkFolders(const std::wstring& root, std::chrono::seconds age = platform::stale_temp_age);

// The converter's arguments: the reference's copy, the broken file's copy and the output.
std::vector<std::string> ConverterArguments(const std::string& converter, const std::string& reference,
    const std::string& broken, const std::string& output, bool aac);
