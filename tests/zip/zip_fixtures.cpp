/*
 * Builds and inspects the archives that the damage and fault tests use. make_archive writes
 * entries through CZipArchive into a memory file, then overwrites chosen header, extra-field and
 * end-record fields using the offsets from zip_layout, so forged values never pass through the
 * writer's own checks. read_all reads every non-directory entry back through the library, while
 * judge and unzip_p read the same archive with the unzip and python3 programs. sample_bytes gives
 * repeatable payloads from a seed, and raw_deflate and crc32_of give zlib's result for a payload
 * so that sizes and checksums can be forged against it.
 */
#include "tests/zip/zip_fixtures.h"

#include "platform/base/text.h"
#include "platform/system/process.h"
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

// Replaces each non-alphanumeric character with '_', e.g. "3-byte extra tail" becomes
// "3_byte_extra_tail"; the cast to unsigned char keeps isalnum defined for bytes above 127.
std::string test_name(const char* label)
{
    std::string name;
    for (const char* p = label; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

int run_in(const fs::path& folder, std::vector<std::string> argv, std::string* output)
{
    platform::RunOptions options;
    options.working_folder = fs::absolute(folder).string();
    return platform::run_program(argv, options, output).exit_code;
}

// A python3 wrapper opens input, passes it to the program as standard input, and exits with that
// program's status; the wrapper's own arguments go in front, so the original argv starts at
// sys.argv[2].
int run_with_input(const fs::path& input, std::vector<std::string> argv, std::string* output)
{
    argv.insert(argv.begin(), {"python3", "-c",
                               "import subprocess, sys\n"
                               "with open(sys.argv[1], 'rb') as i:\n"
                               "    sys.exit(subprocess.call(sys.argv[2:], stdin=i))\n",
                               input.string()});
    return rovana::test::run_program(argv, output);
}

std::string sample_bytes(size_t size, uint32_t seed, bool compressible)
{
    std::string out(size, '\0');
    // Spreads the seed with a multiplicative hash; the +1 means seed 0 starts from state 1.
    uint32_t x = seed * 2654435761u + 1;
    static const char words[] = "the quick brown fox jumps over the lazy dog 0123456789\n";
    for (size_t i = 0; i < size; ++i) {
        // A 32-bit linear congruential step; only the top 8 bits are used below.
        x = x * 1664525u + 1013904223u;
        // sizeof words - 1 drops the terminating NUL and leaves 55 characters to pick from; the
        // incompressible mode uses the whole top byte instead.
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
        // Puts a backslash before each of the four wildcard characters, e.g. "a[1].txt" becomes
        // "a\[1\].txt".
        if (c == '[' || c == ']' || c == '*' || c == '?')
            pattern += '\\';
        pattern += c;
    }
    argv.insert(argv.end(), {archive.string(), pattern});
    // 1 is a warning (bytes in front of the archive, for one).
    int status = rovana::test::run_program(argv, &bytes);
    // Both exit status 0 and status 1 count as success.
    return status == 0 || status == 1;
}

void write_tree(const fs::path& folder, const Files& files)
{
    for (const auto& [name, bytes] : files) {
        fs::path path = folder / name;
        // Creates missing parent folders for nested names such as "sub/b.txt" before writing each
        // file.
        fs::create_directories(path.parent_path());
        rovana::test::write_file(path, bytes);
    }
}

std::string raw_deflate(const std::string& data, int level)
{
    z_stream s {};
    // Negative window bits give a raw deflate stream with no zlib header or trailer, the form a
    // ZIP entry stores.
    deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound plus 16 bytes of slack lets the single Z_FINISH call below finish the stream;
    // the string is trimmed to total_out afterwards.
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
    // crc32 started from 0 gives the standard CRC-32 of data, the value a ZIP header holds.
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

namespace {

// Checks an archive the way another program would read it: testzip() finds
// nothing, every entry's bytes equal the file of its name under `expected`,
// no name climbs out or starts at a root; prints "name method flags" per entry.
const char kChecker[] = R"(import os, sys, zipfile
archive, expected, pwd = sys.argv[1], sys.argv[2], sys.argv[3]
z = zipfile.ZipFile(archive)
if pwd:
    z.setpassword(pwd.encode())
assert z.testzip() is None
for info in z.infolist():
    parts = info.filename.split('/')
    assert not info.filename.startswith('/') and '..' not in parts and '.' not in parts, info.filename
    assert ':' not in parts[0] and '\\' not in info.filename, info.filename
    data = z.read(info)
    if not info.filename.endswith('/'):
        with open(os.path.join(expected, info.filename), 'rb') as f:
            assert f.read() == data, info.filename
    print(info.filename, info.compress_type, info.flag_bits & 0xF)
)";

} // namespace

ToolView judge(const fs::path& archive, const fs::path& expected, const std::string& password)
{
    ToolView view;
    // The checker script is written next to the archive, so the archive's folder must be writable.
    fs::path script = archive.parent_path() / "check.py";
    rovana::test::write_file(script, kChecker);
    std::vector<std::string> unzip = {"unzip", "-tq"};
    if (!password.empty())
        unzip.insert(unzip.end(), {"-P", password});
    unzip.push_back(archive.string());
    view.unzipOk = rovana::test::run_program(unzip) == 0;
    std::string listing;
    view.pythonOk = rovana::test::run_program({"python3", script.string(), archive.string(), expected.string(), password}, &listing) == 0;
    size_t at = 0;
    // Each listing line "name method flags" is split at its first space into methodAndFlags, keyed
    // by name.
    while (at < listing.size()) {
        size_t end = listing.find('\n', at);
        std::string line = listing.substr(at, end - at);
        // A last line with no '\n' moves at to the end of the listing, which ends the loop.
        at = end == std::string::npos ? listing.size() : end + 1;
        size_t space = line.find(' ');
        if (space != std::string::npos)
            view.methodAndFlags[line.substr(0, space)] = line.substr(space + 1);
    }
    return view;
}

// Every file under `expected` extracts byte for byte with unzip -p too.
void expect_unzip_p_identical(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& files,
                              const std::string& password)
{
    // Each file is checked on its own, with its name in the failure message, so one bad entry does
    // not hide the others.
    for (const auto& [name, bytes] : files) {
        std::string got;
        EXPECT_TRUE(unzip_p(archive, name, got, password)) << name;
        EXPECT_EQ(bytes, got) << name;
    }
}

Fixture make_archive(const std::vector<FixtureEntry>& entries, const FixtureOptions& options)
{
    CZipMemFile memory;
    {
        CZipArchive zip;
        // If anything throws before the normal Close, Closer aborts the archive with
        // afAfterException; done is set only once that Close has returned.
        struct Closer {
            CZipArchive& zip;
            bool done = false;
            ~Closer()
            {
                if (!done)
                    zip.Close(CZipArchive::afAfterException);
            }
        } closer {zip};
        // The archive is written into memory; only the resulting bytes leave this block.
        zip.Open(memory, CZipArchive::zipCreate);
        for (const FixtureEntry& e : entries) {
            CZipFileHeader header;
            header.SetFileName(platform::from_utf8(e.name));
            header.m_uModTime = e.dosTime;
            header.m_uModDate = e.dosDate;
            // Names ending in '/' get the directory attribute 0x10 and all others the archive
            // attribute 0x20.
            header.SetWindowsAttributes(!e.name.empty() && e.name.back() == '/' ? 0x10 : 0x20);
            // Bytes 0–1 are the record id in little-endian order and bytes 4 onward its data; the
            // given size word in bytes 2–3 is patched in later.
            if (e.centralExtra.size() >= 4) {
                uint16_t id = static_cast<uint8_t>(e.centralExtra[0]) | static_cast<uint8_t>(e.centralExtra[1]) << 8;
                CZipExtraData* record = header.GetCentralExtraField().AddRecord(id);
                record->m_data.assign(e.centralExtra.begin() + 4, e.centralExtra.end());
            }
            // The password is set anew for each entry, with nullptr for none, so one entry's
            // password never carries over to the next.
            zip.SetPassword(e.password.empty() ? nullptr : platform::from_utf8(e.password).c_str());
            // Method 8 compresses at level 6; every other method is written stored at level 0 and
            // patched afterwards when needed.
            if (!zip.BeginNewEntry(header, e.method == 8 ? 6 : 0))
                throw CZipException(CZipException::genericError);
            zip.WriteEntryData(e.data.data(), static_cast<uint32_t>(e.data.size()));
            zip.FinishNewEntry();
        }
        if (!options.comment.empty())
            zip.SetGlobalComment(platform::from_utf8(options.comment));
        zip.Close();
        closer.done = true;
    }
    Fixture fixture;
    // The prefix goes in front of the finished bytes and the layout is parsed from the combined
    // string, so every offset already includes the prefix.
    fixture.bytes = options.prefix + std::string(memory.GetBuffer(), memory.GetLength());
    fixture.layout = rovana::test::zip_layout(fixture.bytes);
    std::string& b = fixture.bytes;
    const auto& layout = fixture.layout;
    using rovana::test::ZipField;
    using rovana::test::ZipSide;
    for (size_t i = 0; i < entries.size(); ++i) {
        const FixtureEntry& e = entries[i];
        if (e.method != 0 && e.method != 8)
            rovana::test::patch_entry(b, layout, i, ZipField::method, e.method);
        // A negative madeBy or externalAttributes leaves the written value as it is.
        if (e.madeBy >= 0)
            rovana::test::patch_entry(b, layout, i, ZipField::madeBy, static_cast<uint32_t>(e.madeBy));
        if (e.externalAttributes >= 0)
            rovana::test::patch_entry(b, layout, i, ZipField::externalAttributes,
                                      static_cast<uint32_t>(e.externalAttributes));
        if (e.centralExtra.size() >= 4) {
            // The record went in with its true size word; the given one replaces it.
            std::string written = e.centralExtra.substr(0, 2) +
                                  rovana::test::le16(static_cast<uint16_t>(e.centralExtra.size() - 4)) +
                                  e.centralExtra.substr(4);
            // Searches from the entry's central header for the record as written, then overwrites
            // its id and size with the four given bytes.
            size_t at = b.find(written, layout.entries[i].central);
            b = rovana::test::patched(b, at, e.centralExtra.substr(0, 4));
        }
        if (e.forgeCrc)
            rovana::test::patch_entry(b, layout, i, ZipField::crc, e.crc);
        if (e.forgeSizes) {
            rovana::test::patch_entry(b, layout, i, ZipField::compressedSize, e.compressedSize);
            rovana::test::patch_entry(b, layout, i, ZipField::uncompressedSize, e.uncompressedSize);
        }
        if (e.forgeLocalMethod)
            rovana::test::patch_entry(b, layout, i, ZipField::method, e.localMethod, ZipSide::local);
    }
    using rovana::test::ZipEndField;
    // End-record forgeries are applied after all entry patches, each replacing one field of the
    // end record found by the layout.
    if (options.forgeEntryCount)
        rovana::test::patch_end(b, layout, ZipEndField::entryCount, options.entryCount);
    if (options.forgeDirectorySize)
        rovana::test::patch_end(b, layout, ZipEndField::directorySize, options.directorySize);
    if (options.forgeDirectoryOffset)
        rovana::test::patch_end(b, layout, ZipEndField::directoryOffset, options.directoryOffset);
    if (options.forgeCommentLength)
        rovana::test::patch_end(b, layout, ZipEndField::commentLength, options.commentLength);
    return fixture;
}

// Throws genericError on any false ExtractFile and closes with afAfterException on every path; the
// pairs come back in archive order, directories left out.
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
