#include "zip/ZipJournal.h"

#include "platform/base/byte_reader.h"
#include "platform/base/byte_writer.h"
#include "platform/base/sha2.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/system/files.h"
#include "zip/ZipAbstractFile.h"
#include "zip/ZipFile.h"
#include "zip/ZipFileException.h"
#include "zip/ZipTrace.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kMagic[8] = {'R', 'o', 'v', 'Z', 'J', 'n', 'l', '2'};
// A step begun and not sealed: it has not changed the archive yet.
constexpr uint32_t kKindBegun = 0;
constexpr uint32_t kKindOverwrite = 1;
constexpr uint32_t kKindMove = 2;
// magic 0, kind 8, records 12, archive length 16, start 24, end 32, distance
// 40, forward 48, block 52, body length 56, growth 64, fingerprint 72, CRC 76
// (of the header before it, then of the body).
constexpr uint32_t kHeaderSize = 80;
constexpr uint32_t kCrcAt = 76;
// A record: its file offset and byte count (at least 1), then the bytes.
constexpr uint32_t kRecordHeaderSize = 12;
constexpr uint64_t kSmallestRecord = kRecordHeaderSize + 1;
// A slot: sequence, source offset, byte count, CRC of these 20 bytes; then the block.
constexpr uint32_t kSlotHeaderSize = 24;
// Kept bytes are copied in pieces of this size, one record each.
constexpr uint32_t kPiece = 1u << 20;
// The largest block a journal may name: far above the general buffer's usual 64 KiB.
constexpr uint32_t kMaxBlock = 64u << 20;
// The binding to the archive: windows of these bytes spread over what a step
// leaves as it was, 64 KiB read when sealing and when replaying.
constexpr uint64_t kSampleWindows = 16;
constexpr uint64_t kSampleBytes = 4096;
// The longest name a folder takes, in bytes.
constexpr size_t kMaxNameBytes = NAME_MAX;
// A move hands what it wrote to the disk every this many bytes.
constexpr uint64_t kWritebackBytes = 2u << 20;
// Journals set aside beside one archive before one more is refused.
constexpr int kMaxNotApplied = 100;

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

// The archive's bytes written so far reach the disk.
void SyncArchive(CZipAbstractFile& archive)
{
    archive.Flush();
    if (auto* file = dynamic_cast<CZipFile*>(&archive); file && file->GetHandle() >= 0 && ::fdatasync(file->GetHandle()) != 0)
        Fail(archive.GetFilePath(), "sync");
}

