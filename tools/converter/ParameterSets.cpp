/*
 * Parses H.264 and HEVC parameter sets from NAL units into ParameterSets, keeping only the fields
 * a slice header check needs. RbspReader copies a payload with its emulation prevention bytes
 * removed into a fixed buffer and serves bits from it; any read past the end sets a sticky
 * failure, so each parser reads through a record and checks ok() once at the end. Add picks a
 * parser by NAL type, and that parser skips fields it does not keep, rejects out-of-range values
 * and stores the set under its id, replacing any earlier one. ParseDecoderConfiguration walks an
 * avcC or hvcC record and passes each unit it lists to Add.
 */
#include "tools/converter/ParameterSets.h"

#include "platform/base/byte_reader.h"

#include <algorithm>

namespace converter {

RbspReader::RbspReader(const uint8_t* data, size_t size, size_t limit)
{
    // The copy stops at the smallest of the input, the caller's limit and the 4096-byte buffer, so
    // a longer unit is read only in its first bytes.
    size = std::min({ size, limit, sizeof m_bytes });
    size_t out = 0, zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        // A 03 after two zeros is dropped and the zero count restarts: 00 00 03 01 becomes 00 00
        // 01.
        if (zeros >= 2 && data[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = data[i] == 0 ? zeros + 1 : 0;
        m_bytes[out++] = data[i];
    }
    m_bits = out * 8;
}

int RbspReader::Bit()
{
    if (m_pos >= m_bits) {
        m_ok = false;
        return 0;
    }
    // Bits are read most significant first: m_pos 10 reads byte 1, shifted right by 5.
    const int bit = (m_bytes[m_pos / 8] >> (7 - m_pos % 8)) & 1;
    ++m_pos;
    return bit;
}

uint32_t RbspReader::Bits(int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 1) | uint32_t(Bit());
    // If any bit failed, the whole value is 0.
    return m_ok ? value : 0;
}

uint32_t RbspReader::Ue()
{
    int zeros = 0;
    // Leading zeros are counted up to the first 1; more than 31 could not fit a 32-bit result.
    while (m_ok && Bit() == 0)
        if (++zeros > 31) {
            m_ok = false;
            return 0;
        }
    // The value is 2^zeros - 1 plus the next `zeros` bits, summed in 64 bits. For example, 00101
    // gives zeros = 2 and suffix 01, so 3 + 1 = 4.
    const uint64_t value = (uint64_t(1) << zeros) - 1 + Bits(zeros);
    if (!m_ok || value > UINT32_MAX) {
        m_ok = false;
        return 0;
    }
    return uint32_t(value);
}

int32_t RbspReader::Se()
{
    const uint32_t code = Ue();
    // Odd codes map to positive values and even codes to negative ones: 1 gives 1, 2 gives -1, 3
    // gives 2, and 0 gives 0.
    return code & 1 ? int32_t((code + 1) / 2) : -int32_t(code / 2);
}

void RbspReader::Skip(size_t count)
{
    // m_pos still advances on failure, so every later read fails as well.
    if (count > m_bits - std::min(m_pos, m_bits))
        m_ok = false;
    m_pos += count;
}

namespace {

// Parameter set ids beyond these are not H.264's or HEVC's.
constexpr uint32_t kH264MaxSpsId = 31, kH264MaxPpsId = 255;
constexpr uint32_t kHevcMaxSpsId = 15, kHevcMaxPpsId = 63;
// No picture of a camera is larger than 8K (16 x 16 macroblocks, or the
// smallest coding tree block of 16 x 16).
constexpr int64_t kMaxBlocks = (8192 / 16) * (8192 / 16);

void SkipScalingList(RbspReader& bits, int size)
{
    // While next is zero no delta is read, so the remaining entries cost no bits. For example,
    // last 8 with delta -8 gives (8 - 8 + 256) % 256 = 0.
    int last = 8, next = 8;
    for (int j = 0; j < size && bits.ok(); ++j) {
        if (next != 0)
            next = (last + bits.Se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

bool AddH264Sps(ParameterSets& sets, RbspReader& bits)
{
    H264Sps sps;
    const uint32_t profile = bits.Bits(8);
    bits.Skip(16); // constraint flags, level
    const uint32_t id = bits.Ue();
    // Only these profiles carry chroma format, bit depth and scaling matrix fields.
    static constexpr uint32_t kHighProfiles[] = { 100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135 };
    if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), profile) != std::end(kHighProfiles)) {
        const uint32_t chroma = bits.Ue();
        if (chroma > 3)
            return false;
        if (chroma == 3)
            sps.separateColourPlane = bits.Flag();
        // If the first depth is over 6, the second is not read, but the record fails either way.
        if (bits.Ue() > 6 || bits.Ue() > 6) // bit depths
            return false;
        bits.Skip(1);
        // There are 8 lists, or 12 with chroma format 3; the first six have 16 entries and the
        // rest 64.
        if (bits.Flag())
            for (int i = 0; i < (chroma != 3 ? 8 : 12) && bits.ok(); ++i)
                if (bits.Flag())
                    SkipScalingList(bits, i < 6 ? 16 : 64);
    }
    const uint32_t log2MaxFrameNumMinus4 = bits.Ue();
    sps.pocType = int(bits.Ue());
    // This bounds log2 of the maximum frame number to 4..16 and the POC type to 0..2.
    if (log2MaxFrameNumMinus4 > 12 || sps.pocType > 2)
        return false;
    sps.log2MaxFrameNum = int(log2MaxFrameNumMinus4) + 4;
    if (sps.pocType == 0) {
        const uint32_t lsbMinus4 = bits.Ue();
        if (lsbMinus4 > 12)
            return false;
        sps.log2MaxPocLsb = int(lsbMinus4) + 4;
    } else if (sps.pocType == 1) {
        bits.Skip(1);
        bits.Se();
        bits.Se();
        const uint32_t cycle = bits.Ue();
        if (cycle > 255)
            return false;
        for (uint32_t i = 0; i < cycle && bits.ok(); ++i)
            bits.Se();
    }
    bits.Ue(); // max_num_ref_frames
    sps.gapsInFrameNumAllowed = bits.Flag();
    // A frame that is not frame-only has two fields, so its block count doubles. For example, 120
    // by 68 progressive gives 8160.
    const int64_t width = int64_t(bits.Ue()) + 1, mapUnits = int64_t(bits.Ue()) + 1;
    sps.frameMbsOnly = bits.Flag();
    sps.mbCount = width * mapUnits * (sps.frameMbsOnly ? 1 : 2);
    if (!bits.ok() || id > kH264MaxSpsId || sps.mbCount > kMaxBlocks)
        return false;
    sets.h264Sps[id] = sps;
    return true;
}

bool AddH264Pps(ParameterSets& sets, RbspReader& bits)
{
    const uint32_t id = bits.Ue();
    H264Pps pps;
    pps.spsId = bits.Ue();
    if (!bits.ok() || id > kH264MaxPpsId || pps.spsId > kH264MaxSpsId)
        return false;
    sets.h264Pps[id] = pps;
    return true;
}

void SkipProfileTierLevel(RbspReader& bits, uint32_t maxSubLayersMinus1)
{
    // 96 bits is the fixed size of the general profile, tier and level fields.
    bits.Skip(96); // the general profile, tier and level
    bool profile[8] = {}, level[8] = {};
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        profile[i] = bits.Flag();
        level[i] = bits.Flag();
    }
    // With sub-layers, 2-bit pairs pad the flags out to eight entries: maxSubLayersMinus1 = 2
    // skips 12 bits.
    if (maxSubLayersMinus1 > 0)
        bits.Skip(2 * (8 - maxSubLayersMinus1));
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i)
        bits.Skip((profile[i] ? 88 : 0) + (level[i] ? 8 : 0));
}

