// Archives this library writes, judged by other readers: Debian's unzip and
// python's zipfile (no shell: every tool gets an argument vector), and the
// refusals that must leave an archive byte for byte as it was.
#include "tests/zip/zip_fixtures.h"

#include "platform/base/text.h"
#include "zip/ZipCrc32Cryptograph.h"
#include "zip/ZipMemFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <map>

using namespace ziptest;
using rovana::test::read_file;
using rovana::test::run_program;
using rovana::test::TempDir;
using rovana::test::write_file;

namespace {

// Writes archives with CZipArchive from files on disk, memory streams and piecewise writes, then
// checks the results through helpers from zip_fixtures.h. judge() reports, per entry, the method
// and flag field seen by external readers. expect_unzip_p_identical compares extracted bytes, and
// error_of turns a thrown CZipException into its code. The groups cover compression levels, mixed
// sources appended to an archive made by zip, encryption and its random header, how names are
// cleaned and encoded, and parameterised refusals. Each refusal must leave the archive unchanged.
// W converts a UTF-8 path or name into the library's string type.
CZipString W(const std::string& text) { return platform::from_utf8(text); }

struct Archive {
    CZipArchive zip;
    // Closing in the destructor keeps an archive from staying open when an ASSERT leaves a test
    // early; bodies that finish normally call Close() themselves first.
    ~Archive() { zip.Close(CZipArchive::afAfterException); }
};

// Sizes range from 0 and 3 bytes up to 200000, and nested folder names make the tree test stored
// relative paths as well as data.
const Files kTree = {
    {"a.txt", sample_bytes(3000, 1)},
    {"Folder/B.bin", sample_bytes(40000, 2, false)},
    {"Folder/sub/c.txt", sample_bytes(200000, 3)},
    {"empty.txt", ""},
    {"tiny.txt", "abc"},
};

// --- Interop: levels, streams, pieces, many entries -------------------------

struct LevelRow {
    int level;
    // The expected flag field of the large deflated entry differs by level, e.g. "6" at level 1
    // and "2" at level 9; at level 0 the entry is stored and the row value is not used.
    const char* deflatedFlags; // of a deflated entry ("0" stored when level 0)
};

class LevelTest : public ::testing::TestWithParam<LevelRow> {};

TEST_P(LevelTest, FilesAddedFromDiskReadBackWithOtherTools)
{
    TempDir dir;
    write_tree(dir / "src", kTree);
    fs::path path = dir / "out.zip";
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipCreate));
        // With the root path set to src, entries are stored relative to it, so their names match
        // the kTree keys that judge and expect_unzip_p_identical look up.
        a.zip.SetRootPath(W(dir / "src").c_str());
        for (const auto& [name, bytes] : kTree)
            ASSERT_TRUE(a.zip.AddEntry(W(dir / "src" / name), GetParam().level, false));
        a.zip.Close();
    }
    ToolView view = judge(path, dir / "src");
    EXPECT_TRUE(view.unzipOk);
    EXPECT_TRUE(view.pythonOk);
    expect_unzip_p_identical(path, kTree);
    bool stored = GetParam().level == 0;
    // Level 0 expects "0 0" (stored); any other level expects method 8, so level 9 gives "8 2".
    EXPECT_EQ(stored ? "0 0" : std::string("8 ") + GetParam().deflatedFlags, view.methodAndFlags["Folder/sub/c.txt"]);
    // Empty and 3-byte files are stored whatever the level.
    EXPECT_EQ("0 0", view.methodAndFlags["empty.txt"]);
    EXPECT_EQ("0 0", view.methodAndFlags["tiny.txt"]);
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelTest,
                         ::testing::Values(LevelRow {0, "0"}, LevelRow {1, "6"}, LevelRow {6, "0"}, LevelRow {9, "2"}),
                         [](const auto& info) { return "level" + std::to_string(info.param.level); });

