// Changing an archive in place: removing entries (the data behind moves
// down), renaming and committing, the global comment, moving the whole
// archive and putting bytes in front of it. Every archive is judged by the
// other readers afterwards; every refusal leaves the file byte for byte.
#include "tests/zip/zip_fixtures.h"

#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "zip/ZipMemFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <set>

using namespace ziptest;
using rovana::test::read_file;
using rovana::test::run_program;
using rovana::test::TempDir;
using rovana::test::write_file;

namespace {


// Sizes range from 3 to 90,000 bytes, so removed and moved ranges differ in length. The indexes 0
// to 4 used throughout refer to this order.
const Files kFive = {
    {"e0.txt", sample_bytes(3000, 1)},
    {"e1.bin", sample_bytes(70000, 2, false)},
    {"e2.txt", sample_bytes(90000, 3)},
    {"e3.txt", "abc"},
    {"e4.bin", sample_bytes(5000, 4, false)},
};

// The destructor closes with afAfterException, so an ASSERT that leaves a test early still closes
// the archive. Tests that end right after a thrown cancel rely on it.
struct Archive {
    CZipArchive zip;
    ~Archive() { zip.Close(CZipArchive::afAfterException); }
};

enum class Maker { ours, debianZip };
// The result is used as the maker suffix in generated test names.
const char* maker_name(Maker maker) { return maker == Maker::ours ? "ours" : "zip"; }

// The five entries, in order, written by our library or Debian's zip.
fs::path make_five(const fs::path& dir, Maker maker)
{
    // Both makers read the same source tree under "src" and write "five.zip" next to it, so
    // callers get one path either way.
    write_tree(dir / "src", kFive);
    fs::path path = dir / "five.zip";
    if (maker == Maker::debianZip) {
        // zip runs inside "src" with bare file names, so the stored names match kFive exactly.
        // Failures here are non-fatal, and the path is returned anyway.
        std::vector<std::string> argv = {"zip", "-q", path.string()};
        for (const auto& f : kFive)
            argv.push_back(f.first);
        EXPECT_EQ(0, run_in(dir / "src", argv));
        return path;
    }
    Archive a;
    EXPECT_TRUE(a.zip.Open(W(path), CZipArchive::zipCreate));
    for (const auto& f : kFive)
        EXPECT_TRUE(a.zip.AddEntry(W(dir / "src" / f.first), platform::from_utf8(f.first)));
    a.zip.Close();
    return path;
}

// Keeps the entries of kFive whose indexes are not in the set, in their original order, as the
// expected content after a removal.
Files without(const std::set<size_t>& removed)
{
    Files kept;
    for (size_t i = 0; i < kFive.size(); ++i)
        if (!removed.count(i))
            kept.push_back(kFive[i]);
    return kept;
}

// Collects each entry's local header offset in directory order, for before-and-after comparisons.
std::vector<uint32_t> offsets(CZipArchive& zip)
{
    std::vector<uint32_t> out;
    for (uint16_t i = 0; i < zip.GetCount(); ++i)
        out.push_back(zip[i]->m_uOffset);
    return out;
}

// The remaining entries are judged by unzip and python, and by us.
void expect_holds(const fs::path& path, const Files& files, const fs::path& dir)
{
    TempDir expected;
    write_tree(expected.path(), files);
    // judge has the other tools read the archive and compare it with the expected tree.
    // methodAndFlags holds one item per entry they saw, so its size must equal the file count.
    ToolView view = judge(path, expected.path());
    EXPECT_TRUE(view.unzipOk);
    EXPECT_TRUE(view.pythonOk);
    EXPECT_EQ(files.size(), view.methodAndFlags.size());
    expect_unzip_p_identical(path, files);
    Files ours = read_all(path);
    // Our reader's names have backslashes turned into slashes before being compared with the slash
    // names in files.
    for (auto& [name, bytes] : ours)
        std::replace(name.begin(), name.end(), '\\', '/');
    EXPECT_TRUE(ours == files) << "our reader sees other entries";
    (void)dir;
}

// --- Removing -----------------------------------------------------------------

struct RemoveRow {
    const char* name;
    std::vector<uint16_t> indexes;
    // False drops the entry from the directory only and leaves its bytes in the file.
    bool removeData;
};

// The multi-index lists are given out of order, which checks that DeleteEntries sorts them; every
// multi-index row also removes data.
const RemoveRow kRemovals[] = {
    {"entries 1 and 3", {3, 1}, true},
    {"the first", {0}, true},
    {"the last", {4}, true},
    {"every entry", {4, 0, 2, 1, 3}, true},
    {"entry 2 from the directory only", {2}, false},
};

class RemoveTest : public ::testing::TestWithParam<std::tuple<RemoveRow, Maker>> {};

TEST_P(RemoveTest, TheRestStaysIntactAndTheFileShrinksByWhatWentOut)
{
    const auto& [row, maker] = GetParam();
    TempDir dir;
    fs::path path = make_five(dir.path(), maker);
    std::set<size_t> removed(row.indexes.begin(), row.indexes.end());
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpen));
        const std::vector<uint32_t> before = offsets(a.zip);
        // The central directory's offset marks where entry data ends, and size_of uses it for the
        // last entry.
        const uint32_t dataEnd = a.zip.GetCentralDir().GetInfo().m_uOffset;
        // An entry's size runs from its local header to the next header, or to dataEnd for the
        // last one, so it counts header, name and data. For example, entry 4 takes dataEnd -
        // before[4].
        auto size_of = [&](size_t i) { return (i + 1 < before.size() ? before[i + 1] : dataEnd) - before[i]; };
        bool ok = false;
        // A single index goes through DeleteEntry with the row's removeData; lists go through
        // DeleteEntries.
        if (row.indexes.size() == 1)
            ok = a.zip.DeleteEntry(row.indexes[0], row.removeData);
        else {
            CZipIndexesArray list(row.indexes.begin(), row.indexes.end());
            ok = a.zip.DeleteEntries(list);
            // DeleteEntries takes the list by reference and leaves it sorted.
            EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        }
        ASSERT_TRUE(ok);
        ASSERT_EQ(kFive.size() - removed.size(), a.zip.GetCount());
        // Each kept entry moved down by the sizes of the removed ones in front of it.
        uint32_t gone = 0, total = 0;
        size_t k = 0;
        for (size_t i = 0; i < before.size(); ++i) {
            if (removed.count(i)) {
                if (row.removeData) {
                    gone += size_of(i);
                    total += size_of(i);
                }
                continue;
            }
            EXPECT_EQ(before[i] - gone, a.zip[static_cast<uint16_t>(k++)]->m_uOffset) << i;
        }
        // Nothing of the directory is in the file until it is written.
        EXPECT_EQ(dataEnd - total, fs::file_size(path));
        a.zip.Close();
    }
    // Removing every entry leaves nothing for the other readers to compare, so the empty archive
    // is checked here and the test ends.
    if (removed.size() == kFive.size()) {
        EXPECT_EQ(22u, fs::file_size(path)); // an empty archive: the end record alone
        CZipArchive zip;
        ASSERT_TRUE(zip.Open(W(path), CZipArchive::zipOpenReadOnly));
        EXPECT_EQ(0, zip.GetCount());
        zip.Close();
        return;
    }
    expect_holds(path, without(removed), dir.path());
}

