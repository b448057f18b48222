// The whole-file operations of CIniFile in both families: each loads once,
// changes its list and writes it back with the family's writer.
#include "recordings/IniFile.h"

#include "platform/testing/fake_user.h"
#include "strings/string_ids.h"

#include "tests/recordings/support/CheckByte.h"
#include "tests/recordings/support/ModelScope.h"
#include "tests/recordings/support/TestStrings.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using Record = CIniFile::Record;
using rovana::test::ModelScope;
using rovana::test::read_file;
using rovana::test::TempDir;
using rovana::test::TestStrings;
using rovana::test::WithCheckByte;
using rovana::test::write_file;

namespace {

// The tests install one of these two models with a ModelScope, and CIniFile then reads and writes
// the file in that family's form, as the differing expectations below show.
constexpr int kFamilyA = CAMERA_MODEL_QUENDA;
constexpr int kFamilyB = CAMERA_MODEL_WEXA;

// A file of the family: family A as text, family B as "config.txt" with a
// correct check byte (the camera's own form).
struct FamilyFile {
    // The model decides whether Write appends a check byte and whether Content strips a trailing
    // "[]" line.
    int model;
    fs::path path;

    void Write(const std::string& text) const
    {
        // Family B text gets a correct check byte, so reading it never raises the checksum
        // question. Family A text is written exactly as given.
        write_file(path, model == kFamilyB ? WithCheckByte(text) : text);
    }
    // GetContent without the line that family B's check byte can make on
    // its own (a record with every text empty: "[]").
    std::string Content() const
    {
        // For example, a family B read giving "A=1\n[]\n" becomes "A=1\n". The size test keeps
        // compare from running on texts shorter than the three characters it matches.
        std::string text = CIniFile::GetContent(path.string());
        if (model == kFamilyB && text.size() >= 3 && text.compare(text.size() - 3, 3, "[]\n") == 0)
            text.resize(text.size() - 3);
        return text;
    }
};

// Used only to label SCOPED_TRACE output, so any model other than family A is printed as family B.
const char* FamilyName(int model) { return model == kFamilyA ? "family A" : "family B"; }

} // namespace

