// Other ways in: archives in memory, shared directories, signature checks,
// headers the end record does not count, and disk files' flags.
#include "tests/zip/zip_fixtures.h"

#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "zip/ZipFile.h"
#include "zip/ZipMemFile.h"

#include <gtest/gtest.h>

using namespace ziptest;
using rovana::test::TempDir;

namespace {

// Looks the name up with FindFile, extracts that entry into a fresh memory file and returns its
// bytes as a string. Both checks are non-fatal, so a failed lookup or extraction is reported and
// the function still returns whatever the memory file holds.
std::string extract(CZipArchive& zip, const wchar_t* name)
{
    CZipMemFile memory;
    uint16_t index = zip.FindFile(name);
    EXPECT_NE(index, ZIP_FILE_INDEX_NOT_FOUND);
    EXPECT_TRUE(zip.ExtractFile(index, memory));
    // A zero-length extraction may leave no buffer at all; the null guard then builds the string
    // from an empty literal with length zero instead of from a null pointer.
    return std::string(memory.GetBuffer() ? memory.GetBuffer() : "", memory.GetLength());
}

// The two entries cover both read paths: "a.txt" uses the fixture's default method, and "b.txt" is
// 3000 sample bytes compressed with method 8, so reading it back goes through decompression.
const std::vector<FixtureEntry> kEntries = {FixtureEntry {.name = "a.txt", .data = "alpha"},
                                        FixtureEntry {.name = "b.txt", .data = sample_bytes(3000, 7), .method = 8}};
} // namespace

TEST(ZipOpen, AnArchiveInMemory)
{
    std::string bytes = make_archive(kEntries).bytes;
    CZipMemFile file;
    // The memory file holds the complete archive before Open reads it; Open starts from this
    // content and not from an empty file.
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CZipArchive zip;
    // A memory file combined with the split mode is refused. The next Open on the same object must
    // still succeed, so the failed call may not leave it half open.
    EXPECT_FALSE(zip.Open(file, CZipArchive::zipOpenReadOnly | CZipArchive::zipModeSplit));
    ASSERT_TRUE(zip.Open(file, CZipArchive::zipOpenReadOnly));
    // The name is given in upper case and must still find "a.txt", so the test expects name
    // lookups here to ignore case.
    EXPECT_EQ("alpha", extract(zip, L"A.TXT"));
    EXPECT_EQ(kEntries[1].data, extract(zip, L"b.txt"));
    // For an archive that lived only in memory, Close is expected to report an empty string.
    EXPECT_EQ(L"", zip.Close());
    // The signature check runs on the memory file after the archive is closed, so the file must
    // keep its bytes past Close.
    EXPECT_TRUE(CZipArchive::HasZipSignature(file));
    CZipMemFile junk;
    // Sixteen bytes of plain text carry no ZIP signature, so the check must report false on them.
    junk.Write("not a zip at all", 16);
    EXPECT_FALSE(CZipArchive::HasZipSignature(junk));
}

TEST(ZipOpen, SharedDirectory)
{
    TempDir dir;
    rovana::test::write_file(dir / "s.zip", make_archive(kEntries).bytes);
    CZipArchive first, second;
    platform::TraceCapture trace;
    // The source is not open yet, so sharing its directory fails, and the reason appears in the
    // trace captured from the line above.
    EXPECT_FALSE(second.OpenShared(first));
    EXPECT_TRUE(trace.contains("The source archive must be opened."));
    ASSERT_TRUE(first.Open(W(dir / "s.zip"), CZipArchive::zipOpenReadOnly));
    ASSERT_TRUE(second.OpenShared(first));
    // Both objects see one directory, so they must report the same entry count.
    EXPECT_EQ(first.GetCount(), second.GetCount());
    // Extractions alternate between the sharing object and the source, so each must read through
    // the shared directory on its own.
    EXPECT_EQ("alpha", extract(second, L"a.txt"));
    EXPECT_EQ(kEntries[1].data, extract(first, L"b.txt"));
    // Closing the object that borrowed the directory must leave the source able to extract.
    second.Close();
    EXPECT_EQ("alpha", extract(first, L"a.txt"));
    first.Close();
    // After both objects are closed, the file on disk still starts with a ZIP signature.
    EXPECT_TRUE(CZipArchive::HasZipSignature(W(dir / "s.zip")));
}

TEST(ZipOpen, HeadersTheEndRecordDoesNotCount)
{
    TempDir dir;
    // The end record claims one header; the directory holds two. Both are
    // listed, as other tools list them, with or without the exhaustive read.
    Fixture forged = make_archive(kEntries, {.forgeEntryCount = true, .entryCount = 1});
    rovana::test::write_file(dir / "x.zip", forged.bytes);
    CZipArchive zip;
    // The same CZipArchive is opened, checked and closed once per flag value. Each Close must
    // therefore leave it ready for the next Open.
    for (int flags : {0, 1}) {
        zip.GetCentralDir().m_specialFlags = flags;
        ASSERT_TRUE(zip.Open(W(dir / "x.zip"), CZipArchive::zipOpenReadOnly));
        EXPECT_EQ(2, zip.GetCount());
        // "b.txt" sits in the second header, the one the end record leaves out of its count;
        // extracting it shows that its data is reached as well.
        EXPECT_EQ(kEntries[1].data, extract(zip, L"b.txt"));
        zip.Close();
    }
}