// Each removal runs once per maker, ten cases in all, named after the row and the maker.
INSTANTIATE_TEST_SUITE_P(Removals, RemoveTest, ::testing::Combine(::testing::ValuesIn(kRemovals),
                                                                   ::testing::Values(Maker::ours, Maker::debianZip)),
                         [](const auto& info) {
                             return test_name(std::get<0>(info.param).name) + "_" + maker_name(std::get<1>(info.param));
                         });

// --- Refusals -------------------------------------------------------------------

struct Cancel : CZipActionCallback {
    // Returning false from progress asks the running action to stop. The tests register it for
    // different callback kinds to cancel at different stages.
    bool OnProgress(uint64_t) override { return false; }
};

struct RefusalRow {
    const char* name;
    // The error code (0 none) and the call's result.
    std::function<std::pair<int, bool>(CZipArchive&)> attempt;
    int expectedCode;
};

// result stays false when the call throws, and code is 0 when nothing is thrown, so a row gets
// both outcomes from one call.
std::pair<int, bool> attempt(const std::function<bool()>& call)
{
    bool result = false;
    int code = error_of([&] { result = call(); });
    return {code, result};
}

// Rows expecting code 0 must return false without throwing; the others must throw. Each row must
// leave all five entries in place and the file unchanged.
const RefusalRow kRefusals[] = {
    {"a bad index without data", [](CZipArchive& z) { return attempt([&] { return z.DeleteEntry(9, false); }); }, 0},
    {"a bad index with data", [](CZipArchive& z) { return attempt([&] { return z.DeleteEntry(9, true); }); }, 0},
    {"an unknown name", [](CZipArchive& z) {
         // One known and one unknown name: the whole list is refused, so "e1.bin" stays.
         return attempt([&] { return z.DeleteEntries(CZipStringArray {L"e1.bin", L"nothing.txt"}); });
     }, 0},
    {"an index given twice", [](CZipArchive& z) {
         CZipIndexesArray list {1, 3, 1};
         return attempt([&] { return z.DeleteEntries(list); });
     }, 0},
    {"a cancelled scan", [](CZipArchive& z) {
         // The callbacks are static so that they outlive the lambda while registered; each is
         // unregistered again before the row returns.
         static Cancel cancel;
         z.RegisterCallback(&cancel, CZipActionCallback::cbDeleteCnt);
         CZipIndexesArray list {1, 3};
         auto r = attempt([&] { return z.DeleteEntries(list); });
         z.RegisterCallback(nullptr, CZipActionCallback::cbDeleteCnt);
         return r;
     }, CZipException::abortedSafely},
    {"a shift past 32-bit offsets", [](CZipArchive& z) { return attempt([&] { return z.ShiftArchiveData(0xFFFFFF00u); }); },
     CZipException::tooBigSize},
    {"a rename to nothing", [](CZipArchive& z) { return attempt([&] { return z[1]->SetFileName(L"../..", false); }); }, 0},
    {"encrypting without a password", [](CZipArchive& z) { return attempt([&] { return z.EncryptEntries(nullptr); }); }, 0},
    {"a cancelled encryption plan", [](CZipArchive& z) {
         static Cancel cancel;
         z.SetPassword(L"pw");
         z.RegisterCallback(&cancel, CZipActionCallback::cbEncryptPrepare);
         CZipIndexesArray list {1, 3};
         auto r = attempt([&] { return z.EncryptEntries(&list); });
         z.RegisterCallback(nullptr, CZipActionCallback::cbEncryptPrepare);
         // A cancel while the encryption is still being planned must leave entry 1 unencrypted.
         EXPECT_FALSE(z[1]->IsEncrypted());
         return r;
     }, CZipException::abortedSafely},
};

class RemoveRefusalTest : public ::testing::TestWithParam<std::tuple<RefusalRow, Maker>> {};