// Every case runs in both families on a fresh file, and the two checks cover both outcomes: after
// a true result GetContent must show the new list, and after a false one the file must be
// unchanged byte for byte.
TEST(IniOperations, TableInBothFamilies)
{
    // run gets the file path and returns the combined bool of its calls. result is what it must
    // return, and content is the GetContent text expected afterwards.
    struct Case {
        const char* name;
        std::string text; // "" with `missing`: no file at all
        std::function<bool(const std::string&)> run;
        bool result;
        std::string content; // GetContent afterwards
        // When set, nothing is written before run, and the case only checks afterwards that the
        // file still does not exist.
        bool missing = false;
    };
    // Two sections share the name S with T between them, so the first case shows that
    // DeleteSection removes every section of that name, keys included.
    const std::string sections = "A=1\n[S]\nk=1\n[T]\nt=1\n[S]\nk2=2\n";
    const std::vector<Case> cases = {
        { "DeleteSection of a shared name removes both", sections,
            [](const std::string& f) { return CIniFile::DeleteSection("S", f); }, true, "A=1\n[T]\nt=1\n" },
        { "DeleteSection of no section still saves", "A=1\n", [](const std::string& f) { return CIniFile::DeleteSection("X", f); },
            true, "A=1\n" },
        { "RenameSection onto an existing name merges nothing", "[S]\na=1\n[T]\nb=2\n",
            [](const std::string& f) { return CIniFile::RenameSection("S", "T", f); }, true, "[T]\na=1\n[T]\nb=2\n" },
        { "SetRecordComments adds the LF", "A=1\n", [](const std::string& f) { return CIniFile::SetRecordComments("# note", "A", "", f); },
            true, "# note\nA=1\n" },
        { "SetRecordComments keeps an LF", "A=1\n",
            [](const std::string& f) { return CIniFile::SetRecordComments("# note\n", "A", "", f); }, true, "# note\nA=1\n" },
        { "SetRecordComments with nothing removes them", "# old\nA=1\n",
            [](const std::string& f) { return CIniFile::SetRecordComments("", "A", "", f); }, true, "A=1\n" },
        { "SetRecordComments of no record", "A=1\n", [](const std::string& f) { return CIniFile::SetRecordComments("# n", "B", "", f); },
            false, "A=1\n" },
        { "SetSectionComments", "[S]\nk=1\n", [](const std::string& f) { return CIniFile::SetSectionComments("; s", "S", f); },
            true, "; s\n[S]\nk=1\n" },
        { "SetSectionComments needs a section record", "A=1\n",
            [](const std::string& f) { return CIniFile::SetSectionComments("; s", "", f); }, false, "A=1\n" },
        { "GetContent shows a commented-out section", "#[Old]\n", [](const std::string&) { return true; }, true, "#[Old]\n" },
        { "SetValueInFile appends a new section", "A=1\n",
            [](const std::string& f) { return CIniFile::SetValueInFile("k", "v", "S", f); }, true, "A=1\n[S]\nk=v\n" },
        { "SetValueInFile puts a new key first in its section", "[S]\na=1\n",
            [](const std::string& f) { return CIniFile::SetValueInFile("b", "2", "S", f); }, true, "[S]\nb=2\na=1\n" },
        { "SetValueInFile keeps comments and comment character", "# c\n#A=1\nA=2\n",
            [](const std::string& f) { return CIniFile::SetValueInFile("A", "9", "", f); }, true, "# c\n#A=9\nA=2\n" },
        { "CommentRecord then UncommentRecord", "A=1\nB=2\n",
            [](const std::string& f) { return CIniFile::CommentRecord(';', "B", "", f) && CIniFile::UncommentRecord("A", "", f); },
            true, "A=1\n;B=2\n" },
        { "CommentRecord of no record", "A=1\n", [](const std::string& f) { return CIniFile::CommentRecord('#', "Z", "", f); }, false,
            "A=1\n" },
        { "CommentSection marks its section and keys", "A=1\n[S]\nk=1\nj=2\n",
            [](const std::string& f) { return CIniFile::CommentSection('#', "S", f); }, true, "A=1\n#[S]\n#k=1\n#j=2\n" },
        { "UncommentSection", "#[S]\n#k=1\n", [](const std::string& f) { return CIniFile::UncommentSection("S", f); }, true,
            "[S]\nk=1\n" },
        { "DeleteRecord takes the first match", "A=1\nA=2\n", [](const std::string& f) { return CIniFile::DeleteRecord("A", "", f); },
            true, "A=2\n" },
        { "DeleteRecord of no record", "A=1\n", [](const std::string& f) { return CIniFile::DeleteRecord("B", "", f); }, false,
            "A=1\n" },
        { "SectionExists and RecordExists", "A=1\n[S]\nk=1\n",
            [](const std::string& f) {
                // The same key k is found under S but not at top level, so RecordExists matches
                // the section and the key together.
                return CIniFile::SectionExists("S", f) && !CIniFile::SectionExists("X", f) && CIniFile::RecordExists("k", "S", f)
                    && !CIniFile::RecordExists("k", "", f) && CIniFile::RecordExists("A", "", f);
            },
            true, "A=1\n[S]\nk=1\n" },
        { "GetRecord, GetValueFromFile, GetSectionNames, GetSections", "# c\nA=1\n[S]\nk=1\n#[T]\n[S]\n",
            [](const std::string& f) {
                // Records compare field by field. In GetSections the commented-out "[T]" comes
                // back with '#' as its comment character while live sections carry ' '.
                // GetSectionNames lists commented and repeated sections in file order.
                return CIniFile::GetRecord("k", "S", f) == std::vector<Record> { { "", ' ', "S", "k", "1" } }
                    && CIniFile::GetRecord("z", "S", f).empty() && CIniFile::GetValueFromFile("A", "", f) == "1"
                    && CIniFile::GetValueFromFile("z", "", f).empty()
                    && CIniFile::GetSectionNames(f) == std::vector<std::string> { "S", "T", "S" }
                    && CIniFile::GetSections(f)
                    == std::vector<Record> { { "", ' ', "S", "", "" }, { "", '#', "T", "", "" }, { "", ' ', "S", "", "" } };
            },
            true, "# c\nA=1\n[S]\nk=1\n#[T]\n[S]\n" },
        { "a missing file exists and holds nothing", "",
            [](const std::string& f) {
                // For a file that does not exist, both existence checks report true while every
                // getter returns empty, and none of these calls creates the file.
                return CIniFile::SectionExists("S", f) && CIniFile::RecordExists("k", "S", f) && CIniFile::GetValueFromFile("k", "S", f).empty()
                    && CIniFile::GetContent(f).empty() && CIniFile::GetSectionNames(f).empty() && CIniFile::GetRecord("k", "S", f).empty();
            },
            true, "", true },
        { "a missing file is not changed", "",
            [](const std::string& f) {
                // With || the chain stops at the first true, so only a result of false from every
                // writer passes, and the file must still be absent afterwards.
                return CIniFile::SetValueInFile("k", "v", "S", f) || CIniFile::RenameSection("a", "b", f)
                    || CIniFile::CommentSection('#', "S", f) || CIniFile::DeleteSection("S", f) || CIniFile::Sort(f, false);
            },
            false, "", true },
        // (In family B a printable check byte reads as a record with an empty key, which would count.)
        { "Sort needs a section record", "B=2\nA=10\n", [](const std::string& f) { return CIniFile::Sort(f, false); }, false,
            "B=2\nA=10\n" },
    };
    TestStrings strings;
    for (int model : { kFamilyA, kFamilyB }) {
        ModelScope family(model);
        TempDir dir;
        // Both families use the name config.txt, each in its own temp folder.
        const FamilyFile file { model, dir / "config.txt" };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(FamilyName(model)) + ": " + c.name);
            // Each case starts from no file, so what one case leaves behind never reaches the
            // next.
            fs::remove(file.path);
            if (!c.missing)
                file.Write(c.text);
            // These are the raw bytes, check byte included, so a failing call can be held to
            // leaving the file exactly as it was.
            const std::string before = c.missing ? "" : read_file(file.path);
            EXPECT_EQ(c.run(file.path.string()), c.result);
            // A missing-file case stops after the existence check, since there is no content to
            // compare.
            if (c.missing) {
                EXPECT_FALSE(fs::exists(file.path));
                continue;
            }
            EXPECT_EQ(file.Content(), c.content);
            // Only a false result must leave the bytes untouched. A true one may rewrite the file
            // in the family's own form, so for it only the content is compared.
            if (!c.result) {
                EXPECT_EQ(read_file(file.path), before) << "nothing written";
            }
        }
    }
}