// 70,000 entries without Zip64 records: the end record's count wrapped to
// 4,464. Listing 4,464 would hide most of the archive; it is refused.
TEST(ZipOpen, MoreEntriesThanAnIndexHoldsAreRefusedNotCut)
{
    TempDir dir;
    // The script writes 70,000 empty stored entries named e00000 to e69999. Each central record
    // points at its local header, and the end record stores 70000 % 65536, which is 4464, as both
    // entry counts.
    const char script[] = R"(
import struct, sys
local, central = bytearray(), bytearray()
for i in range(70000):
    name = b'e%05d' % i
    central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 10, 0, 0, 0, 0x21, 0, 0, 0, len(name), 0, 0, 0, 0, 0, len(local)) + name
    local += struct.pack('<IHHHHHIIIHH', 0x04034b50, 10, 0, 0, 0, 0x21, 0, 0, 0, len(name), 0) + name
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 70000 % 65536, 70000 % 65536, len(central), len(local), 0)
open(sys.argv[1], 'wb').write(local + central + end)
)";
    rovana::test::write_file(dir / "make.py", script);
    // The script needs python3 on the path. If the generator fails, the test stops here instead of
    // opening a missing archive.
    ASSERT_EQ(0, rovana::test::run_program({"python3", (dir / "make.py").string(), (dir / "many.zip").string()}));
    CZipArchive zip;
    platform::TraceCapture trace;
    // error_of returns the code of the exception the call throws, so the refusal has to arrive as
    // a thrown badZipFile and not as a false result.
    EXPECT_EQ(CZipException::badZipFile, error_of([&] { zip.Open(W(dir / "many.zip"), CZipArchive::zipOpenReadOnly); }));
    EXPECT_TRUE(trace.contains("more entries than the library can index"));
    // A refused Open must leave the object closed, not half open on the file.
    EXPECT_TRUE(zip.IsClosed());
}

TEST(ZipFile, FlagsAndPaths)
{
    TempDir dir;
    fs::path path = dir / "f.bin";
    rovana::test::write_file(path, "0123456789");
    {
        // modeNoTruncate keeps the existing ten bytes even though modeCreate is given.
        CZipFile file(W(path), CZipFile::modeReadWrite | CZipFile::modeCreate | CZipFile::modeNoTruncate);
        EXPECT_EQ(10u, file.GetLength());
    }
    {
        // Without modeNoTruncate, modeCreate empties the existing file, so its length drops to
        // zero.
        CZipFile file(W(path), CZipFile::modeWrite | CZipFile::modeCreate);
        EXPECT_EQ(0u, file.GetLength());
        // While the file exists, the test expects the stored path to be the canonical one.
        EXPECT_EQ(W(fs::canonical(path)), file.GetFilePath());
        fs::remove(path);
        // After the file is removed, the path can no longer be resolved, and the test expects the
        // path as it was given to the constructor.
        EXPECT_EQ(W(path), file.GetFilePath());
    }
    CZipFile file;
    // With false as the third argument, a missing file makes Open return false; with true, the
    // same failure is thrown with code -1.
    EXPECT_FALSE(file.Open(W(dir / "missing"), CZipFile::modeRead, false));
    EXPECT_EQ(-1, error_of([&] { file.Open(W(dir / "missing"), CZipFile::modeRead, true); }));
    rovana::test::write_file(path, "x");
    // modeCreateExclusive refuses a path that already exists; the file was written again on the
    // line above so that it exists here.
    EXPECT_EQ(-1, error_of([&] { file.Open(W(path), CZipFile::modeWrite | CZipFile::modeCreateExclusive, true); }));
    // Opening the temporary directory itself for writing with modeNoFollow must fail and throw.
    EXPECT_EQ(-1, error_of([&] { file.Open(W(dir.path()), CZipFile::modeWrite | CZipFile::modeNoFollow, true); }));
}

