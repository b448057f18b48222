#include "tools/converter/SampleScanner.h"

#include "platform/base/byte_reader.h"

#include <algorithm>
#include <cstring>

namespace converter {

namespace {

uint64_t ReadBE(const uint8_t* p, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Calls `visit(type, payloadBegin, payloadEnd)` for each box in [begin, end)
// until it returns false. A size of 0 reaches to `end`, 1 is a 64-bit size;
// a size past `end` is cut there; a size below its header ends the walk.
template <typename Visit>
void ForEachBox(const uint8_t* data, size_t begin, size_t end, Visit visit)
{
    size_t pos = begin;
    while (pos + 8 <= end) {
        platform::ByteReader header(data + pos, end - pos);
        uint64_t size = header.get32be();
        const uint8_t* type = header.bytes(4);
        if (size == 1) {
            size = header.get64be();
            if (!header.ok())
                return;
        } else if (size == 0) {
            size = end - pos;
        }
        if (size < header.offset())
            return;
        const size_t boxEnd = size > end - pos ? end : pos + size_t(size);
        if (!visit(type, pos + header.offset(), boxEnd))
            return;
        pos = boxEnd;
    }
}

bool Is(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

} // namespace

std::optional<std::pair<size_t, size_t>> FindMdat(const uint8_t* data, size_t size)
{
    std::optional<std::pair<size_t, size_t>> found;
    ForEachBox(data, 0, size, [&](const uint8_t* type, size_t begin, size_t end) {
        if (Is(type, "mdat"))
            found = std::make_pair(begin, end);
        return !found;
    });
    return found;
}

bool VideoHasCompositionOffsets(const uint8_t* data, size_t size)
{
    // moov > trak > mdia > (hdlr "vide", minf > stbl > ctts)
    bool found = false;
    const auto inside = [&](size_t begin, size_t end, const char* name, auto then) {
        ForEachBox(data, begin, end, [&](const uint8_t* type, size_t b, size_t e) {
            if (Is(type, name))
                then(b, e);
            return !found;
        });
    };
    inside(0, size, "moov", [&](size_t b, size_t e) {
        inside(b, e, "trak", [&](size_t b, size_t e) {
            inside(b, e, "mdia", [&](size_t b, size_t e) {
                bool video = false, ctts = false;
                inside(b, e, "hdlr", [&](size_t b, size_t e) { video = e - b >= 12 && Is(data + b + 8, "vide"); });
                inside(b, e, "minf", [&](size_t b, size_t e) {
                    inside(b, e, "stbl", [&](size_t b, size_t e) { inside(b, e, "ctts", [&](size_t, size_t) { ctts = true; }); });
                });
                found = video && ctts;
            });
        });
    });
    return found;
}

namespace {

enum class Kind { invalid, prefix, parameterSet, pictureStart, sliceContinued };

// One NAL unit as the scanner sees it. For slices, the header fields that
// tie the slices of a picture together and the picture to the one before.
struct Unit {
    Kind kind = Kind::invalid;
    int type = -1; // the NAL type (with nal_ref_idc in H.264): a picture's slices share it
    uint32_t ppsId = 0;
    int64_t address = 0; // first macroblock or slice segment address
    Sample picture;
};

// More distinct parameter sets than this are not a camera's (bytes).
constexpr size_t kMaxInBandBytes = 64 * 1024;

// Slice headers lie in the first bytes of a slice.
constexpr size_t kSliceHeaderBytes = 64;

Unit H264Unit(const uint8_t* nal, size_t size, const ParameterSets& sets)
{
    Unit unit;
    const int type = nal[0] & 0x1f, refIdc = (nal[0] >> 5) & 3;
    if (nal[0] & 0x80)
        return unit;
    switch (type) {
    case 6:
    case 9:
    case 12:
        unit.kind = Kind::prefix;
        return unit;
    case 7:
    case 8:
        unit.kind = refIdc ? Kind::parameterSet : Kind::invalid;
        return unit;
    case 1:
    case 5:
        break;
    default:
        return unit;
    }
    const bool idr = type == 5;
    if (size < 2 || (idr && refIdc == 0))
        return unit;
    RbspReader bits(nal + 1, size - 1, kSliceHeaderBytes);
    const uint32_t firstMb = bits.Ue(), sliceType = bits.Ue(), ppsId = bits.Ue();
    const auto pps = sets.h264Pps.find(ppsId);
    if (!bits.ok() || sliceType > 9 || pps == sets.h264Pps.end())
        return unit;
    const auto sps = sets.h264Sps.find(pps->second.spsId);
    // An IDR picture is intra (I or SI) and starts the frame numbers again.
    if (sps == sets.h264Sps.end() || firstMb >= sps->second.mbCount || (idr && sliceType % 5 != 2 && sliceType % 5 != 4))
        return unit;
    Sample& picture = unit.picture;
    if (sps->second.separateColourPlane)
        bits.Skip(2);
    picture.frameNum = bits.Bits(sps->second.log2MaxFrameNum);
    if (!sps->second.frameMbsOnly && bits.Flag())
        bits.Skip(1); // bottom_field_flag
    if (idr)
        bits.Ue(); // idr_pic_id
    if (sps->second.pocType == 0) {
        picture.hasPocLsb = true;
        picture.pocLsb = bits.Bits(sps->second.log2MaxPocLsb);
    }
    if (!bits.ok() || (idr && picture.frameNum != 0))
        return unit;
    picture.idr = picture.key = idr;
    picture.reference = refIdc != 0;
    picture.log2MaxFrameNum = sps->second.log2MaxFrameNum;
    picture.log2MaxPocLsb = sps->second.log2MaxPocLsb;
    picture.gapsAllowed = sps->second.gapsInFrameNumAllowed;
    unit.kind = firstMb == 0 ? Kind::pictureStart : Kind::sliceContinued;
    unit.type = nal[0] & 0x7f;
    unit.ppsId = ppsId;
    unit.address = firstMb;
    return unit;
}

int BitsFor(int64_t count)
{
    int bits = 0;
    while ((int64_t(1) << bits) < count)
        ++bits;
    return bits;
}

Unit HevcUnit(const uint8_t* nal, size_t size, const ParameterSets& sets)
{
    Unit unit;
    if (size < 3 || (nal[0] & 0x80))
        return unit;
    const int type = (nal[0] >> 1) & 0x3f, layer = ((nal[0] & 1) << 5) | (nal[1] >> 3), tid = nal[1] & 7;
    if (layer != 0 || tid == 0)
        return unit;
    if (type == 32 || type == 33 || type == 34) {
        unit.kind = Kind::parameterSet;
        return unit;
    }
    if (type == 35 || type == 38 || type == 39 || type == 40) {
        unit.kind = Kind::prefix;
        return unit;
    }
    if (!(type <= 9 || (type >= 16 && type <= 21)))
        return unit;
    const bool irap = type >= 16, idr = type == 19 || type == 20;
    RbspReader bits(nal + 2, size - 2, kSliceHeaderBytes);
    const bool first = bits.Flag();
    if (irap)
        bits.Skip(1); // no_output_of_prior_pics_flag
    const uint32_t ppsId = bits.Ue();
    const auto pps = sets.hevcPps.find(ppsId);
    if (!bits.ok() || pps == sets.hevcPps.end())
        return unit;
    const auto sps = sets.hevcSps.find(pps->second.spsId);
    if (sps == sets.hevcSps.end())
        return unit;
    bool dependent = false;
    int64_t address = 0;
    if (!first) {
        dependent = pps->second.dependentSliceSegments && bits.Flag();
        address = bits.Bits(BitsFor(sps->second.ctbCount));
        if (address == 0 || address >= sps->second.ctbCount)
            return unit;
    }
    Sample& picture = unit.picture;
    if (!dependent) {
        bits.Skip(size_t(pps->second.extraSliceHeaderBits));
        const uint32_t sliceType = bits.Ue();
        // An intra random access picture is intra.
        if (sliceType > 2 || (irap && sliceType != 2))
            return unit;
        if (pps->second.outputFlagPresent)
            bits.Skip(1);
        if (sps->second.separateColourPlane)
            bits.Skip(2);
        if (!idr) {
            picture.hasPocLsb = true;
            picture.pocLsb = bits.Bits(sps->second.log2MaxPocLsb);
        }
    }
    if (!bits.ok())
        return unit;
    picture.idr = idr;
    picture.key = irap;
    picture.reference = true;
    picture.log2MaxPocLsb = sps->second.log2MaxPocLsb;
    picture.gapsAllowed = true; // HEVC has no frame_num
    unit.kind = first ? Kind::pictureStart : Kind::sliceContinued;
    unit.type = type;
    unit.ppsId = ppsId;
    unit.address = address;
    return unit;
}

} // namespace

SampleScanner::SampleScanner(bool hevc, int nalLengthSize, ParameterSets sets, const uint8_t* data, size_t end, size_t maxNal)
    : m_hevc(hevc)
    , m_nalLengthSize(nalLengthSize)
    , m_sets(std::move(sets))
    , m_data(data)
    , m_end(end)
    , m_maxNal(maxNal)
{
}

Sample SampleScanner::At(size_t pos) const
{
    const size_t n = size_t(m_nalLengthSize);
    // Parameter sets in the sample are in force for its slices; copied only when there are any.
    std::optional<ParameterSets> own;
    size_t q = pos;
    bool started = false;
    Unit picture;
    Sample sample;
    while (q < m_end && m_end - q >= n) {
        const uint64_t length = ReadBE(m_data + q, int(n));
        if (length == 0 || length > m_maxNal || length > m_end - q - n)
            break;
        const uint8_t* nal = m_data + q + n;
        const ParameterSets& sets = own ? *own : m_sets;
        const Unit unit = m_hevc ? HevcUnit(nal, size_t(length), sets) : H264Unit(nal, size_t(length), sets);
        if (unit.kind == Kind::invalid)
            break;
        if (started && unit.kind != Kind::sliceContinued)
            break;
        if (!started && unit.kind == Kind::sliceContinued)
            return {};
        if (unit.kind == Kind::parameterSet) {
            if (!own)
                own = m_sets;
            if (!own->Add(m_hevc, nal, size_t(length)))
                return {};
        }
        // Another slice of the same picture: of its first slice's type and
        // parameter sets, with the same frame number, further down the
        // picture. Sound bytes that pass for a slice header rarely pass these too.
        if (unit.kind == Kind::sliceContinued
            && (unit.type != picture.type || unit.ppsId != picture.ppsId || unit.address <= picture.address
                || unit.picture.frameNum != picture.picture.frameNum))
            break;
        if (unit.kind == Kind::pictureStart) {
            picture = unit;
            sample = unit.picture;
            started = true;
        } else if (unit.kind == Kind::sliceContinued) {
            picture.address = unit.address;
        }
        q += n + size_t(length);
    }
    if (!started)
        return {};
    sample.size = q - pos;
    sample.continues = m_order.Continued(sample);
    return sample;
}

// Without reordering, frame numbers and picture order counts go up in the
// file's order; an IDR picture starts them again.
bool SampleScanner::Order::Continued(const Sample& sample) const
{
    if (!hasPrevious || sample.idr)
        return true;
    if (!sample.gapsAllowed) {
        const uint32_t max = uint32_t(1) << sample.log2MaxFrameNum;
        if (sample.frameNum != prevRefFrameNum && sample.frameNum != (prevRefFrameNum + 1) % max)
            return false;
    }
    if (sample.hasPocLsb && prevHasPoc) {
        // An encoder without reordering counts in steps of one size; half
        // the range would let every other random count pass.
        const uint32_t max = uint32_t(1) << sample.log2MaxPocLsb;
        const uint32_t step = (sample.pocLsb - prevPocLsb) & (max - 1);
        return pocStep ? step == pocStep : step >= 1 && step < max / 2;
    }
    return true;
}

SampleScanner::Order SampleScanner::Order::After(const Sample& sample) const
{
    Order next = *this;
    next.hasPrevious = true;
    if (sample.reference || sample.idr)
        next.prevRefFrameNum = sample.frameNum;
    if (prevHasPoc && sample.hasPocLsb && !sample.idr)
        next.pocStep = (sample.pocLsb - prevPocLsb) & ((uint32_t(1) << sample.log2MaxPocLsb) - 1);
    next.prevHasPoc = sample.hasPocLsb || sample.idr;
    next.prevPocLsb = sample.hasPocLsb ? sample.pocLsb : 0;
    return next;
}

Sample SampleScanner::Checked(size_t pos) const
{
    if (pos == m_checkedPos)
        return m_checked;
    Sample sample = At(pos);
    if (sample.size && !Followed(pos, sample) && !(decodes && decodes(m_inBand, m_data + pos, sample.size)))
        sample = {};
    m_checkedPos = pos;
    m_checked = sample;
    return sample;
}

bool SampleScanner::Followed(size_t pos, const Sample& sample) const
{
    if (!sample.continues)
        return false;
    const size_t next = pos + sample.size;
    if (m_end - next < size_t(m_nalLengthSize))
        return true;
    const Order after = m_order.After(sample);
    if (const Sample following = At(next); following.size)
        return after.Continued(following);
    if (soundAt)
        return soundAt(next);
    // Sound that cannot be checked: the first picture after it must continue this one.
    const size_t block = std::max<size_t>(soundBlock, 1);
    const size_t limit = m_end - next > kMaxSoundRun ? next + kMaxSoundRun : m_end;
    for (size_t q = next + block; q < limit; q += block)
        if (const Sample following = At(q); following.size)
            return after.Continued(following);
    return false;
}

void SampleScanner::Accept(size_t pos, const Sample& sample)
{
    const size_t n = size_t(m_nalLengthSize);
    for (size_t q = pos; q + n <= pos + sample.size;) {
        const size_t length = size_t(ReadBE(m_data + q, int(n)));
        const uint8_t* nal = m_data + q + n;
        const int type = m_hevc ? (nal[0] >> 1) & 0x3f : nal[0] & 0x1f;
        if (m_hevc ? type >= 32 && type <= 34 : type == 7 || type == 8) {
            m_sets.Add(m_hevc, nal, length);
            const std::string unit(reinterpret_cast<const char*>(m_data + q), n + length);
            // The trial decoder gets each set once.
            if (m_inBand.size() < kMaxInBandBytes && m_inBand.find(unit) == std::string::npos)
                m_inBand += unit;
        }
        q += n + length;
    }
    m_order = m_order.After(sample);
    m_checkedPos = SIZE_MAX;
}

} // namespace converter
