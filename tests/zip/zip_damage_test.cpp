// Damaged, forged and hostile archives: each ends in a clean refusal or
// exception with the right code, never a crash, a hang or wrong bytes.
#include "tests/zip/zip_fixtures.h"

#include "platform/base/text.h"
#include "zip/ZipMemFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace ziptest;
using rovana::test::TempDir;

namespace {

// Code for an extraction that returned false without throwing.
constexpr int kReturnedFalse = 1;

// Shared 5000-byte payload (seed 40) carried by both base entries, so anything extracted from a
// damaged archive is compared against one known string.
const std::string kText = sample_bytes(5000, 40);

// s.txt uses the default method and d.txt uses method 8; rows that forge fields refer to these by
// index 0 and 1, both in this list and in the layout built from it.
std::vector<FixtureEntry> base_entries()
{
    return {FixtureEntry {.name = "s.txt", .data = kText}, FixtureEntry {.name = "d.txt", .data = kText, .method = 8}};
}

using rovana::test::le16;
using rovana::test::le32;
using rovana::test::patched;

struct Outcome {
    int code = 0;                       // first error, kReturnedFalse, or 0
    std::vector<std::string> contents;  // what extracted fine
    // Set when Close throws; every test requires it to stay false, so a damaged archive must still
    // close.
    bool closeThrew = false;
};

// Opens the archive and extracts every entry; records the first failure.
Outcome attempt(const fs::path& path, const std::string& password = "")
{
    Outcome outcome;
    CZipArchive zip;
    // A failed Open is recorded and the extraction loop is skipped, but Close below still runs.
    outcome.code = error_of([&] { zip.Open(platform::from_utf8(path.string()), CZipArchive::zipOpenReadOnly); });
    if (outcome.code == 0) {
        zip.SetPassword(platform::from_utf8(password).c_str());
        // Every entry is tried even after an earlier one fails, so one damaged entry does not hide
        // whether the others still extract correctly.
        for (uint16_t i = 0; i < zip.GetCount(); ++i) {
            CZipMemFile memory;
            bool ok = false;
            int code = error_of([&] {
                CZipFileHeader* header = zip[i];
                // Pre-sizes the memory file only for claims under 2^24 (16,777,216) bytes, so a
                // forged claim such as 0xFFFFFFF0 is not allocated up front and growth is left to
                // ExtractFile.
                if (header->m_uUncomprSize < (1u << 24))
                    memory.SetLength(header->m_uUncomprSize);
                memory.SeekToBegin();
                ok = zip.ExtractFile(i, memory, true);
            });
            // A false return without an exception counts as kReturnedFalse, except for directory
            // entries, whose false return is not treated as a failure.
            if (code == 0 && !ok && !zip[i]->IsDirectory())
                code = kReturnedFalse;
            if (code == 0 && ok)
                outcome.contents.emplace_back(memory.GetBuffer() ? memory.GetBuffer() : "", memory.GetLength());
            if (code != 0 && outcome.code == 0)
                outcome.code = code;
        }
    }
    // Close is attempted in every case, including after a failed Open, and any exception it throws
    // is recorded instead of escaping the test.
    try {
        zip.Close(0, false);
    } catch (...) {
        outcome.closeThrew = true;
    }
    return outcome;
}

// One table row: a label that becomes the test name, a generator for the archive bytes, and the
// set of first-error codes that pass.
struct DamageRow {
    const char* name;
    // A function rather than a string, so each archive is built when its test runs and not during
    // static initialization.
    std::function<std::string()> bytes;
    std::set<int> codes;
};

// Each row starts from base_entries and then cuts the bytes at layout offsets, forges a field
// through FixtureOptions or FixtureEntry, or patches bytes in place.
const DamageRow kDamage[] = {
    {"shorter than an end record", [] { return std::string("PK\5\6\0\0\0\0\0\0", 10); }, {221}},
    {"no end record", [] { auto a = make_archive(base_entries()); return a.bytes.substr(0, a.layout.end); }, {221}},
    {"cut inside the end record", [] { auto a = make_archive(base_entries()); return a.bytes.substr(0, a.layout.end + 10); }, {221, 201}},
    {"cut inside the directory", [] { auto a = make_archive(base_entries()); return a.bytes.substr(0, a.layout.directory + 30) + a.bytes.substr(a.layout.end); }, {201}},
    {"comment past the end", [] { return make_archive(base_entries(), {.comment = "abc", .forgeCommentLength = true, .commentLength = 100}).bytes; }, {201}},
    {"3 entries, directory size 0", [] {
         auto e = base_entries();
         // The third entry copies s.txt and is renamed so the names stay distinct; a directory
         // size of 0 then has to stand for three real headers.
         e.push_back(e[0]);
         e[2].name = "t.txt";
         return make_archive(e, {.forgeDirectorySize = true, .directorySize = 0}).bytes;
     }, {201}},
    {"end-record maxima with a Zip64 locator", [] {
         auto a = make_archive(base_entries(), {.forgeEntryCount = true, .entryCount = 0xFFFF});
         // Four signature bytes and 16 zero bytes, 20 in all, inserted directly in front of the
         // end record.
         std::string locator = std::string("PK\6\7", 4) + std::string(16, '\0');
         return a.bytes.substr(0, a.layout.end) + locator + a.bytes.substr(a.layout.end);
     }, {222}},
    {"end-record maxima without a locator", [] {
         auto a = make_archive(base_entries());
         // End offset + 8 is where the per-disk and total entry counts begin; both become 0xFFFF,
         // with no locator in front.
         return patched(a.bytes, a.layout.end + 8, le16(0xFFFF) + le16(0xFFFF));
     }, {201}},
    {"flipped central signature", [] { auto a = make_archive(base_entries()); return patched(a.bytes, a.layout.entries[1].central + 2, "X"); }, {201}},
    {"3-byte extra tail", [] {
         auto e = base_entries();
         // Record id bytes 0x99 0x99 with a declared data length of 0, followed by 3 bytes that no
         // record header covers.
         e[1].centralExtra = std::string("\x99\x99\x00\x00", 4) + "abc";
         return make_archive(e).bytes;
     }, {201}},
    {"two headers at one offset", [] { auto a = make_archive(base_entries()); return patched(a.bytes, a.layout.entries[1].central + 42, le32(0)); }, {201}},
    {"directory offset past the end record", [] { return make_archive(base_entries(), {.forgeDirectoryOffset = true, .directoryOffset = 0x7FFFFFF0}).bytes; }, {201}},
    {"wrapping directory offset", [] { return make_archive(base_entries(), {.forgeDirectoryOffset = true, .directoryOffset = 0xFFFFFFF0}).bytes; }, {201}},
    {"local offset past the end", [] { auto a = make_archive(base_entries()); return patched(a.bytes, a.layout.entries[1].central + 42, le32(0x7FFFFFFF)); }, {201}},
    {"flipped local signature", [] { auto a = make_archive(base_entries()); return patched(a.bytes, a.layout.entries[1].local + 3, "X"); }, {201}},
    {"differing local method", [] {
         auto e = base_entries();
         // Only the local header's method becomes 0; the central directory keeps method 8.
         e[1].forgeLocalMethod = true;
         e[1].localMethod = 0;
         return make_archive(e).bytes;
     }, {201}},
    {"stored CRC flipped", [] {
         auto e = base_entries();
         e[0].forgeCrc = true;
         // XOR with 1 flips only the lowest bit, so the stored CRC is off by one bit while the
         // data stays intact.
         e[0].crc = crc32_of(kText) ^ 1;
         return make_archive(e).bytes;
     }, {202}},
    {"deflate byte flipped", [] {
         auto a = make_archive(base_entries());
         // Byte 20 of d.txt's deflate stream; XOR with 0x55 flips four of its bits.
         size_t at = a.layout.entries[1].data + 20;
         a.bytes[at] = static_cast<char>(a.bytes[at] ^ 0x55);
         return a.bytes;
     }, {504, 506, 202}},
    {"deflate cut short", [] {
         auto e = base_entries();
         e[1].forgeSizes = true;
         // Claims 10 bytes fewer than the real deflate stream of kText while keeping the true
         // uncompressed size, so the stream is cut before its end.
         e[1].compressedSize = static_cast<uint32_t>(raw_deflate(kText).size() - 10);
         e[1].uncompressedSize = static_cast<uint32_t>(kText.size());
         return make_archive(e).bytes;
     }, {506, 504, 201}},
    {"disagreeing stored sizes", [] {
         auto e = base_entries();
         e[0].forgeSizes = true;
         // A stored entry whose claimed compressed size (5000) and uncompressed size (6000) cannot
         // both describe the same raw bytes.
         e[0].compressedSize = 5000;
         e[0].uncompressedSize = 6000;
         return make_archive(e).bytes;
     }, {201}},
    {"encrypted size under 12", [] {
         auto e = base_entries();
         e[0].password = "pw";
         e[0].forgeSizes = true;
         // Encrypted with pw but claiming only 5 bytes, fewer than the 12 named in the row label.
         e[0].compressedSize = 5;
         e[0].uncompressedSize = 5;
         return make_archive(e).bytes;
     }, {201}},
    {"size 0xFFFFFFF0", [] {
         auto e = base_entries();
         e[1].forgeSizes = true;
         e[1].compressedSize = 100;
         // An uncompressed claim near 4 GiB against 100 compressed bytes; attempt skips pre-sizing
         // it, and the sanitizer option in the fixtures turns a failed allocation into an error
         // instead of an abort.
         e[1].uncompressedSize = 0xFFFFFFF0;
         return make_archive(e).bytes;
     }, {201, 505}},
    {"stored size 0xFFFFFFF0", [] {
         auto e = base_entries();
         e[0].forgeSizes = true;
         e[0].compressedSize = 0xFFFFFFF0;
         e[0].uncompressedSize = 0xFFFFFFF0;
         return make_archive(e).bytes;
     }, {201, 505}},
    {"method 12", [] {
         auto e = base_entries();
         // make_archive writes any method other than 0 and 8 as stored and then patches the number
         // in, so the data stays raw bytes.
         e[0].method = 12;
         return make_archive(e).bytes;
     }, {kReturnedFalse}},
    {"method 99 with bit 0", [] {
         auto e = base_entries();
         // The password makes the entry encrypted, which sets the flag bit named in the row label;
         // method 99 is patched in afterwards.
         e[0].method = 99;
         e[0].password = "pw";
         return make_archive(e).bytes;
     }, {223}},
};

} // namespace

