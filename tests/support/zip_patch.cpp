/*
 * Finds where the records of a zip archive held in a string lie, and rewrites fields of those
 * records in place, so tests can damage archives that the zip library wrote. zip_layout opens the
 * bytes with the library to learn each local header offset, the start of the central directory and
 * the end record. It then walks the central headers itself and gives each one, with its stored
 * name, to the entry whose local offset it names. The patch and read helpers use place_of to turn
 * a field into fixed offsets in the two headers, and write little-endian values of the field's own
 * width, so the archive's length never changes. write_one_byte_journal has the library write and
 * seal a journal, swaps that journal's records for its own, then reseals it.
 */
#include "tests/support/zip_patch.h"

#include "platform/base/text.h"
#include "zip/ZipArchive.h"
#include "zip/ZipFile.h"
#include "zip/ZipJournal.h"
#include "zip/ZipMemFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace rovana::test {

namespace {

// Where one header field lies, counted from the header's signature: the fixed local header is 30
// bytes and the fixed central header is 46, so each name starts right after.
struct Place {
    int local;   // offset in the local header, -1 when it has none
    int central; // offset in the central header, -1 when it has none
    // In bytes: 2 or 4, or 0 for the name, whose length is stored in a separate field.
    int width;
};

// The central header has a "version made by" field at 4 that the local header lacks, so most
// shared fields sit two bytes further in; for example, crc is at 14 in the local header and at 16
// in the central one.
Place place_of(ZipField field)
{
    switch (field) {
    case ZipField::madeBy: return {-1, 4, 2};
    case ZipField::flags: return {6, 8, 2};
    case ZipField::method: return {8, 10, 2};
    case ZipField::time: return {10, 12, 2};
    case ZipField::date: return {12, 14, 2};
    case ZipField::crc: return {14, 16, 4};
    case ZipField::compressedSize: return {18, 20, 4};
    case ZipField::uncompressedSize: return {22, 24, 4};
    case ZipField::extraLength: return {28, 30, 2};
    case ZipField::commentLength: return {-1, 32, 2};
    case ZipField::externalAttributes: return {-1, 38, 4};
    case ZipField::localOffset: return {-1, 42, 4};
    case ZipField::name: return {30, 46, 0};
    }
    // Reached only for a value outside the enumeration, since every enumerator returns above.
    throw std::invalid_argument("unknown zip field");
}

// Builds the value from the most significant byte down, so bytes 50 4b 03 04 at width 4 give
// 0x04034b50; a read that would pass the end throws instead.
uint32_t read_le(const std::string& bytes, size_t at, int width)
{
    if (at + width > bytes.size())
        throw std::out_of_range("zip field past the end");
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// Any width other than 2 is written as four bytes.
std::string le(uint32_t value, int width) { return width == 2 ? le16(static_cast<uint16_t>(value)) : le32(value); }

} // namespace

// Compares the raw stored names; with duplicate names the lowest index wins.
size_t ZipLayout::index_of(const std::string& name) const
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == name)
            return i;
    throw std::out_of_range("no entry " + name);
}

ZipLayout zip_layout(const std::string& archive)
{
    // The library opens only a file object, so the string is first copied into a memory file.
    CZipMemFile memory;
    memory.Write(archive.data(), static_cast<uint32_t>(archive.size()));
    CZipArchive zip;
    ZipLayout layout;
    try {
        zip.Open(memory, CZipArchive::zipOpenReadOnly);
        // A negative count of leading bytes is taken as zero; this value is added to the library's
        // offsets to turn them into offsets in the string.
        layout.before = static_cast<uint32_t>(std::max<int64_t>(zip.GetStorage().m_uBytesBeforeZip, 0));
        const auto& info = zip.GetCentralDir().GetInfo();
        layout.directory = layout.before + info.m_uOffset;
        layout.end = static_cast<uint32_t>(info.m_uEndOffset);
        for (uint16_t i = 0; i < zip.GetCount(); ++i) {
            const CZipFileHeader* header = zip[i];
            ZipLayout::Entry entry;
            entry.local = layout.before + header->m_uOffset;
            entry.compressed = header->m_uComprSize;
            // Reads the name and extra lengths (at 26 and 28) from the local header itself, not
            // from the central one; for example, an 8-byte name with no extra gives local + 38.
            entry.data = entry.local + 30 + read_le(archive, entry.local + 26, 2) + read_le(archive, entry.local + 28, 2);
            layout.entries.push_back(entry);
        }
    } catch (...) {
        // Closes in the library's after-exception mode, then rethrows the library's own exception
        // unchanged.
        zip.Close(CZipArchive::afAfterException);
        throw;
    }
    zip.Close();
    // The central headers in the directory's order, each matched to its entry
    // by the local-header offset it names.
    for (uint32_t at = layout.directory; at + 46 <= layout.end && read_le(archive, at, 4) == 0x02014b50;) {
        // Matching is by local offset, so an entry that no central header names keeps central 0
        // and an empty name.
        uint32_t local = layout.before + read_le(archive, at + 42, 4);
        uint32_t name = read_le(archive, at + 28, 2);
        for (auto& entry : layout.entries)
            if (entry.local == local) {
                entry.central = at;
                entry.name = archive.substr(at + 46, name);
            }
        // Steps over the fixed 46 bytes plus the name, extra and comment lengths (at 28, 30 and
        // 32); for example, name 8, extra 0 and comment 0 give 54.
        at += 46 + name + read_le(archive, at + 30, 2) + read_le(archive, at + 32, 2);
    }
    return layout;
}