TEST_P(RemoveRefusalTest, LeavesTheArchiveByteForByte)
{
    const auto& [row, maker] = GetParam();
    TempDir dir;
    fs::path path = make_five(dir.path(), maker);
    // The file's bytes are read before Open, so anything written by Open, the attempt or Close
    // shows up in the comparison.
    const std::string before = read_file(path);
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpen));
        auto [code, result] = row.attempt(a.zip);
        EXPECT_EQ(row.expectedCode, code);
        EXPECT_FALSE(result);
        EXPECT_EQ(5, a.zip.GetCount());
        a.zip.Close();
    }
    EXPECT_EQ(before, read_file(path));
}

INSTANTIATE_TEST_SUITE_P(Refusals, RemoveRefusalTest,
                         ::testing::Combine(::testing::ValuesIn(kRefusals), ::testing::Values(Maker::ours, Maker::debianZip)),
                         [](const auto& info) {
                             return test_name(std::get<0>(info.param).name) + "_" + maker_name(std::get<1>(info.param));
                         });

TEST(ZipRemove, AnEmptyListAndAnEmptyArchive)
{
    TempDir dir;
    fs::path path = make_five(dir.path(), Maker::ours);
    Archive a;
    ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpen));
    platform::TraceCapture trace;
    CZipIndexesArray none;
    // An empty list counts as success and is only traced; deleting from an archive with no entries
    // left returns false with its own trace line.
    EXPECT_TRUE(a.zip.DeleteEntries(none));
    EXPECT_TRUE(trace.contains("The indexes array is empty."));
    CZipIndexesArray all {0, 1, 2, 3, 4};
    ASSERT_TRUE(a.zip.DeleteEntries(all));
    EXPECT_FALSE(a.zip.DeleteEntry(0));
    EXPECT_TRUE(trace.contains("There is nothing to delete: the archive is empty."));
    a.zip.Close();
}

TEST(ZipRemove, ACancelWhileMovingGives206AndTheOwnerClosesAfterIt)
{
    TempDir dir;
    fs::path path = make_five(dir.path(), Maker::ours);
    Archive a;
    ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpen));
    Cancel cancel;
    a.zip.RegisterCallback(&cancel, CZipActionCallback::cbDelete);
    CZipIndexesArray list {0};
    // Cancelling cbDelete while the data behind moves throws abortedAction, and the archive is
    // then closed in the after-exception manner.
    EXPECT_EQ(CZipException::abortedAction, error_of([&] { a.zip.DeleteEntries(list); }));
    a.zip.Close(CZipArchive::afAfterException);
}

// --- Renames, commits, comments ---------------------------------------------------

struct RenameRow {
    const char* name;
    const wchar_t* newName;
    // The name expected in the file once the rename is written, after "." and ".." parts are
    // dropped.
    const char* stored;
};

// From "e2.txt" (6 bytes), the new names grow the header by +23, shrink it by -5, and grow it by
// +2 ("up/x.txt", 8 bytes).
const RenameRow kRenames[] = {
    {"longer", L"a/much/longer/name/for/e2.txt", "a/much/longer/name/for/e2.txt"},
    {"shorter", L"x", "x"},
    {"with climbing parts", L"../up/./x.txt", "up/x.txt"},
};

class RenameTest : public ::testing::TestWithParam<std::tuple<RenameRow, Maker>> {};

TEST_P(RenameTest, CommittingMovesTheDataBehindAndEveryEntryExtracts)
{
    const auto& [row, maker] = GetParam();
    TempDir dir;
    fs::path path = make_five(dir.path(), maker);
    const std::string oldName = kFive[2].first;
    // Growth is measured on the stored name, not on the name passed in: for "with climbing parts"
    // it is 8 - 6 = 2.
    const int64_t growth = static_cast<int64_t>(std::string(row.stored).size()) - static_cast<int64_t>(oldName.size());
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpen));
        const uint32_t dataEnd = a.zip.GetCentralDir().GetInfo().m_uOffset;
        const std::vector<uint32_t> before = offsets(a.zip);
        // The rename only marks a pending change; nothing in the file moves until
        // ApplyHeaderChanges.
        ASSERT_TRUE(a.zip[2]->SetFileName(row.newName, false));
        EXPECT_TRUE(a.zip.HasPendingChanges());
        EXPECT_FALSE(a.zip.Finalize(true)); // auto finalize is off: nothing written
        ASSERT_TRUE(a.zip.ApplyHeaderChanges());
        EXPECT_FALSE(a.zip.HasPendingChanges());
        // After the commit the file holds the local headers and data only, longer or shorter by
        // the name change.
        EXPECT_EQ(static_cast<int64_t>(dataEnd) + growth, static_cast<int64_t>(fs::file_size(path)));
        const std::vector<uint32_t> after = offsets(a.zip);
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(static_cast<int64_t>(before[i]) + (i > 2 ? growth : 0), static_cast<int64_t>(after[i])) << i;
        a.zip.Close();
    }
    Files files = kFive;
    files[2].first = row.stored;
    expect_holds(path, files, dir.path());
}

INSTANTIATE_TEST_SUITE_P(Renames, RenameTest,
                         ::testing::Combine(::testing::ValuesIn(kRenames), ::testing::Values(Maker::ours, Maker::debianZip)),
                         [](const auto& info) {
                             return test_name(std::get<0>(info.param).name) + "_" + maker_name(std::get<1>(info.param));
                         });

