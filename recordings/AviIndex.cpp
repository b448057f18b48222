/*
 * Parses a recording's AVI layout: the fixed 72-byte header, then a walk from the header list to
 * the "movi" list and on to the "idx1" chunk, whose entries become an AviIndex. Every read is at
 * an absolute offset through PositionedFile, and chunk headers past the file's end read as zeros,
 * so they fail the fourCC and size checks. The process-wide header record and index slot live here
 * for callers, and FreeAviIndex empties the slot.
 */
#include "recordings/AviIndex.h"

#include "platform/base/trace.h"
#include "platform/base/byte_reader.h"
#include "recordings/FourCC.h"
#include "recordings/PositionedFile.h"

#include <cstring>

using platform::ByteReader;

namespace {

AviHeaderInfo g_aviHeader;
// Never filled by ReadAviHeaderAndIndex, which only returns its result; callers store it through
// AviIndexSlot.
std::optional<AviIndex> g_aviIndex;

constexpr size_t kAviHeaderBytes = 72;
constexpr size_t kChunkHeaderBytes = 8;
constexpr size_t kIndexEntryBytes = 16;
// Offsets in the index are signed 32-bit.
constexpr uint64_t kMaxAviFileSize = uint64_t(1) << 31;

// Reads a chunk header (id and signed size) at offset; bytes past the end of
// the file read as zeros.
void readChunkHeader(PositionedFile& file, int64_t offset, char (&id)[4], int32_t& size)
{
    uint8_t bytes[kChunkHeaderBytes];
    file.ReadAt(static_cast<uint64_t>(offset), bytes, sizeof bytes);
    ByteReader reader(bytes, sizeof bytes);
    reader.copy(id, 4);
    size = static_cast<int32_t>(reader.get32le());
}

} // namespace

AviHeaderInfo& AviHeaderRecord()
{
    return g_aviHeader;
}

std::optional<AviIndex>& AviIndexSlot()
{
    return g_aviIndex;
}

void FreeAviIndex()
{
    g_aviIndex.reset();
}

std::optional<AviIndex> ReadAviHeaderAndIndex(AviHeaderInfo& header, CFile& cfile)
{
    PositionedFile file(cfile);
    header = AviHeaderInfo {};
    uint8_t bytes[kAviHeaderBytes];
    file.ReadAt(0, bytes, sizeof bytes);
    ByteReader reader(bytes, sizeof bytes);
    reader.copy(header.szRIFF, 4);
    header.nRiff = reader.get32le();
    reader.copy(header.szAVI, 4);
    reader.copy(header.szLIST1, 4);
    header.nList1 = static_cast<int32_t>(reader.get32le());
    reader.seek(32);
    header.usPerFrame = static_cast<int32_t>(reader.get32le());
    reader.seek(48);
    header.nTotalFrame = static_cast<int32_t>(reader.get32le());
    reader.seek(56);
    header.nStream = static_cast<int32_t>(reader.get32le());
    reader.seek(64);
    header.width = static_cast<int32_t>(reader.get32le());
    header.height = static_cast<int32_t>(reader.get32le());

    const uint64_t size = file.Size();
    if (size >= kMaxAviFileSize)
        return std::nullopt;
    const auto length = static_cast<int64_t>(size);
    // A header list larger than the file would put every later offset past its end.
    if (header.nList1 < 0 || header.nList1 >= length)
        return std::nullopt;

    // The RIFF header takes 12 bytes and the header list's own header 8 more, so the next chunk
    // starts 20 bytes past nList1: nList1 = 0x2000 puts it at 0x2014.
    header.offList = 20 + int64_t(header.nList1);
    readChunkHeader(file, header.offList, header.szLIST2, header.nList2);
    // offMovie skips the movi chunk's 8-byte header and lands on its "movi" type word.
    header.offMovie = header.offList + kChunkHeaderBytes;
    if (header.nList2 < 0)
        return std::nullopt;
    // offList moves past the whole movi chunk: 0x2014 + 8 + 0x100000 gives 0x10201C.
    header.offList += kChunkHeaderBytes + header.nList2;
    if (header.offList >= length)
        return std::nullopt;

    int64_t indexHeader = header.offList;
    readChunkHeader(file, indexHeader, header.idx1, header.size16);
    if (IsFourCC(header.idx1, "LIST")) {
        // One list between "movi" and "idx1" is passed over, not more.
        if (header.size16 < 0)
            return std::nullopt;
        indexHeader += kChunkHeaderBytes + header.size16;
        readChunkHeader(file, indexHeader, header.idx1, header.size16);
    }
    // The division drops a partial trailing entry, so size16 = 0x1008 gives 256 entries, and a
    // negative size16 gives a negative count.
    const int32_t count = header.size16 / int32_t(kIndexEntryBytes);
    if (!IsFourCC(header.idx1, "idx1") || count > kMaxAviIndexEntries || count < 0)
        return std::nullopt;

    // Only the entries the file holds: an idx1 cut short keeps its whole entries.
    std::vector<uint8_t> raw = file.ReadClamped(uint64_t(indexHeader) + kChunkHeaderBytes, uint64_t(count) * kIndexEntryBytes);
    // ReadClamped may return fewer bytes than asked for, and the division keeps only whole
    // entries.
    AviIndex entries(raw.size() / kIndexEntryBytes);
    ByteReader entryReader(raw.data(), raw.size());
    for (auto& entry : entries) {
        entryReader.copy(entry.ckid, 4);
        entry.flags = entryReader.get32le();
        // Read as signed, matching the signed 32-bit offsets that limit files to under 2 GiB.
        entry.offset = static_cast<int32_t>(entryReader.get32le());
        entry.size = entryReader.get32le();
    }

    platform::tracef("ReadAviHeaderAndIndex : szRIFF=%4.4s nRiff=0x%x szAVI=%4.4s szLIST1=%4.4s nList1=0x%x\n",
        header.szRIFF, header.nRiff, header.szAVI, header.szLIST1, unsigned(header.nList1));
    platform::tracef("    szLIST2=%4.4s nList2=0x%x idx1=%4.4s size16=0x%x offList=0x%llx offMovie=0x%llx\n",
        header.szLIST2, unsigned(header.nList2), header.idx1, unsigned(header.size16),
        static_cast<unsigned long long>(header.offList), static_cast<unsigned long long>(header.offMovie));
    platform::tracef("    usPerFrame=%d nTotalFrame=%d nStream=%d width=%d height=%d indexcount=%d\n", header.usPerFrame,
        header.nTotalFrame, header.nStream, header.width, header.height, static_cast<int>(entries.size()));
    return entries;
}
