// Damaged archives for tests: the zip library writes a good archive, and a
// damage is a byte patch at an offset the library reports for it (a header,
// a field of it, the end record). Shared by the zip and skin tests so that
// there is one fixture writer (the library) and one way to break its output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace rovana::test {

// Where the records of an archive lie, as offsets into its bytes, in the
// library's entry order.
struct ZipLayout {
    struct Entry {
        std::string name;        // the stored name (raw bytes)
        uint32_t local = 0;      // local header
        uint32_t data = 0;       // first byte after the local header (an encryption header, then data)
        uint32_t central = 0;    // central header
        uint32_t compressed = 0; // stored size, with an encryption header
    };
    std::vector<Entry> entries;
    uint32_t before = 0;    // bytes in front of the archive
    uint32_t directory = 0; // first central header
    uint32_t end = 0;       // end record
    size_t index_of(const std::string& name) const; // throws std::out_of_range
};

// Opens the bytes with the library (read-only, from memory); throws what it throws.
ZipLayout zip_layout(const std::string& archive);

std::string le16(uint16_t value);
std::string le32(uint32_t value);

// The bytes with `with` written over them at `at` (the length is kept).
std::string patched(std::string bytes, size_t at, const std::string& with);

// Fields of an entry's headers. A field both headers hold is patched in both
// unless a side is named.
enum class ZipField { madeBy, flags, method, time, date, crc, compressedSize, uncompressedSize,
                      extraLength, commentLength, externalAttributes, localOffset, name };
enum class ZipSide { both, local, central };
// Sets a 16- or 32-bit field (name: `value` ignored, use patch_name).
void patch_entry(std::string& bytes, const ZipLayout& layout, size_t entry, ZipField field, uint32_t value,
                 ZipSide side = ZipSide::both);
// Replaces the stored name in both headers by one of the same length.
void patch_name(std::string& bytes, const ZipLayout& layout, size_t entry, const std::string& name);
// Reads a field (the central header's copy unless the local is named).
uint32_t entry_field(const std::string& bytes, const ZipLayout& layout, size_t entry, ZipField field,
                     ZipSide side = ZipSide::central);

enum class ZipEndField { entryCount, directorySize, directoryOffset, commentLength };
// entryCount sets both counts of the end record.
void patch_end(std::string& bytes, const ZipLayout& layout, ZipEndField field, uint32_t value);

// The widest journal a replay's checks admit, beside the archive at `archive`:
// the header of a journal the library writes, over an overwrite's one-byte
// records (offset, byte) in the order given, sealed over the archive as it
// stands.
void write_one_byte_journal(const std::filesystem::path& archive, const std::vector<std::pair<uint32_t, char>>& records);

} // namespace rovana::test
