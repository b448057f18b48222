/*
 * Writes a zip archive by hand with zlib. Each entry's local header, name and data go straight
 * into the archive, while its central directory record builds up in a second string. That string
 * is appended at the end, followed by an optional end record. Switches on each entry alter the
 * recorded CRC, the uncompressed size and the flags.
 */
#include "res/SmallZipWriter.h"

#include <cstdio>
#include <stdexcept>
#include <zlib.h>

namespace res {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint16_t kVersion = 20; // 2.0: deflate and folders
constexpr std::uint16_t kStored = 0, kDeflated = 8;

void put16(std::string& out, std::uint32_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Negative window bits make zlib emit raw deflate with no header or checksum, as zip method 8
// requires. The output is sized by deflateBound, so a single Z_FINISH call completes.
std::string raw_deflate(const std::string& data)
{
    z_stream z {};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return out;
}

} // namespace

std::string write_zip(const std::vector<ZipEntry>& entries, const ZipOptions& options)
{
    std::string archive, central;
    for (const ZipEntry& e : entries) {
        // The CRC-32 of the uncompressed data; bad_crc records it plus one.
        const std::uint32_t crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())))
            + (e.bad_crc ? 1 : 0);
        const std::string body = e.deflate ? raw_deflate(e.data) : e.data;
        // When forged_size is not negative, it replaces the recorded uncompressed size. The
        // compressed size is always the real body's.
        const std::uint32_t size = e.forged_size >= 0 ? static_cast<std::uint32_t>(e.forged_size)
                                                      : static_cast<std::uint32_t>(e.data.size());
        const std::uint16_t flags = e.encrypted_flag ? 1 : 0;
        // Where this entry's local header starts, recorded in its central record.
        const std::uint32_t local_offset = static_cast<std::uint32_t>(archive.size());
        // The fields from version needed through the extra-field length, written as the same bytes
        // in the local and central headers.
        const auto common = [&](std::string& out) {
            put16(out, kVersion);
            put16(out, flags);
            put16(out, e.deflate ? kDeflated : kStored);
            put16(out, options.dos_time);
            put16(out, options.dos_date);
            put32(out, crc);
            put32(out, static_cast<std::uint32_t>(body.size()));
            put32(out, size);
            put16(out, static_cast<std::uint32_t>(e.name.size()));
            put16(out, 0); // no extra field
        };
        put32(archive, kLocalSignature);
        common(archive);
        archive += e.name;
        archive += body;

        put32(central, kCentralSignature);
        // With version 20 this gives 0x0314, so readers take the external attributes as a Unix
        // mode.
        put16(central, (3 << 8) | kVersion); // made by: Unix
        common(central);
        put16(central, 0); // comment length
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, 0100644u << 16); // external: a regular file, rw-r--r--
        put32(central, local_offset);
        central += e.name;
    }
    // The central directory starts right after the last local entry.
    const std::uint32_t central_offset = static_cast<std::uint32_t>(archive.size());
    archive += central;
    // Without end_record, the archive ends at the central directory.
    if (options.end_record) {
        put32(archive, kEndSignature);
        put16(archive, 0);
        put16(archive, 0);
        put16(archive, static_cast<std::uint32_t>(entries.size()));
        put16(archive, static_cast<std::uint32_t>(entries.size()));
        put32(archive, static_cast<std::uint32_t>(central.size()));
        put32(archive, central_offset);
        put16(archive, 0);
    }
    return archive;
}

} // namespace res
