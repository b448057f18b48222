#include "tools/RepairFlow.h"

#include "platform/base/last_error.h"
#include "platform/system/resource_strings.h"
#include "strings/string_ids.h"
#include "tools/RepairAviRecording.h"
#include "tools/RepairWithReference.h"

namespace {

std::wstring Text(UINT id, LANGID language) { return LoadString(g_hResStrings, id, language); }

} // namespace

POINT CenterOver(const RECT& reference, const RECT& window)
{
    const LONG width = window.right - window.left, height = window.bottom - window.top;
    const LONG refWidth = reference.right - reference.left, refHeight = reference.bottom - reference.top;
    return POINT { reference.left + (refWidth - width) / 2, reference.top + (refHeight - height) / 2 };
}

void RunRepairAvi(RepairAviJob job, RepairUi& ui)
{
    ui.ShowWait(job.viewRect);
    const RepairAviOutcome outcome = RepairAviFiles(job);
    if (outcome.moveRecord)
        ui.MoveRecord(RepairMoveRequest { job.key, std::wstring(outcome.newKey), outcome.newFrontPath });
    ui.HideWait();
    std::wstring text = Text(outcome.stringId, job.language);
    if (outcome.error != 0)
        text += L"\n" + outcome.failedPath + L"\n" + platform::errno_text(outcome.error);
    ui.Message(text);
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
    if (job.cameraModel < CAMERA_MODEL_WEXA)
        RunRepairWithReference(std::move(job), ui);
    else
        RunRepairAvi(std::move(job), ui);
}