TEST(ZipWrite, StreamsPiecesFoldersCommentAndAppendToAnotherToolsArchive)
{
    TempDir dir;
    Files files = {{"mem/stream.bin", sample_bytes(150000, 4)},
                   {"pieces.txt", sample_bytes(70001, 5)},
                   {"from_zip.txt", sample_bytes(5000, 6)}};
    write_tree(dir / "expected", files);
    fs::create_directories(dir / "expected" / "folder");
    fs::path path = dir / "out.zip";
    // Debian's zip makes the archive; this library appends to it.
    ASSERT_EQ(0, run_program({"zip", "-q", "-j", path.string(), (dir / "expected" / "from_zip.txt").string()}));
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpen));
        CZipMemFile memory;
        memory.Write(files[0].second.data(), static_cast<uint32_t>(files[0].second.size()));
        // The whole 150000-byte buffer is written into the memory stream before AddEntry reads it
        // as the entry's source.
        ASSERT_TRUE(a.zip.AddEntry(memory, L"mem/stream.bin"));

        CZipFileHeader templ;
        templ.SetFileName(L"pieces.txt");
        // BeginNewEntry, any number of WriteEntryData calls and then FinishNewEntry must come in
        // this order; the template header supplies only the name.
        ASSERT_TRUE(a.zip.BeginNewEntry(templ, 9));
        const std::string& data = files[1].second;
        // 70001 bytes in steps of 10007 makes six full writes of 10007 and a last one of 9959
        // bytes; the odd sizes keep chunk edges off any round buffer size.
        for (size_t at = 0; at < data.size(); at += 10007)
            ASSERT_TRUE(a.zip.WriteEntryData(data.data() + at, static_cast<uint32_t>(std::min<size_t>(10007, data.size() - at))));
        ASSERT_TRUE(a.zip.FinishNewEntry());
        // FinishNewEntry closed the entry, so a further write must be refused rather than extend
        // it.
        EXPECT_FALSE(a.zip.WriteEntryData("x", 1)) << "no entry is open";

        // A directory on disk becomes a directory entry; judge sees it as "folder/", stored and
        // unflagged.
        ASSERT_TRUE(a.zip.AddEntry(W(dir / "expected" / "folder"), L"folder"));
        ASSERT_TRUE(a.zip.SetGlobalComment(L"made by two writers"));
        a.zip.Close();
    }
    ToolView view = judge(path, dir / "expected");
    EXPECT_TRUE(view.unzipOk);
    EXPECT_TRUE(view.pythonOk);
    expect_unzip_p_identical(path, files);
    EXPECT_EQ("0 0", view.methodAndFlags["folder/"]);
    // The four entries are zip's from_zip.txt, the stream, the pieces and the folder, so no extra
    // entry was written.
    EXPECT_EQ(4u, view.methodAndFlags.size());
    std::string comment;
    // unzip -z prints the archive's global comment, which lets an outside reader confirm
    // SetGlobalComment reached the file.
    ASSERT_EQ(0, run_program({"unzip", "-z", path.string()}, &comment));
    EXPECT_NE(std::string::npos, comment.find("made by two writers"));
}

TEST(ZipWrite, TenThousandEntries)
{
    TempDir dir;
    fs::path path = dir / "many.zip";
    Files files;
    for (int i = 0; i < 10000; ++i)
        files.emplace_back("d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".txt", "entry " + std::to_string(i));
    write_tree(dir / "expected", files);
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipCreate));
        for (const auto& [name, bytes] : files) {
            CZipMemFile memory;
            memory.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
            ASSERT_TRUE(a.zip.AddEntry(memory, W(name)));
        }
        a.zip.Close();
    }
    ToolView view = judge(path, dir / "expected");
    EXPECT_TRUE(view.unzipOk);
    EXPECT_TRUE(view.pythonOk);
    EXPECT_EQ(10000u, view.methodAndFlags.size());
    auto back = read_all(path);
    ASSERT_EQ(10000u, back.size());
    // The last entry read back holds the last data added, which relies on entries keeping the
    // order they were added in.
    EXPECT_EQ("entry 9999", back.back().second);
}