class ZipDamage : public testing::TestWithParam<DamageRow> {};

TEST_P(ZipDamage, EndsInTheNamedErrorAndClosesCleanly)
{
    TempDir dir;
    // Each run writes its own bad.zip into a fresh TempDir.
    rovana::test::write_file(dir / "bad.zip", GetParam().bytes());
    // pw is always passed, so rows with encrypted entries are read with their real password.
    Outcome outcome = attempt(dir / "bad.zip", "pw");
    // Passes when the first error is any code in the row's set.
    EXPECT_TRUE(GetParam().codes.count(outcome.code)) << "got " << outcome.code;
    EXPECT_FALSE(outcome.closeThrew);
    // Whatever did extract must equal kText exactly: damage may lead to a refusal but never to
    // wrong bytes.
    for (const auto& content : outcome.contents)
        EXPECT_EQ(kText, content);
}

INSTANTIATE_TEST_SUITE_P(Archives, ZipDamage, testing::ValuesIn(kDamage), [](const auto& info) { return test_name(info.param.name); });

TEST(ZipDamageExtras, AnUnsupportedMethodLeavesTheArchiveUsable)
{
    TempDir dir;
    auto e = base_entries();
    // Only s.txt gets method 12; d.txt must still extract, showing that the loop in attempt goes
    // on past the refused entry.
    e[0].method = 12;
    rovana::test::write_file(dir / "m12.zip", make_archive(e).bytes);
    Outcome outcome = attempt(dir / "m12.zip");
    EXPECT_EQ(kReturnedFalse, outcome.code);
    ASSERT_EQ(1u, outcome.contents.size());
    EXPECT_EQ(kText, outcome.contents[0]);
}