// Low byte first, as zip stores all its numbers.
std::string le16(uint16_t value) { return std::string {char(value), char(value >> 8)}; }
std::string le32(uint32_t value)
{
    return std::string {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
}

// Takes the bytes by value so callers can move their string in; replace() overwrites exactly
// with.size() bytes, so the length stays the same.
std::string patched(std::string bytes, size_t at, const std::string& with)
{
    if (at + with.size() > bytes.size())
        throw std::out_of_range("patch past the end");
    bytes.replace(at, with.size(), with);
    return bytes;
}

// A field at -1 on one side is skipped on that side whatever side is asked for; ZipSide::both
// writes every header that holds the field.
void patch_entry(std::string& bytes, const ZipLayout& layout, size_t entry, ZipField field, uint32_t value,
                 ZipSide side)
{
    const Place place = place_of(field);
    const auto& e = layout.entries.at(entry);
    if (place.local >= 0 && side != ZipSide::central)
        bytes = patched(std::move(bytes), e.local + place.local, le(value, place.width));
    if (place.central >= 0 && side != ZipSide::local)
        bytes = patched(std::move(bytes), e.central + place.central, le(value, place.width));
}

// The length is fixed because the name-length fields and every later offset are left as they are;
// the name is written at 30 in the local header and at 46 in the central one.
void patch_name(std::string& bytes, const ZipLayout& layout, size_t entry, const std::string& name)
{
    const auto& e = layout.entries.at(entry);
    if (name.size() != e.name.size())
        throw std::invalid_argument("a patched name keeps its length");
    bytes = patched(std::move(bytes), e.local + 30, name);
    bytes = patched(std::move(bytes), e.central + 46, name);
}

// Every side other than local reads the central copy, both included.
uint32_t entry_field(const std::string& bytes, const ZipLayout& layout, size_t entry, ZipField field, ZipSide side)
{
    const Place place = place_of(field);
    const auto& e = layout.entries.at(entry);
    if (side == ZipSide::local)
        return read_le(bytes, e.local + place.local, place.width);
    return read_le(bytes, e.central + place.central, place.width);
}

// Offsets are counted from the end record's signature: 8 and 10 hold the two entry counts, 12 the
// directory size, 16 its offset and 20 the comment length.
void patch_end(std::string& bytes, const ZipLayout& layout, ZipEndField field, uint32_t value)
{
    switch (field) {
    case ZipEndField::entryCount:
        bytes = patched(std::move(bytes), layout.end + 8, le16(static_cast<uint16_t>(value)) + le16(static_cast<uint16_t>(value)));
        break;
    case ZipEndField::directorySize: bytes = patched(std::move(bytes), layout.end + 12, le32(value)); break;
    case ZipEndField::directoryOffset: bytes = patched(std::move(bytes), layout.end + 16, le32(value)); break;
    case ZipEndField::commentLength: bytes = patched(std::move(bytes), layout.end + 20, le16(static_cast<uint16_t>(value))); break;
    }
}

// The library writes a genuine journal that keeps the byte range (0, 1) and seals it, which gives
// a header the replay accepts; the records are then replaced and the journal resealed over the
// archive.
void write_one_byte_journal(const std::filesystem::path& archive, const std::vector<std::pair<uint32_t, char>>& records)
{
    const std::wstring archivePath = platform::from_utf8(archive.string());
    {
        // The scope closes the file and the journal before the journal file is read back.
        CZipFile file(archivePath, CZipFile::modeReadWrite);
        CZipJournal journal;
        journal.Begin(file);
        journal.Keep(0, 1);
        journal.Seal();
        journal.Leave();
    }
    // The header is 80 bytes; the record count is at 12 and a 64-bit body length is at 56.
    constexpr size_t kHeader = 80, kRecordsAt = 12, kBodyLengthAt = 56;
    const std::filesystem::path path = platform::to_utf8(CZipJournal::PathFor(archivePath));
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Keeps only the header and drops the record the library wrote.
    bytes.resize(kHeader);
    bytes.reserve(kHeader + records.size() * 13);
    for (const auto& [offset, byte] : records)
        bytes += le32(offset) + std::string(4, '\0') + le32(1) + byte;
    // For example, two records give a body of 26.
    const uint64_t body = bytes.size() - kHeader;
    bytes.replace(kRecordsAt, 4, le32(static_cast<uint32_t>(records.size())));
    // Writes the 64-bit body length as its low half followed by its high half.
    bytes.replace(kBodyLengthAt, 8, le32(static_cast<uint32_t>(body)) + le32(static_cast<uint32_t>(body >> 32)));
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The header changed, so the seal is computed again over the archive as it now stands.
    CZipJournal::Reseal(archivePath);
}

} // namespace rovana::test
