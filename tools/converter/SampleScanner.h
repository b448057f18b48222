// Finds the video samples in the "mdat" of an MP4/MOV file whose index is
// lost. A sample is length-prefixed NAL units: prefix units (parameter
// sets, SEI, delimiters) and one picture, whose first slice starts the
// picture and whose slice headers fit the parameter sets in force and
// continue the pictures before it (H.264 frame_num, the picture order
// count). Sound bytes between the samples can look like a NAL length and
// header; the checks, what follows a candidate, and at last a trial decode
// tell them apart.
//
// One scanner walks one file on one thread; the bytes outlive it.
#pragma once

#include "tools/converter/ParameterSets.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace converter {

// A sound run longer than this (bytes) is no run between two pictures: the
// converter's search for the next picture gives up there, and so does the
// scanner's look past unchecked sound.
constexpr size_t kMaxSoundRun = 1 << 20;

// The payload of the first top-level "mdat" as [begin, end): a size of 0
// reaches to the end of the file, 1 is a 64-bit size, a size past the end
// is cut there. Any "moov" is ignored. nullopt when there is no mdat.
std::optional<std::pair<size_t, size_t>> FindMdat(const uint8_t* data, size_t size);

// Whether the video track of an MP4/MOV file (the trak whose handler is
// "vide") has composition offsets ("ctts"): its pictures are reordered.
bool VideoHasCompositionOffsets(const uint8_t* data, size_t size);

// What a candidate sample is.
struct Sample {
    size_t size = 0; // 0: no sample starts here
    bool key = false;
    // The picture continues the accepted ones (frame_num, picture order count).
    bool continues = false;

    // The first slice's fields that continuity is judged by.
    bool idr = false;
    bool reference = false;
    uint32_t frameNum = 0;
    bool hasPocLsb = false;
    uint32_t pocLsb = 0;
    int log2MaxFrameNum = 4, log2MaxPocLsb = 4;
    bool gapsAllowed = false;
};

class SampleScanner {
public:
    SampleScanner(bool hevc, int nalLengthSize, ParameterSets sets, const uint8_t* data, size_t end, size_t maxNal);

    // Checks what follows a candidate whose continuity is certain: true when
    // sound starts at the position. Null when sound cannot be told from other
    // bytes (PCM) or there is none: a candidate followed by anything but a
    // picture or the end is then in doubt.
    std::function<bool(size_t pos)> soundAt;
    // Decodes a candidate that is in doubt (parameter-set units of the file
    // first, then the sample): true when it decodes cleanly. Null: doubt drops it.
    std::function<bool(const std::string& parameterSets, const uint8_t* sample, size_t size)> decodes;
    // The sound's block size (PCM: bytes per sample of all channels): where
    // a picture after unchecked sound may start.
    size_t soundBlock = 1;

    // The sample at `pos` by its units and slice headers alone.
    Sample At(size_t pos) const;
    // The sample at `pos` when it is taken: it fits and continues the
    // pictures before it and is followed by the end, a picture continuing it,
    // or sound (unchecked sound: the first picture after it continues this
    // one); else, when it decodes cleanly.
    Sample Checked(size_t pos) const;
    // Takes the sample: its parameter sets come into force, its picture is
    // the one the next must continue.
    void Accept(size_t pos, const Sample& sample);

private:
    bool Followed(size_t pos, const Sample& sample) const;

    bool m_hevc;
    int m_nalLengthSize;
    ParameterSets m_sets;
    const uint8_t* m_data;
    size_t m_end;
    size_t m_maxNal;

    // What the next picture must continue: the last accepted one.
    struct Order {
        bool hasPrevious = false;
        uint32_t prevRefFrameNum = 0;
        bool prevHasPoc = false;
        uint32_t prevPocLsb = 0;
        uint32_t pocStep = 0; // between two pictures in a row; 0 until seen
        Order After(const Sample& sample) const;
        bool Continued(const Sample& sample) const;
    };
    Order m_order;
    std::string m_inBand;
    // The last candidate judged: the walk asks again for the one that ends a sound run.
    mutable size_t m_checkedPos = SIZE_MAX;
    mutable Sample m_checked;
};

} // namespace converter