TEST(ZipRemove, RenamesPendingAtCloseAreCommittedAndTheCommentWritten)
{
    TempDir dir;
    fs::path path = make_five(dir.path(), Maker::debianZip);
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpen));
        // Commit mode 0 leaves the pending renames for Close to write, together with the global
        // comment.
        a.zip.SetCommitMode(0);
        ASSERT_TRUE(a.zip[0]->SetFileName(L"first-renamed.txt", false));
        ASSERT_TRUE(a.zip[4]->SetFileName(L"4", false));
        ASSERT_TRUE(a.zip.SetGlobalComment(L"a global comment"));
        a.zip.Close();
    }
    Files files = kFive;
    files[0].first = "first-renamed.txt";
    files[4].first = "4";
    expect_holds(path, files, dir.path());
    std::string comment;
    // Python's zipfile reads the end record's comment and writes it to stdout, which run_program
    // captures into comment.
    EXPECT_EQ(0, run_program({"python3", "-c", "import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).comment.decode())",
                              path.string()},
                             &comment));
    EXPECT_EQ("a global comment", comment);
}

TEST(ZipRemove, AutoFinalizeWaitsForPendingRenames)
{
    TempDir dir;
    fs::path path = make_five(dir.path(), Maker::ours);
    Archive a;
    ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpen));
    ASSERT_TRUE(a.zip[1]->SetFileName(L"renamed.bin", false));
    EXPECT_TRUE(a.zip.HasPendingChanges());
    // With a rename still pending, turning auto finalize on is refused, and so is finalizing. Both
    // become possible once ApplyHeaderChanges has written the rename.
    EXPECT_FALSE(a.zip.SetAutoFinalize(true));
    EXPECT_FALSE(a.zip.Finalize(false));
    ASSERT_TRUE(a.zip.ApplyHeaderChanges());
    EXPECT_TRUE(a.zip.SetAutoFinalize(true));
    a.zip.Close();
    Files files = kFive;
    files[1].first = "renamed.bin";
    expect_holds(path, files, dir.path());
}

TEST(ZipRemove, AutoFinalizeLeavesAWholeArchiveAfterEachChange)
{
    TempDir dir;
    fs::path path = make_five(dir.path(), Maker::ours);
    Archive a;
    ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpen));
    ASSERT_TRUE(a.zip.SetAutoFinalize(true));
    ASSERT_TRUE(a.zip.DeleteEntry(1));
    // The file is a complete archive while it is still open.
    expect_holds(path, without({1}), dir.path());
    a.zip.Close();
}

// --- Room in front ------------------------------------------------------------------

struct LeadingRow {
    const char* name;
    const wchar_t* extension; // null: the archive stays open under its name
    // The file name expected to hold the archive afterwards.
    const char* finalName;
};

const LeadingRow kLeading[] = {
    {"kept name", nullptr, "five.zip"},
    {"new extension", L".exe", "five.exe"},
};

class LeadingDataTest : public ::testing::TestWithParam<std::tuple<LeadingRow, Maker>> {};

TEST_P(LeadingDataTest, TheBytesComeFirstAndTheArchiveCountsThemAsItsOwn)
{
    const auto& [row, maker] = GetParam();
    TempDir dir;
    fs::path path = make_five(dir.path(), maker);
    const std::string stub = sample_bytes(1000, 77, false);
    write_file(dir / "stub.bin", stub);
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpen));
        const std::vector<uint32_t> before = offsets(a.zip);
        // The 1000-byte stub goes in front of the archive. With no extension the archive stays
        // open and every offset grows by 1000; with one, the archive is closed and five.zip is
        // gone.
        ASSERT_TRUE(a.zip.InsertLeadingData(W(dir / "stub.bin"), row.extension));
        if (!row.extension) {
            const std::vector<uint32_t> after = offsets(a.zip);
            for (size_t i = 0; i < before.size(); ++i)
                EXPECT_EQ(before[i] + 1000, after[i]);
            a.zip.Close();
        } else {
            EXPECT_TRUE(a.zip.IsClosed());
            EXPECT_FALSE(fs::exists(path));
        }
    }
    fs::path final = dir / row.finalName;
    // The final file must begin with the stub exactly.
    EXPECT_EQ(stub, read_file(final).substr(0, 1000));
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(W(final), CZipArchive::zipOpenReadOnly));
    // No bytes before the archive are reported, because the offsets now count the stub as part of
    // the archive.
    EXPECT_EQ(0, zip.GetStorage().m_uBytesBeforeZip);
    zip.Close();
    expect_holds(final, kFive, dir.path());
}

INSTANTIATE_TEST_SUITE_P(Leading, LeadingDataTest,
                         ::testing::Combine(::testing::ValuesIn(kLeading), ::testing::Values(Maker::ours, Maker::debianZip)),
                         [](const auto& info) {
                             return test_name(std::get<0>(info.param).name) + "_" + maker_name(std::get<1>(info.param));
                         });

// Names another writer stored keep their bytes when the directory is written
// again, even after the name index decoded them (a Latin-1 byte is no UTF-8,
// a backslash in a Linux file name is no separator).
TEST(ZipNames, StoredNamesKeepTheirBytesWhenTheDirectoryIsRewritten)
{
    TempDir dir;
    // The names are a UTF-8 one, a Latin-1 byte name, one with a backslash, and "gone.txt", which
    // is deleted to force the directory to be written again.
    const Files files = {{"caf\xC3\xA9.txt", "one"}, {"\xE9t\xE9.txt", "two"}, {"a\\b.txt", "three"}, {"gone.txt", "4"}};
    fs::create_directories(dir / "src");
    std::vector<std::string> argv = {"zip", "-q", (dir / "n.zip").string()};
    for (const auto& [name, bytes] : files) {
        write_file(dir / "src" / name, bytes);
        argv.push_back(name);
    }
    ASSERT_EQ(0, run_in(dir / "src", argv));
    // The names are read from the raw file layout, not through the library, so their bytes are
    // compared exactly as stored.
    auto names_of = [&] {
        std::set<std::string> names;
        for (const auto& entry : rovana::test::zip_layout(read_file(dir / "n.zip")).entries)
            names.insert(entry.name);
        return names;
    };
    std::set<std::string> before = names_of();
    before.erase("gone.txt");
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(dir / "n.zip"), CZipArchive::zipOpen));
        ASSERT_NE(ZIP_FILE_INDEX_NOT_FOUND, a.zip.FindFile(L"gone.txt"));
        ASSERT_TRUE(a.zip.DeleteEntry(a.zip.FindFile(L"gone.txt")));
        a.zip.Close();
    }
    EXPECT_EQ(before, names_of());
    // unzip's test mode must pass on the rewritten archive.
    EXPECT_EQ(0, rovana::test::run_program({"unzip", "-tq", (dir / "n.zip").string()}));
}

