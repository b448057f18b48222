// Folder walks, wildcards and filters, and a whole tree added to an archive.
#include "tests/zip/zip_fixtures.h"

#include "platform/base/text.h"
#include "zip/DirEnumerator.h"
#include "zip/Wildcard.h"
#include "zip/ZipAddFilesEnumerator.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace ziptest;
using ZipArchiveLib::CDirEnumerator;
using ZipArchiveLib::CWildcard;
using ZipArchiveLib::FileFilter;
using ZipArchiveLib::FilterGroup;
using ZipArchiveLib::FoundFileInfo;
using rovana::test::run_program;
using rovana::test::TempDir;

namespace {


// Each row runs IsMatch and checks the code it writes through the pointer. The return value is
// ignored. The rows cover a full match, a mismatch, an unmet negated range, a bad pattern and text
// left over after the pattern. For example, "[c-a]x" against "bx" is expected to be valid, and
// "ab" against "abc" gives matchEnd.
TEST(ZipWildcard, MatchesAndPatternChecks)
{
    struct Row {
        const wchar_t* pattern;
        const wchar_t* text;
        bool caseSensitive;
        int match;
    } rows[] = {
        {L"*.bmp", L"skin.bmp", true, CWildcard::matchValid},
        {L"*.bmp", L"skin.bmpx", true, CWildcard::matchAbort},
        {L"?", L"", true, CWildcard::matchAbort},
        {L"[!a-c]x", L"dx", true, CWildcard::matchValid},
        {L"[!a-c]x", L"bx", true, CWildcard::matchRange},
        {L"[c-a]x", L"bx", true, CWildcard::matchValid},
        {L"[]", L"x", true, CWildcard::matchPattern},
        {L"*.BMP", L"Skin.bmp", false, CWildcard::matchValid},
        {L"*.BMP", L"Skin.bmp", true, CWildcard::matchAbort},
        {L"a\\*", L"a*", true, CWildcard::matchValid},
        {L"ab", L"abc", true, CWildcard::matchEnd},
    };
    for (const Row& row : rows) {
        int result = 0;
        CWildcard(row.pattern, row.caseSensitive).IsMatch(row.text, &result);
        EXPECT_EQ(row.match, result) << platform::to_utf8(row.pattern) << " ~ " << platform::to_utf8(row.text);
    }
    struct Check {
        const wchar_t* pattern;
        int result;
    } checks[] = {{L"[]", CWildcard::patternEmpty}, {L"abc\\", CWildcard::patternEsc}, {L"[a-", CWildcard::patternRange},
                  {L"[ab", CWildcard::patternClose}, {L"[a-z]*.txt", CWildcard::patternValid}};
    for (const Check& check : checks) {
        // Unlike the match loop, the result starts at 1, so each check compares exactly the code
        // IsPatternValid writes for that pattern.
        int result = 1;
        CWildcard::IsPatternValid(check.pattern, &result);
        EXPECT_EQ(check.result, result) << platform::to_utf8(check.pattern);
    }
    EXPECT_FALSE(CWildcard::IsPattern(L"plain.txt"));
    // A lone escape is enough to make IsPattern true, while a name with no special characters is
    // not a pattern.
    EXPECT_TRUE(CWildcard::IsPattern(L"\\x"));
}

// Records each path the walk reports, relative to the starting folder. It cuts the GetDirectory()
// prefix, so names keep their leading separator (for example "/s/b.txt"). Process returns true for
// every path.
struct Recorder : CDirEnumerator {
    using CDirEnumerator::CDirEnumerator;
    std::vector<std::string> seen;
    bool Process(const CZipString& path, const FoundFileInfo&) override
    {
        seen.push_back(platform::to_utf8(path.substr(GetDirectory().size())));
        return true;
    }
};

TEST(ZipDirEnumerator, BreadthFirstAndOnlyFilesAndFolders)
{
    TempDir dir;
    write_tree(dir / "t", {{"a.txt", "a"}, {"s/b.txt", "b"}, {"s/u/c.txt", "c"}});
    // A link back to the top would loop forever if followed; a FIFO would block.
    ASSERT_EQ(0, ::symlink((dir / "t").c_str(), (dir / "t" / "s" / "loop").c_str()));
    // The FIFO sits at the top and the loop link inside "s". The expected list shows that neither
    // is reported.
    ASSERT_EQ(0, ::mkfifo((dir / "t" / "fifo").c_str(), 0600));
    Recorder walk(W(dir / "t"));
    FileFilter all;
    // A default FileFilter is used here. The expected list shows it lets every regular file and
    // folder through.
    ASSERT_TRUE(walk.Start(all));
    // There are three levels: a.txt and s, then s's b.txt and u, then u's c.txt. Only the two
    // pairs inside the first two levels can come in either order.
    std::vector<std::string> expected = {"/a.txt", "/s", "/s/b.txt", "/s/u", "/s/u/c.txt"};
    std::vector<std::string> seen = walk.seen;
    // Within a folder the order is readdir's; across folders it is breadth-first.
    std::sort(seen.begin(), seen.begin() + 2);
    std::sort(seen.begin() + 2, seen.begin() + 4);
    EXPECT_EQ(expected, seen);
}

TEST(ZipDirEnumerator, GroupFilters)
{
    struct ByName : FileFilter {
        explicit ByName(const wchar_t* pattern, bool inverted = false) : FileFilter(inverted), wildcard(pattern, false) {}
        // Folders are outside these filters' judgement; only files are tested against the
        // wildcard.
        bool HandlesFile(const FoundFileInfo& info) override { return !info.IsDirectory(); }
        bool Accept(const CZipString&, const CZipString& name, const FoundFileInfo&) override { return wildcard.IsMatch(name); }
        CWildcard wildcard;
    };
    TempDir dir;
    write_tree(dir / "t", {{"a.txt", "a"}, {"b.bmp", "b"}, {"c.txt", "c"}});
    // notTxt uses the same pattern as txt with the inverted flag set, so on its own it keeps only
    // b.bmp.
    ByName txt(L"*.txt"), startsA(L"a*"), notTxt(L"*.txt", true);
    struct Row {
        std::vector<FileFilter*> members;
        int kind;
        bool inverted;
        std::vector<std::string> expected;
    } rows[] = {
        {{&txt, &startsA}, 0, false, {"a.txt"}},
        {{&txt, &startsA}, 1, false, {"a.txt", "c.txt"}},
        {{&notTxt}, 0, false, {"b.bmp"}},
        {{}, 0, false, {"a.txt", "b.bmp", "c.txt"}},
        {{}, 0, true, {}},
    };
    for (const Row& row : rows) {
        // A fresh group and walk are made for each row. The members are pointers to the filters
        // above, which live for the whole test.
        FilterGroup group(row.kind, row.inverted);
        for (FileFilter* member : row.members)
            group.Add(member);
        Recorder walk(W(dir / "t"));
        walk.Start(group);
        std::vector<std::string> names;
        for (const auto& s : walk.seen)
            names.push_back(s.substr(1));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(row.expected, names);
    }
}

// Adds the same tree twice, once with the source path stripped from the names and once kept. Each
// archive must pass `unzip -tq`, give back every file byte for byte through read_all, and list no
// FIFO or link while still storing folder entries.
TEST(ZipAddFolder, TreeWithAndWithoutTheInitialPathReadsBackWithOtherTools)
{
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> tree = {
        {"a.txt", sample_bytes(3000, 1)}, {"F/b.bin", sample_bytes(9000, 2, false)}, {"F/s/c.txt", sample_bytes(20000, 3)}};
    write_tree(dir / "src", tree);
    // The FIFO and the link back to src sit inside F, beneath the top level.
    ASSERT_EQ(0, ::mkfifo((dir / "src" / "F" / "fifo").c_str(), 0600));
    ASSERT_EQ(0, ::symlink((dir / "src").c_str(), (dir / "src" / "F" / "loop").c_str()));
    for (bool skipInitial : {true, false}) {
        fs::path path = dir / (skipInitial ? "relative.zip" : "full.zip");
        CZipArchive zip;
        ASSERT_TRUE(zip.Open(W(path), CZipArchive::zipCreate));
        ASSERT_TRUE(zip.AddEntriesFromFolder(W(dir / "src"), nullptr, true, 6, skipInitial));
        zip.Close();
        EXPECT_EQ(0, run_program({"unzip", "-tq", path.string()}));
        auto back = read_all(path);
        std::string prefix = skipInitial ? "" : platform::to_utf8(CZipArchive::NormalizeNameInArchive(W(dir / "src"))) + "/";
        // Only the three files are counted. Folder entries such as F/s/ exist in the archive (see
        // below), so they are not among what read_all returns.
        ASSERT_EQ(tree.size(), back.size());
        for (const auto& [name, bytes] : tree) {
            std::string stored = prefix + name;
            // Through the library the names come back with '\' separators, while unzip's listing
            // shows '/'. The expected name is converted for this comparison only.
            std::replace(stored.begin(), stored.end(), '/', '\\');
            auto it = std::find_if(back.begin(), back.end(), [&](const auto& e) { return e.first == stored; });
            ASSERT_NE(back.end(), it) << stored;
            EXPECT_EQ(bytes, it->second);
        }
        std::string listing;
        ASSERT_EQ(0, run_program({"unzip", "-Z1", path.string()}, &listing));
        // This searches the whole listing, so "fifo" or "loop" anywhere in any name fails the
        // check.
        EXPECT_EQ(std::string::npos, listing.find("fifo"));
        EXPECT_EQ(std::string::npos, listing.find("loop"));
        // unzip -Z1 prints one name per line, and folder entries end in '/'.
        EXPECT_NE(std::string::npos, listing.find("F/s/\n")) << "folders are entries too";
    }
}

} // namespace
