// Archives written by other tools read back byte for byte.
#include "tests/zip/zip_fixtures.h"

#include "platform/base/text.h"
#include "zip/ZipMemFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace ziptest;
using rovana::test::TempDir;

namespace {

// Four entries: two under nested folders and one of zero length, so every maker that takes this
// tree covers subfolders and an empty entry.
const Files kSmallTree = {
    {"a.txt", sample_bytes(3000, 10)},
    {"Folder/B.bin", sample_bytes(40000, 11, false)},
    {"Folder/sub/c.txt", sample_bytes(200000, 12)},
    {"empty.txt", ""},
};

// What a row's maker leaves. `password` is empty for plain archives and is passed unchanged to
// read_all and unzip_p. `checkWithUnzip` false skips the comparison with unzip and keeps only the
// one against the source bytes.
struct Made {
    fs::path archive;
    Files expected;        // names with '/'
    std::string password;
    bool checkWithUnzip = true;
};

using Maker = std::function<Made(const fs::path& dir)>;

// Runs zip from inside dir/src, so each entry is stored under the relative key it has in `files`.
// A nonzero exit is recorded as a failure, but the Made is still returned, so the reading test
// goes on and reports its own mismatches.
Made zip_cli(const fs::path& dir, std::vector<std::string> options, const Files& files = kSmallTree)
{
    write_tree(dir / "src", files);
    fs::path archive = dir / "out.zip";
    std::vector<std::string> argv = {"zip", "-q"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(archive.string());
    for (const auto& f : files)
        argv.push_back(f.first);
    EXPECT_EQ(0, run_in(dir / "src", argv));
    return {archive, files};
}

// The body is spliced between the opening of the archive in write mode and `z.close()`, so each of
// its lines must end in a newline. `expected` is passed through as given, because the script's
// output is not read back.
Made python(const fs::path& dir, const std::string& body, const Files& expected)
{
    fs::path archive = dir / "py.zip";
    std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n" + body + "z.close()\n";
    rovana::test::write_file(dir / "make.py", script);
    EXPECT_EQ(0, rovana::test::run_program({"python3", (dir / "make.py").string(), archive.string()}));
    return {archive, expected};
}

struct Row {
    const char* name;
    Maker make;
};

// The order is relied on: CommentsAndNamesDecode takes kRows[10] and kRows[11] by index, so
// inserting a row before them changes what that test opens.
const Row kRows[] = {
    {"zip -0", [](const fs::path& d) { return zip_cli(d, {"-0"}); }},
    {"zip -1", [](const fs::path& d) { return zip_cli(d, {"-1"}); }},
    {"zip -6", [](const fs::path& d) { return zip_cli(d, {"-6"}); }},
    {"zip -9", [](const fs::path& d) { return zip_cli(d, {"-9"}); }},
    {"zip -r with folders", [](const fs::path& d) {
         // The archive goes to d, not d/src, so the recursive "." never takes in the archive being
         // written.
         write_tree(d / "src", kSmallTree);
         EXPECT_EQ(0, run_in(d / "src", {"zip", "-q", "-r", (d / "r.zip").string(), "."}));
         return Made {d / "r.zip", kSmallTree};
     }},
    {"zip -z comment", [](const fs::path& d) {
         // `zip -z` takes the comment from standard input and leaves the entries as they were, so
         // m.expected still holds.
         Made m = zip_cli(d, {});
         rovana::test::write_file(d / "comment.txt", "archive comment\n");
         EXPECT_EQ(0, run_with_input(d / "comment.txt", {"zip", "-q", "-z", m.archive.string()}));
         return m;
     }},
    {"zip - - streaming", [](const fs::path& d) {
         // "zip - -" reads the data from standard input and writes the archive to standard output,
         // which is captured into `archive`; the single entry is named "-".
         std::string data = sample_bytes(100000, 20);
         rovana::test::write_file(d / "in.bin", data);
         std::string archive;
         EXPECT_EQ(0, run_with_input(d / "in.bin", {"zip", "-q", "-", "-"}, &archive));
         rovana::test::write_file(d / "s.zip", archive);
         return Made {d / "s.zip", {{"-", data}}};
     }},
    {"zip -P pw", [](const fs::path& d) {
         // -P encrypts every entry, and m.password lets both this library and unzip decrypt them.
         Made m = zip_cli(d, {"-P", "secret"});
         m.password = "secret";
         return m;
     }},
    {"stub before the archive", [](const fs::path& d) {
         Made m = zip_cli(d, {});
         // The 777 prepended bytes shift the whole archive, while the offsets it records still
         // count from its own first byte, so a reader must allow for the shift.
         std::string bytes = sample_bytes(777, 5, false) + rovana::test::read_file(m.archive);
         rovana::test::write_file(d / "sfx.zip", bytes);
         m.archive = d / "sfx.zip";
         return m;
     }},
    {"stub adjusted by zip -A", [](const fs::path& d) {
         Made m = zip_cli(d, {});
         std::string bytes = sample_bytes(777, 5, false) + rovana::test::read_file(m.archive);
         rovana::test::write_file(d / "sfx.zip", bytes);
         // `zip -A` rewrites the offsets to count from the start of the file, stub included, so
         // this row reads the same bytes through absolute offsets.
         EXPECT_EQ(0, rovana::test::run_program({"zip", "-q", "-A", (d / "sfx.zip").string()}));
         m.archive = d / "sfx.zip";
         return m;
     }},
    {"python stored and deflated, comments, empty", [](const fs::path& d) {
         // Covers an archive comment, an entry comment, and zero-length entries under both
         // methods. The test at 173 relies on this row's comments and its "deflated.txt" name.
         return python(d,
                       "z.comment = b'archive comment'\n"
                       "z.writestr(zipfile.ZipInfo('stored.txt'), b'x' * 5000, zipfile.ZIP_STORED)\n"
                       "i = zipfile.ZipInfo('deflated.txt'); i.comment = b'entry comment'\n"
                       "z.writestr(i, b'abc' * 9000, zipfile.ZIP_DEFLATED)\n"
                       "z.writestr('zero.bin', b'', zipfile.ZIP_DEFLATED)\n"
                       "z.writestr('zero-stored.bin', b'', zipfile.ZIP_STORED)\n",
                       {{"stored.txt", std::string(5000, 'x')},
                        {"deflated.txt", [] { std::string s; for (int i = 0; i < 9000; ++i) s += "abc"; return s; }()},
                        {"zero.bin", ""},
                        {"zero-stored.bin", ""}});
     }},
    {"python UTF-8 names, system 3 and system 0 with bit 11", [](const fs::path& d) {
         // unzip 6.0 reads a system-0 name through the OEM table even with
         // bit 11, so the bytes are checked against the source only.
         Made m = python(d,
                       "i = zipfile.ZipInfo('d\\u00e9j\\u00e0/\\u00fcber.txt'); i.create_system = 3\n"
                       "z.writestr(i, b'unix', zipfile.ZIP_DEFLATED)\n"
                       "i = zipfile.ZipInfo('\\u0441\\u043a\\u0438\\u043d.txt'); i.create_system = 0\n"
                       "z.writestr(i, b'dos', zipfile.ZIP_STORED)\n",
                       {{"d\xc3\xa9j\xc3\xa0/\xc3\xbc" "ber.txt", "unix"},
                        {"\xd1\x81\xd0\xba\xd0\xb8\xd0\xbd.txt", "dos"}});
         m.checkWithUnzip = false;
         return m;
     }},
    {"raw entries with the CRC check byte", [](const fs::path& d) {
         // Both entries carry the same data and password, so Made's single password opens either;
         // method 8 is deflate, and the first entry keeps the fixture's default method.
         std::string data = sample_bytes(10000, 30);
         FixtureEntry stored {.name = "plain.txt", .data = data, .password = "pw"};
         FixtureEntry deflated {.name = "deflated.txt", .data = data, .method = 8, .password = "pw"};
         rovana::test::write_file(d / "raw.zip", make_archive({stored, deflated}).bytes);
         return Made {d / "raw.zip", {{"plain.txt", data}, {"deflated.txt", data}}, "pw"};
     }},
};

// Entry names may come back with '\\'; the expected map uses '/', so "Folder\\sub\\c.txt" becomes
// "Folder/sub/c.txt" before lookup.
std::string slashes(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

} // namespace

class ZipRoundTrip : public testing::TestWithParam<Row> {};

// Each entry is read through this library and compared with the source bytes. Unless the row opts
// out, unzip -p's extraction of the same name is compared as well.
TEST_P(ZipRoundTrip, ReadsEveryEntryAsUnzipDoes)
{
    TempDir dir;
    Made made = GetParam().make(dir.path());
    auto entries = read_all(made.archive, made.password);
    std::map<std::string, std::string> got;
    for (auto& [name, bytes] : entries)
        got[slashes(name)] = bytes;
    // Names that map to the same key after `slashes` collapse into one, and any extra or missing
    // entry changes the count, so this fails before the per-name checks.
    ASSERT_EQ(made.expected.size(), got.size());
    for (const auto& [name, bytes] : made.expected) {
        ASSERT_TRUE(got.count(name)) << name;
        EXPECT_EQ(bytes, got[name]) << name;
        if (!made.checkWithUnzip)
            continue;
        std::string reference;
        ASSERT_TRUE(unzip_p(made.archive, name, reference, made.password)) << name;
        EXPECT_EQ(reference, got[name]) << name;
    }
}

// test_name turns each row's free-text name into an identifier gtest accepts.
INSTANTIATE_TEST_SUITE_P(Tools, ZipRoundTrip, testing::ValuesIn(kRows), [](const auto& info) { return test_name(info.param.name); });

TEST(ZipRoundTripExtras, CommentsAndNamesDecode)
{
    TempDir dir;
    Made made = kRows[10].make(dir.path());
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(platform::from_utf8(made.archive.string()), CZipArchive::zipOpenReadOnly));
    EXPECT_EQ(L"archive comment", zip.GetGlobalComment());
    // The stored name is "deflated.txt", so finding it under "DEFLATED.TXT" shows the default
    // lookup ignores case.
    uint16_t index = zip.FindFile(L"DEFLATED.TXT");
    ASSERT_NE(index, ZIP_FILE_INDEX_NOT_FOUND);
    EXPECT_EQ(L"entry comment", zip[index]->GetComment());
    zip.Close();

    // The first archive must be closed first: the second maker writes to the same dir/py.zip.
    Made utf8 = kRows[11].make(dir.path());
    ASSERT_TRUE(zip.Open(platform::from_utf8(utf8.archive.string()), CZipArchive::zipOpenReadOnly));
    // Uppercase accented and Cyrillic letters match the stored lowercase UTF-8 names, so the case
    // folding reaches beyond ASCII.
    EXPECT_NE(ZIP_FILE_INDEX_NOT_FOUND, zip.FindFile(L"D\u00c9J\u00c0/\u00dcBER.TXT"));
    EXPECT_NE(ZIP_FILE_INDEX_NOT_FOUND, zip.FindFile(L"\u0421\u041a\u0418\u041d.txt"));
    zip.Close();
}

TEST(ZipRoundTripExtras, DuplicateNamesFindTheFirstEntry)
{
    TempDir dir;
    // Entries by index: 0 "dup.txt" (first), 1 "other.txt", 2 "DUP.txt", 3 "dup.txt" (third). The
    // warnings filter silences python's duplicate-name warning.
    Made made = python(dir.path(),
                       "import warnings\nwarnings.simplefilter('ignore')\n"
                       "z.writestr('dup.txt', b'first')\nz.writestr('other.txt', b'x')\nz.writestr('DUP.txt', b'second')\n"
                       "z.writestr('dup.txt', b'third')\n",
                       {});
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(platform::from_utf8(made.archive.string()), CZipArchive::zipOpenReadOnly));
    // Under either setting the lookup answers the lowest matching index: 0, not 3. The explicit
    // ffCaseSens / ffNoCaseSens flags override the archive's setting, giving 2 and 0.
    for (bool caseSensitive : {false, true}) {
        zip.SetCaseSensitivity(caseSensitive);
        uint16_t index = zip.FindFile(caseSensitive ? L"dup.txt" : L"Dup.TXT");
        ASSERT_EQ(0, index);
        CZipMemFile memory;
        ASSERT_TRUE(zip.ExtractFile(index, memory));
        EXPECT_EQ("first", std::string(memory.GetBuffer(), memory.GetLength()));
        EXPECT_EQ(2, zip.FindFile(L"DUP.txt", CZipArchive::ffCaseSens));
        EXPECT_EQ(0, zip.FindFile(L"DUP.txt", CZipArchive::ffNoCaseSens));
    }
    zip.Close();
}