// In family A, Create makes an empty file whether or not one exists. In family B it rewrites an
// existing file as three empty lines with a check byte, but fails, writing nothing, when there is
// no file.
TEST(IniOperations, CreateByFamily)
{
    TempDir dir;
    const fs::path path = dir / "config.txt";
    {
        ModelScope family(kFamilyA);
        EXPECT_TRUE(CIniFile::Create(path.string()));
        EXPECT_EQ(read_file(path), "");
        write_file(path, "A=1\n");
        EXPECT_TRUE(CIniFile::Create(path.string()));
        EXPECT_EQ(read_file(path), "");
    }
    ModelScope family(kFamilyB);
    write_file(path, "A=1\n");
    EXPECT_TRUE(CIniFile::Create(path.string()));
    EXPECT_EQ(read_file(path), WithCheckByte("\n\n\n"));
    fs::remove(path);
    EXPECT_FALSE(CIniFile::Create(path.string()));
    EXPECT_FALSE(fs::exists(path));
}

// Each operation on a family B file with a bad check byte must ask the checksum question exactly
// once. No makes it return false with the file untouched; Yes lets it go on and write a valid
// file.
TEST(IniOperations, BadCheckByteAsksOnceAndNoChangesNothing)
{
    ModelScope family(kFamilyB);
    TestStrings strings;
    TempDir dir;
    const std::string file = (dir / "config.txt").string();
    // The trailing "?" stands where the check byte belongs and does not match the text before it.
    const std::string damaged = "[S]\nb=2\na=1\n?";
    struct Case {
        const char* name;
        std::function<bool()> run;
        std::string afterYes; // GetContent after answering Yes
    };
    const std::vector<Case> cases = {
        { "SetValueInFile", [&] { return CIniFile::SetValueInFile("c", "3", "S", file); }, "[S]\nc=3\nb=2\na=1\n" },
        { "Sort", [&] { return CIniFile::Sort(file, false); }, "[S]\na=1\nb=2\n" },
        { "AddSection", [&] { return CIniFile::AddSection("N", file); }, "[S]\nb=2\na=1\n[N]\n" },
        { "DeleteSection", [&] { return CIniFile::DeleteSection("S", file); }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No is tried before Yes, and the damaged text is written again before each answer.
        for (int answer : { IDNO, IDYES }) {
            write_file(file, damaged);
            platform::FakeUser user;
            user.expect_message_box().string_id(IDS_CHECKSUM_ERROR).answer(answer);
            {
                // The scope closes before the checks below, so the later reads run under a
                // different fake user.
                platform::ScopedFakeUser installed(user); // a second question would fail the test
                EXPECT_EQ(c.run(), answer == IDYES);
            }
            if (answer == IDNO) {
                EXPECT_EQ(read_file(file), damaged) << "byte for byte";
                continue;
            }
            // After Yes the writer adds a check byte that VerifyFileChecksumByte accepts.
            EXPECT_TRUE(VerifyFileChecksumByte(file)) << "written with a fresh check byte";
            const FamilyFile check { kFamilyB, file };
            // The rewritten file is valid, so reading it must ask nothing. A fake user expecting
            // no question turns any question into a failure.
            platform::FakeUser quiet;
            platform::ScopedFakeUser installed(quiet);
            EXPECT_EQ(check.Content(), c.afterYes);
        }
    }
}

// Sort orders the top-level keys, the sections by name and the keys inside each section, in either
// direction. A comment travels with the record below it, "#[Old]" sorts by its name along with its
// key, and the keys of a repeated section end up under the first header, with the later header
// left empty after them.
TEST(IniOperations, SortOrdersSectionsAndKeysAndIsStable)
{
    const std::string text = "Z=26\n# top comment\nA=1\n[Video]\nSize=1080\nCodec=h264\n[Audio]\nRate=48000\n#[Old]\nGone=1\n"
                             "[Video]\nBitrate=8M\n";
    // Family A writes every line ending in CRLF, so expected texts are converted before comparing.
    auto crlf = [](std::string lines) {
        std::string out;
        for (char c : lines)
            out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    struct Case {
        bool descending;
        std::string sorted;
    };
    const std::vector<Case> cases = {
        { false, "# top comment\nA=1\nZ=26\n[Audio]\nRate=48000\n#[Old]\nGone=1\n[Video]\nBitrate=8M\nCodec=h264\nSize=1080\n[Video]\n" },
        { true, "Z=26\n# top comment\nA=1\n[Video]\nSize=1080\nCodec=h264\nBitrate=8M\n[Video]\n#[Old]\nGone=1\n[Audio]\nRate=48000\n" },
    };
    TempDir dir;
    const std::string file = (dir / "camera.ini").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descending ? "descending" : "ascending");
        {
            ModelScope family(kFamilyA);
            write_file(file, text);
            ASSERT_TRUE(CIniFile::Sort(file, c.descending));
            EXPECT_EQ(read_file(file), crlf(c.sorted));
            // Sorting a sorted file must give the same bytes, so equal records keep their order.
            ASSERT_TRUE(CIniFile::Sort(file, c.descending));
            EXPECT_EQ(read_file(file), crlf(c.sorted)) << "sorting again changes nothing";
        }
        ModelScope family(kFamilyB);
        const FamilyFile config { kFamilyB, dir / "config.txt" };
        config.Write(text);
        ASSERT_TRUE(CIniFile::Sort(config.path.string(), c.descending));
        const std::string once = read_file(config.path);
        // Only the sorted text is compared, because the family B file goes on past it with its
        // check byte.
        EXPECT_EQ(once.substr(0, c.sorted.size()), c.sorted);
        ASSERT_TRUE(CIniFile::Sort(config.path.string(), c.descending));
        EXPECT_EQ(read_file(config.path), once) << "sorting again changes nothing";
    }

    // The keys of a section without a section record ("[a=b]") are kept on top.
    ModelScope family(kFamilyA);
    // A bracketed line holding '=' is read as the key a, not a section, so it stays on top with
    // the top-level keys and is written back as "a=b".
    write_file(file, "[a=b]\n[S]\nk=1\n");
    ASSERT_TRUE(CIniFile::Sort(file, false));
    EXPECT_EQ(read_file(file), "a=b\r\n[S]\r\nk=1\r\n");
}

