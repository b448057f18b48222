#include "zip/ZipJournalFormat.h"

#include "platform/base/byte_reader.h"
#include "platform/base/byte_writer.h"
#include "zip/ZipAbstractFile.h"
#include "zip/ZipFileException.h"
#include "zip/ZipJournal.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace zipjournal {

namespace {

// The binding to the archive: windows of these bytes spread over what a step
// leaves as it was, 64 KiB read when sealing and when replaying.
constexpr uint64_t kSampleWindows = 16;
constexpr uint64_t kSampleBytes = 4096;

} // namespace

uint64_t Load64(const uint8_t* at)
{
    return platform::load32le(at) | static_cast<uint64_t>(platform::load32le(at + 4)) << 32;
}

void Put64(std::string& out, uint64_t value)
{
    platform::put32le(out, static_cast<uint32_t>(value));
    platform::put32le(out, static_cast<uint32_t>(value >> 32));
}

// Crafted fields must not wrap around.
uint64_t AddCapped(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t SubFloored(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

[[noreturn]] void Fail(const CZipString& path, const char* operation)
{
    CZipFileException::Throw(errno, path, operation);
}

void WriteAt(int fd, const CZipString& path, uint64_t offset, const void* bytes, uint64_t count)
{
    const char* data = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, data, std::min<uint64_t>(count, kPiece), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            Fail(path, "write");
        }
        data += n;
        offset += static_cast<uint64_t>(n);
        count -= static_cast<uint64_t>(n);
    }
}

// Reads exactly count bytes; false at the end of the file.
bool ReadAt(int fd, const CZipString& path, uint64_t offset, void* bytes, uint64_t count)
{
    char* data = static_cast<char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::pread(fd, data, std::min<uint64_t>(count, kPiece), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail(path, "read");
        if (n == 0)
            return false;
        data += n;
        offset += static_cast<uint64_t>(n);
        count -= static_cast<uint64_t>(n);
    }
    return true;
}

void ArchiveWrite(CZipAbstractFile& archive, uint64_t offset, const void* bytes, uint32_t count)
{
    archive.Seek(static_cast<int64_t>(offset), CZipAbstractFile::begin);
    archive.Write(bytes, count);
}