// --- Encrypting in place ----------------------------------------------------------

struct EncryptRow {
    const char* name;
    std::vector<uint16_t> indexes; // empty: every entry
};

// The duplicate 3 in the last row must count once, matching the set built from the indexes below.
const EncryptRow kEncryptions[] = {
    {"every entry", {}},
    {"entry 1", {1}},
    {"entries 3 and 1, 3 given twice", {3, 1, 3}},
};

class EncryptTest : public ::testing::TestWithParam<std::tuple<EncryptRow, Maker>> {};

TEST_P(EncryptTest, ChosenEntriesNeedThePasswordAndTheRestMoveByTheirRoom)
{
    const auto& [row, maker] = GetParam();
    TempDir dir;
    fs::path path = make_five(dir.path(), maker);
    std::set<uint16_t> chosen(row.indexes.begin(), row.indexes.end());
    // An empty index list stands for all five entries, both in what is checked and in the nullptr
    // passed to EncryptEntries.
    if (chosen.empty())
        chosen = {0, 1, 2, 3, 4};
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpen));
        ASSERT_TRUE(a.zip.SetPassword(L"secret"));
        const std::vector<uint32_t> before = offsets(a.zip);
        std::vector<uint32_t> stored;
        for (uint16_t i = 0; i < 5; ++i)
            stored.push_back(a.zip[i]->m_uComprSize);
        CZipIndexesArray list(row.indexes.begin(), row.indexes.end());
        ASSERT_TRUE(a.zip.EncryptEntries(row.indexes.empty() ? nullptr : &list));
        // Each encrypted entry gains a 12-byte encryption header and a
        // 16-byte signed descriptor (none of these entries had one).
        uint32_t growth = 0;
        for (uint16_t i = 0; i < 5; ++i) {
            // Offsets shift by 28 for each encrypted entry in front. For {3, 1, 3}: entry 2 moves
            // by 28, entry 3 by 28, and entry 4 by 56, while only entries 1 and 3 gain 12 bytes of
            // compressed size.
            EXPECT_EQ(before[i] + growth, a.zip[i]->m_uOffset) << i;
            EXPECT_EQ(chosen.count(i) != 0, a.zip[i]->IsEncrypted()) << i;
            EXPECT_EQ(stored[i] + (chosen.count(i) ? 12 : 0), a.zip[i]->m_uComprSize) << i;
            if (chosen.count(i))
                growth += 12 + 16;
        }
        // The same choice again finds nothing left to encrypt: not a failure.
        const std::string once = read_file(path);
        EXPECT_TRUE(a.zip.EncryptEntries(row.indexes.empty() ? nullptr : &list));
        EXPECT_EQ(once, read_file(path));
        a.zip.Close();
    }
    TempDir expected;
    write_tree(expected.path(), kFive);
    // With the right password, both tools must read every entry.
    ToolView view = judge(path, expected.path(), "secret");
    EXPECT_TRUE(view.unzipOk);
    EXPECT_TRUE(view.pythonOk);
    for (uint16_t i = 0; i < 5; ++i) {
        std::string got;
        // With a wrong password, only the entries left unencrypted come out with their content.
        EXPECT_EQ(chosen.count(i) == 0, unzip_p(path, kFive[i].first, got, "wrong") && got == kFive[i].second) << i;
    }
    EXPECT_TRUE(read_all(path, "secret") == kFive);
}

INSTANTIATE_TEST_SUITE_P(Encryptions, EncryptTest,
                         ::testing::Combine(::testing::ValuesIn(kEncryptions), ::testing::Values(Maker::ours, Maker::debianZip)),
                         [](const auto& info) {
                             return test_name(std::get<0>(info.param).name) + "_" + maker_name(std::get<1>(info.param));
                         });

TEST(ZipEncrypt, ACancelWhileEncodingIsAnUnfinishedChange)
{
    TempDir dir;
    fs::path path = make_five(dir.path(), Maker::ours);
    Archive a;
    ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpen));
    // Without a password the call returns false instead of throwing.
    EXPECT_FALSE(a.zip.EncryptEntries(nullptr)) << "no password yet";
    a.zip.SetPassword(L"pw");
    Cancel cancel;
    a.zip.RegisterCallback(&cancel, CZipActionCallback::cbEncrypt);
    // The thrown cancel ends the test. The Archive destructor then does the after-exception close.
    EXPECT_EQ(CZipException::abortedAction, error_of([&] { a.zip.EncryptEntries(nullptr); }));
}

// --- Replacing --------------------------------------------------------------------

struct ReplaceRow {
    const char* name;
    uint16_t index;
    size_t size; // of the new data
    // The level field of the new entry also decides the method checked below: 8 when compressed, 0
    // when stored.
    int level;   // 0: stored in place; else compressed in a second archive, then copied in
    int smart = SmartDefault;
};

