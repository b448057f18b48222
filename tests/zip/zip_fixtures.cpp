#include "tests/zip/zip_fixtures.h"

#include "platform/base/text.h"
#include "zip/ZipCrc32Cryptograph.h"
#include "zip/ZipFileException.h"
#include "zip/ZipMemFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#if defined(__SANITIZE_ADDRESS__)
// A memory file sized to a forged 4 GiB claim must see a failed allocation
// (505), not an abort of the test program.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace ziptest {

std::string test_name(const char* label)
{
    std::string name;
    for (const char* p = label; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

int shell(const std::string& command, std::string* output)
{
    return rovana::test::run_program({"sh", "-c", command}, output);
}

std::string quote(const fs::path& path)
{
    std::string out = "'";
    for (char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string sample_bytes(size_t size, uint32_t seed, bool compressible)
{
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    static const char words[] = "the quick brown fox jumps over the lazy dog 0123456789\n";
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = compressible ? words[(x >> 24) % (sizeof words - 1)] : static_cast<char>(x >> 24);
    }
    return out;
}

bool unzip_p(const fs::path& archive, const std::string& name, std::string& bytes, const std::string& password)
{
    bytes.clear();
    std::vector<std::string> argv = {"unzip", "-p"};
    if (!password.empty())
        argv.insert(argv.end(), {"-P", password});
    // unzip reads its name arguments as wildcards: brackets are escaped.
    std::string pattern;
    for (char c : name) {
        if (c == '[' || c == ']' || c == '*' || c == '?')
            pattern += '\\';
        pattern += c;
    }
    argv.insert(argv.end(), {archive.string(), pattern});
    // 1 is a warning (bytes in front of the archive, for one).
    int status = rovana::test::run_program(argv, &bytes);
    return status == 0 || status == 1;
}

void write_tree(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& files)
{
    for (const auto& [name, bytes] : files) {
        fs::path path = folder / name;
        fs::create_directories(path.parent_path());
        rovana::test::write_file(path, bytes);
    }
}

std::string raw_deflate(const std::string& data, int level)
{
    z_stream s {};
    deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, data.size()) + 16, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

uint32_t crc32_of(const std::string& data)
{
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

namespace {
void put16(std::string& out, uint16_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, uint32_t v)
{
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}
} // namespace

RawArchive build_raw(const std::vector<RawEntry>& entries, const RawOptions& options)
{
    RawArchive archive;
    std::string& out = archive.bytes;
    out = options.prefix;
    std::string central;
    for (const RawEntry& e : entries) {
        std::string stored = e.method == 8 ? raw_deflate(e.data) : e.data;
        uint32_t crc = crc32_of(e.data);
        uint16_t flags = e.flags;
        if (!e.password.empty()) {
            flags |= 1;
            CZipCrc32Cryptograph cipher;
            cipher.SeedKeys(e.password.data(), static_cast<uint32_t>(e.password.size()));
            std::string header = sample_bytes(12, static_cast<uint32_t>(e.name.size()), false);
            header[11] = static_cast<char>((flags & 8) ? (e.dosTime >> 8) : (crc >> 24));
            std::string all = header + stored;
            cipher.Encode(all.data(), static_cast<uint32_t>(all.size()));
            stored = all;
        }
        uint32_t compressed = static_cast<uint32_t>(stored.size());
        uint32_t uncompressed = static_cast<uint32_t>(e.data.size());
        if (e.forgeCrc)
            crc = e.crc;
        if (e.forgeSizes) {
            compressed = e.compressedSize;
            uncompressed = e.uncompressedSize;
        }
        uint32_t localOffset = static_cast<uint32_t>(out.size() - options.prefix.size());
        archive.localOffsets.push_back(static_cast<uint32_t>(out.size()));
        out += std::string("PK\3\4", 4);
        put16(out, 20);
        put16(out, flags);
        put16(out, e.forgeLocalMethod ? e.localMethod : e.method);
        put16(out, e.dosTime);
        put16(out, e.dosDate);
        put32(out, crc);
        put32(out, compressed);
        put32(out, uncompressed);
        put16(out, static_cast<uint16_t>(e.name.size()));
        put16(out, static_cast<uint16_t>(e.localExtra.size()));
        out += e.name + e.localExtra + stored;

        std::string c("PK\1\2", 4);
        put16(c, e.madeBy);
        put16(c, 20);
        put16(c, flags);
        put16(c, e.method);
        put16(c, e.dosTime);
        put16(c, e.dosDate);
        put32(c, crc);
        put32(c, compressed);
        put32(c, uncompressed);
        put16(c, static_cast<uint16_t>(e.name.size()));
        put16(c, static_cast<uint16_t>(e.centralExtra.size()));
        put16(c, static_cast<uint16_t>(e.comment.size()));
        put16(c, 0);
        put16(c, 0);
        put32(c, e.externalAttributes);
        put32(c, localOffset);
        c += e.name + e.centralExtra + e.comment;
        archive.centralOffsets.push_back(static_cast<uint32_t>(central.size()));
        central += c;
    }
    archive.directoryOffset = static_cast<uint32_t>(out.size());
    for (auto& offset : archive.centralOffsets)
        offset += archive.directoryOffset;
    out += central;
    archive.endOffset = static_cast<uint32_t>(out.size());
    out += std::string("PK\5\6", 4);
    uint16_t count = options.forgeEntryCount ? options.entryCount : static_cast<uint16_t>(entries.size());
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, options.forgeDirectorySize ? options.directorySize : static_cast<uint32_t>(central.size()));
    put32(out, options.forgeDirectoryOffset ? options.directoryOffset
                                            : archive.directoryOffset - static_cast<uint32_t>(options.prefix.size()));
    put16(out, options.forgeCommentLength ? options.commentLength : static_cast<uint16_t>(options.comment.size()));
    out += options.comment;
    return archive;
}

std::vector<std::pair<std::string, std::string>> read_all(const fs::path& archive, const std::string& password)
{
    std::vector<std::pair<std::string, std::string>> result;
    CZipArchive zip;
    struct Closer {
        CZipArchive& zip;
        ~Closer() { zip.Close(CZipArchive::afAfterException); }
    } closer {zip};
    zip.Open(platform::from_utf8(archive.string()), CZipArchive::zipOpenReadOnly);
    zip.SetPassword(platform::from_utf8(password).c_str());
    for (uint16_t i = 0; i < zip.GetCount(); ++i) {
        CZipFileHeader* header = zip[i];
        if (header->IsDirectory())
            continue;
        CZipMemFile memory;
        if (!zip.ExtractFile(i, memory, true))
            throw CZipException(CZipException::genericError);
        std::string bytes(memory.GetBuffer() ? memory.GetBuffer() : "", memory.GetLength());
        result.emplace_back(platform::to_utf8(header->GetFileName(false)), bytes);
    }
    return result;
}

} // namespace ziptest