uint32_t ArchiveRead(CZipAbstractFile& archive, uint64_t offset, void* bytes, uint32_t count)
{
    if (offset >= archive.GetLength())
        return 0;
    archive.Seek(static_cast<int64_t>(offset), CZipAbstractFile::begin);
    uint32_t done = 0;
    while (done < count) {
        const uint32_t n = archive.Read(static_cast<char*>(bytes) + done, count - done);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

Step StepOf(const uint8_t* header)
{
    Step s;
    s.kind = platform::load32le(header + 8);
    s.records = platform::load32le(header + 12);
    s.length = Load64(header + 16);
    s.start = Load64(header + 24);
    s.end = Load64(header + 32);
    s.distance = Load64(header + 40);
    s.forward = platform::load32le(header + 48);
    s.block = platform::load32le(header + 52);
    s.bodyLength = Load64(header + 56);
    s.growth = Load64(header + 64);
    s.fingerprint = platform::load32le(header + 72);
    return s;
}

// The header, its CRC taken over it and a body whose CRC is bodyCrc (over
// bodyBytes bytes, which lie in the file: zlib's combine never ends on a
// length past 2^63).
std::string SealedHeader(const Step& s, uint32_t bodyCrc, uint64_t bodyBytes)
{
    std::string header(kMagic, sizeof kMagic);
    platform::put32le(header, s.kind);
    platform::put32le(header, s.records);
    Put64(header, s.length);
    Put64(header, s.start);
    Put64(header, s.end);
    Put64(header, s.distance);
    platform::put32le(header, s.forward);
    platform::put32le(header, s.block);
    Put64(header, s.bodyLength);
    Put64(header, s.growth);
    platform::put32le(header, s.fingerprint);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(header.data()), kCrcAt);
    crc = crc32_combine(crc, bodyCrc, static_cast<z_off_t>(bodyBytes));
    platform::put32le(header, static_cast<uint32_t>(crc));
    return header;
}

uint64_t SlotsAt(uint64_t bodyLength) { return (AddCapped(kHeaderSize + 7, bodyLength)) & ~uint64_t(7); }
uint64_t SlotSize(uint32_t block) { return kSlotHeaderSize + static_cast<uint64_t>(block); }

namespace {

// [0, length) less the cuts, in order.
std::vector<Range> Less(uint64_t length, std::vector<Range> cuts)
{
    std::sort(cuts.begin(), cuts.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    std::vector<Range> out;
    uint64_t at = 0;
    for (const Range& cut : cuts) {
        if (cut.begin >= cut.end || cut.end <= at)
            continue;
        if (cut.begin > at)
            out.push_back({at, std::min(cut.begin, length)});
        at = cut.end;
        if (at >= length)
            break;
    }
    if (at < length)
        out.push_back({at, length});
    out.erase(std::remove_if(out.begin(), out.end(), [](const Range& r) { return r.begin >= r.end; }), out.end());
    return out;
}

// The bytes of the archive whose value before the step can still be told:
// all of them for an overwrite (its records hold what it writes over); for a
// move, all but those its target covers beyond its source and those the
// writes after it cover, at the place they were and at the place they went.
std::vector<Range> Told(const Step& s, Range after)
{
    if (s.kind != kKindMove)
        return Less(s.length, {});
    const uint64_t d = s.distance;
    const Range target = s.forward ? Range {std::max(s.end, AddCapped(s.start, d)), AddCapped(s.end, d)}
                                   : Range {SubFloored(s.start, d), std::min(s.start, SubFloored(s.end, d))};
    const Range movedUnder = s.forward ? Range {SubFloored(after.begin, d), SubFloored(after.end, d)}
                                       : Range {AddCapped(after.begin, d), AddCapped(after.end, d)};
    return Less(s.length, {target, after, movedUnder});
}

// kSampleWindows windows of kSampleBytes spread evenly over the ranges (all
// of them when they are that small), as ranges of the file.
std::vector<Range> Windows(const std::vector<Range>& told)
{
    uint64_t total = 0;
    for (const Range& r : told)
        total += r.end - r.begin;
    if (total <= kSampleWindows * kSampleBytes)
        return told;
    std::vector<Range> out;
    const uint64_t span = total - kSampleBytes;
    for (uint64_t i = 0; i < kSampleWindows; ++i) {
        uint64_t at = span / (kSampleWindows - 1) * i + span % (kSampleWindows - 1) * i / (kSampleWindows - 1);
        uint64_t left = kSampleBytes;
        for (const Range& r : told) {
            const uint64_t size = r.end - r.begin;
            if (at >= size) {
                at -= size;
                continue;
            }
            const uint64_t n = std::min(size - at, left);
            out.push_back({r.begin + at, r.begin + at + n});
            left -= n;
            at = 0;
            if (left == 0)
                break;
        }
    }
    return out;
}

} // namespace

Progress LastBlockBegun(int fd, const CZipString& path, const Step& s, uint64_t fileLength)
{
    Progress best;
    if (s.kind != kKindMove)
        return best;
    const uint64_t slotsAt = SlotsAt(s.bodyLength);
    for (uint64_t slot = 0; slot < 2; ++slot) {
        const uint64_t at = AddCapped(slotsAt, slot * SlotSize(s.block));
        uint8_t head[kSlotHeaderSize];
        if (at >= fileLength || fileLength - at < kSlotHeaderSize || !ReadAt(fd, path, at, head, kSlotHeaderSize) ||
            crc32(0, head, 20) != platform::load32le(head + 20))
            continue;
        const uint64_t sequence = Load64(head);
        const uint64_t source = Load64(head + 8);
        const uint32_t count = platform::load32le(head + 16);
        // Block n goes to slot (n - 1) % 2: the next one noted goes to the other.
        if (sequence <= best.sequence || (sequence - 1) % 2 != slot || count == 0 || count > s.block ||
            source < s.start || source >= s.end || count > s.end - source ||
            fileLength - at - kSlotHeaderSize < count)
            continue;
        best = {sequence, source, at + kSlotHeaderSize, count};
    }
    return best;
}

namespace {

// What the archive held in `r` before the step: its bytes, the moved ones
// where they went, the block a kill cut from its slot; zeros past its end.
void ReadBefore(CZipAbstractFile& archive, int fd, const CZipString& path, const Step& s, const Progress& p, Range r,
                char* out)
{
    const bool moving = s.kind == kKindMove && p.sequence > 0;
    const uint64_t slotEnd = p.source + p.count;
    for (uint64_t at = r.begin; at < r.end;) {
        uint64_t next = r.end;
        bool fromSlot = false;
        uint64_t from = at;
        if (moving) {
            for (const uint64_t boundary : {s.start, p.source, slotEnd, s.end})
                if (boundary > at && boundary < next)
                    next = boundary;
            if (at >= p.source && at < slotEnd)
                fromSlot = true;
            else if (s.forward && at >= slotEnd && at < s.end)
                from = AddCapped(at, s.distance);
            else if (!s.forward && at >= s.start && at < p.source)
                from = SubFloored(at, s.distance);
        }
        const auto n = static_cast<uint32_t>(next - at);
        if (fromSlot)
            ReadAt(fd, path, p.slotData + (at - p.source), out, n);
        else
            ArchiveRead(archive, from, out, n);
        out += n;
        at = next;
    }
}

} // namespace

Sample SampleBefore(CZipAbstractFile& archive, int fd, const CZipString& path, const Step& s, const Progress& p, Range after)
{
    Sample sample;
    sample.windows = Windows(Told(s, after));
    for (const Range& w : sample.windows) {
        sample.placed.push_back(sample.bytes.size());
        sample.bytes.resize(sample.bytes.size() + (w.end - w.begin), '\0');
        ReadBefore(archive, fd, path, s, p, w, sample.bytes.data() + sample.placed.back());
    }
    return sample;
}

void Sample::Overlay(int fd, const CZipString& path, uint64_t offset, uint32_t count, uint64_t dataAt)
{
    for (size_t i = 0; i < windows.size(); ++i) {
        const uint64_t begin = std::max(offset, windows[i].begin);
        const uint64_t end = std::min(AddCapped(offset, count), windows[i].end);
        if (begin < end)
            ReadAt(fd, path, dataAt + (begin - offset), bytes.data() + placed[i] + (begin - windows[i].begin), end - begin);
    }
}

uint32_t Sample::Crc() const
{
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

uint32_t Fingerprint(CZipAbstractFile& archive, int fd, const CZipString& path, const Step& s, const Progress& p,
                     Range after, bool records)
{
    Sample sample = SampleBefore(archive, fd, path, s, p, after);
    if (records && s.kind == kKindOverwrite)
        ForEachRecord(fd, path, s, [&](uint64_t offset, uint32_t count, uint64_t dataAt) {
            sample.Overlay(fd, path, offset, count, dataAt);
            return true;
        });
    return sample.Crc();
}

// The hull of a move's writes after it (all its records).
Range AfterHull(int fd, const CZipString& path, const Step& s)
{
    Range hull {UINT64_MAX, 0};
    if (s.kind == kKindMove)
        ForEachRecord(fd, path, s, [&](uint64_t offset, uint32_t count, uint64_t) {
            hull.begin = std::min(hull.begin, offset);
            hull.end = std::max(hull.end, AddCapped(offset, count));
            return true;
        });
    return hull.begin < hull.end ? hull : Range {};
}

// The CRC of a body, read in pieces (the caller has bounded its length).
uint32_t BodyCrc(int fd, const CZipString& path, uint64_t bodyLength, bool& whole)
{
    uLong crc = crc32(0, nullptr, 0);
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(kPiece, bodyLength)));
    whole = true;
    for (uint64_t at = 0; at < bodyLength;) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(kPiece, bodyLength - at));
        if (!ReadAt(fd, path, kHeaderSize + at, piece.data(), n)) {
            whole = false;
            break;
        }
        crc = crc32(crc, piece.data(), n);
        at += n;
    }
    return static_cast<uint32_t>(crc);
}
Examined ExamineSeal(int fd, const CZipString& path, uint64_t fileLength, uint64_t archiveLength)
{
    Examined e;
    uint8_t header[kHeaderSize];
    if (fileLength < kHeaderSize || !ReadAt(fd, path, 0, header, kHeaderSize) ||
        !std::equal(kMagic, kMagic + sizeof kMagic, header)) {
        e.why = "it is not a journal this library wrote";
        return e;
    }
    e.step = StepOf(header);
    const Step& s = e.step;
    const bool headerWhole = crc32(0, header, kCrcAt) == platform::load32le(header + kCrcAt);
    if (s.kind == kKindBegun) {
        if (s.bodyLength == 0 && headerWhole)
            e.verdict = Verdict::begun;
        else
            e.why = "it is damaged";
        return e;
    }
    if (s.kind != kKindOverwrite && s.kind != kKindMove) {
        e.why = "it is damaged";
        return e;
    }
    // Every record holds at least one byte of the archive.
    if (s.bodyLength > fileLength - kHeaderSize || s.bodyLength / kSmallestRecord > archiveLength ||
        s.records > s.bodyLength / kSmallestRecord) {
        e.why = "it holds more than a step on this archive keeps";
        return e;
    }
    bool bodyWhole = false;
    const uint32_t bodyCrc = BodyCrc(fd, path, s.bodyLength, bodyWhole);
    if (!bodyWhole || SealedHeader(s, bodyCrc, s.bodyLength).compare(kCrcAt, 4, reinterpret_cast<const char*>(header + kCrcAt), 4) != 0) {
        e.why = "it is damaged or was cut short";
        return e;
    }
    e.verdict = Verdict::whole;
    return e;
}

