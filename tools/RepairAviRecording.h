// The file work of repairing a family-B (AVI) recording: its rear file, then
// its front file, rebuilt from the card into the repair folder, where the
// rebuild writes its copy itself. No shell, no window, no catalogue: the
// job is taken by value when the repair is accepted, and what the catalogue
// and the playlist must learn comes back in the outcome, for the UI thread
// to apply only after the front file was rebuilt.
//
// Worker thread; repairs of different recordings may run at once.
#pragma once

#include "recordings/DataDirStruct.h"
#include "tools/RepairAviJob.h"

#include <string>

struct RepairAviOutcome {
    // The front file's outcome: an AviRepairResult (kAviNotWritten too when
    // no repair folder could be made); when it failed for a reason of the
    // system (a full disk, a read-only folder), the file or folder it failed
    // on and the errno value.
    int failure = 0;
    std::wstring failedPath;
    int error = 0;
    // Set when the record must move to a copy: the copy's path and its key.
    bool moveRecord = false;
    std::wstring newFrontPath;
    DataDirStruct::Key newKey;
    // IDS_REPAIR_COMPLETE or IDS_REPAIR_FAILED, as `failure` says.
    UINT StringId() const;
};

// data_folder() + "/repair": per user, never on the card.
std::wstring RepairAviFolder();

// Whether `path` lies directly in `folder`, by the folder's identity (device
// and inode), not by text: ".../repair2/x.avi" is not in ".../repair".
bool IsInFolder(const std::wstring& path, const std::wstring& folder);

// Where a recording's copies go: `base` (created when missing) unless a copy
// of the same front or rear name lies there already (another card's
// recording of the same minute, or an earlier repair) or a rebuild of either
// is at work there, then the first of `base`/2, `base`/3, ... that is free.
// What a killed repair of the recording left in a folder (unheld temps of its
// names, a rear copy without its front) is removed before the folder is
// judged. A recording that lies in one of these folders stays where it is.
// Empty when none can be made.
std::wstring FreeRepairFolder(const std::wstring& base, const std::wstring& frontPath);

// Rebuilds one file into `folder` (or in place when it already lies there):
// the rebuild's AviRepairResult, the target in `rebuilt` and, when it
// failed, the system's reason in `error` (0 for a file the rebuild refuses).
int RepairAviRecording(const std::wstring& path, const std::wstring& folder, std::wstring* rebuilt = nullptr,
    int* error = nullptr);

// The whole repair of one recording: its folder chosen (FreeRepairFolder),
// the rear file (found by the catalogue's rear-name rule) rebuilt first, its
// outcome not reported, then the front file.
RepairAviOutcome RepairAviFiles(RepairAviJob job);
