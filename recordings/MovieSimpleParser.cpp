#include "recordings/MovieSimpleParser.h"

#include "platform/system/cfile.h"
#include "platform/base/trace.h"
#include "platform/base/byte_reader.h"
#include "recordings/FourCC.h"
#include "recordings/Mp4BoxWalker.h"
#include "recordings/MovieSimpleParserLimits.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <new>

using platform::ByteReader;

namespace {

// Bits of the found mask: once all are cleared, an unknown box ends the walk.
constexpr uint32_t kAllFound = 0xFFFFF;
constexpr uint32_t kFoundVideoStsz = 0x0000F;
constexpr uint32_t kFoundTime = 0x000F0;
constexpr uint32_t kFoundGpsr = 0x00F00;
constexpr uint32_t kFoundSens = 0x0F000;
constexpr uint32_t kFoundEncy = 0xF0000;

// Vendor payloads start right after the 8-byte header, for the 64-bit form too.
constexpr uint64_t kPayloadOffset = 8;
// A "GPSR" entry: 4 bytes nothing reads, the text length, then the text.
constexpr size_t kGpsEntryHeader = 8;
constexpr size_t kSensorSampleBytes = sizeof(SensorSample);

class ElapsedTrace {
public:
    ~ElapsedTrace()
    {
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_start;
        platform::tracef("%f\n", elapsed.count());
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// The payload of a vendor box, no more than the file holds nor than `cap`
// bytes; nullopt for a box too small to have one or when memory runs out.
std::optional<std::vector<uint8_t>> readPayload(PositionedFile& file, const Mp4Box& box, uint64_t cap)
{
    if (box.size < kPayloadOffset)
        return std::nullopt;
    uint64_t declared = box.size - kPayloadOffset;
    if (declared > cap) {
        const char type[] = { char(box.type >> 24), char(box.type >> 16), char(box.type >> 8), char(box.type), '\0' };
        platform::tracef("%s declares %llu bytes, %llu are taken\n", type, static_cast<unsigned long long>(declared),
            static_cast<unsigned long long>(cap));
        declared = cap;
    }
    try {
        return file.ReadClamped(box.start + kPayloadOffset, declared);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// The movie's length from its "mvhd" in seconds, rounded up; 0 when it does
// not say (no time scale, a duration of 0 or all ones, a box cut short).
uint64_t readMovieSeconds(Mp4BoxWalker& walker, const Mp4Box& box)
{
    // Version and flags, then the times, scale and duration: 32 bits each in
    // version 0, the times and duration 64 bits in version 1.
    uint8_t fields[32];
    if (!walker.ReadField(box, 8, fields, sizeof fields))
        return 0;
    ByteReader reader(fields, sizeof fields);
    const bool wide = reader.get8() == 1;
    reader.seek(wide ? 20 : 12);
    const uint64_t timescale = reader.get32be();
    const uint64_t duration = wide ? reader.get64be() : reader.get32be();
    const uint64_t unknown = wide ? UINT64_MAX : UINT32_MAX;
    if (box.size < 8 + reader.offset() || timescale == 0 || duration == 0 || duration == unknown)
        return 0;
    return duration / timescale + (duration % timescale != 0);
}

// The sample count of a video "stsz", at most the frames of a recording of
// this length and, when the samples' sizes differ, the entries of its table
// (4 bytes each, after the count) that the box and the file hold.
uint64_t readFrameCount(Mp4BoxWalker& walker, const Mp4Box& box, uint64_t maxFrames)
{
    constexpr uint64_t kTableOffset = 20;
    uint8_t fields[8];
    walker.ReadField(box, 12, fields, sizeof fields);
    ByteReader reader(fields, sizeof fields);
    const uint32_t sampleSize = reader.get32be();
    uint64_t count = std::min<uint64_t>(reader.get32be(), maxFrames);
    if (sampleSize == 0) {
        const uint64_t held = std::min(box.size, walker.File().Size() - box.start);
        count = std::min(count, held > kTableOffset ? (held - kTableOffset) / 4 : 0);
    }
    return count;
}

// Updates the video-track flag from an "hdlr": the handler type counts when
// the word before it is zero (ISO) or reads "mhlr" (QuickTime media handler).
void readHandler(Mp4BoxWalker& walker, const Mp4Box& box, bool& videoTrack)
{
    uint8_t field[4];
    if (!walker.ReadField(box, 12, field, 4))
        return;
    if (field[0] != 0 && std::memcmp(field, "mhlr", 4) != 0)
        return;
    if (walker.ReadField(box, 16, field, 4))
        videoTrack = std::memcmp(field, "vide", 4) == 0;
}

bool openFile(CFile& file, std::wstring_view path)
{
    return file.Open(path, CFile::modeRead | CFile::typeBinary);
}

// Opens the file and hands walk() a walker over its boxes in `scope`; the
// time taken goes to the trace. false when the file cannot be opened.
template <typename Walk> bool walkFile(std::wstring_view path, Mp4BoxWalker::Scope scope, Walk walk)
{
    CFile cfile;
    if (!openFile(cfile, path))
        return false;
    ElapsedTrace elapsed;
    PositionedFile file(cfile);
    Mp4BoxWalker walker(file, scope);
    walk(walker);
    return true;
}

// Walks every box of the file's tree (a walker of Scope::Tree) and calls
// visit(box, videoTrack) for each, videoTrack telling whether the handler of
// the track it lies in (so far) is a video one. visit returns false to end
// the walk.
template <typename Visit> void walkTracks(Mp4BoxWalker& walker, Visit visit)
{
    bool videoTrack = false;
    Mp4Box box;
    while (walker.Next(box)) {
        if (box.type == FourCC("trak"))
            videoTrack = false;
        else if (box.type == FourCC("hdlr"))
            readHandler(walker, box, videoTrack);
        if (!visit(box, videoTrack))
            return;
    }
}

} // namespace

// The vendor boxes a walk met: of each kind the last, which replaces the
// others, with the frames a recording holds as the walk knew them there.
struct MovieSimpleParser::VendorBoxes {
    struct Met {
        Mp4Box box;
        uint64_t maxFrames = 0;
    };
    std::optional<Met> gpsr, sens, carn, ency;
};

void MovieSimpleParser::Clear()
{
    m_gpsText.reset();
    m_sensors.reset();
    m_sensorLength = 0;
    m_ency.reset();
}

void MovieSimpleParser::decodeGpsText(uint64_t maxRecords)
{
    m_gpsRecords.clear();
    const std::vector<uint8_t>& text = *m_gpsText;
    // Count first, so the records take exactly the memory they need.
    size_t count = 0;
    ByteReader counter(text.data(), text.size());
    while (count < maxRecords && counter.left() >= kGpsEntryHeader) {
        counter.skip(4);
        uint32_t n = counter.get32le();
        if (n > counter.left())
            break;
        counter.skip(n);
        ++count;
    }
    try {
        m_gpsRecords.resize(count);
    } catch (const std::bad_alloc&) {
        m_gpsRecords.clear();
        return;
    }
    ByteReader reader(text.data(), text.size());
    for (GpsRecord& record : m_gpsRecords) {
        reader.skip(4);
        uint32_t n = reader.get32le();
        const uint8_t* sentence = reader.bytes(n);
        if (!reader.ok())
            break;
        ParseGPRMC(record, { reinterpret_cast<const char*>(sentence), n });
    }
}

int MovieSimpleParser::ParseMp4(std::wstring_view path)
{
    if (m_gpsText || m_sensors || m_ency)
        return 1;
    uint32_t mask = kAllFound;
    // Until a "mvhd" tells the length, the longest recording's.
    uint64_t maxFrames = MaxFramesFor(0);
    // The walk reads headers and small fields only: a box that a later one
    // replaces is never read, and the payloads of the last are read once.
    VendorBoxes met;
    walkFile(path, Mp4BoxWalker::Scope::Tree, [&](Mp4BoxWalker& walker) {
        walkTracks(walker, [&](const Mp4Box& box, bool videoTrack) {
            if (!box.known && mask == 0)
                return false;
            switch (box.type) {
            case FourCC("mvhd"): {
                const uint64_t seconds = readMovieSeconds(walker, box);
                maxFrames = MaxFramesFor(seconds);
                walker.Limit(MaxBoxesFor(seconds));
                break;
            }
            case FourCC("stsz"):
                if (videoTrack) {
                    m_frameCount = static_cast<int>(readFrameCount(walker, box, maxFrames));
                    mask &= ~kFoundVideoStsz;
                }
                break;
            case FourCC("TIME"):
                mask &= ~kFoundTime;
                break;
            case FourCC("GPSR"):
                mask &= ~kFoundGpsr;
                met.gpsr = VendorBoxes::Met { box, maxFrames };
                break;
            case FourCC("SENS"):
                mask &= ~kFoundSens;
                met.sens = VendorBoxes::Met { box, maxFrames };
                break;
            case FourCC("CARN"):
                met.carn = VendorBoxes::Met { box, maxFrames };
                break;
            case FourCC("ENCY"):
                mask &= ~kFoundEncy;
                met.ency = VendorBoxes::Met { box, maxFrames };
                break;
            default:
                break;
            }
            return true;
        });
        platform::tracef("frame_count = %d\n", m_frameCount);
        readVendorBoxes(walker.File(), met);
    });
    return 0;
}

void MovieSimpleParser::readVendorBoxes(PositionedFile& file, const VendorBoxes& met)
{
    const auto& [gpsr, sens, carn, ency] = met;
    if (gpsr) {
        platform::tracef("= GPSR_ATOM =\n");
        m_gpsRecords.clear();
        m_gpsText = readPayload(file, gpsr->box, gpsr->maxFrames * kMaxGpsEntryBytes);
        if (m_gpsText)
            decodeGpsText(gpsr->maxFrames);
    }
    if (sens) {
        platform::tracef("= SENS_ATOM =\n");
        m_sensors.reset();
        m_sensorLength = 0;
        if (auto payload = readPayload(file, sens->box, sens->maxFrames * kSensorSampleBytes)) {
            try {
                std::vector<SensorSample> samples(payload->size() / kSensorSampleBytes);
                ByteReader reader(payload->data(), payload->size());
                for (SensorSample& sample : samples) {
                    sample.x = std::bit_cast<float>(reader.get32le());
                    sample.y = std::bit_cast<float>(reader.get32le());
                    sample.z = std::bit_cast<float>(reader.get32le());
                    reader.copy(sample.reserved, sizeof sample.reserved);
                }
                m_sensors = std::move(samples);
                m_sensorLength = static_cast<int>(payload->size());
            } catch (const std::bad_alloc&) {
            }
        }
    }
    if (carn) {
        platform::tracef("= CARN_ATOM =\n");
        m_carNumber.reset();
        if (auto payload = readPayload(file, carn->box, kMaxCarNumberBytes)) {
            try {
                std::vector<char> text(payload->begin(), payload->end());
                text.push_back('\0');
                m_carNumber = std::move(text);
            } catch (const std::bad_alloc&) {
            }
        }
    }
    if (ency) {
        platform::tracef("= ENCY_ATOM =\n");
        // Nothing reads it; it is given the room of the GPS text.
        m_ency = readPayload(file, ency->box, ency->maxFrames * kMaxGpsEntryBytes);
    }
}

namespace {

// Walks the top level of a file up to the first box of the type. Returns
// false when the file cannot be opened; otherwise calls found() with the box
// (when there is one) and the walker, whose Offset() tells where it stopped.
bool findTopLevelBox(std::wstring_view path, uint32_t type,
    const std::function<void(Mp4BoxWalker&, const Mp4Box*)>& found)
{
    return walkFile(path, Mp4BoxWalker::Scope::TopLevel, [&](Mp4BoxWalker& walker) {
        Mp4Box box;
        while (walker.Next(box)) {
            if (box.type == type) {
                found(walker, &box);
                return;
            }
        }
        found(walker, nullptr);
    });
}

LONGLONG clampOffset(uint64_t offset)
{
    return offset > uint64_t(LLONG_MAX) ? LLONG_MAX : static_cast<LONGLONG>(offset);
}

} // namespace

LONGLONG MovieSimpleParser::GetBoxEndOffset(std::wstring_view path, uint32_t type) const
{
    LONGLONG last = 0;
    findTopLevelBox(path, type, [&](Mp4BoxWalker&, const Mp4Box* box) {
        if (!box)
            return;
        if (box->size == 0)
            last = static_cast<LONGLONG>(box->start) - 1;
        else
            last = box->size - 1 > uint64_t(LLONG_MAX) - box->start ? LLONG_MAX : clampOffset(box->start + box->size - 1);
    });
    return last;
}

LONGLONG MovieSimpleParser::GetBoxOffset(std::wstring_view path, uint32_t type) const
{
    LONGLONG offset = 0;
    findTopLevelBox(path, type, [&](Mp4BoxWalker& walker, const Mp4Box*) { offset = clampOffset(walker.Offset()); });
    return offset;
}

int MovieSimpleParser::ReadMD5J(std::wstring_view path, void* buffer, int length) const
{
    if (!buffer || length < 0)
        return 0;
    findTopLevelBox(path, FourCC("MD5J"), [&](Mp4BoxWalker& walker, const Mp4Box* box) {
        if (box)
            walker.ReadField(*box, kPayloadOffset, buffer, static_cast<size_t>(length));
    });
    return 0;
}

bool MovieSimpleParser::HasMp4aAudio(std::wstring_view path)
{
    bool mp4a = false;
    walkFile(path, Mp4BoxWalker::Scope::Tree, [&](Mp4BoxWalker& walker) {
        walkTracks(walker, [&](const Mp4Box& box, bool videoTrack) {
            if (box.type != FourCC("stsd") || videoTrack)
                return true;
            // The first sample entry's format; a sample table that cannot be read ends the look.
            uint8_t entry[8];
            if (!walker.ReadField(box, 16, entry, sizeof entry))
                return false;
            mp4a = std::memcmp(entry + 4, "mp4a", 4) == 0;
            return !mp4a;
        });
    });
    return mp4a;
}
