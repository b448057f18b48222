// An accepted repair, as the main view hands it to a repair worker, and what
// the worker hands back. Both families use the job: the AVI rebuild reads the
// paths, the MP4/MOV converter also the clips and the rear frame count.
//
// The view fills the job on the user-interface thread when the user says Yes,
// copying every value: the worker holds no pointer into the catalogue, the
// playlist or the view, so a sort, a rescan or a second offer while it runs
// cannot change what it repairs. The worker owns its job.
//
// A worker reaches the catalogue and the playlist only by sending
// WM_REPAIR_MOVE_RECORD to the main view (SendToMainView, which waits); the
// view finds the record and its row again by key there.
#pragma once

#include "platform/base/types.h"
#include "recordings/CameraModel.h"

#include <atomic>
#include <chrono>
#include <string>

struct RepairAviJob {
    // The recording's catalogue key, as text.
    std::wstring key;
    std::wstring frontPath;
    // Empty when the recording has no separate rear file.
    std::wstring rearPath;
    // Frames of the rear file as the catalogue read them (0: none or broken).
    int rearFrameCount = 0;
    // The camera model index at the offer (family A below CAMERA_MODEL_WEXA).
    int cameraModel = CAMERA_MODEL_WEXA;
    // The reference clips of the model, relative to the tools folder.
    std::wstring frontClip;
    std::wstring rearClip;
    // The language every text of the repair is shown in.
    LANGID language = 0;
    // The view's window rectangle in screen pixels at the offer: the wait
    // window is centred over it.
    RECT viewRect {};
    // Where the AVI copies go; empty: RepairAviFolder() (data_folder() + "/repair").
    std::wstring repairFolder;
    // Where "ffmpeg.exe" and the reference clips lie; empty: platform::program_folder().
    std::wstring toolsFolder;
    // A converter still running after this long is stopped, and the repair fails.
    std::chrono::milliseconds converterTimeout = std::chrono::minutes(10);
    // Set by the worker's owner when the program closes: a running converter
    // is stopped and the repair fails. Owned by the worker's owner, which
    // outlives the worker; null: never.
    const std::atomic<bool>* cancel = nullptr;
};

// The reference clip of a camera model's front and rear files: the Quenda has
// one for both channels, the other models one each.
inline const wchar_t* FrontRefClip(int cameraModel)
{
    return cameraModel == CAMERA_MODEL_QUENDA ? L"ref.mp4" : L"ref_Pelto_F.mp4";
}
inline const wchar_t* RearRefClip(int cameraModel)
{
    return cameraModel == CAMERA_MODEL_QUENDA ? L"ref.mp4" : L"ref_Pelto_R.mp4";
}

// A rebuilt recording's new place: the record under `oldKey` moves to
// `newFrontPath` under `newKey`, its playlist row with it. Sent to the main
// view as WM_REPAIR_MOVE_RECORD's lParam, valid during the send.
struct RepairMoveRequest {
    std::wstring oldKey;
    std::wstring newKey;
    std::wstring newFrontPath;
};
