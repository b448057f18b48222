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

#include <string>

// Everything the repair reads, captured on the UI thread.
struct RepairAviJob {
    DataDirStruct::Key key; // the recording's record when the repair was accepted
    std::wstring frontPath;
    // Where the rebuilt copies go; empty: RepairAviFolder().
    std::wstring repairFolder;
};

struct RepairAviOutcome {
    // IDS_REPAIR_COMPLETE or IDS_REPAIR_FAILED: the front file's outcome.
    UINT stringId = 0;
    // Set when the record must move to a copy: the copy's path and its key.
    bool moveRecord = false;
    std::wstring newFrontPath;
    DataDirStruct::Key newKey;
};

// data_folder() + "/repair": per user, never on the card.
std::wstring RepairAviFolder();

// Whether `path` lies directly in `folder`, by the folder's identity (device
// and inode), not by text: ".../repair2/x.avi" is not in ".../repair".
bool IsInFolder(const std::wstring& path, const std::wstring& folder);

// Rebuilds one file into `folder` (or in place when it already lies there).
// IDS_REPAIR_COMPLETE with the rebuilt file's path in `rebuilt`, else IDS_REPAIR_FAILED.
UINT RepairAviRecording(const std::wstring& path, const std::wstring& folder, std::wstring* rebuilt = nullptr);

// The whole repair of one recording: the folder made, the rear file (found
// by the catalogue's rear-name rule) rebuilt first, its outcome not
// reported, then the front file.
RepairAviOutcome RepairAviFiles(RepairAviJob job);
