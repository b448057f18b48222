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

// 0 when the target holds the rebuilt file; -1 when the header is not the
// camera's (errno 0), the source cannot be read or is no regular file, or the
// target cannot be written (errno the system's reason).
int RepairAviFile(const std::wstring& source, const std::wstring& target);
