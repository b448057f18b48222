// Ways the write side lost data or misreported, each shown by the smallest
// archive that shows it: a tiny replacement, leading data after adds in the
// same session, comments and attributes, a cancel in a segmented set, the
// efficiency check on split sets and the temporary archives it uses; and the
// progress callbacks of bulk adds and of encryption.
#include "tests/zip/zip_fixtures.h"

#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "tests/support/fixtures.h"
#include "zip/ZipAddFilesEnumerator.h"
#include "zip/ZipMemFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <map>

using namespace ziptest;
using rovana::test::read_file;
using rovana::test::run_program;
using rovana::test::ScopedEnv;
using rovana::test::TempDir;
using rovana::test::write_file;

namespace {

struct Archive {
    CZipArchive zip;
    ~Archive() { zip.Close(CZipArchive::afAfterException); }
};

void put(CZipMemFile& file, const std::string& bytes)
{
    file.SetLength(0);
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The archive holds exactly these files for this library, unzip and python.
void expect_everyone_reads(const fs::path& archive, const Files& files)
{
    EXPECT_TRUE(read_all(archive) == files);
    TempDir tree;
    write_tree(tree.path(), files);
    ToolView view = judge(archive, tree.path());
    EXPECT_TRUE(view.unzipOk);
    EXPECT_TRUE(view.pythonOk);
}

// Entry names as python's zipfile lists them, with their comments and
// external attributes ("name|comment|attributes" per line).
std::string python_listing(const fs::path& archive)
{
    std::string out;
    run_program({"python3", "-c",
                 "import sys, zipfile\n"
                 "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                 "    print('%s|%s|%x' % (i.filename, i.comment.decode('latin-1'), i.external_attr))\n",
                 archive.string()},
                &out);
    return out;
}

TEST(ZipFaults, ATinyReplacementKeepsEveryOtherEntry)
{
    TempDir dir;
    const fs::path path = dir / "three.zip";
    const Files files = {{"a.txt", sample_bytes(4000, 1)}, {"b.txt", sample_bytes(4000, 2)},
                         {"noise.bin", sample_bytes(4000, 3, false)}};
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipCreate));
        CZipMemFile data;
        for (const auto& [name, bytes] : files) {
            put(data, bytes);
            ASSERT_TRUE(a.zip.AddEntry(data, platform::from_utf8(name), 0));
        }
        a.zip.Close();
    }
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpen));
        CZipMemFile tiny;
        put(tiny, "xyz");
        NewEntryInfo info(tiny, L"a.txt");
        info.m_iComprLevel = 6;
        info.m_iSmartLevel = SmartStoreTinyFiles | SmartCheckEfficiency;
        info.m_uReplaceIndex = 0;
        ASSERT_TRUE(a.zip.AddEntry(info));
        EXPECT_EQ(3, a.zip.GetCount());
        a.zip.Close();
    }
    expect_everyone_reads(path, {{"a.txt", "xyz"}, files[1], files[2]});
}

TEST(ZipFaults, LeadingDataAfterAddsInTheSameSessionKeepsEveryEntry)
{
    TempDir dir;
    const fs::path path = dir / "stub.zip";
    const Files files = {{"one.txt", sample_bytes(3000, 4)}, {"two.bin", sample_bytes(2000, 5, false)}};
    const std::string stub = sample_bytes(1000, 6, false);
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipCreate));
        CZipMemFile data;
        for (const auto& [name, bytes] : files) {
            put(data, bytes);
            ASSERT_TRUE(a.zip.AddEntry(data, platform::from_utf8(name)));
            // A finished entry is in the file when its add returns.
            const CZipFileHeader* last = a.zip[static_cast<uint16_t>(a.zip.GetCount() - 1)];
            EXPECT_EQ(last->m_uOffset + last->GetLocalHeaderSize() + last->m_uComprSize, fs::file_size(path));
        }
        CZipMemFile prefix;
        put(prefix, stub);
        ASSERT_TRUE(a.zip.InsertLeadingData(prefix));
        a.zip.Close();
    }
    EXPECT_EQ(stub, read_file(path).substr(0, stub.size()));
    expect_everyone_reads(path, files);
}