// Entry 2 holds 90000 bytes and entry 1 holds 70000, so the rows cover larger, smaller and
// same-size replacements in the middle, plus the last entry (5000 bytes) replaced by 7000.
const ReplaceRow kReplacements[] = {
    {"a middle entry by a larger one, stored", 2, 150000, 0},
    {"a middle entry by a smaller one, stored", 1, 100, 0},
    {"a middle entry by the same size, stored", 2, 90000, 0},
    {"a middle entry, compressed through a temporary file", 2, 150000, 6},
    {"a middle entry, compressed in memory", 1, 20000, 9, SmartCheckEfficiency | SmartCheckInMemory},
    {"the last, compressed", 4, 7000, 6},
};

class ReplaceTest : public ::testing::TestWithParam<std::tuple<ReplaceRow, Maker>> {};

TEST_P(ReplaceTest, TheEntryTakesItsPlaceAndTheOthersMoveAround)
{
    const auto& [row, maker] = GetParam();
    TempDir dir;
    fs::path path = make_five(dir.path(), maker);
    const std::string data = sample_bytes(row.size, 99);
    write_file(dir / "new.txt", data);
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpen));
        // The replacement keeps the old entry's name, so the expected files differ only in that
        // entry's data.
        NewEntryInfo info(W(dir / "new.txt"), platform::from_utf8(kFive[row.index].first));
        info.m_uReplaceIndex = row.index;
        info.m_iComprLevel = row.level;
        info.m_iSmartLevel = row.smart;
        ASSERT_TRUE(a.zip.AddEntry(info));
        ASSERT_EQ(5, a.zip.GetCount());
        EXPECT_EQ(row.level ? 8 : 0, a.zip[row.index]->m_uMethod);
        a.zip.Close();
    }
    Files files = kFive;
    files[row.index].second = data;
    expect_holds(path, files, dir.path());
}

INSTANTIATE_TEST_SUITE_P(Replacements, ReplaceTest,
                         ::testing::Combine(::testing::ValuesIn(kReplacements), ::testing::Values(Maker::ours, Maker::debianZip)),
                         [](const auto& info) {
                             return test_name(std::get<0>(info.param).name) + "_" + maker_name(std::get<1>(info.param));
                         });

struct ReplaceRefusalRow {
    const char* name;
    uint16_t index;
    const char* source; // under the test folder; "fifo" is made a FIFO
    int expectedCode;
};

// The last entry stays when its replacement cannot be read: it is dropped
// only once the new entry is sure to go in.
const ReplaceRefusalRow kReplaceRefusals[] = {
    {"the last from a missing path", 4, "missing.txt", CZipException::fileError},
    {"the last from a FIFO", 4, "fifo", 0},
    {"a middle one from a missing path", 2, "missing.txt", CZipException::fileError},
    {"an index past the end", 5, "new.txt", 0},
};

class ReplaceRefusalTest : public ::testing::TestWithParam<std::tuple<ReplaceRefusalRow, Maker>> {};

TEST_P(ReplaceRefusalTest, LeavesTheArchiveByteForByte)
{
    const auto& [row, maker] = GetParam();
    TempDir dir;
    fs::path path = make_five(dir.path(), maker);
    write_file(dir / "new.txt", "new");
    ::mkfifo((dir / "fifo").c_str(), 0600);
    const std::string before = read_file(path);
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipOpen));
        // The new name differs from every stored one, so any partial change would show in the
        // names as well as in the bytes.
        NewEntryInfo info(W(dir / row.source), CZipString(L"replaced.txt"));
        info.m_uReplaceIndex = row.index;
        bool result = false;
        EXPECT_EQ(row.expectedCode, error_of([&] { result = a.zip.AddEntry(info); }));
        EXPECT_FALSE(result);
        EXPECT_EQ(5, a.zip.GetCount());
        a.zip.Close();
    }
    EXPECT_EQ(before, read_file(path));
}

INSTANTIATE_TEST_SUITE_P(ReplaceRefusals, ReplaceRefusalTest,
                         ::testing::Combine(::testing::ValuesIn(kReplaceRefusals), ::testing::Values(Maker::ours, Maker::debianZip)),
                         [](const auto& info) {
                             return test_name(std::get<0>(info.param).name) + "_" + maker_name(std::get<1>(info.param));
                         });

// Under system 3 the password is UTF-8; the second archive of a compressed
// replacement must encrypt with the same bytes, not with a text round trip.
TEST(ZipReplace, ACompressedReplacementKeepsTheArchivesPasswordBytes)
{
    TempDir dir;
    write_tree(dir / "src", kFive);
    const std::string password = "\xC3\x8D"; // "Í": no character of code page 1252 would give these bytes back
    fs::path path = dir / "p.zip";
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipCreate));
        ASSERT_TRUE(a.zip.SetSystemCompatibility(3));
        // from_utf8 turns the two bytes into wide text, and the library must turn that back into
        // the same two bytes for the second archive.
        ASSERT_TRUE(a.zip.SetPassword(platform::from_utf8(password).c_str()));
        for (const auto& f : kFive)
            ASSERT_TRUE(a.zip.AddEntry(W(dir / "src" / f.first), platform::from_utf8(f.first)));
        const std::string data = sample_bytes(30000, 8);
        write_file(dir / "new.txt", data);
        NewEntryInfo info(W(dir / "new.txt"), CZipString(L"e2.txt"));
        info.m_uReplaceIndex = 2;
        info.m_iComprLevel = 6;
        ASSERT_TRUE(a.zip.AddEntry(info));
        a.zip.Close();
        Files files = kFive;
        files[2].second = data;
        TempDir expected;
        write_tree(expected.path(), files);
        // The other tools get the raw UTF-8 bytes as the password, so every entry, the replacement
        // included, must decrypt with them.
        ToolView view = judge(path, expected.path(), password);
        EXPECT_TRUE(view.unzipOk);
        EXPECT_TRUE(view.pythonOk);
        expect_unzip_p_identical(path, files, password);
    }
}