// AddSection adds a section once: a name that already exists leaves the file byte-identical. On a
// missing file, family A creates it holding just "[New]", while family B fails and creates
// nothing.
TEST(IniOperations, AddSectionByFamily)
{
    TempDir dir;
    const std::string file = (dir / "config.txt").string();
    for (int model : { kFamilyA, kFamilyB }) {
        ModelScope family(model);
        SCOPED_TRACE(FamilyName(model));
        const FamilyFile config { model, file };
        config.Write("A=1\n");
        EXPECT_TRUE(CIniFile::AddSection("New", file));
        const std::string once = read_file(file);
        EXPECT_EQ(config.Content(), "A=1\n[New]\n");
        EXPECT_TRUE(CIniFile::AddSection("New", file));
        EXPECT_EQ(read_file(file), once) << "added once";
        fs::remove(file);
        EXPECT_EQ(CIniFile::AddSection("New", file), model == kFamilyA);
        EXPECT_EQ(fs::exists(file), model == kFamilyA);
        if (model == kFamilyA) {
            EXPECT_EQ(read_file(file), "[New]\r\n");
        }
        fs::remove(file);
    }
}

// The section predicates look only at sections and the key predicates only at keys, comparing
// bytes as unsigned. A prefix sorts first, a byte above 0x7F sorts after 'z', and each predicate
// is false for equal records.
TEST(IniOperations, OrderPredicatesUseByteOrder)
{
    const Record a { "", ' ', "Ab", "k\xE9", "" };
    const Record b { "", ' ', "Ab\x01", "kz", "" };
    EXPECT_TRUE(CIniFile::RecordSectionLess(a, b));
    EXPECT_FALSE(CIniFile::RecordSectionLess(b, a));
    EXPECT_TRUE(CIniFile::RecordSectionGreater(b, a));
    EXPECT_FALSE(CIniFile::RecordSectionLess(a, a));
    EXPECT_TRUE(CIniFile::RecordKeyGreater(a, b)) << "0xE9 sorts after 'z'";
    EXPECT_TRUE(CIniFile::RecordKeyLess(b, a));
    EXPECT_FALSE(CIniFile::RecordKeyGreater(a, a));
}