TEST(ZipFaults, CommentsAndAttributesSetBeforeCloseAreThereAfterReopening)
{
    TempDir dir;
    const fs::path path = dir / "a.zip";
    write_file(path, make_archive({{.name = "a.txt", .data = "alpha"}, {.name = "b.txt", .data = "beta"}}).bytes);
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpen));
        EXPECT_TRUE(a.zip[0]->SetComment(L"first entry"));
        // Read-only (0x01) and archive (0x20): the owner may not write.
        EXPECT_TRUE(a.zip[1]->SetWindowsAttributes(0x21));
        a.zip.Close();
    }
    const std::string listing = python_listing(path);
    EXPECT_NE(std::string::npos, listing.find("a.txt|first entry|")) << listing;
    // Unix mode 0444 (no write for anyone) in the high word, read-only and
    // archive in the low one.
    EXPECT_NE(std::string::npos, listing.find("b.txt||81240021")) << listing;
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(W(path), CZipArchive::zipOpenReadOnly));
    EXPECT_EQ(L"first entry", zip[0]->GetComment());
    EXPECT_EQ(0x21u, zip[1]->GetWindowsAttributes());
    // A read-only archive refuses both, and nothing changes.
    EXPECT_FALSE(zip[0]->SetComment(L"other"));
    EXPECT_FALSE(zip[0]->SetWindowsAttributes(0x01));
    EXPECT_EQ(L"first entry", zip[0]->GetComment());
    zip.Close();
}

struct CancelAfter : CZipActionCallback {
    int reports = 1;
    bool OnProgress(uint64_t) override { return --reports > 0; }
};

TEST(ZipFaults, ACancelWhileAddingToASegmentedSetIs206AndTheSetStaysReadable)
{
    TempDir dir;
    const fs::path path = dir / "set.zip";
    const std::string first = sample_bytes(50000, 7, false);
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipCreate | CZipArchive::zipModeBinSplit, 30000));
        CZipMemFile data;
        put(data, first);
        ASSERT_TRUE(a.zip.AddEntry(data, L"first.bin", 0));
        // The second entry starts on one volume; the cancel comes once its
        // first 64 KiB went out, two volumes later.
        put(data, sample_bytes(200000, 8, false));
        CancelAfter cancel;
        a.zip.RegisterCallback(&cancel, CZipActionCallback::cbAdd);
        EXPECT_EQ(CZipException::abortedAction, error_of([&] { a.zip.AddEntry(data, L"second.bin", 0); }));
        a.zip.Close(CZipArchive::afAfterException);
    }
    // The pieces joined are the whole archive: it holds the first entry.
    std::string joined;
    for (int i = 1;; ++i) {
        const fs::path piece = dir / platform::format("set.zip.%03d", i);
        if (!fs::exists(piece))
            break;
        joined += read_file(piece);
    }
    ASSERT_FALSE(joined.empty());
    const fs::path whole = dir / "whole.zip";
    write_file(whole, joined);
    EXPECT_EQ(0, run_program({"unzip", "-tq", whole.string()}));
    const Files expected = {{"first.bin", first}};
    EXPECT_TRUE(read_all(whole) == expected);
}

// The efficiency check on a split set goes through a temporary archive.
struct EfficiencyRow {
    const char* name;
    int smartLevel;
    bool compressible;
    uint16_t method;
};

const EfficiencyRow kEfficiency[] = {
    {"incompressible through a temporary file", SmartCheckEfficiency, false, 0},
    {"incompressible in memory", SmartCheckEfficiency | SmartCheckInMemory, false, 0},
    {"compressible stays deflated", SmartCheckEfficiency, true, 8},
};

class ZipSplitEfficiency : public ::testing::TestWithParam<EfficiencyRow> {};

TEST_P(ZipSplitEfficiency, StoresWhatDoesNotCompressAndLeavesNoTemporaryArchive)
{
    const EfficiencyRow& row = GetParam();
    TempDir dir, temp;
    ScopedEnv tmpdir("TMPDIR", temp.path().c_str());
    const fs::path path = dir / "split.zip";
    const fs::path source = dir / "data.bin";
    write_file(source, sample_bytes(200000, 9, row.compressible));
    NewEntryInfo info(W(source), L"data.bin");
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipCreate | CZipArchive::zipModeSplit, 65536));
        info.m_iComprLevel = 6;
        info.m_iSmartLevel = row.smartLevel;
        ASSERT_TRUE(a.zip.AddEntry(info));
        EXPECT_EQ(row.method, a.zip[0]->m_uMethod);
        if (!row.compressible) {
            EXPECT_EQ(200000u, a.zip[0]->m_uComprSize);
        }
        a.zip.Close();
    }
    // What the add leaves in the description: stored after the trial,
    // nothing of the smart flags after the temporary way.
    EXPECT_EQ(row.compressible ? 0 : static_cast<int>(SmartInternalStored), info.m_iSmartLevel);
    EXPECT_TRUE(fs::is_empty(temp.path()));
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(W(path), CZipArchive::zipOpenReadOnly | CZipArchive::zipModeSplit));
    CZipMemFile out;
    ASSERT_TRUE(zip.ExtractFile(0, out));
    EXPECT_EQ(200000u, out.GetLength());
    zip.Close();
}