TEST(ZipWrite, IncompressibleDataEndsStoredAndTheStoredPassIsReported)
{
    struct Counter : CZipActionCallback {
        int calls = 0;
        // ++calls > 0 is true on every call, so the callback never cancels and only counts.
        bool OnProgress(uint64_t) override { return ++calls > 0; }
    } counter;
    TempDir dir;
    Files files = {{"noise.bin", sample_bytes(100000, 7, false)}, {"text.txt", sample_bytes(100000, 8)}};
    write_tree(dir / "src", files);
    fs::path path = dir / "out.zip";
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipCreate));
        // The counter is registered only for cbAddStore, the pass that stores an entry again after
        // compression did not pay off.
        a.zip.RegisterCallback(&counter, CZipActionCallback::cbAddStore);
        for (const auto& [name, bytes] : files)
            ASSERT_TRUE(a.zip.AddEntry(W(dir / "src" / name), 6, false, SmartDefault | SmartCheckEfficiency));
        a.zip.Close();
    }
    ToolView view = judge(path, dir / "src");
    EXPECT_TRUE(view.unzipOk && view.pythonOk);
    EXPECT_EQ("0 0", view.methodAndFlags["noise.bin"]);
    EXPECT_EQ("8 0", view.methodAndFlags["text.txt"]);
    EXPECT_GT(counter.calls, 0) << "only the stored re-add of noise.bin reports to kind 4";
}

TEST(ZipWrite, FullFileTimesTravelInTheExtendedTimeRecord)
{
    TempDir dir;
    write_file(dir / "t.txt", "times");
    fs::path path = dir / "out.zip";
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipCreate));
        a.zip.SetFullFileTimes();
        // Level -1 asks for the library's default level.
        ASSERT_TRUE(a.zip.AddEntry(W(dir / "t.txt"), -1, false));
        a.zip.Close();
    }
    struct stat st {};
    ASSERT_EQ(0, ::stat((dir / "t.txt").c_str(), &st));
    Archive a;
    ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpenReadOnly));
    // Exact equality with st_mtime needs times in whole seconds; the DOS time field keeps only
    // even seconds, so an odd mtime would fail unless the extended record is read back.
    EXPECT_EQ(st.st_mtime, a.zip[0]->GetModificationTime());
    EXPECT_TRUE(judge(path, dir.path()).pythonOk);
}

// --- Passwords ---------------------------------------------------------------

TEST(ZipWrite, EncryptedEntriesOpenWithTheRightPasswordOnly)
{
    TempDir dir;
    write_tree(dir / "src", kTree);
    fs::path path = dir / "secret.zip";
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipCreate));
        a.zip.SetRootPath(W(dir / "src").c_str());
        // The password is set before any AddEntry, so it applies to every entry added after it.
        ASSERT_TRUE(a.zip.SetPassword(L"s3cret"));
        for (const auto& [name, bytes] : kTree)
            ASSERT_TRUE(a.zip.AddEntry(W(dir / "src" / name), 6, false));
        a.zip.Close();
    }
    ToolView good = judge(path, dir / "src", "s3cret");
    EXPECT_TRUE(good.unzipOk);
    EXPECT_TRUE(good.pythonOk);
    expect_unzip_p_identical(path, kTree, "s3cret");
    EXPECT_EQ("8 9", good.methodAndFlags["a.txt"]) << "encrypted, with a data descriptor";
    // The default smart flags leave an empty file unencrypted.
    EXPECT_EQ("0 0", good.methodAndFlags["empty.txt"]);
    // With a wrong password both readers must fail on the entries that are encrypted.
    ToolView bad = judge(path, dir / "src", "wrong");
    EXPECT_FALSE(bad.unzipOk);
    EXPECT_FALSE(bad.pythonOk);
}

TEST(ZipWrite, EncryptionHeadersDifferWithinOneSecondAndLeaveRandAlone)
{
    TempDir dir;
    fs::path path = dir / "two.zip";
    // Seeding, taking one value and seeding again lets the test compare the next rand() after
    // writing; any rand() call inside the library would shift it.
    std::srand(1234);
    int first = std::rand();
    std::srand(1234);
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipCreate));
        ASSERT_TRUE(a.zip.SetPassword(L"same"));
        for (const wchar_t* name : {L"one.txt", L"two.txt"}) {
            CZipMemFile memory;
            // Same data, same password and the same second, so any difference between the two
            // encryption headers must come from the library's own randomness.
            memory.Write("identical data", 14);
            ASSERT_TRUE(a.zip.AddEntry(memory, name, 0));
        }
        a.zip.Close();
    }
    EXPECT_EQ(first, std::rand()) << "the process's rand() sequence is untouched";
    std::string bytes = read_file(path);
    Archive a;
    ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpenReadOnly));
    auto encryptionHeader = [&](uint16_t i) {
        const CZipFileHeader* h = a.zip[i];
        // The 12-byte encryption header follows the 30-byte fixed local header and the name; this
        // offset assumes the local header carries no extra field.
        return bytes.substr(h->m_uOffset + 30 + h->GetFileName(false).size(), 12);
    };
    EXPECT_NE(encryptionHeader(0), encryptionHeader(1));
    // Equal modification times rule out the time field as the source of the difference between the
    // headers.
    EXPECT_EQ(a.zip[0]->m_uModTime, a.zip[1]->m_uModTime) << "both in the same second";
}

