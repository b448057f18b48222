// The fields of H.264 and HEVC parameter sets that a slice header needs to be
// read and checked: which sequence a picture set belongs to, the bit widths
// of frame_num and the picture order count, and the picture's size in
// macroblocks or coding tree blocks. Parsed from the reference's avcC/hvcC
// and from parameter sets found in the broken file. Pure functions over
// bytes; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

namespace converter {

// Reads bits from a NAL unit's payload with its emulation prevention bytes
// (00 00 03) removed. Past the end every read fails: ok() turns false and
// reads give 0, so a parser reads a record and checks ok() once.
class RbspReader {
public:
    // `data` is the NAL unit without its header bytes; at most `limit` bytes
    // of it are read (headers lie in the first bytes).
    RbspReader(const uint8_t* data, size_t size, size_t limit = 4096);

    bool ok() const { return m_ok; }
    uint32_t Bits(int count);
    bool Flag() { return Bits(1) != 0; }
    // Exp-Golomb codes of at most 32 bits; longer ones fail.
    uint32_t Ue();
    int32_t Se();
    void Skip(size_t count);

private:
    int Bit();

    uint8_t m_bytes[4096];
    size_t m_bits = 0, m_pos = 0;
    bool m_ok = true;
};

struct H264Sps {
    bool separateColourPlane = false;
    int log2MaxFrameNum = 4;
    int pocType = 0;
    int log2MaxPocLsb = 4;
    bool gapsInFrameNumAllowed = false;
    bool frameMbsOnly = true;
    int64_t mbCount = 0;
};

struct H264Pps {
    uint32_t spsId = 0;
};

struct HevcSps {
    bool separateColourPlane = false;
    int log2MaxPocLsb = 4;
    int64_t ctbCount = 0;
};

struct HevcPps {
    uint32_t spsId = 0;
    bool dependentSliceSegments = false;
    bool outputFlagPresent = false;
    int extraSliceHeaderBits = 0;
};

// The parameter sets in force, by id. A set seen later replaces the one
// with its id: sets in the broken file win over the reference's.
struct ParameterSets {
    std::map<uint32_t, H264Sps> h264Sps;
    std::map<uint32_t, H264Pps> h264Pps;
    std::map<uint32_t, HevcSps> hevcSps;
    std::map<uint32_t, HevcPps> hevcPps;

    // Adds one NAL unit (header included) when it is a parameter set that
    // parses; false for a parameter set that does not (other units: true).
    bool Add(bool hevc, const uint8_t* nal, size_t size);
};

// The parameter sets and the NAL length size of an avcC or hvcC record;
// nullopt when the record is not one.
struct DecoderConfiguration {
    ParameterSets sets;
    int nalLengthSize = 4;
};
std::optional<DecoderConfiguration> ParseDecoderConfiguration(bool hevc, const uint8_t* data, size_t size);

} // namespace converter