TEST(ZipRoundTripExtras, TenThousandEntries)
{
    // The archive is built only when the cache lacks it. It is written to ".part" and then
    // renamed, so an interrupted run never leaves a partial file that a later run would take for
    // complete.
    fs::path cache = rovana::test::fixture_cache() / "zip-10000-entries.zip";
    if (!fs::exists(cache)) {
        fs::create_directories(cache.parent_path());
        std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                             "for i in range(10000):\n    z.writestr('dir%02d/File%05d.txt' % (i % 50, i), b'entry %d\\n' % i * (i % 7))\n"
                             "z.close()\n";
        TempDir dir;
        rovana::test::write_file(dir / "make.py", script);
        ASSERT_EQ(0, rovana::test::run_program({"python3", (dir / "make.py").string(), cache.string() + ".part"}));
        fs::rename(cache.string() + ".part", cache);
    }
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(platform::from_utf8(cache.string()), CZipArchive::zipOpenReadOnly));
    ASSERT_EQ(10000, zip.GetCount());
    for (int i : {0, 1, 4999, 9999}) {
        // The name differs from the stored one in case and uses '\\' for '/', so the lookup must
        // match across both.
        std::wstring name = platform::format(L"DIR%02d\\file%05d.TXT", i % 50, i);
        uint16_t index = zip.FindFile(name);
        ASSERT_NE(index, ZIP_FILE_INDEX_NOT_FOUND) << i;
        CZipMemFile memory;
        ASSERT_TRUE(zip.ExtractFile(index, memory));
        std::string expected;
        for (int k = 0; k < i % 7; ++k)
            expected += "entry " + std::to_string(i) + "\n";
        // Entry 0 is empty, and the null check keeps std::string from being built on a null
        // buffer.
        EXPECT_EQ(expected, std::string(memory.GetBuffer() ? memory.GetBuffer() : "", memory.GetLength()));
    }
    zip.Close();
}