bool AddHevcSps(ParameterSets& sets, RbspReader& bits)
{
    HevcSps sps;
    bits.Skip(4); // the video parameter set's id
    const uint32_t maxSubLayersMinus1 = bits.Bits(3);
    if (maxSubLayersMinus1 > 6)
        return false;
    bits.Skip(1);
    SkipProfileTierLevel(bits, maxSubLayersMinus1);
    const uint32_t id = bits.Ue();
    const uint32_t chroma = bits.Ue();
    if (chroma > 3)
        return false;
    if (chroma == 3)
        sps.separateColourPlane = bits.Flag();
    const int64_t width = bits.Ue(), height = bits.Ue();
    if (bits.Flag())
        for (int i = 0; i < 4; ++i)
            bits.Ue(); // the conformance window
    if (bits.Ue() > 8 || bits.Ue() > 8) // bit depths
        return false;
    const uint32_t lsbMinus4 = bits.Ue();
    if (lsbMinus4 > 12)
        return false;
    sps.log2MaxPocLsb = int(lsbMinus4) + 4;
    const bool orderingForEach = bits.Flag();
    // With the flag clear, only the highest sub-layer's three values are present.
    for (uint32_t i = orderingForEach ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i)
        for (int j = 0; j < 3; ++j)
            bits.Ue();
    const uint32_t minCbMinus3 = bits.Ue(), diffMaxMin = bits.Ue();
    // ctbLog2 must lie in 4..6, giving coding tree blocks of 16 to 64 samples.
    const uint32_t ctbLog2 = minCbMinus3 + 3 + diffMaxMin;
    if (!bits.ok() || id > kHevcMaxSpsId || minCbMinus3 > 3 || ctbLog2 < 4 || ctbLog2 > 6 || width == 0 || height == 0)
        return false;
    const int64_t ctb = int64_t(1) << ctbLog2;
    // Counts are rounded up per axis: 1920x1080 with 64-sample blocks gives 30 * 17 = 510.
    sps.ctbCount = ((width + ctb - 1) / ctb) * ((height + ctb - 1) / ctb);
    if (sps.ctbCount > kMaxBlocks)
        return false;
    sets.hevcSps[id] = sps;
    return true;
}