INSTANTIATE_TEST_SUITE_P(Rows, ZipSplitEfficiency, ::testing::ValuesIn(kEfficiency),
                         [](const auto& info) { return test_name(info.param.name); });

TEST(ZipTemporary, ALeftoverOfAKilledAddGoesWhenOlderThanADay)
{
    TempDir dir, temp;
    const auto age = [](const fs::path& file, time_t seconds) {
        const utimbuf times {seconds, seconds};
        ASSERT_EQ(0, utime(file.c_str(), &times));
    };
    const time_t now = ::time(nullptr);
    write_file(temp / "ZARold12345.zip-temp", "left by a killed add");
    age(temp / "ZARold12345.zip-temp", now - 2 * 86400);
    write_file(temp / "ZARnew12345.zip-temp", "an add at work");
    age(temp / "ZARnew12345.zip-temp", now - 3600);
    write_file(temp / "ZARmine", "not ours");
    age(temp / "ZARmine", now - 2 * 86400);
    const fs::path path = dir / "a.zip";
    write_file(path, make_archive({{.name = "a.txt", .data = sample_bytes(5000, 10)}}).bytes);
    Archive a;
    ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpen));
    a.zip.SetTempPath(W(temp.path()).c_str());
    CZipMemFile data;
    put(data, sample_bytes(8000, 11));
    NewEntryInfo info(data, L"a.txt");
    info.m_uReplaceIndex = 0;
    ASSERT_TRUE(a.zip.AddEntry(info));
    a.zip.Close();
    EXPECT_FALSE(fs::exists(temp / "ZARold12345.zip-temp"));
    EXPECT_TRUE(fs::exists(temp / "ZARnew12345.zip-temp"));
    EXPECT_TRUE(fs::exists(temp / "ZARmine"));
    // The add's own temporary archive is gone too.
    EXPECT_EQ(2, std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()));
}

// --- Callbacks of bulk adds and of encryption --------------------------------

// Every call a callback gets, in order, with the kind it was called for.
struct Recorder : CZipActionCallback {
    std::vector<std::string> calls;
    void BeginBatch(uint32_t count, uint64_t bytes, int kind) override
    {
        calls.push_back(platform::format("BeginBatch %u %llu %d kind %d", count, static_cast<unsigned long long>(bytes),
                                         kind, GetBatchKind()));
    }
    bool NextInBatch() override
    {
        calls.push_back(platform::format("NextInBatch kind %d", GetBatchKind()));
        return true;
    }
    void EndBatch() override { calls.push_back("EndBatch"); }
    void Begin(const wchar_t* name, const wchar_t* path) override
    {
        CZipActionCallback::Begin(name, path);
        calls.push_back(platform::format("Begin %d", m_iType));
    }
    bool OnProgress(uint64_t) override { return true; }
    void Finish() override { calls.push_back(platform::format("Finish %d", m_iType)); }
    int count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
    // Registered for a multi kind the callback answers for the single kinds
    // its mask shares bits with too: the batch calls alone.
    std::vector<std::string> batchCalls() const
    {
        std::vector<std::string> batch;
        for (const std::string& call : calls)
            if (call.find("Batch") != std::string::npos)
                batch.push_back(call);
        return batch;
    }
};

TEST(ZipCallbacks, AFolderAddCountsFirstThenReportsEachFileOfTheBatch)
{
    TempDir dir;
    write_tree(dir / "tree", {{"a.txt", "aaaa"}, {"sub/b.txt", "bbbbbb"}, {"sub/c.txt", "cc"}});
    Archive a;
    ASSERT_TRUE(a.zip.Open(W(dir / "out.zip"), CZipArchive::zipCreate));
    Recorder multi, counter;
    a.zip.RegisterCallback(&multi, CZipActionCallback::cbMultiAdd);
    a.zip.RegisterCallback(&counter, CZipActionCallback::cbCalculateForMulti);
    ASSERT_TRUE(a.zip.AddEntriesFromFolder(W(dir / "tree"), nullptr, true, -1, true, SmartDefault | SmartSkipFolders));
    // The counting walk (kind 2048) comes first, then one batch of 3 files and 12 bytes.
    ASSERT_FALSE(counter.calls.empty());
    EXPECT_EQ("Begin 2048", counter.calls.front());
    EXPECT_EQ("Finish 2048", counter.calls.back());
    const std::vector<std::string> expected = {"BeginBatch 3 12 1 kind 1", "NextInBatch kind 1", "NextInBatch kind 1",
                                               "NextInBatch kind 1", "EndBatch"};
    EXPECT_EQ(expected, multi.batchCalls());
    a.zip.Close();
}