TEST(ZipDamageExtras, Passwords)
{
    TempDir dir;
    auto e = base_entries();
    for (auto& entry : e)
        entry.password = "right";
    rovana::test::write_file(dir / "enc.zip", make_archive(e).bytes);
    Outcome right = attempt(dir / "enc.zip", "right");
    EXPECT_EQ(0, right.code);
    EXPECT_EQ(2u, right.contents.size());
    // An empty password gets 213, the same code a wrong password gets when it fails the check
    // byte.
    EXPECT_EQ(213, attempt(dir / "enc.zip", "").code);

    // A wrong password passes the check byte once in 256 (the encryption
    // header is random); the data check catches it then.
    auto data_check = [](int code) { return code == 202 || (code >= 500 && code <= 507); };
    Outcome wrong = attempt(dir / "enc.zip", "wrong");
    EXPECT_TRUE(wrong.code == 213 || data_check(wrong.code)) << wrong.code;
    int found = 0;
    // Up to 5000 guesses, stopping after two get past the check byte; at 1 in 256 about 19.5 of
    // 5000 would be expected to pass.
    for (int i = 0; i < 5000 && found < 2; ++i) {
        Outcome guess = attempt(dir / "enc.zip", "guess" + std::to_string(i));
        // 213 is the expected refusal; only guesses that got past it are counted and checked.
        if (guess.code == 213)
            continue;
        ++found;
        EXPECT_TRUE(data_check(guess.code)) << guess.code;
        for (const auto& content : guess.contents)
            EXPECT_EQ(kText, content);
    }
    // At least one guess has to reach the data check, or that path went untested.
    EXPECT_GT(found, 0);
}