TEST(ZipWrite, FillerBytesTakeBitsSixToThirteenOrTheLowByte)
{
    struct Row {
        uint32_t random;
        uint8_t byte;
    } rows[] = {{0x3FC0, 0xFF}, {0x0040, 0x01}, {0x0025, 0x25}, {0xC000, 0x00}, {0x12345678, 0x59}};
    for (const Row& row : rows)
        EXPECT_EQ(row.byte, CZipCrc32Cryptograph::FillerByte(row.random)) << std::hex << row.random;
}

// --- Names -------------------------------------------------------------------

TEST(ZipWrite, NamesInTheArchiveNeverClimbOrStartAtARoot)
{
    TempDir dir;
    Archive a;
    ASSERT_TRUE(a.zip.Open(W(dir / "n.zip"), CZipArchive::zipCreate));
    struct Row {
        const wchar_t* path;
        bool fullPath;
        int kind;
        const wchar_t* name;
    } rows[] = {
        {L"../secret", true, 1, L"secret"},
        {L"a/../../b", true, 1, L"b"},
        {L"/etc/x", true, 1, L"etc\\x"},
        {L"a/./b", true, 1, L"a\\b"},
        {L"..\\..\\x", true, 1, L"x"},
        {L"..\\..\\x", false, 1, L"x"},
        {L"C:\\a\\b.txt", true, 1, L"a\\b.txt"},
        {L"C:\\a\\b", true, 0, L"a\\b\\"},
        {L"dir/sub/", true, -1, L"dir\\sub\\"},
        {L"../..", true, 1, L""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.name, a.zip.MakeNameInArchive(row.path, row.fullPath, row.kind)) << platform::to_utf8(row.path);
}

TEST(ZipWrite, NamesAreStoredWithSlashesInCodePage437)
{
    TempDir dir;
    fs::path path = dir / "n.zip";
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipCreate));
        for (const wchar_t* name : {L"../../up.txt", L"dir\\na\u00EFve.txt", L"a\u20AC.txt"}) {
            CZipMemFile memory;
            memory.Write("x", 1);
            ASSERT_TRUE(a.zip.AddEntry(memory, name));
        }
        CZipMemFile memory;
        // "../.." cleans to an empty name, so the add is refused and no entry is written.
        EXPECT_FALSE(a.zip.AddEntry(memory, L"../..")) << "nothing is left of the name";
        a.zip.Close();
    }
    std::string listing;
    fs::path script = dir / "names.py";
    // With the UTF-8 flag clear, python decodes orig_filename as cp437, so encoding it back to
    // cp437 gives the raw bytes stored in the archive.
    write_file(script, "import sys, zipfile\nfor i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                       "    print(i.orig_filename.encode('cp437').hex(), i.flag_bits & 0x800, i.create_system)\n");
    ASSERT_EQ(0, run_program({"python3", script.string(), path.string()}, &listing));
    // up.txt, dir/na\x8Bve.txt (CP437), a?.txt; no UTF-8 bit; made by system 0.
    EXPECT_EQ("75702e747874 0 0\n6469722f6e618b76652e747874 0 0\n613f2e747874 0 0\n", listing);
}

// --- Refusals leave the archive as it was ------------------------------------

// A stream that announces another length than it holds.
class AnnouncingFile : public CZipMemFile {
public:
    // GetLength reports the announced value whatever the buffer actually holds.
    explicit AnnouncingFile(uint64_t announced) : m_announced(announced) {}
    uint64_t GetLength() const override { return m_announced; }

private:
    uint64_t m_announced;
};