TEST(ZipCallbacks, EncryptionMovesThenEncryptsInOneBatchWhoseKindFollows)
{
    TempDir dir;
    const fs::path path = dir / "a.zip";
    write_file(path, make_archive({{.name = "a.txt", .data = sample_bytes(5000, 12)},
                                   {.name = "b.txt", .data = sample_bytes(6000, 13)}})
                         .bytes);
    Archive a;
    ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpen));
    ASSERT_TRUE(a.zip.SetPassword(L"secret"));
    Recorder multi;
    a.zip.RegisterCallback(&multi, CZipActionCallback::cbMultiEncrypt);
    // The mask of the multi callback takes the moving and encrypting kinds
    // too, not the preparing one.
    EXPECT_EQ(&multi, a.zip.GetCallback(CZipActionCallback::cbEncrypt));
    EXPECT_EQ(&multi, a.zip.GetCallback(CZipActionCallback::cbEncryptMoveData));
    EXPECT_EQ(nullptr, a.zip.GetCallback(CZipActionCallback::cbEncryptPrepare));
    ASSERT_TRUE(a.zip.EncryptEntries(nullptr));
    const std::vector<std::string> batch = multi.batchCalls();
    ASSERT_FALSE(batch.empty());
    EXPECT_EQ(0u, batch.front().find("BeginBatch 2 "));
    EXPECT_NE(std::string::npos, batch.front().find(" 16384 kind 16384"));
    EXPECT_GE(multi.count("NextInBatch kind 32768"), 2);
    EXPECT_EQ(0, multi.count("NextInBatch kind 16384"));
    EXPECT_EQ("EndBatch", batch.back());
    a.zip.Close();
    EXPECT_EQ(0, run_program({"unzip", "-tq", "-P", "secret", path.string()}));
}

TEST(ZipBuffers, TheWriteBufferSizeDecidesWhenNewDataReachesTheFile)
{
    TempDir dir;
    const std::string data = sample_bytes(3000, 14, false);
    for (int writeBuffer : {65536, 1024}) {
        const fs::path path = dir / platform::format("b%d.zip", writeBuffer);
        Archive a;
        a.zip.SetBufferSizes(writeBuffer, 4096, 4096);
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipCreate));
        CZipFileHeader templ;
        templ.SetFileName(L"x.bin");
        ASSERT_TRUE(a.zip.BeginNewEntry(templ, 0));
        ASSERT_TRUE(a.zip.WriteEntryData(data.data(), static_cast<uint32_t>(data.size())));
        // The large buffer still holds the entry; the small one passed it on.
        EXPECT_EQ(writeBuffer == 1024, fs::file_size(path) > 0) << writeBuffer;
        ASSERT_TRUE(a.zip.FinishNewEntry());
        a.zip.Close();
        EXPECT_TRUE(read_all(path) == Files({{"x.bin", data}}));
    }
    // Set on an open archive: refused with a trace.
    Archive a;
    ASSERT_TRUE(a.zip.Open(W(dir / "c.zip"), CZipArchive::zipCreate));
    platform::TraceCapture trace;
    a.zip.SetBufferSizes(1024, 1024, 1024);
    EXPECT_TRUE(trace.contains("Set these options before opening the archive."));
}

TEST(ZipCallbacks, TheReplacingWalkReplacesEntriesOfTheSameName)
{
    TempDir dir;
    write_tree(dir / "tree", {{"a.txt", "new a"}, {"c.txt", "new c"}});
    const fs::path path = dir / "a.zip";
    write_file(path, make_archive({{.name = "a.txt", .data = "old a"}, {.name = "b.txt", .data = "old b"}}).bytes);
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpen));
        CZipReplacingAddFilesEnumerator walker(W(dir / "tree"), true, 0);
        ASSERT_TRUE(a.zip.AddEntriesFromFolder(walker, nullptr, true));
        a.zip.Close();
    }
    const Files expected = {{"a.txt", "new a"}, {"b.txt", "old b"}, {"c.txt", "new c"}};
    EXPECT_TRUE(read_all(path) == expected);
}

} // namespace