// The folder of the file at `path`, opened so that the journal's files are
// reached by their names in it: an archive whose path leaves no room for a
// longer name beside it can still be changed. -1 with errno when it cannot be.
int OpenFolderOf(const CZipString& path)
{
    const std::string name = platform::to_utf8(path);
    const size_t slash = name.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that may be searched but not listed is reached all the same.
    if (fd < 0 && errno == EACCES)
        fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

// A file's name in its folder (all journals lie in the archive's).
std::string NameIn(const CZipString& path)
{
    const std::string name = platform::to_utf8(path);
    const size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The archive's folder for one call.
struct Folder {
    int fd;
    explicit Folder(const CZipString& archivePath) : fd(OpenFolderOf(archivePath)) {}
    ~Folder()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

// The folder's entry for a new, removed or renamed journal reaches the disk.
void SyncFolder(int folder)
{
    if (folder >= 0)
        ::fsync(folder);
}

// The name `suffix` ("-journal...") makes beside the archive: the archive's
// own name and the suffix; or, where that passes the folder's limit, the name
// cut short (at a whole character), "~", the SHA-256 of all of it, and the
// suffix with "~" for its "-". No archive's own name and suffix end so, and
// no two names share a hash, so no archive takes another's journal.
CZipString NameBeside(const CZipString& archivePath, const std::string& suffix)
{
    const std::string path = platform::to_utf8(archivePath);
    const size_t slash = path.find_last_of('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view name = std::string_view(path).substr(nameAt);
    if (name.size() + suffix.size() <= kMaxNameBytes)
        return platform::from_utf8(path + suffix);
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256_CTX context;
    SHA256Init(&context);
    SHA256Update(&context, name.data(), name.size());
    SHA256Final(digest, &context);
    std::string tag = "~";
    for (const uint8_t byte : digest) {
        static constexpr char kHex[] = "0123456789abcdef";
        tag += kHex[byte >> 4];
        tag += kHex[byte & 15];
    }
    const std::string ending = "~" + suffix.substr(1);
    size_t keep = kMaxNameBytes - ending.size() - tag.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return platform::from_utf8(path.substr(0, nameAt + keep) + tag + ending);
}

CZipString NotAppliedName(const CZipString& archivePath, int n)
{
    return NameBeside(archivePath, n == 1 ? "-journal.not-applied" : "-journal.not-applied-" + std::to_string(n));
}

// What a sealed journal says of its step.
struct Step {
    uint32_t kind = kKindBegun, records = 0, forward = 0, block = 0;
    uint64_t length = 0, start = 0, end = 0, distance = 0, bodyLength = 0, growth = 0;
    uint32_t fingerprint = 0;
};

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

struct Range {
    uint64_t begin = 0, end = 0;
};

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

// Where a move stands: the last block begun, from its slot.
struct Progress {
    uint64_t sequence = 0, source = 0, slotData = 0;
    uint32_t count = 0;
};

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

// The CRC of the windows' bytes as they were before the step, which binds a
// journal to the archive it was made for. With `records`, an overwrite's
// records say what it wrote over.
uint32_t Fingerprint(CZipAbstractFile& archive, int fd, const CZipString& path, const Step& s, const Progress& p,
                     Range after, bool records)
{
    const std::vector<Range> windows = Windows(Told(s, after));
    std::vector<uint64_t> placed;
    std::string bytes;
    for (const Range& w : windows) {
        placed.push_back(bytes.size());
        bytes.resize(bytes.size() + (w.end - w.begin), '\0');
        ReadBefore(archive, fd, path, s, p, w, bytes.data() + placed.back());
    }
    if (records && s.kind == kKindOverwrite)
        ForEachRecord(fd, path, s, [&](uint64_t offset, uint32_t count, uint64_t dataAt) {
            for (size_t i = 0; i < windows.size(); ++i) {
                const uint64_t begin = std::max(offset, windows[i].begin);
                const uint64_t end = std::min(AddCapped(offset, count), windows[i].end);
                if (begin < end)
                    ReadAt(fd, path, dataAt + (begin - offset), bytes.data() + placed[i] + (begin - windows[i].begin),
                           end - begin);
            }
            return true;
        });
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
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

enum class Verdict { begun, whole, refused };

struct Examined {
    Verdict verdict = Verdict::refused;
    const char* why = "";
    Step step;
    Progress progress;
};

// What a journal found beside the archive holds, checked against the archive
// as it now is. Its cost is bounded by the archive: the body is read only
// once its length is known to fit what a step on this archive could keep.
Examined Examine(int fd, const CZipString& path, uint64_t fileLength, CZipAbstractFile& archive)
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
    const uint64_t length = archive.GetLength();
    if (length < s.length || length - s.length > s.growth) {
        e.why = "it was made for an archive of another length";
        return e;
    }
    // Every record holds at least one byte of the archive as the step found it.
    if (s.bodyLength > fileLength - kHeaderSize || s.bodyLength / kSmallestRecord > s.length ||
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
    const bool fits =
        s.kind == kKindOverwrite
            ? s.start == 0 && s.end == 0 && s.distance == 0 && s.forward == 0 && s.block == 0
            : s.forward <= 1 && s.block > 0 && s.block <= kMaxBlock && s.start < s.end && s.end <= s.length &&
                  s.distance > 0 && (s.forward ? s.distance <= s.length - s.end : s.distance <= s.start);
    uint64_t kept = 0;
    if (!fits || !ForEachRecord(fd, path, s, [&](uint64_t offset, uint32_t count, uint64_t) {
            kept += count;
            return count > 0 && count <= kPiece && offset <= s.length && count <= s.length - offset && kept <= s.length;
        })) {
        e.why = "it names bytes outside the archive";
        return e;
    }
    e.progress = LastBlockBegun(fd, path, s, fileLength);
    if (Fingerprint(archive, fd, path, s, e.progress, AfterHull(fd, path, s), true) != s.fingerprint) {
        e.why = "it was made for another archive, or for this one in another state";
        return e;
    }
    e.verdict = Verdict::whole;
    return e;
}

// Whether a journal no step will replay (the way back's, left by a kill
// before it took the place of the way there's) is one this library wrote: a
// begun header whole under its CRC, or a sealed one whose CRC covers a body
// no larger than a step on this archive keeps.
bool IsOurs(int fd, const CZipString& path, uint64_t fileLength, uint64_t archiveLength)
{
    uint8_t header[kHeaderSize];
    if (fileLength < kHeaderSize || !ReadAt(fd, path, 0, header, kHeaderSize) ||
        !std::equal(kMagic, kMagic + sizeof kMagic, header))
        return false;
    const Step s = StepOf(header);
    if (s.kind == kKindBegun)
        return s.bodyLength == 0 && crc32(0, header, kCrcAt) == platform::load32le(header + kCrcAt);
    if (s.bodyLength > fileLength - kHeaderSize || s.bodyLength / kSmallestRecord > archiveLength)
        return false;
    bool whole = false;
    const uint32_t bodyCrc = BodyCrc(fd, path, s.bodyLength, whole);
    return whole &&
           SealedHeader(s, bodyCrc, s.bodyLength).compare(kCrcAt, 4, reinterpret_cast<const char*>(header + kCrcAt), 4) == 0;
}

// A file beside the archive may be a journal of ours only when the archive's
// owner or the user opening it made it and no one else may write it: another
// user's could have been forged over the archive (sealing needs only to read it).
bool Trusted(const struct stat& st, uid_t archiveOwner)
{
    return (st.st_uid == archiveOwner || st.st_uid == ::geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

constexpr char kNotTrusted[] = "another user made it or may write it";

// Opens a journal found by its name only when it is a regular file with one
// link (no link followed, no FIFO or device opened) that is trusted; else -1,
// with `refusal` saying why (and `st` what the name holds), or without one
// and errno set (ENOENT: there is none).
int OpenOwn(int folder, const std::string& name, int access, struct stat& st, const char*& refusal, uid_t archiveOwner)
{
    refusal = nullptr;
    struct stat named {};
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    st = named;
    if (!S_ISREG(named.st_mode) || named.st_nlink != 1) {
        refusal = "it is not a regular file of its own";
        return -1;
    }
    if (!Trusted(named, archiveOwner)) {
        refusal = kNotTrusted;
        return -1;
    }
    int fd = -1;
    do
        fd = ::openat(folder, name.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP)
            refusal = "it is not a regular file of its own";
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_dev != named.st_dev ||
        st.st_ino != named.st_ino || !Trusted(st, archiveOwner)) {
        ::close(fd);
        refusal = "it is not a regular file of its own";
        return -1;
    }
    return fd;
}

// Whose the archive is; the user's own when that cannot be told.
uid_t OwnerOf(CZipAbstractFile& archive)
{
    struct stat st {};
    if (auto* file = dynamic_cast<CZipFile*>(&archive); file && file->GetHandle() >= 0 && ::fstat(file->GetHandle(), &st) == 0)
        return st.st_uid;
    return ::geteuid();
}

// A file of another user's at a journal's name, which this user may neither
// apply nor move away: the archive is left as it is and the error says whose
// the file is, which the system's "Operation not permitted" does not.
[[noreturn]] void RefuseAnotherUsers(const CZipString& path, const char* operation, uid_t uid)
{
    std::string user = "uid " + std::to_string(uid);
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        user = std::string(found->pw_name) + ", " + user;
    CZipFileException::Throw(EPERM, path, operation,
                             platform::from_utf8("it belongs to another user (" + user +
                                                 "), so it is neither applied nor removed, and the archive was left "
                                                 "as it was; its owner or an administrator can remove it"));
}

// When the file at `path` is another user's, refuses as RefuseAnotherUsers does.
void RefuseWhenAnotherUsers(int folder, const CZipString& path, const char* operation, uid_t archiveOwner)
{
    struct stat st {};
    if (::fstatat(folder, NameIn(path).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid != archiveOwner &&
        st.st_uid != ::geteuid())
        RefuseAnotherUsers(path, operation, st.st_uid);
}

// Moves a journal that is not applied out of the way, under a name that says
// so and that no open takes for a journal; its bytes stay for a look.
void SetAside(int folder, const CZipString& archivePath, const char* why, uid_t archiveOwner)
{
    const CZipString journal = CZipJournal::PathFor(archivePath);
    const std::string from = NameIn(journal);
    for (int n = 1; n <= kMaxNotApplied; ++n) {
        const std::string to = NameIn(NotAppliedName(archivePath, n));
        int moved = ::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without RENAME_NOREPLACE.
            struct stat st {};
            if (::fstatat(folder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                errno = EEXIST;
            } else {
                moved = ::renameat(folder, from.c_str(), folder, to.c_str());
            }
        }
        if (moved == 0) {
            SyncFolder(folder);
            platform::tracef("%s(%i) : The journal %s was not applied (%s): it is kept as %s.", __FILE__, __LINE__,
                             platform::to_utf8(journal).c_str(), why, to.c_str());
            return;
        }
        if (errno != EEXIST) {
            const int error = errno;
            if (error == EPERM || error == EACCES)
                RefuseWhenAnotherUsers(folder, journal, "apply", archiveOwner);
            errno = error;
            Fail(journal, "set aside");
        }
    }
    // Every name it could take is held: the user is told which and what to do.
    CZipFileException::Throw(
        EEXIST, journal, "set aside",
        platform::from_utf8("the " + std::to_string(kMaxNotApplied) + " names a journal not applied is kept under (" +
                            NameIn(NotAppliedName(archivePath, 1)) + " to " +
                            NameIn(NotAppliedName(archivePath, kMaxNotApplied)) +
                            ", beside the archive) are all taken by journals set aside before; remove those not "
                            "wanted, then open the archive again (the archive was left as it was)"));
}

// A replay's records, applied in the order they were written but as few
// writes as their places allow: the body is read in blocks of kReplayBlock,
// and the records of a block that lie side by side, overlap or are at most
// kReplayGap apart go to the archive as one write (the bytes between them
// read first), the later record's bytes where two overlap. The archive ends
// as writing the records one by one would leave it, at about the cost of one
// pass over the body and the bytes it names, whatever the size of its
// records; nothing is synced in between, as before.
constexpr uint64_t kReplayBlock = 8u << 20;
// Bytes between two records read and written again rather than a write
// more: about what a system call costs.
constexpr uint64_t kReplayGap = 4096;

struct Placed {
    uint64_t offset = 0;
    uint32_t count = 0;
    uint32_t at = 0; // where its bytes are in the block
    uint64_t end() const { return offset + count; }
};

// Writes one block's records. Their places are taken in order; a group of
// places near one another becomes one image of the archive there, which the
// group's records fill in the order they were written.
void WriteRecords(CZipAbstractFile& archive, const char* block, const std::vector<Placed>& records,
                  std::vector<uint32_t>& order, std::vector<char>& image)
{
    order.resize(records.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto byPlace = [&](uint32_t a, uint32_t b) { return records[a].offset < records[b].offset; };
    // Those a library's journal holds, and a journal of one-byte records in
    // the archive's order, need no sorting.
    const bool inPlaceOrder = std::is_sorted(order.begin(), order.end(), byPlace);
    if (!inPlaceOrder)
        std::stable_sort(order.begin(), order.end(), byPlace);
    for (size_t first = 0; first < order.size();) {
        const uint64_t begin = records[order[first]].offset;
        uint64_t end = records[order[first]].end();
        bool covered = true;
        size_t last = first + 1;
        for (; last < order.size(); ++last) {
            const Placed& r = records[order[last]];
            // Groups never overlap: each is the archive's bytes as they stand
            // between them.
            if (r.offset >= end && (r.offset - end > kReplayGap || std::max(end, r.end()) - begin > kReplayBlock))
                break;
            covered = covered && r.offset <= end;
            end = std::max(end, r.end());
        }
        if (last - first == 1) {
            const Placed& r = records[order[first]];
            ArchiveWrite(archive, r.offset, block + r.at, r.count);
            first = last;
            continue;
        }
        image.assign(static_cast<size_t>(end - begin), '\0');
        if (!covered)
            ArchiveRead(archive, begin, image.data(), static_cast<uint32_t>(image.size()));
        // The order they were written in, which decides where they overlap.
        if (!inPlaceOrder)
            std::sort(order.begin() + static_cast<ptrdiff_t>(first), order.begin() + static_cast<ptrdiff_t>(last));
        for (size_t i = first; i < last; ++i) {
            const Placed& r = records[order[i]];
            std::memcpy(image.data() + (r.offset - begin), block + r.at, r.count);
        }
        ArchiveWrite(archive, begin, image.data(), static_cast<uint32_t>(image.size()));
        first = last;
    }
}

// Applies every record of the journal's body; false when the body does not
// hold them (it changed since it was checked).
bool ApplyRecords(CZipAbstractFile& archive, int fd, const CZipString& path, const Step& s)
{
    const uint64_t bodyEnd = AddCapped(kHeaderSize, s.bodyLength);
    // At least a record of the largest size a journal may hold, or the whole body.
    std::vector<char> block(static_cast<size_t>(std::min<uint64_t>(kReplayBlock, s.bodyLength)));
    std::vector<Placed> records;
    std::vector<uint32_t> order;
    std::vector<char> image;
    uint64_t next = kHeaderSize;
    size_t used = 0, filled = 0;
    for (uint32_t r = 0; r < s.records;) {
        // The record cut by the block's end moves to its front and is read on.
        std::memmove(block.data(), block.data() + used, filled - used);
        filled -= used;
        used = 0;
        const auto n = static_cast<size_t>(std::min<uint64_t>(block.size() - filled, bodyEnd - next));
        if (n == 0 || !ReadAt(fd, path, next, block.data() + filled, n))
            return false;
        next += n;
        filled += n;
        records.clear();
        while (r < s.records && filled - used >= kRecordHeaderSize) {
            const auto* head = reinterpret_cast<const uint8_t*>(block.data() + used);
            const uint32_t count = platform::load32le(head + 8);
            if (count > filled - used - kRecordHeaderSize)
                break;
            const uint64_t offset = Load64(head);
            if (offset > s.length || count > s.length - offset)
                return false;
            records.push_back({offset, count, static_cast<uint32_t>(used + kRecordHeaderSize)});
            used += kRecordHeaderSize + count;
            ++r;
        }
        WriteRecords(archive, block.data(), records, order, image);
    }
    return next == bodyEnd && used == filled;
}

} // namespace

CZipJournal::~CZipJournal()
{
    Leave();
    if (m_folder >= 0)
        ::close(m_folder);
}

CZipString CZipJournal::PathFor(const CZipString& archivePath) { return NameBeside(archivePath, "-journal"); }

CZipString CZipJournal::NotAppliedPathFor(const CZipString& archivePath) { return NotAppliedName(archivePath, 1); }

void CZipJournal::ResetStep(CZipAbstractFile& archive)
{
    m_inStep = true;
    m_archive = &archive;
    m_start = m_end = m_distance = 0;
    m_forward = false;
    m_block = 0;
    m_bodyLength = 0;
    m_records = 0;
    m_crc = 0;
    m_writeEnd = 0;
    m_afterBegin = UINT64_MAX;
    m_afterEnd = 0;
    m_slotsAt = 0;
    m_sequence = 0;
    m_unsynced = 0;
}

void CZipJournal::Begin(CZipAbstractFile& archive)
{
    if (m_inStep)
        Discard();
    ResetStep(archive);
    if (!archive.HasFilePath() || !dynamic_cast<CZipFile*>(&archive))
        return;
    Create(PathFor(archive.GetFilePath()));
}

void CZipJournal::Create(const CZipString& path)
{
    m_path = path;
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = OpenFolderOf(m_path);
    const std::string name = NameIn(m_path);
    do
        m_fd = ::openat(m_folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
        const int error = errno;
        m_inStep = false;
        if (error == EEXIST)
            RefuseWhenAnotherUsers(m_folder, m_path, "create", OwnerOf(*m_archive));
        errno = error;
        Fail(m_path, "create");
    }
    // Made for another user's archive (by root), it is given to the archive's
    // owner, whose next open would otherwise not trust it.
    if (const uid_t owner = OwnerOf(*m_archive); owner != ::geteuid())
        (void)::fchown(m_fd, owner, static_cast<gid_t>(-1));
    // Known as ours from the start: a kill before the seal leaves a journal
    // that the next open may remove, its step having written nothing.
    Step begun;
    begun.length = m_archive->GetLength();
    try {
        WriteAt(m_fd, m_path, 0, SealedHeader(begun, 0, 0).data(), kHeaderSize);
    } catch (...) {
        ::close(m_fd);
        ::unlinkat(m_folder, name.c_str(), 0);
        m_fd = -1;
        m_inStep = false;
        throw;
    }
}

void CZipJournal::BeginInstead(CZipAbstractFile& archive)
{
    if (!m_inStep || m_fd < 0) {
        Begin(archive);
        return;
    }
    // Written beside under a name of its own, it replaces the open step's
    // journal when sealed; a kill before leaves that one to be replayed, and
    // this one to be removed once it proves ours.
    const CZipString replaces = m_path;
    Leave();
    ResetStep(archive);
    const CZipString next = NextPathFor(archive.GetFilePath());
    RemoveOwnLeftover(m_folder, next, archive);
    Create(next);
    m_replaces = replaces;
}

CZipString CZipJournal::NextPathFor(const CZipString& archivePath) { return NameBeside(archivePath, "-journal.next"); }

void CZipJournal::RemoveOwnLeftover(int folder, const CZipString& path, CZipAbstractFile& archive)
{
    const std::string name = NameIn(path);
    struct stat st {};
    const char* refusal = nullptr;
    const int fd = OpenOwn(folder, name, O_RDONLY, st, refusal, OwnerOf(archive));
    if (fd < 0)
        return;
    // Empty (a kill between its creation and its header), it holds nothing to lose.
    const bool ours = st.st_size == 0 || IsOurs(fd, path, static_cast<uint64_t>(st.st_size), archive.GetLength());
    ::close(fd);
    if (!ours) {
        // Someone else's file at our name: left as it is (the step that
        // wants the name fails to create it).
        platform::trace("zip: " + platform::to_utf8(path) + " is not a journal of this library's: left as it is");
        return;
    }
    if (::unlinkat(folder, name.c_str(), 0) == 0)
        SyncFolder(folder);
}

void CZipJournal::TakeThePlace()
{
    if (m_replaces.empty())
        return;
    if (::renameat(m_folder, NameIn(m_path).c_str(), m_folder, NameIn(m_replaces).c_str()) != 0)
        Fail(m_path, "rename");
    m_path = m_replaces;
    m_replaces.clear();
}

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

void CZipJournal::ProveRoom(CZipAbstractFile& archive, uint64_t bytes)
{
    Begin(archive);
    if (m_fd < 0) {
        m_inStep = false;
        return;
    }
    const int result = ::posix_fallocate(m_fd, 0, static_cast<off_t>(bytes));
    // Gone at once: it never held a step.
    ::close(m_fd);
    m_fd = -1;
    m_inStep = false;
    ::unlinkat(m_folder, NameIn(m_path).c_str(), 0);
    if (result != 0) {
        errno = result;
        Fail(m_path, "write");
    }
}

void CZipJournal::Append(const void* bytes, uint64_t count)
{
    WriteAt(m_fd, m_path, kHeaderSize + m_bodyLength, bytes, count);
    m_crc = static_cast<uint32_t>(crc32(m_crc, static_cast<const Bytef*>(bytes), static_cast<uInt>(count)));
    m_bodyLength += count;
}

void CZipJournal::Keep(uint64_t offset, uint64_t count)
{
    if (m_fd < 0)
        return;
    m_writeEnd = std::max(m_writeEnd, AddCapped(offset, count));
    const uint64_t length = m_archive->GetLength();
    if (offset >= length)
        return;
    count = std::min(count, length - offset);
    std::vector<char> piece(static_cast<size_t>(std::min<uint64_t>(count, kPiece)));
    while (count > 0) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, kPiece));
        const uint32_t read = ArchiveRead(*m_archive, offset, piece.data(), n);
        if (read == 0)
            break;
        std::string head;
        Put64(head, offset);
        platform::put32le(head, read);
        Append(head.data(), head.size());
        Append(piece.data(), read);
        ++m_records;
        offset += read;
        count -= read;
    }
}

void CZipJournal::Move(uint64_t start, uint64_t end, uint64_t distance, bool forward, uint32_t block)
{
    if (m_fd < 0)
        return;
    m_start = start;
    m_end = end;
    m_distance = distance;
    m_forward = forward;
    m_block = block;
    m_writeEnd = std::max(m_writeEnd, forward ? AddCapped(end, distance) : end);
}

void CZipJournal::WriteAfterMove(uint64_t offset, const std::string& bytes)
{
    if (m_fd < 0 || bytes.empty())
        return;
    std::string head;
    Put64(head, offset);
    platform::put32le(head, static_cast<uint32_t>(bytes.size()));
    Append(head.data(), head.size());
    Append(bytes.data(), bytes.size());
    ++m_records;
    m_writeEnd = std::max(m_writeEnd, offset + bytes.size());
    m_afterBegin = std::min(m_afterBegin, offset);
    m_afterEnd = std::max(m_afterEnd, offset + bytes.size());
}

void CZipJournal::Seal()
{
    if (m_fd < 0)
        return;
    // An overwrite is taken back whole after a power cut too: the archive
    // it binds itself to is on the disk before it. (A move's blocks are not
    // synced one by one, so a power cut inside it can cost what it carries
    // whatever came before.)
    if (!m_block)
        SyncArchive(*m_archive);
    Step s;
    s.kind = m_block ? kKindMove : kKindOverwrite;
    s.records = m_records;
    s.length = m_archive->GetLength();
    if (m_block) {
        s.start = m_start;
        s.end = m_end;
        s.distance = m_distance;
        s.forward = m_forward ? 1 : 0;
        s.block = m_block;
    }
    s.bodyLength = m_bodyLength;
    s.growth = SubFloored(m_writeEnd, s.length);
    const Range after = m_afterBegin < m_afterEnd ? Range {m_afterBegin, m_afterEnd} : Range {};
    s.fingerprint = Fingerprint(*m_archive, m_fd, m_path, s, Progress {}, after, false);
    WriteAt(m_fd, m_path, 0, SealedHeader(s, m_crc, m_bodyLength).data(), kHeaderSize);
    if (::fdatasync(m_fd) != 0)
        Fail(m_path, "sync");
    TakeThePlace();
    SyncFolder(m_folder);
    m_slotsAt = SlotsAt(m_bodyLength);
}

void CZipJournal::NoteBlock(uint64_t source, const void* bytes, uint32_t count)
{
    if (m_fd < 0 || m_block == 0 || count > m_block)
        return;
    // The slot not holding the last block: that one stays whole until this
    // block's header says its bytes are complete.
    const uint64_t slot = m_slotsAt + (m_sequence % 2) * SlotSize(m_block);
    WriteAt(m_fd, m_path, slot + kSlotHeaderSize, bytes, count);
    std::string head;
    Put64(head, ++m_sequence);
    Put64(head, source);
    platform::put32le(head, count);
    platform::put32le(head, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(head.data()), 20)));
    WriteAt(m_fd, m_path, slot, head.data(), head.size());
    // The blocks written so far start for the disk while the move goes on:
    // the sync that ends the step then waits for little.
    m_unsynced += count;
    if (m_unsynced >= kWritebackBytes) {
        m_unsynced = 0;
        if (auto* file = dynamic_cast<CZipFile*>(m_archive); file && file->GetHandle() >= 0)
            ::sync_file_range(file->GetHandle(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
}

void CZipJournal::Remove()
{
    // BeginInstead's step before its seal: the journal it would replace goes too.
    if (!m_replaces.empty()) {
        ::unlinkat(m_folder, NameIn(m_replaces).c_str(), 0);
        m_replaces.clear();
    }
    const int fd = m_fd;
    m_fd = -1;
    m_inStep = false;
    if (fd < 0)
        return;
    // What the step wrote is on the disk before the journal that could take
    // it back goes; the journal is never emptied first (it is removed by its
    // name only).
    try {
        SyncArchive(*m_archive);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::unlinkat(m_folder, NameIn(m_path).c_str(), 0) != 0) {
        const int error = errno;
        // Still there, it must never be applied over what the archive holds
        // from now on: it says its step has not begun.
        const std::string spent = SealedHeader(Step {}, 0, 0);
        if (::pwrite(fd, spent.data(), spent.size(), 0) == static_cast<ssize_t>(spent.size()))
            ::fdatasync(fd);
        ::close(fd);
        errno = error;
        Fail(m_path, "remove");
    }
    ::close(fd);
    SyncFolder(m_folder);
}

void CZipJournal::End() { Remove(); }

void CZipJournal::Discard() noexcept
{
    try {
        Remove();
    } catch (...) {
        ZIP_TRACE("The journal of a change could not be removed.");
    }
}

void CZipJournal::Leave() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
    // A journal not sealed in its place is none: the one it would replace stays.
    if (!m_replaces.empty()) {
        ::unlinkat(m_folder, NameIn(m_path).c_str(), 0);
        m_path = m_replaces;
        m_replaces.clear();
    }
    m_fd = -1;
    m_inStep = false;
}

bool CZipJournal::IsLeftBeside(CZipAbstractFile& archive, const CZipString& archivePath)
{
    if (archivePath.empty() || !archive.HasFilePath())
        return false;
    const CZipString path = PathFor(archivePath);
    struct stat st {};
    const char* refusal = nullptr;
    const Folder folder(archivePath);
    const int fd = OpenOwn(folder.fd, NameIn(path), O_RDONLY, st, refusal, OwnerOf(archive));
    if (fd < 0)
        return false;
    bool left = false;
    try {
        const Examined e = Examine(fd, path, static_cast<uint64_t>(st.st_size), archive);
        left = e.verdict == Verdict::whole || (e.verdict == Verdict::begun && e.step.length == archive.GetLength());
    } catch (const CZipBaseException&) {
    }
    ::close(fd);
    return left;
}

bool CZipJournal::ReplayNow()
{
    CZipAbstractFile* archive = m_archive;
    const bool journaled = m_inStep && m_fd >= 0 && archive;
    Leave();
    return journaled && Replay(*archive, archive->GetFilePath());
}

bool CZipJournal::Replay(CZipAbstractFile& archive, const CZipString& archivePath)
{
    if (archivePath.empty() || !archive.HasFilePath())
        return false;
    // A way back's journal that never took its place: the way there's, if
    // still beside the archive, is what is replayed.
    CZipJournal journal;
    journal.m_path = PathFor(archivePath);
    journal.m_archive = &archive;
    journal.m_folder = OpenFolderOf(archivePath);
    if (journal.m_folder < 0)
        Fail(journal.m_path, "open");
    const int folder = journal.m_folder;
    RemoveOwnLeftover(folder, NextPathFor(archivePath), archive);
    struct stat st {};
    const char* refusal = nullptr;
    const uid_t owner = OwnerOf(archive);
    const int fd = OpenOwn(folder, NameIn(journal.m_path), O_RDWR, st, refusal, owner);
    if (fd < 0) {
        if (refusal) {
            SetAside(folder, archivePath, refusal, owner);
            return false;
        }
        if (errno == ENOENT)
            return false;
        Fail(journal.m_path, "open");
    }
    journal.m_fd = fd;
    journal.m_inStep = true;
    const auto fileLength = static_cast<uint64_t>(st.st_size);
    // Empty, it has nothing to keep.
    const Examined e = fileLength == 0 ? Examined {Verdict::begun, "", {}, {}}
                                       : Examine(fd, journal.m_path, fileLength, archive);
    if (e.verdict == Verdict::refused) {
        journal.Leave();
        SetAside(folder, archivePath, e.why, owner);
        return false;
    }
    if (e.verdict == Verdict::begun) {
        // Its step had not changed the archive.
        journal.m_archive = nullptr;
        journal.Leave();
        if (::unlinkat(folder, NameIn(journal.m_path).c_str(), 0) != 0)
            Fail(journal.m_path, "remove");
        SyncFolder(folder);
        return true;
    }
    const Step& s = e.step;
    bool whole = true;
    if (s.kind == kKindOverwrite) {
        whole = ApplyRecords(archive, fd, journal.m_path, s);
        if (whole && archive.GetLength() > s.length)
            archive.SetLength(s.length);
    } else {
        journal.m_block = s.block;
        journal.m_slotsAt = SlotsAt(s.bodyLength);
        journal.m_sequence = e.progress.sequence;
        uint64_t start = s.start, end = s.end;
        std::vector<char> block(static_cast<size_t>(std::min<uint64_t>(s.block, s.end - s.start)));
        if (const Progress& p = e.progress; p.sequence > 0) {
            // The block a kill may have cut, again from its slot.
            whole = ReadAt(fd, journal.m_path, p.slotData, block.data(), p.count);
            if (whole)
                ArchiveWrite(archive, s.forward ? p.source + s.distance : p.source - s.distance, block.data(), p.count);
            if (s.forward)
                end = p.source;
            else
                start = p.source + p.count;
        }
        // The rest moves as it would have, each block noted again: a kill
        // now is replayed from here the next time.
        while (whole && start < end) {
            const auto n = static_cast<uint32_t>(std::min<uint64_t>(block.size(), end - start));
            const uint64_t source = s.forward ? end - n : start;
            whole = ArchiveRead(archive, source, block.data(), n) == n;
            if (!whole)
                break;
            journal.NoteBlock(source, block.data(), n);
            ArchiveWrite(archive, s.forward ? source + s.distance : source - s.distance, block.data(), n);
            if (s.forward)
                end -= n;
            else
                start += n;
        }
        if (whole)
            whole = ApplyRecords(archive, fd, journal.m_path, s);
    }
    if (!whole) {
        // Checked whole a moment ago: the journal or the archive changed under
        // the open. It stays for the next one.
        errno = EIO;
        Fail(journal.m_path, "read");
    }
    journal.End();
    return true;
}

void CZipJournal::Reseal(const CZipString& archivePath)
{
    CZipFile archive(archivePath, CZipFile::modeRead);
    const CZipString path = PathFor(archive.GetFilePath());
    const Folder folder(archive.GetFilePath());
    const int fd = ::openat(folder.fd, NameIn(path).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        Fail(path, "open");
    try {
        struct stat st {};
        uint8_t header[kHeaderSize];
        if (::fstat(fd, &st) != 0 || !ReadAt(fd, path, 0, header, kHeaderSize)) {
            errno = EINVAL;
            Fail(path, "read");
        }
        Step s = StepOf(header);
        const auto fileLength = static_cast<uint64_t>(st.st_size);
        bool whole = false;
        const uint64_t bodyBytes = std::min(s.bodyLength, SubFloored(fileLength, kHeaderSize));
        const uint32_t bodyCrc = BodyCrc(fd, path, bodyBytes, whole);
        s.fingerprint = Fingerprint(archive, fd, path, s, LastBlockBegun(fd, path, s, fileLength), AfterHull(fd, path, s), true);
        WriteAt(fd, path, 0, SealedHeader(s, bodyCrc, bodyBytes).data(), kHeaderSize);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}