struct RefusalRow {
    const char* name;
    // Returns the error code (0 none) and whether the call returned true.
    std::function<std::pair<int, bool>(CZipArchive&, const fs::path& dir)> attempt;
    int expectedCode;
};

std::pair<int, bool> attempt_add(const std::function<bool()>& add)
{
    bool result = false;
    // error_of runs the call and yields the exception code; result stays false when the call
    // throws.
    int code = error_of([&] { result = add(); });
    return {code, result};
}

const RefusalRow kRefusals[] = {
    {"FIFO", [](CZipArchive& z, const fs::path& d) {
         ::mkfifo((d / "fifo").c_str(), 0600);
         return attempt_add([&] { return z.AddEntry(W(d / "fifo"), -1, false); });
     }, 0},
    {"missing source", [](CZipArchive& z, const fs::path& d) {
         return attempt_add([&] { return z.AddEntry(W(d / "missing.txt"), -1, false); });
     }, CZipException::fileError},
    {"name over 65535 bytes once encoded", [](CZipArchive& z, const fs::path&) {
         z.SetSystemCompatibility(3);
         CZipMemFile memory;
         memory.Write("x", 1);
         // 40000 copies of é, at two bytes per character, would need 80000 bytes, over the 16-bit
         // name length field.
         return attempt_add([&] { return z.AddEntry(memory, CZipString(40000, L'\u00E9')); });
     }, CZipException::tooLongData},
    {"stream whose worst case passes 32 bits", [](CZipArchive& z, const fs::path&) {
         // 0xFFFFFF00 leaves only 256 bytes below 2^32, too little for the worst-case size of the
         // entry, so the add is refused before any data is written.
         AnnouncingFile file(0xFFFFFF00u);
         return attempt_add([&] { return z.AddEntry(file, L"big.bin", 0); });
     }, CZipException::tooBigSize},
    {"stream of 4 GiB has no size", [](CZipArchive& z, const fs::path&) {
         // An announced length of exactly 2^32 is refused with no exception code.
         AnnouncingFile file(0x100000000ull);
         return attempt_add([&] { return z.AddEntry(file, L"huge.bin"); });
     }, 0},
    {"stream holding more than it announced", [](CZipArchive& z, const fs::path&) {
         AnnouncingFile file(10);
         // The buffer holds 20 bytes while GetLength says 10, so reading yields more than
         // announced and the add is aborted.
         file.Write(std::string(20, 'g').data(), 20);
         return attempt_add([&] { return z.AddEntry(file, L"grown.bin"); });
     }, CZipException::abortedAction},
    {"cancelled in the middle of an append", [](CZipArchive& z, const fs::path& d) {
         struct Cancel : CZipActionCallback {
             bool OnProgress(uint64_t) override { return false; }
         };
         // The callback is static so it outlives this lambda's frame; it is removed again after
         // the attempt so later calls do not see it.
         static Cancel cancel;
         z.RegisterCallback(&cancel, CZipActionCallback::cbAdd);
         write_file(d / "long.txt", sample_bytes(300000, 9));
         auto r = attempt_add([&] { return z.AddEntry(W(d / "long.txt"), -1, false); });
         z.RegisterCallback(nullptr, CZipActionCallback::cbAdd);
         return r;
     }, CZipException::abortedSafely},
    {"replace index", [](CZipArchive& z, const fs::path&) {
         NewEntryInfo info(L"/nonexistent", true);
         // The archive holds one entry, so replace index 5 points at nothing and the add is
         // refused without throwing.
         info.m_uReplaceIndex = 5;
         return attempt_add([&] { return z.AddEntry(info); });
     }, 0},
};

class RefusalTest : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(RefusalTest, LeavesTheArchiveByteForByte)
{
    TempDir dir;
    fs::path path = dir / "keep.zip";
    // Each row starts from a fresh archive holding only kept.txt, and its bytes are saved before
    // the archive is reopened for change.
    write_file(dir / "kept.txt", sample_bytes(5000, 10));
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipCreate));
        ASSERT_TRUE(a.zip.AddEntry(W(dir / "kept.txt"), -1, false));
        a.zip.Close();
    }
    std::string before = read_file(path);
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpen));
        // After the attempt the archive must still count one entry with none left open, and
        // closing it must write nothing new.
        auto [code, result] = GetParam().attempt(a.zip, dir.path());
        EXPECT_EQ(GetParam().expectedCode, code);
        EXPECT_FALSE(result);
        EXPECT_EQ(1, a.zip.GetCount());
        EXPECT_EQ(CZipArchive::stateNone, a.zip.GetEntryState());
        a.zip.Close();
    }
    EXPECT_EQ(before, read_file(path));
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return test_name(info.param.name); });

