// How much metadata the parser takes from one recording: what a recording of
// its length can hold. Sizes and counts the file declares past that (a
// damaged or crafted file, a sparse one that really holds gigabytes) and
// boxes past the number such a recording has are cut there, so that opening
// any recording costs a few tens of MB and well under a second at most.
#pragma once

#include "recordings/SensorSample.h"

#include <climits>
#include <cstdint>

// The fastest dash camera's frame rate. A camera writes one GPS entry and one
// G-sensor sample per frame (family A), at most one text chunk (family B).
inline constexpr uint64_t kMaxFramesPerSecond = 60;
// Cameras cut their recordings into files of a few minutes; this leaves room
// for the longest (a time lapse) and applies when a file does not say its length.
inline constexpr uint64_t kLongestRecordingSeconds = 30 * 60;
// A "GPSR" entry: 8 bytes, then an NMEA sentence of at most 82 characters.
inline constexpr uint64_t kMaxGpsEntryBytes = 8 + 128;
// A registration number is about a dozen characters; room for a region name.
inline constexpr uint64_t kMaxCarNumberBytes = 64;

// The frames, GPS entries or sensor samples a recording of `seconds` (rounded
// up; 0 when unknown) can hold, with a second's room for rounding.
constexpr uint64_t MaxFramesFor(uint64_t seconds)
{
    if (seconds == 0 || seconds > kLongestRecordingSeconds)
        seconds = kLongestRecordingSeconds;
    return (seconds + 1) * kMaxFramesPerSecond;
}

// A recording holds its box tree (a few dozen boxes a track) and, when it
// is cut into fragments, at most one fragment (its "moof" and "mdat") a frame.
inline constexpr uint64_t kMaxTreeBoxes = 4096;
inline constexpr uint64_t kMaxBoxesPerFrame = 2;

// The boxes a walk visits in a recording of `seconds` (0 when unknown) at most.
constexpr uint64_t MaxBoxesFor(uint64_t seconds)
{
    return MaxFramesFor(seconds) * kMaxBoxesPerFrame + kMaxTreeBoxes;
}

// Blocks of these sizes keep the parser's 32-bit lengths exact.
static_assert(MaxFramesFor(0) * kMaxGpsEntryBytes <= INT_MAX);
static_assert(MaxFramesFor(0) * sizeof(SensorSample) <= INT_MAX);