TEST(ZipReplace, TheMaximumStoredSizeCoversWhatAnAddWrites)
{
    for (bool fullTimes : {false, true}) {
        SCOPED_TRACE(fullTimes);
        TempDir dir;
        write_file(dir / "data.bin", sample_bytes(5000, 5, false));
        fs::path path = dir / "m.zip";
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(path), CZipArchive::zipCreate));
        a.zip.SetFullFileTimes(fullTimes);
        a.zip.SetPassword(L"pw");
        // The prediction is taken after full file times and the password are set, so it must cover
        // whatever they add to the entry.
        const uint32_t predicted = a.zip.GetMaximumStoredSize(W(dir / "data.bin"), false);
        ASSERT_TRUE(a.zip.AddEntry(W(dir / "data.bin"), 0, false));
        a.zip.Close();
        // The archive is the entry plus the 22-byte end record.
        EXPECT_LE(fs::file_size(path) - 22, predicted);
    }
}

// --- Copying and testing --------------------------------------------------------------

struct CopyRow {
    const char* name;
    const char* sourcePassword; // the source's entries are encrypted with it
    const char* targetPassword; // set on the target before copying
    // The copies go into a separate archive whose entries are then judged.
    const wchar_t* newName;     // one entry (index 2) under this name; null copies all five
    const char* storedName;
};

const CopyRow kCopies[] = {
    {"every entry", "", "", nullptr, nullptr},
    {"one under a new name", "", "", L"../renamed/./x.txt", "renamed/x.txt"},
    {"into a password archive", "", "pw", nullptr, nullptr},
    {"encrypted entries as they are", "pw", "", nullptr, nullptr},
};

class CopyTest : public ::testing::TestWithParam<CopyRow> {};

TEST_P(CopyTest, TheStoredBytesGoOverAndOtherReadersAgree)
{
    const CopyRow& row = GetParam();
    TempDir dir;
    write_tree(dir / "src", kFive);
    fs::path from = dir / "from.zip", to = dir / "to.zip";
    {
        Archive a;
        ASSERT_TRUE(a.zip.Open(W(from), CZipArchive::zipCreate));
        // An empty string means no password; the temporary wide string lives until SetPassword
        // returns.
        a.zip.SetPassword(*row.sourcePassword ? platform::from_utf8(row.sourcePassword).c_str() : nullptr);
        for (const auto& f : kFive)
            ASSERT_TRUE(a.zip.AddEntry(W(dir / "src" / f.first), platform::from_utf8(f.first)));
        a.zip.Close();
    }
    Files files;
    {
        Archive source, target;
        ASSERT_TRUE(source.zip.Open(W(from), CZipArchive::zipOpenReadOnly));
        ASSERT_TRUE(target.zip.Open(W(to), CZipArchive::zipCreate));
        target.zip.SetPassword(*row.targetPassword ? platform::from_utf8(row.targetPassword).c_str() : nullptr);
        if (row.newName) {
            target.zip.AllocateGeneralBuffer();
            ASSERT_TRUE(target.zip.CopyEntryFromArchive(source.zip, 2, row.newName));
            files = {{row.storedName, kFive[2].second}};
        } else {
            // The indexes are given in reverse, yet each target entry must match the source entry
            // of the same index, so the copies must land in source order.
            CZipIndexesArray all {4, 3, 2, 1, 0};
            ASSERT_TRUE(target.zip.CopyEntryFromArchive(source.zip, all));
            files = kFive;
            for (uint16_t i = 0; i < 5; ++i) {
                EXPECT_EQ(source.zip[i]->m_uCrc32, target.zip[i]->m_uCrc32);
                EXPECT_EQ(source.zip[i]->m_uUncomprSize, target.zip[i]->m_uUncomprSize);
                // The compressed sizes are compared only without a target password, since a target
                // password may change what is stored.
                if (!*row.targetPassword) {
                    EXPECT_EQ(source.zip[i]->m_uComprSize, target.zip[i]->m_uComprSize);
                }
            }
        }
        // Copying an entry from the archive itself is refused.
        EXPECT_FALSE(target.zip.CopyEntryFromArchive(target.zip, 0));
        target.zip.Close();
        source.zip.Close();
    }
    // Judging uses the source password if there is one, or else the target's; at most one of them
    // is set in any row.
    const std::string password = *row.sourcePassword ? row.sourcePassword : row.targetPassword;
    TempDir expected;
    write_tree(expected.path(), files);
    ToolView view = judge(to, expected.path(), password);
    EXPECT_TRUE(view.unzipOk);
    EXPECT_TRUE(view.pythonOk);
    expect_unzip_p_identical(to, files, password);
    // When a password is in use, a wrong one must not give the first file's content.
    if (!password.empty()) {
        std::string got;
        EXPECT_FALSE(unzip_p(to, files[0].first, got, "wrong") && got == files[0].second);
    }
}

// These cases do not depend on the maker, so each of the four rows runs once.
INSTANTIATE_TEST_SUITE_P(Copies, CopyTest, ::testing::ValuesIn(kCopies),
                         [](const auto& info) { return test_name(info.param.name); });