TEST(ZipWrite, DataThatWouldPassFourGibibytesIsRefusedBeforeItIsWritten)
{
    // A sparse file of nearly 4 GiB in front of the archive puts the new
    // entry's offset just below the 32-bit limit.
    TempDir dir;
    fs::path path = dir / "sparse.zip";
    write_file(path, "");
    // 0xFFFF0000 is 65536 bytes short of 4 GiB, so the archive appended behind it starts just
    // below the 32-bit limit.
    fs::resize_file(path, 0xFFFF0000u);
    Archive a;
    ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipCreateAppend));
    CZipFileHeader templ;
    templ.SetFileName(L"edge.bin");
    ASSERT_TRUE(a.zip.BeginNewEntry(templ, 0));
    std::string block(40000, 'z');
    // The first 40000-byte block still fits in the space left under the limit.
    EXPECT_EQ(0, error_of([&] { a.zip.WriteEntryData(block.data(), static_cast<uint32_t>(block.size())); }));
    EXPECT_EQ(CZipException::tooBigSize,
              error_of([&] { a.zip.WriteEntryData(block.data(), static_cast<uint32_t>(block.size())); }));
    a.zip.Close(CZipArchive::afAfterException);
    // The file must stay under 2^32 bytes, proving the refused block never reached it.
    EXPECT_LT(fs::file_size(path), 0x100000000ull);
}

TEST(ZipWrite, CreateModesOnAFileAndTheRefusedSegmentedCreate)
{
    TempDir dir;
    CZipArchive zip;
    // Volumes are files the storage names itself: not on a caller's file.
    CZipMemFile volumes;
    // Split volumes are named and created by the library, so asking for them on a caller's memory
    // file is refused.
    EXPECT_FALSE(zip.Open(volumes, CZipArchive::zipCreate | CZipArchive::zipModeSplit));
    EXPECT_EQ(CZipException::noVolumeSize,
              error_of([&] { zip.Open(W(dir / "s.zip"), CZipArchive::zipCreate | CZipArchive::zipModeSplit, 0); }));
    EXPECT_FALSE(fs::exists(dir / "s.zip"));
    EXPECT_FALSE(fs::exists(dir / "s.z01"));

    // Mode 12 appends the archive behind what the file holds (a stub).
    write_file(dir / "stub.zip", "#!stub\n");
    ASSERT_TRUE(zip.Open(W(dir / "stub.zip"), CZipArchive::zipCreateAppend));
    CZipMemFile data;
    data.Write("behind a stub", 13);
    ASSERT_TRUE(zip.AddEntry(data, L"s.txt"));
    zip.Close();
    // The stub's bytes stay at the front of the file, with the archive written behind them.
    EXPECT_EQ("#!stub\n", read_file(dir / "stub.zip").substr(0, 7));
    std::string got;
    EXPECT_TRUE(unzip_p(dir / "stub.zip", "s.txt", got));
    EXPECT_EQ("behind a stub", got);

    // Into a memory file, then read back from it.
    CZipMemFile memory;
    ASSERT_TRUE(zip.Open(memory, CZipArchive::zipCreate));
    // The same stream is added again; the read-back expects all of it, so AddEntry has to read the
    // stream from its start.
    ASSERT_TRUE(zip.AddEntry(data, L"m.txt", 9));
    zip.Close();
    // A closed CZipArchive can be reopened, here to read back the archive it just wrote into
    // memory.
    ASSERT_TRUE(zip.Open(memory, CZipArchive::zipOpenReadOnly));
    CZipMemFile out;
    ASSERT_TRUE(zip.ExtractFile(0, out));
    EXPECT_EQ("behind a stub", std::string(out.GetBuffer(), out.GetLength()));
    zip.Close();
}

} // namespace
