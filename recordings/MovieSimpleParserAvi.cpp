#include "recordings/MovieSimpleParser.h"

#include "platform/system/cfile.h"
#include "recordings/AviIndex.h"
#include "platform/base/byte_reader.h"
#include "recordings/FourCC.h"
#include "recordings/MovieSimpleParserLimits.h"
#include "recordings/PositionedFile.h"

#include <algorithm>
#include <cstring>
#include <new>

using platform::ByteReader;

namespace {

// What the parser reads of a text chunk.
constexpr size_t kTextChunkBytes = 400;
// Some cameras put 32 more bytes before the text; the check characters tell.
constexpr int64_t kTextChunkShift = 32;
constexpr size_t kCheckOffset = 4;
constexpr size_t kSentenceOffset = 34;
constexpr size_t kSentenceSlot = 256;
constexpr size_t kAxesOffset = 290;
constexpr int64_t kChunkHeaderBytes = 8;

bool isVideoFrame(const AviIndexEntry& entry)
{
    return IsFourCC(entry.ckid, "00dc");
}

bool isTextChunk(const AviIndexEntry& entry)
{
    return entry.ckid[2] == 't' && entry.ckid[3] == 'x';
}

// Reads the 400 bytes of a text chunk whose data starts at offset; the bytes
// the file does not hold (or a negative offset) read as zeros.
void readTextChunk(PositionedFile& file, int64_t offset, uint8_t (&chunk)[kTextChunkBytes])
{
    if (offset < 0)
        std::memset(chunk, 0, sizeof chunk);
    else
        file.ReadAt(static_cast<uint64_t>(offset), chunk, sizeof chunk);
}

// The recording's length in seconds, rounded up: its frames at the header's
// frame time; 0 (not known) without a frame time.
uint64_t recordingSeconds(const AviHeaderInfo& header, uint64_t videoFrames)
{
    if (header.usPerFrame <= 0)
        return 0;
    const uint64_t microseconds = videoFrames * uint64_t(header.usPerFrame);
    return std::max<uint64_t>(1, microseconds / 1000000 + (microseconds % 1000000 != 0));
}

bool hasCentury(const uint8_t (&chunk)[kTextChunkBytes])
{
    const char* check = reinterpret_cast<const char*>(chunk + kCheckOffset);
    return std::memcmp(check, "19", 2) == 0 || std::memcmp(check, "20", 2) == 0;
}

} // namespace

int MovieSimpleParser::ParseAvi(std::wstring_view path)
{
    CFile cfile;
    if (!cfile.Open(path, CFile::modeRead | CFile::typeBinary))
        return 0;
    FreeAviIndex();
    AviHeaderInfo& header = AviHeaderRecord();
    std::optional<AviIndex>& slot = AviIndexSlot();
    slot = ReadAviHeaderAndIndex(header, cfile);
    if (!slot) {
        m_frameCount = 0;
        return 0;
    }
    const AviIndex& index = *slot;

    size_t textChunks = 0;
    size_t videoFrames = 0;
    for (const AviIndexEntry& entry : index) {
        textChunks += isTextChunk(entry);
        videoFrames += isVideoFrame(entry);
    }
    m_frameCount = static_cast<int>(videoFrames);
    // Without text chunks the view still indexes records by frame. Either way
    // no more than a recording of this length holds: an index can point every
    // entry at the same chunk.
    const size_t n = std::min<uint64_t>(textChunks ? textChunks : videoFrames,
        MaxFramesFor(recordingSeconds(header, videoFrames)));

    m_sensors.reset();
    m_sensorLength = 0;
    m_gpsText.reset();
    m_gpsRecords.clear();
    try {
        m_sensors.emplace(n);
        m_sensorLength = static_cast<int>(n * sizeof(SensorSample));
    } catch (const std::bad_alloc&) {
        m_sensors.reset();
        m_sensorLength = 0;
    }
    try {
        m_gpsText.emplace(n * kSentenceSlot);
        m_gpsRecords.resize(n);
    } catch (const std::bad_alloc&) {
        m_gpsText.reset();
        m_gpsRecords.clear();
    }
    if (!m_sensors || !m_gpsText || textChunks == 0)
        return 0;

    PositionedFile file(cfile);
    size_t k = 0;
    for (const AviIndexEntry& entry : index) {
        if (k == n)
            break;
        if (!isTextChunk(entry))
            continue;
        uint8_t chunk[kTextChunkBytes];
        int64_t data = header.offMovie + entry.offset + kChunkHeaderBytes;
        readTextChunk(file, data, chunk);
        if (!hasCentury(chunk))
            readTextChunk(file, data + kTextChunkShift, chunk);

        ByteReader reader(chunk, sizeof chunk);
        reader.seek(kAxesOffset);
        SensorSample& sample = (*m_sensors)[k];
        sample.x = static_cast<float>(static_cast<int32_t>(reader.get32le()) / 1000.0);
        sample.y = static_cast<float>(static_cast<int32_t>(reader.get32le()) / 1000.0);
        sample.z = static_cast<float>(static_cast<int32_t>(reader.get32le()) / 1000.0);

        uint8_t* slotText = m_gpsText->data() + k * kSentenceSlot;
        reader.seek(kSentenceOffset);
        reader.copy(slotText, kSentenceSlot);
        ParseGPRMC(m_gpsRecords[k], { reinterpret_cast<const char*>(slotText), kSentenceSlot });
        ++k;
    }
    return 0;
}