// Another tool's archive as the source: its entries (with their extra
// fields) go over as they are; the list form reports each through kind 256.
TEST(ZipCopy, FromDebianZipWithTheCopyCallback)
{
    TempDir dir;
    const fs::path from = make_five(dir.path(), Maker::debianZip), to = dir / "to.zip";
    struct Seen : CZipActionCallback {
        std::vector<std::string> names;
        uint64_t bytes = 0;
        void Begin(const wchar_t* name, const wchar_t* external) override
        {
            // The base Begin runs first, then the entry name is recorded.
            CZipActionCallback::Begin(name, external);
            names.push_back(platform::to_utf8(name));
        }
        bool OnProgress(uint64_t progress) override
        {
            // Progress amounts are summed; the test expects the total to equal the sum of
            // compressed sizes, so progress counts stored bytes.
            bytes += progress;
            return true;
        }
    } seen;
    {
        Archive source, target;
        ASSERT_TRUE(source.zip.Open(W(from), CZipArchive::zipOpenReadOnly));
        ASSERT_TRUE(target.zip.Open(W(to), CZipArchive::zipCreate));
        target.zip.RegisterCallback(&seen, CZipActionCallback::cbGet);
        CZipIndexesArray all {0, 1, 2, 3, 4};
        ASSERT_TRUE(target.zip.CopyEntryFromArchive(source.zip, all));
        uint64_t stored = 0;
        for (uint16_t i = 0; i < 5; ++i) {
            EXPECT_EQ(source.zip[i]->m_uCrc32, target.zip[i]->m_uCrc32);
            EXPECT_EQ(source.zip[i]->m_uComprSize, target.zip[i]->m_uComprSize);
            stored += source.zip[i]->m_uComprSize;
        }
        EXPECT_EQ(stored, seen.bytes);
        target.zip.Close();
    }
    std::vector<std::string> names;
    for (const auto& f : kFive)
        names.push_back(f.first);
    // The callback's names must come in kFive order, one per copied entry.
    EXPECT_EQ(names, seen.names);
    expect_holds(to, kFive, dir.path());
}

// Cancels while data moves: the change stops half way (206) and the archive
// is closed after the exception without touching freed state.
TEST(ZipCancel, WhileCommittingARenameOrMakingRoomForAReplacement)
{
    for (Maker maker : {Maker::ours, Maker::debianZip}) {
        SCOPED_TRACE(maker_name(maker));
        TempDir dir;
        fs::path path = make_five(dir.path(), maker);
        Cancel cancel;
        {
            CZipArchive zip;
            ASSERT_TRUE(zip.Open(W(path), CZipArchive::zipOpen));
            zip.SetCommitMode(0);
            // The longer name makes room for it in entry 1's header, so the data behind must move,
            // and that move is cancelled through cbModify.
            ASSERT_TRUE(zip[1]->SetFileName(L"a much longer name for entry one.bin", false));
            zip.RegisterCallback(&cancel, CZipActionCallback::cbModify);
            EXPECT_EQ(CZipException::abortedAction, error_of([&] { zip.ApplyHeaderChanges(); }));
            zip.Close(CZipArchive::afAfterException);
        }
        TempDir second;
        // A fresh folder and archive, since the first one was left half changed by the cancel.
        path = make_five(second.path(), maker);
        write_file(second / "new.txt", sample_bytes(200000, 5));
        {
            CZipArchive zip;
            ASSERT_TRUE(zip.Open(W(path), CZipArchive::zipOpen));
            zip.RegisterCallback(&cancel, CZipActionCallback::cbMoveData);
            // 200,000 stored bytes in place of entry 1's 70,000 need room, so the entries behind
            // must move, and that move is cancelled through cbMoveData.
            NewEntryInfo info(W(second / "new.txt"), CZipString(L"e1.bin"));
            info.m_uReplaceIndex = 1;
            info.m_iComprLevel = 0;
            EXPECT_EQ(CZipException::abortedAction, error_of([&] { zip.AddEntry(info); }));
            zip.Close(CZipArchive::afAfterException);
        }
    }
}

TEST(ZipTestEntry, GoodBadCrcFoldersAndBadIndexes)
{
    TempDir dir;
    Fixture good = make_archive({FixtureEntry {.name = "a.txt", .data = sample_bytes(5000, 1), .method = 8},
                                 FixtureEntry {.name = "folder/", .data = ""},
                                 FixtureEntry {.name = "b.txt", .data = sample_bytes(300, 2), .forgeCrc = true, .crc = 1}});
    // A folder that claims data.
    rovana::test::patch_entry(good.bytes, good.layout, 1, rovana::test::ZipField::uncompressedSize, 5);
    write_file(dir / "t.zip", good.bytes);
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(W(dir / "t.zip"), CZipArchive::zipOpenReadOnly));
    EXPECT_TRUE(zip.TestEntry(0));
    EXPECT_EQ(CZipException::dirWithSize, error_of([&] { zip.TestEntry(1); }));
    // The forged CRC of 1 cannot match b.txt's data, so the test throws badCrc. Afterwards the
    // archive must report no entry in progress.
    EXPECT_EQ(CZipException::badCrc, error_of([&] { zip.TestEntry(2, 64); }));
    EXPECT_EQ(CZipArchive::stateNone, zip.GetEntryState());
    // Index 3 lies past the three entries. A second argument of 0 is refused, while 7 is accepted.
    EXPECT_FALSE(zip.TestEntry(3));
    EXPECT_FALSE(zip.TestEntry(0, 0));
    EXPECT_TRUE(zip.TestEntry(0, 7));
    zip.Close();
}

} // namespace
