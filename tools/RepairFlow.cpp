/*
 * Runs one accepted repair on a worker thread and reports it only through RepairUi. RunRepair
 * picks the flow by camera model: the AVI flow rebuilds through RepairAviFiles and asks the view
 * to move the record, and the MP4/MOV flow converts the front, then a broken rear, through
 * RepairWithReference. Every shown text is in the job's language.
 */
#include "tools/RepairFlow.h"

#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/system/resource_strings.h"
#include "strings/program_text_ids.h"
#include "strings/string_ids.h"
#include "tools/RepairAviFile.h"
#include "tools/RepairAviRecording.h"
#include "tools/RepairWithReference.h"

namespace {

std::wstring Text(UINT id, LANGID language) { return LoadString(g_hResStrings, id, language); }

} // namespace

POINT CenterOver(const RECT& reference, const RECT& window)
{
    const LONG width = window.right - window.left, height = window.bottom - window.top;
    const LONG refWidth = reference.right - reference.left, refHeight = reference.bottom - reference.top;
    // Example: a 300-pixel-wide window over a reference spanning 100..900 gets left 100 + (800 -
    // 300) / 2 = 350; a window wider than the reference starts left of it.
    return POINT { reference.left + (refWidth - width) / 2, reference.top + (refHeight - height) / 2 };
}

void RunRepairAvi(RepairAviJob job, RepairUi& ui)
{
    ui.ShowWait(job.viewRect);
    const RepairAviOutcome outcome = RepairAviFiles(job);
    // MoveRecord's answer is not checked, so the message below follows the front file's outcome
    // alone.
    if (outcome.moveRecord)
        ui.MoveRecord(RepairMoveRequest { job.key, std::wstring(outcome.newKey), outcome.newFrontPath });
    ui.HideWait();
    if (outcome.failure == kAviRepaired) {
        ui.Message(Text(IDS_REPAIR_COMPLETE, job.language));
        return;
    }
    // One box for a failure, as the MP4/MOV repair's: the failure, the
    // recording, then why (and where, when the system failed elsewhere).
    std::wstring cause;
    if (outcome.failure == kAviNotCameraLayout)
        cause = LoadProgramText(IDS_REPAIR_NOT_CAMERA_LAYOUT, job.language);
    else if (outcome.failure == kAviNoFrame)
        cause = LoadProgramText(IDS_REPAIR_NO_FRAME, job.language);
    else
        cause = (outcome.failedPath == job.frontPath ? L"" : outcome.failedPath + L"\n") + platform::errno_text(outcome.error);
    platform::tracef("Repair: %s: %s\n", platform::to_utf8(job.frontPath).c_str(), platform::to_utf8(cause).c_str());
    ui.Message(Text(IDS_REPAIR_FAILED, job.language) + L"\n" + job.frontPath + L"\n" + cause);
}

void RunRepairWithReference(RepairAviJob job, RepairUi& ui)
{
    // One box for a failure: the failure, the recording, then what failed and why.
    const auto repair = [&](const std::wstring& file, const std::wstring& clip) {
        std::wstring cause;
        ui.ShowWait(job.viewRect);
        const int result = RepairWithReference(file, clip, job, &cause);
        ui.HideWait();
        if (result != 0)
            ui.Message(Text(IDS_REPAIR_FAILED, job.language) + L"\n" + file + (cause.empty() ? L"" : L"\n" + cause));
        return result == 0;
    };
    // A rear file counts as broken only when there is one and the catalogue read no frame from it.
    // It is tried only after the front converted.
    const bool rearBroken = !job.rearPath.empty() && job.rearFrameCount == 0;
    if (!repair(job.frontPath, job.frontClip))
        return;
    if (!rearBroken) {
        ui.Message(Text(IDS_REPAIR_COMPLETE, job.language));
        ui.ShowWait(job.viewRect);
    } else if (repair(job.rearPath, job.rearClip)) {
        ui.Message(Text(IDS_REPAIR_COMPLETE, job.language));
    }
    ui.HideWait();
}

void RunRepair(RepairAviJob job, RepairUi& ui)
{
    // Models numbered below CAMERA_MODEL_WEXA are family A; every other model takes the AVI
    // rebuild.
    if (job.cameraModel < CAMERA_MODEL_WEXA)
        RunRepairWithReference(std::move(job), ui);
    else
        RunRepairAvi(std::move(job), ui);
}
