// The archive's smaller operations, each through its success and refusal
// rows: the password as text, the name index, volumes, the end record,
// predicted names, pattern search, the temporary folder, the methods, and the
// local-header and directory calls. One table; each row names its trace.
#include "tests/zip/zip_fixtures.h"

#include "platform/base/byte_reader.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "zip/Wildcard.h"
#include "zip/ZipMemFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace ziptest;
using rovana::test::read_file;
using rovana::test::TempDir;
using rovana::test::write_file;

namespace {

// Entries in offset order: 0 dir/A.TXT, 1 b.txt, 2 c.bmp, 3 skin/x.bmp.
const std::vector<FixtureEntry> kEntries = {
    {.name = "dir/A.TXT", .data = sample_bytes(500, 1)},
    {.name = "b.txt", .data = sample_bytes(700, 2), .method = 8},
    {.name = "c.bmp", .data = sample_bytes(300, 3)},
    {.name = "skin/x.bmp", .data = sample_bytes(900, 4)},
};

// Joins indexes with commas in list order. An empty list gives "", and {9, 2} gives "9,2".
std::string indexes_text(const CZipIndexesArray& indexes)
{
    std::string text;
    for (uint16_t i : indexes)
        text += (text.empty() ? "" : ",") + std::to_string(i);
    return text;
}

// Members are initialised in declaration order, so path is built after dir exists. The destructor
// closes with afAfterException whatever state the row left, for example an entry still open from
// OpenFile.
struct Scene {
    TempDir dir;
    fs::path path = dir / "a.zip";
    CZipArchive zip;
    ~Scene() { zip.Close(CZipArchive::afAfterException); }
};

struct OperationRow {
    const char* name;
    bool open;                                      // the archive open for writing, else closed
    // Each row turns its result into text, so one comparison serves every return type.
    std::function<std::string(Scene&)> call;        // what the call gave, as text
    std::string expected;
    const char* trace;                              // a text the trace must hold, or null
};

std::string yes(bool value) { return value ? "true" : "false"; }

// 10,000 stars match every name.
const std::string kManyStars(10000, '*');
// Star runs that a naive matcher tries in every combination.
std::wstring star_bomb()
{
    // The pattern is 5,000 "*a" pairs followed by "b", 10,001 characters in all. No entry name
    // matches it.
    std::wstring pattern;
    for (int i = 0; i < 5000; ++i)
        pattern += L"*a";
    return pattern + L"b";
}

// Every row starts from the four-entry archive in kEntries. Indexes below refer to that order.
const OperationRow kOperations[] = {
    {"GetPassword without one", true, [](Scene& s) { return platform::to_utf8(s.zip.GetPassword()); }, "", nullptr},
    {"GetPassword gives the text set", true, [](Scene& s) {
         s.zip.SetPassword(L"p\u00e4ss");
         return platform::to_utf8(s.zip.GetPassword());
     }, "p\u00e4ss", nullptr},
    {"SetIndexEnabled builds the index", true, [](Scene& s) {
         s.zip.SetIndexEnabled(true);
         const bool enabled = s.zip.GetCentralDir().IsFindFastEnabled();
         // "B.TXT" finds b.txt at index 1, so this lookup ignores case.
         return yes(enabled) + " " + std::to_string(s.zip.FindFile(L"B.TXT"));
     }, "true 1", nullptr},
    {"SetIndexEnabled off forgets it", true, [](Scene& s) {
         s.zip.SetIndexEnabled(true);
         s.zip.SetIndexEnabled(false);
         return yes(s.zip.GetCentralDir().IsFindFastEnabled());
     }, "false", nullptr},
    {"SetIndexEnabled on a closed archive", false, [](Scene& s) {
         // The call gives no value, so the row returns a fixed "-" and the trace carries the
         // check.
         s.zip.SetIndexEnabled(true);
         return std::string("-");
     }, "-", "Set it after opening the archive."},
    {"GetCurrentVolume of a plain archive", true, [](Scene& s) { return std::to_string(s.zip.GetCurrentVolume()); },
     "1", nullptr},
    {"GetCurrentVolume of a closed archive", false, [](Scene& s) { return std::to_string(s.zip.GetCurrentVolume()); },
     "0", nullptr},
    {"ResetVolume on a closed archive", false, [](Scene& s) { return yes(s.zip.ResetVolume()); }, "false",
     "Zip archive is closed."},
    {"ResetVolume on a plain archive", true, [](Scene& s) { return yes(s.zip.ResetVolume()); }, "false",
     "Zip archive is not an existing segmented archive."},
    {"GetCentralDirInfo", true, [](Scene& s) {
         CZipCentralDir::CentralDirInfo info;
         s.zip.GetCentralDirInfo(info);
         // The expected text is four entries, last volume 0, and the directory present in the
         // archive.
         return std::to_string(info.m_uEntriesNumber) + " " + std::to_string(info.m_uLastVolume) + " " +
                yes(info.m_bInArchive);
     }, "4 0 true", nullptr},
    {"GetCentralDirInfo on a closed archive leaves the copy", false, [](Scene& s) {
         CZipCentralDir::CentralDirInfo info;
         // The struct is preset to 77 to show that a closed archive leaves the caller's copy
         // untouched.
         info.m_uEntriesNumber = 77;
         s.zip.GetCentralDirInfo(info);
         return std::to_string(info.m_uEntriesNumber);
     }, "77", "Zip archive should be opened first."},
    {"FindNameClash by the name the file would get", true, [](Scene& s) {
         // Only the file name part "B.txt" is compared, case-insensitively, so it clashes with
         // b.txt at index 1.
         return std::to_string(s.zip.FindNameClash(L"/some/where/B.txt", false));
     }, "1", nullptr},
    {"FindNameClash by the file name only", true, [](Scene& s) {
         // Comparing file names only, "x.BMP" clashes with skin/x.bmp at index 3 despite the
         // folder and the case.
         return std::to_string(s.zip.FindNameClash(L"/other/x.BMP", true, true));
     }, "3", nullptr},
    {"FindNameClash without a clash", true, [](Scene& s) {
         // 65535, the largest 16-bit index, is the not-found answer in these rows.
         return std::to_string(s.zip.FindNameClash(L"/some/where/new.txt", false));
     }, "65535", nullptr},
    {"FindNameClash on a closed archive", false, [](Scene& s) {
         return std::to_string(s.zip.FindNameClash(L"b.txt", false));
     }, "65535", "Zip archive is closed."},
    {"FindMatchingEntries by file name", true, [](Scene& s) {
         CZipIndexesArray found;
         // With the last argument false, "*.txt" matches dir/A.TXT and b.txt, giving "0,1". Case
         // is ignored here.
         s.zip.FindMatchingEntries(L"*.txt", found, false);
         return indexes_text(found);
     }, "0,1", nullptr},
    {"FindMatchingEntries by full name", true, [](Scene& s) {
         CZipIndexesArray found;
         // On full names only skin/x.bmp starts with 's'. c.bmp is left out.
         s.zip.FindMatchingEntries(L"s*.bmp", found, true);
         return indexes_text(found);
     }, "3", nullptr},
    {"FindMatchingEntries appends to the list", true, [](Scene& s) {
         // The preset 9 survives in front of the match for c.bmp, so matches are appended to the
         // list.
         CZipIndexesArray found {9};
         s.zip.FindMatchingEntries(L"c.*", found);
         return indexes_text(found);
     }, "9,2", nullptr},
    {"FindMatchingEntries with an empty pattern", true, [](Scene& s) {
         CZipIndexesArray found;
         s.zip.FindMatchingEntries(L"", found);
         return indexes_text(found);
     }, "", nullptr},
    {"FindMatchingEntries with 10,000 stars", true, [](Scene& s) {
         CZipIndexesArray found;
         s.zip.FindMatchingEntries(platform::from_utf8(kManyStars), found);
         return indexes_text(found);
     }, "0,1,2,3", nullptr},
    {"FindMatchingEntries with 5,000 star runs", true, [](Scene& s) {
         CZipIndexesArray found;
         s.zip.FindMatchingEntries(star_bomb(), found);
         return indexes_text(found);
     }, "", nullptr},
    {"FindMatchingEntries on a closed archive", false, [](Scene& s) {
         CZipIndexesArray found;
         s.zip.FindMatchingEntries(L"*", found);
         return indexes_text(found);
     }, "", "Zip archive is closed."},
    {"GetArchivePath on a closed archive", false, [](Scene& s) { return platform::to_utf8(s.zip.GetArchivePath()); },
     "", "Zip archive file is closed."},
    {"GetGlobalComment on a closed archive", false, [](Scene& s) { return platform::to_utf8(s.zip.GetGlobalComment()); },
     "", "Zip archive is closed."},
    {"SetTempPath makes the folder and drops the separator", false, [](Scene& s) {
         const fs::path folder = s.dir / "t1" / "t2";
         // The trailing '/' is dropped, and both missing levels t1 and t2 are created. This works
         // on a closed archive with no trace.
         s.zip.SetTempPath((W(folder) + L"/").c_str());
         const bool made = fs::is_directory(folder);
         return yes(made) + " " + yes(s.zip.GetTempPath() == W(folder));
     }, "true true", nullptr},
    {"SetTempPath without making it", true, [](Scene& s) {
         const fs::path folder = s.dir / "t3";
         // With the second argument false, the folder is only recorded, not created.
         s.zip.SetTempPath(W(folder).c_str(), false);
         return yes(fs::exists(folder));
     }, "false", nullptr},
    {"SetCompressionMethod to store", true, [](Scene& s) {
         const bool set = s.zip.SetCompressionMethod(0);
         return yes(set) + " " + std::to_string(s.zip.GetCompressionMethod());
     }, "true 0", nullptr},
    {"SetCompressionMethod to bzip2", true, [](Scene& s) {
         // Method 12 is refused and the previous method, 8, stays.
         const bool set = s.zip.SetCompressionMethod(12);
         return yes(set) + " " + std::to_string(s.zip.GetCompressionMethod());
     }, "false 8", "The compression method is not supported."},
    {"SetEncryptionMethod to none and back", true, [](Scene& s) {
         const bool none = s.zip.SetEncryptionMethod(255);
         const bool standard = s.zip.SetEncryptionMethod(0);
         return yes(none) + " " + yes(standard) + " " + std::to_string(s.zip.GetEncryptionMethod());
     }, "true true 0", nullptr},
    {"SetEncryptionMethod to an AES method", true, [](Scene& s) {
         // Method 1 is refused and the method set before it, 0, stays.
         const bool set = s.zip.SetEncryptionMethod(1);
         return yes(set) + " " + std::to_string(s.zip.GetEncryptionMethod());
     }, "false 0", nullptr},
    {"RegisterCallback with 1 also answers for 4097", true, [](Scene& s) {
         // The callback is static, so its address stays valid after the lambda returns.
         struct : CZipActionCallback {
             bool OnProgress(uint64_t) override { return true; }
         } static callback;
         // Registering for cbAdd also answers for cbMultiAdd but not for cbExtract. Registering
         // nullptr with -1 clears it again.
         s.zip.RegisterCallback(&callback, CZipActionCallback::cbAdd);
         std::string answer = yes(s.zip.GetCallback(CZipActionCallback::cbAdd) == &callback) + " " +
                              yes(s.zip.GetCallback(CZipActionCallback::cbMultiAdd) == &callback) + " " +
                              yes(s.zip.GetCallback(CZipActionCallback::cbExtract) == nullptr);
         s.zip.RegisterCallback(nullptr, -1);
         return answer + " " + yes(s.zip.GetCallback(CZipActionCallback::cbMultiAdd) == nullptr);
     }, "true true true true", nullptr},
    {"DropCentralDirectory cuts the file at it", true, [](Scene& s) {
         // The offset is read before the drop. The file is then exactly that long, cut where the
         // directory began.
         const uint32_t offset = s.zip.GetCentralDir().GetInfo().m_uOffset;
         const bool dropped = s.zip.DropCentralDirectory();
         return yes(dropped) + " " + yes(fs::file_size(s.path) == offset);
     }, "true true", nullptr},
    {"DropCentralDirectory on a closed archive", false, [](Scene& s) { return yes(s.zip.DropCentralDirectory()); },
     "false", "Zip archive is closed."},
    {"RefreshLocalHeader reads the local header", true, [](Scene& s) {
         // The cached size is zeroed so that the 35 must come from reading the file. That is the
         // local header's fixed 30 bytes plus the 5-byte name "b.txt".
         s.zip[1]->m_uLocalHeaderSize = 0;
         const bool read = s.zip.RefreshLocalHeader(1);
         return yes(read) + " " + std::to_string(s.zip[1]->GetLocalHeaderSize());
     }, "true 35", nullptr},
    {"RefreshLocalHeader out of range", true, [](Scene& s) { return yes(s.zip.RefreshLocalHeader(4)); }, "false",
     nullptr},
    {"RefreshLocalHeader with an entry open", true, [](Scene& s) {
         // Entry 0 stays open here, and the Scene destructor closes it.
         s.zip.OpenFile(0);
         return yes(s.zip.RefreshLocalHeader(1));
     }, "false", "A file is already opened."},
    {"RefreshLocalHeader on a closed archive", false, [](Scene& s) { return yes(s.zip.RefreshLocalHeader(0)); },
     "false", "Zip archive is closed."},
    {"RewriteLocalHeader writes what the header holds", true, [](Scene& s) {
         // 0x1234 is 4660, the value read back from offset 10 of the local header, where the zip
         // format keeps the modification time.
         s.zip[2]->m_uModTime = 0x1234;
         const bool done = s.zip.RewriteLocalHeader(2);
         const uint32_t offset = s.zip[2]->m_uOffset;
         s.zip.Close();
         // The bytes are read only after Close, from the file on disk.
         const std::string bytes = read_file(s.path);
         return yes(done) + " " + std::to_string(platform::load16le(bytes.data() + offset + 10));
     }, "true 4660", nullptr},
    {"RewriteLocalHeader out of range", true, [](Scene& s) { return yes(s.zip.RewriteLocalHeader(9)); }, "false",
     nullptr},
    {"RewriteLocalHeader on a closed archive", false, [](Scene& s) { return yes(s.zip.RewriteLocalHeader(0)); },
     "false", "Zip archive is closed."},
};

class ZipOperations : public ::testing::TestWithParam<OperationRow> {};

TEST_P(ZipOperations, GiveTheirResultAndTrace)
{
    const OperationRow& row = GetParam();
    Scene scene;
    // Each row gets a fresh file and archive object, so rows cannot affect one another.
    write_file(scene.path, make_archive(kEntries).bytes);
    if (row.open) {
        ASSERT_TRUE(scene.zip.Open(W(scene.path), CZipArchive::zipOpen));
    }
    // Capture starts after Open, so only the row's own call can supply the expected trace text.
    platform::TraceCapture trace;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(row.expected, row.call(scene));
    if (row.trace) {
        EXPECT_TRUE(trace.contains(row.trace)) << trace.text();
    }
    // Patterns of any shape take time in proportion to their length, not
    // their combinations: generous bound, for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// Row labels become test names through test_name.
INSTANTIATE_TEST_SUITE_P(Rows, ZipOperations, ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return test_name(info.param.name); });

// The star rule keeps its results however the pattern is evaluated.
TEST(ZipWildcard, StarRunsGiveTheSameResultsAsOneStarAtATime)
{
    using ZipArchiveLib::CWildcard;
    struct Row {
        const wchar_t* pattern;
        const wchar_t* text;
        int result;
    };
    const Row rows[] = {
        {L"*a*b", L"xaxxb", CWildcard::matchValid},
        {L"*a*b", L"xaxx", CWildcard::matchAbort},
        {L"*?", L"", CWildcard::matchAbort},
        {L"a*", L"a", CWildcard::matchValid},
        {L"a**", L"a", CWildcard::matchAbort},
        {L"*a**", L"a", CWildcard::matchAbort},
        {L"*\\", L"abc", CWildcard::matchPattern},
        {L"*[", L"abc", CWildcard::matchAbort},
        {L"*[b-c]d", L"aad", CWildcard::matchAbort},
        {L"*[b-c]d", L"acd", CWildcard::matchValid},
        {L"*.t?t", L"x.tx", CWildcard::matchAbort},
        {L"**?*x", L"abx", CWildcard::matchValid},
        {L"*\\*x", L"a*x", CWildcard::matchValid},
        {L"*[*]x*y", L"q*xzy", CWildcard::matchValid},
    };
    // These rows pin star handling. "*a*b" needs an 'a' before the final 'b'. A trailing lone
    // backslash is a pattern error. An unclosed '[' after a star gives abort. An escaped star or a
    // bracketed '*' matches a literal '*'.
    for (const Row& row : rows)
        EXPECT_EQ(row.result, CWildcard::MatchPattern(row.pattern, row.text)) << platform::to_utf8(row.pattern);
    // 5,000 star runs against a text that almost matches: answered at once.
    std::wstring text(3000, L'a');
    // 3,000 'a's can satisfy every "*a" but never the final 'b', so the answer is abort.
    EXPECT_EQ(CWildcard::matchAbort, CWildcard::MatchPattern(star_bomb().c_str(), text.c_str()));
}

// An existing split set forgets its open volume and opens what it needs next.
TEST(ZipVolumes, ResetVolumeOnAnExistingSplitSet)
{
    TempDir dir;
    const fs::path path = dir / "set.zip";
    {
        CZipArchive zip;
        // The volume size is 20,000 bytes. The 50,000 bytes of noise are stored uncompressed
        // (method 0), so the data alone fills at least three volumes.
        ASSERT_TRUE(zip.Open(W(path), CZipArchive::zipCreate | CZipArchive::zipModeSplit, 20000));
        CZipMemFile data;
        const std::string bytes = sample_bytes(50000, 5, false);
        // Write takes a 32-bit length, hence the cast.
        data.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        ASSERT_TRUE(zip.AddEntry(data, L"noise.bin", 0));
        zip.Close();
    }
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(W(path), CZipArchive::zipOpenReadOnly | CZipArchive::zipModeSplit));
    CZipCentralDir::CentralDirInfo info;
    zip.GetCentralDirInfo(info);
    // After opening a split set, the current volume is one more than the last volume index. This
    // matches the plain archive's 1 for last volume 0.
    EXPECT_GT(info.m_uLastVolume, 0);
    EXPECT_EQ(info.m_uLastVolume + 1, zip.GetCurrentVolume());
    // After the reset no volume is current, and ExtractFile still gets all 50,000 bytes, opening
    // the volumes it needs.
    EXPECT_TRUE(zip.ResetVolume());
    EXPECT_EQ(0, zip.GetCurrentVolume());
    CZipMemFile out;
    ASSERT_TRUE(zip.ExtractFile(0, out));
    EXPECT_EQ(50000u, out.GetLength());
    zip.Close();
}

} // namespace