Examined Examine(int fd, const CZipString& path, uint64_t fileLength, CZipAbstractFile& archive)
{
    Examined e = ExamineSeal(fd, path, fileLength, archive.GetLength());
    if (e.verdict != Verdict::whole)
        return e;
    e.verdict = Verdict::refused;
    const Step& s = e.step;
    const uint64_t length = archive.GetLength();
    if (length < s.length || length - s.length > s.growth) {
        e.why = "it was made for an archive of another length";
        return e;
    }
    // Every record holds at least one byte of the archive as the step found it.
    if (s.bodyLength / kSmallestRecord > s.length) {
        e.why = "it holds more than a step on this archive keeps";
        return e;
    }
    const bool fits =
        s.kind == kKindOverwrite
            ? s.start == 0 && s.end == 0 && s.distance == 0 && s.forward == 0 && s.block == 0
            : s.forward <= 1 && s.block > 0 && s.block <= kMaxBlock && s.start < s.end && s.end <= s.length &&
                  s.distance > 0 && (s.forward ? s.distance <= s.length - s.end : s.distance <= s.start);
    const char* outside = "it names bytes outside the archive";
    if (!fits) {
        e.why = outside;
        return e;
    }
    // One pass over the records checks each, takes a move's hull and lays
    // an overwrite's over the sample, whose windows need no hull.
    Sample sample;
    if (s.kind == kKindOverwrite)
        sample = SampleBefore(archive, fd, path, s, Progress {}, Range {});
    Range hull {UINT64_MAX, 0};
    uint64_t kept = 0;
    if (!ForEachRecord(fd, path, s, [&](uint64_t offset, uint32_t count, uint64_t dataAt) {
            kept += count;
            if (count == 0 || count > kPiece || offset > s.length || count > s.length - offset || kept > s.length)
                return false;
            hull.begin = std::min(hull.begin, offset);
            hull.end = std::max(hull.end, offset + count);
            if (s.kind == kKindOverwrite)
                sample.Overlay(fd, path, offset, count, dataAt);
            return true;
        })) {
        e.why = outside;
        return e;
    }
    e.progress = LastBlockBegun(fd, path, s, fileLength);
    if (s.kind == kKindMove)
        sample = SampleBefore(archive, fd, path, s, e.progress, hull.begin < hull.end ? hull : Range {});
    if (sample.Crc() != s.fingerprint) {
        e.why = "it was made for another archive, or for this one in another state";
        return e;
    }
    e.verdict = Verdict::whole;
    return e;
}

} // namespace zipjournal

using namespace zipjournal;

uint64_t CZipJournal::OverwriteSize(uint64_t kept)
{
    // The header, then the kept bytes in records of at most a piece each.
    return kHeaderSize + kept + (kept / kPiece + 1) * kRecordHeaderSize;
}

uint64_t CZipJournal::MoveSize(uint64_t length, uint32_t block, uint64_t after)
{
    // The header and the bytes to write after, then the slots: a move of one
    // block fills the first, a longer one reaches into the second.
    const uint64_t slotsAt = (kHeaderSize + after + kRecordHeaderSize + 7) & ~uint64_t(7);
    if (length == 0)
        return slotsAt;
    return slotsAt + (length <= block ? kSlotHeaderSize + length : SlotSize(block) + SlotSize(block));
}

