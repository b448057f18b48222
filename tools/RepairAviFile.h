// Rebuilds the index of a family-B AVI recording whose "idx1" is missing or
// broken (the camera lost power while writing). Only the camera's rigid
// layout is accepted: "hev1" video streams, one sound stream and one
// "txts"/"XBLB" text stream, the "movi" list right behind the header.
//
// The target is the source's bytes up to the end of the last complete chunk
// the walk recognises, with the RIFF, movi, frame-count and stream-length
// fields patched, and a fresh "idx1" behind them. It is written into a temp
// file beside the target and renamed over it only when every byte was
// written, so a failed rebuild leaves the target as it was, and a target that
// is the source itself (a recording already in the repair folder) is read to
// the end before it is replaced.
//
// Any thread; nothing is shared between calls.
#pragma once

#include <string>

// What a rebuild answers: 0, or why it failed (the target as it was).
enum AviRepairResult : int {
    kAviRepaired = 0,
    kAviNotRead = -1,         // the source cannot be opened or read, or is no regular file (errno the reason)
    kAviNotWritten = -2,      // the target cannot be written (errno the reason)
    kAviNotCameraLayout = -3, // the header is not laid out as the camera writes it
    kAviNoFrame = -4,         // no whole frame of the first video stream follows the header
};

// An AviRepairResult; errno as it says.
int RepairAviFile(const std::wstring& source, const std::wstring& target);
