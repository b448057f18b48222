// The two repair workers' flows, over a job taken by value: family B
// rebuilds the AVI files into the repair folder, family A converts the MP4/MOV
// files with a reference clip. Everything a window must do (the wait window,
// message boxes, the record's move) goes through RepairUi, which the main view
// answers on the UI thread; the flows themselves touch no window, catalogue
// or playlist.
//
// Worker thread; flows of different recordings may run at once.
#pragma once

#include "tools/RepairAviJob.h"

#include <string>

class RepairUi {
public:
    virtual ~RepairUi() = default;
    // Centres the shared wait window over `over` (screen pixels), on top, and shows it.
    virtual void ShowWait(const RECT& over) = 0;
    virtual void HideWait() = 0;
    // The plain OK box with `text`; returns once it was answered.
    virtual void Message(const std::wstring& text) = 0;
    // The record (found by key) and its row move to the rebuilt copy; 1 when it moved.
    virtual int MoveRecord(const RepairMoveRequest& request) = 0;
};

// Where a window of `window`'s size goes to be centred over `reference`: each
// half difference truncated toward zero.
POINT CenterOver(const RECT& reference, const RECT& window);

// Family B: the wait window over the job's rectangle, the rear then the front
// rebuilt; the record moves only after the front was rebuilt; the front's
// outcome shown.
void RunRepairAvi(RepairAviJob job, RepairUi& ui);
// Family A: the front converted with the front clip, then, when the rear file
// is broken too (frame count 0) and the front succeeded, the rear with the
// rear clip. A failure is one box: the failure, the file, what failed and
// why. The catalogue is not touched: a repaired file keeps its path.
void RunRepairWithReference(RepairAviJob job, RepairUi& ui);
// The flow of the job's camera family.
void RunRepair(RepairAviJob job, RepairUi& ui);