bool AddHevcPps(ParameterSets& sets, RbspReader& bits)
{
    const uint32_t id = bits.Ue();
    HevcPps pps;
    pps.spsId = bits.Ue();
    pps.dependentSliceSegments = bits.Flag();
    pps.outputFlagPresent = bits.Flag();
    pps.extraSliceHeaderBits = int(bits.Bits(3));
    if (!bits.ok() || id > kHevcMaxPpsId || pps.spsId > kHevcMaxSpsId)
        return false;
    sets.hevcPps[id] = pps;
    return true;
}

} // namespace

bool ParameterSets::Add(bool hevc, const uint8_t* nal, size_t size)
{
    // An H.264 NAL header is one byte and an HEVC header is two.
    const size_t header = hevc ? 2 : 1;
    if (size <= header)
        return false;
    RbspReader bits(nal + header, size - header);
    if (!hevc) {
        // H.264 types 7 and 8 are parsed; any other unit, including HEVC type 32, is accepted
        // without being read.
        switch (nal[0] & 0x1f) {
        case 7:
            return AddH264Sps(*this, bits);
        case 8:
            return AddH264Pps(*this, bits);
        default:
            return true;
        }
    }
    switch ((nal[0] >> 1) & 0x3f) {
    case 33:
        return AddHevcSps(*this, bits);
    case 34:
        return AddHevcPps(*this, bits);
    default:
        return true;
    }
}

std::optional<DecoderConfiguration> ParseDecoderConfiguration(bool hevc, const uint8_t* data, size_t size)
{
    platform::ByteReader record(data, size);
    DecoderConfiguration config;
    // The record's first byte must be 1.
    if (record.get8() != 1)
        return std::nullopt;
    const auto addUnit = [&] {
        const uint16_t length = record.get16be();
        const uint8_t* nal = record.bytes(length);
        // A unit cut off by the record's end yields no bytes and fails the record.
        return nal && config.sets.Add(hevc, nal, length);
    };
    if (!hevc) {
        record.skip(3); // profile, compatibility, level
        // The low two bits hold the length size minus one.
        config.nalLengthSize = (record.get8() & 3) + 1;
        // The SPS count sits in the low five bits, and the PPS count that follows takes a whole
        // byte.
        for (int i = record.get8() & 0x1f; i > 0; --i)
            if (!addUnit())
                return std::nullopt;
        for (int i = record.get8(); i > 0; --i)
            if (!addUnit())
                return std::nullopt;
    } else {
        // Byte 21 holds the length size; the unit arrays start after the array count at byte 22.
        record.seek(21);
        config.nalLengthSize = (record.get8() & 3) + 1;
        for (int arrays = record.get8(); arrays > 0; --arrays) {
            record.skip(1); // completeness and type: each unit says its type
            for (int i = record.get16be(); i > 0; --i)
                if (!addUnit())
                    return std::nullopt;
        }
    }
    // A read past the record's end anywhere, or a length size of 3, rejects the record.
    if (!record.ok() || config.nalLengthSize == 3)
        return std::nullopt;
    return config;
}

} // namespace converter
