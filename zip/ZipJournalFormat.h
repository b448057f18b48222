// The journal's format, its binding to an archive and the checks a journal
// found beside an archive must pass before anything is applied (the
// library's own use, behind CZipJournal; nothing outside zip/ includes it).
//
// A journal: a header of kHeaderSize bytes (magic 0, kind 8, records 12,
// archive length 16, start 24, end 32, distance 40, forward 48, block 52,
// body length 56, growth 64, fingerprint 72, CRC 76 of the header before it,
// then of the body), then the body: records, each its file offset (8 bytes),
// its byte count (4, at least 1) and the bytes; then, for a move, two slots
// (sequence, source offset, byte count, CRC of these 20 bytes; then the
// block), 8-aligned after the body. All fields little-endian. Offsets are the
// archive file's own. Caller's thread only.
#pragma once

#include "platform/base/byte_reader.h"
#include "zip/ZipString.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

class CZipAbstractFile;

namespace zipjournal {

inline constexpr char kMagic[8] = {'R', 'o', 'v', 'Z', 'J', 'n', 'l', '2'};
// A step begun and not sealed: it has not changed the archive yet.
inline constexpr uint32_t kKindBegun = 0;
inline constexpr uint32_t kKindOverwrite = 1;
inline constexpr uint32_t kKindMove = 2;
inline constexpr uint32_t kHeaderSize = 80;
inline constexpr uint32_t kCrcAt = 76;
inline constexpr uint32_t kRecordHeaderSize = 12;
inline constexpr uint64_t kSmallestRecord = kRecordHeaderSize + 1;
inline constexpr uint32_t kSlotHeaderSize = 24;
// Kept bytes are copied in pieces of this size, one record each.
inline constexpr uint32_t kPiece = 1u << 20;
// The largest block a journal may name: far above the general buffer's usual 64 KiB.
inline constexpr uint32_t kMaxBlock = 64u << 20;

uint64_t Load64(const uint8_t* at);
void Put64(std::string& out, uint64_t value);
// Crafted fields must not wrap around.
uint64_t AddCapped(uint64_t a, uint64_t b);
uint64_t SubFloored(uint64_t a, uint64_t b);
// Throws CZipFileException with errno for the file at `path`.
[[noreturn]] void Fail(const CZipString& path, const char* operation);
void WriteAt(int fd, const CZipString& path, uint64_t offset, const void* bytes, uint64_t count);
// Reads exactly count bytes; false at the end of the file.
bool ReadAt(int fd, const CZipString& path, uint64_t offset, void* bytes, uint64_t count);
void ArchiveWrite(CZipAbstractFile& archive, uint64_t offset, const void* bytes, uint32_t count);
// The bytes read, fewer past the archive's end.
uint32_t ArchiveRead(CZipAbstractFile& archive, uint64_t offset, void* bytes, uint32_t count);

// What a sealed journal says of its step.
struct Step {
    uint32_t kind = kKindBegun, records = 0, forward = 0, block = 0;
    uint64_t length = 0, start = 0, end = 0, distance = 0, bodyLength = 0, growth = 0;
    uint32_t fingerprint = 0;
};

Step StepOf(const uint8_t* header);
// The header, its CRC taken over it and a body whose CRC is bodyCrc (over
// bodyBytes bytes, which lie in the file: zlib's combine never ends on a
// length past 2^63).
std::string SealedHeader(const Step& s, uint32_t bodyCrc, uint64_t bodyBytes);
// Where a move's slots begin, and the size of one.
uint64_t SlotsAt(uint64_t bodyLength);
uint64_t SlotSize(uint32_t block);
// The CRC of a body, read in pieces (the caller has bounded its length).
uint32_t BodyCrc(int fd, const CZipString& path, uint64_t bodyLength, bool& whole);

// Calls visit(offset, count, dataAt) for each record in order (dataAt: where
// its bytes are in the journal), reading the heads through a buffer; false
// when a record does not fit the body, the body holds more than its records,
// or visit says no.
template <typename Visit>
bool ForEachRecord(int fd, const CZipString& path, const Step& s, Visit&& visit)
{
    std::vector<uint8_t> buffer(64u << 10);
    uint64_t bufferAt = 0, buffered = 0;
    uint64_t at = kHeaderSize;
    const uint64_t bodyEnd = AddCapped(kHeaderSize, s.bodyLength);
    for (uint32_t r = 0; r < s.records; ++r) {
        if (bodyEnd - at < kRecordHeaderSize)
            return false;
        if (at < bufferAt || at + kRecordHeaderSize > bufferAt + buffered) {
            bufferAt = at;
            buffered = std::min<uint64_t>(buffer.size(), bodyEnd - at);
            if (!ReadAt(fd, path, at, buffer.data(), buffered))
                return false;
        }
        const uint8_t* head = buffer.data() + (at - bufferAt);
        const uint64_t offset = Load64(head);
        const uint32_t count = platform::load32le(head + 8);
        at += kRecordHeaderSize;
        if (count > bodyEnd - at || !visit(offset, count, at))
            return false;
        at += count;
    }
    return at == bodyEnd;
}

// A stretch [begin, end) of the archive.
struct Range {
    uint64_t begin = 0, end = 0;
};

// Where a move stands: the last block begun, from its slot.
struct Progress {
    uint64_t sequence = 0, source = 0, slotData = 0;
    uint32_t count = 0;
};

// From the slots of a move's journal.
Progress LastBlockBegun(int fd, const CZipString& path, const Step& s, uint64_t fileLength);
// The hull of a move's writes after it (all its records).
Range AfterHull(int fd, const CZipString& path, const Step& s);

// Samples of the bytes the step leaves as they were before it (or can still
// tell: the moved ones where they went, the block a kill cut from its slot);
// their CRC binds a journal to the archive it was made for. `after`: a
// move's AfterHull.
struct Sample {
    std::vector<Range> windows;
    std::vector<uint64_t> placed; // where each window's bytes start in `bytes`
    std::string bytes;
    // An overwrite's record says what it wrote over, where it meets a window.
    void Overlay(int fd, const CZipString& path, uint64_t offset, uint32_t count, uint64_t dataAt);
    uint32_t Crc() const;
};
Sample SampleBefore(CZipAbstractFile& archive, int fd, const CZipString& path, const Step& s, const Progress& p,
                    Range after);
// The sample's CRC; with `records`, an overwrite's records laid over it.
uint32_t Fingerprint(CZipAbstractFile& archive, int fd, const CZipString& path, const Step& s, const Progress& p,
                     Range after, bool records);

enum class Verdict { begun, whole, refused };

struct Examined {
    Verdict verdict = Verdict::refused;
    const char* why = "";
    Step step;
    Progress progress;
};

// The checks a journal passes whatever archive it was made for: this
// library's magic, a known kind under a whole header, and for a sealed step
// a body no longer than a step on an archive of `archiveLength` bytes keeps,
// whole under its CRC (whole: sealed and whole). The body is read only once
// its length is bounded so.
Examined ExamineSeal(int fd, const CZipString& path, uint64_t fileLength, uint64_t archiveLength);
// Those and the rest, against the archive as it now is: its length within
// what the step found and could grow it to, every record, offset, distance
// and slot inside it, and its fingerprint. Its cost is bounded by the archive.
Examined Examine(int fd, const CZipString& path, uint64_t fileLength, CZipAbstractFile& archive);

} // namespace zipjournal