TEST(ZipDamageExtras, MutationSweep)
{
    TempDir dir;
    // 300 compressible bytes keep the archive small, since each position below rebuilds and
    // reopens it twice.
    const std::string plain = sample_bytes(300, 50);
    std::vector<FixtureEntry> entries = {
        FixtureEntry {.name = "a.txt", .data = plain},
        FixtureEntry {.name = "b.txt", .data = plain, .method = 8},
        FixtureEntry {.name = "c.txt", .data = plain, .method = 8, .password = "pw"},
    };
    Fixture archive = make_archive(entries);
    std::vector<size_t> positions;
    // For each entry, the 30-byte fixed part of the local header plus the name; entry data bytes
    // are left unmutated.
    for (size_t i = 0; i < entries.size(); ++i)
        for (size_t k = 0; k < 30 + entries[i].name.size(); ++k)
            positions.push_back(archive.layout.entries[i].local + k);
    // Every byte from the start of the central directory to the end of the file, end record
    // included.
    for (size_t p = archive.layout.directory; p < archive.bytes.size(); ++p)
        positions.push_back(p);
    fs::path path = dir / "m.zip";
    // Each mutation is held to two things only: Close must not throw, and any extracted content
    // must equal plain; the error code is not constrained.
    auto check = [&](const std::string& bytes, const std::string& what) {
        rovana::test::write_file(path, bytes);
        Outcome outcome = attempt(path, "pw");
        EXPECT_FALSE(outcome.closeThrew) << what;
        for (const auto& content : outcome.contents)
            ASSERT_EQ(plain, content) << what;
    };
    for (size_t p : positions) {
        std::string bytes = archive.bytes;
        // XOR 0xFF inverts the whole byte; the second mutation below starts again from the
        // original byte and flips only bit 0.
        bytes[p] = static_cast<char>(bytes[p] ^ 0xFF);
        check(bytes, "flip at " + std::to_string(p));
        bytes[p] = static_cast<char>(archive.bytes[p] ^ 0x01);
        check(bytes, "bit at " + std::to_string(p));
    }
    // Every prefix length from 0 up to one byte short of the full archive.
    for (size_t length = 0; length < archive.bytes.size(); ++length)
        check(archive.bytes.substr(0, length), "cut at " + std::to_string(length));
}