TEST(ZipFile, ReadOnlyFilesSeekAndReadAsTheDescriptorDoes)
{
    // A read-only file reads through its read-ahead block; a read-write one
    // through the descriptor. Both must give the same positions and bytes.
    TempDir dir;
    const fs::path path = dir / "f.bin";
    // At 200,000 bytes the file spans several read-ahead blocks, so the steps below can cross
    // block edges and go back over them.
    const std::string content = sample_bytes(200000, 3);
    rovana::test::write_file(path, content);
    struct Step {
        int64_t offset;
        int origin;
        uint32_t read;
    } steps[] = {
        { 0, CZipAbstractFile::begin, 30 },        // a local header
        { 12, CZipAbstractFile::current, 1000 },   // skip its name, read data
        { 65530, CZipAbstractFile::begin, 20 },    // across the end of a block
        { -100, CZipAbstractFile::current, 100 },  // back into the previous block
        { 100000, CZipAbstractFile::begin, 70000 },// larger than a block
        { -22, CZipAbstractFile::end, 50 },        // short at the end
        { 10, CZipAbstractFile::end, 5 },          // past the end: nothing
        { 0, CZipAbstractFile::begin, 200000 },    // everything at once
    };
    CZipFile plain(W(path), CZipFile::modeReadWrite);
    CZipFile ahead(W(path), CZipFile::modeRead);
    EXPECT_EQ(ahead.GetLength(), content.size());
    // Each step compares the seek result, the byte count read, the bytes themselves and the final
    // position. Worked numbers: after the first read the position is 30, the second step moves to
    // 42 and reads to 1042. Step four goes from 65550 back to 65450. Step six seeks to 199978,
    // where only 22 of the 50 bytes asked for remain. Step seven lands at 200010 and reads
    // nothing.
    for (const auto& step : steps) {
        EXPECT_EQ(ahead.Seek(step.offset, step.origin), plain.Seek(step.offset, step.origin)) << step.offset;
        // Both buffers start zero-filled, so after a short read the unread tail compares equal as
        // zeros in both.
        std::string a(step.read, '\0'), b(step.read, '\0');
        EXPECT_EQ(ahead.Read(a.data(), step.read), plain.Read(b.data(), step.read)) << step.offset;
        EXPECT_EQ(a, b) << step.offset;
        EXPECT_EQ(ahead.GetPosition(), plain.GetPosition()) << step.offset;
    }
    // A position before the start throws -1. So does -300000 from the end, since it would land at
    // 200000 - 300000 = -100000.
    EXPECT_EQ(-1, error_of([&] { ahead.Seek(-1, CZipAbstractFile::begin); }));
    EXPECT_EQ(-1, error_of([&] { ahead.Seek(-300000, CZipAbstractFile::end); }));
    ahead.Close();
    EXPECT_TRUE(ahead.IsClosed());
    // Reopened on a shorter file, nothing of the old one is left over.
    rovana::test::write_file(path, "short");
    // The same object is reopened on a five-byte file, with true so that a failure would throw.
    ahead.Open(W(path), CZipFile::modeRead, true);
    std::string a(10, '\0');
    // Ten bytes are asked for, but only the new file's five come back.
    EXPECT_EQ(ahead.Read(a.data(), 10), 5u);
    EXPECT_EQ(a.substr(0, 5), "short");
}

TEST(ZipExtract, FoldersEmptyEntriesAndOnlyNewer)
{
    TempDir dir;
    // The trailing slash and the external attributes make this entry a folder in the archive.
    FixtureEntry folder {.name = "sub/", .data = "", .externalAttributes = 0x41ED0000};
    FixtureEntry empty {.name = "empty.txt", .data = ""};
    FixtureEntry text {.name = "t.txt", .data = "fresh"};
    rovana::test::write_file(dir / "e.zip", make_archive({folder, empty, text}).bytes);
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(W(dir / "e.zip"), CZipArchive::zipOpenReadOnly));
    CZipMemFile memory;
    // A folder has no data to put into a memory file, so this extraction is refused.
    EXPECT_FALSE(zip.ExtractFile(0, memory));
    // Extracting the same folder to a path creates a directory there, together with the missing
    // "out" parent.
    EXPECT_TRUE(zip.ExtractFile(0, W(dir / "out" / "sub")));
    EXPECT_TRUE(fs::is_directory(dir / "out" / "sub"));
    EXPECT_TRUE(zip.ExtractFile(1, W(dir / "out" / "empty.txt")));
    EXPECT_EQ(0u, fs::file_size(dir / "out" / "empty.txt"));
    // The memory file is reused after the refused folder extraction; the empty entry must leave it
    // at zero length.
    EXPECT_TRUE(zip.ExtractFile(1, memory));
    EXPECT_EQ(0u, memory.GetLength());

    fs::path existing = dir / "out" / "t.txt";
    rovana::test::write_file(existing, "newer and kept");
    // The file on disk was written just now. With zipExtractOnlyNewer the test expects it to count
    // as newer than the entry and to be left as it is, while the call still reports success.
    EXPECT_TRUE(zip.ExtractFile(2, W(existing), true, nullptr, CZipArchive::zipExtractOnlyNewer));
    EXPECT_EQ("newer and kept", rovana::test::read_file(existing));
    // Without the flag, the same entry overwrites the newer file.
    EXPECT_TRUE(zip.ExtractFile(2, W(existing)));
    EXPECT_EQ("fresh", rovana::test::read_file(existing));
    // Index 7 lies past the three entries, and an empty target path is also refused.
    EXPECT_FALSE(zip.ExtractFile(7, W(existing)));
    EXPECT_FALSE(zip.ExtractFile(2, CZipString()));
    zip.Close();
}
