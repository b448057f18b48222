// The INI dialect, the stream pair (family A) and the in-place pair with its
// check byte (family B).
#include "recordings/IniFile.h"

#include "recordings/FileIo.h"

#include "platform/base/text.h"
#include "platform/testing/fake_user.h"

#include "tests/recordings/support/CheckByte.h"
#include "tests/recordings/support/ModelScope.h"
#include "tests/recordings/support/TestStrings.h"
#include "tests/support/fixtures.h"
#include "tests/support/write_faults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using Record = CIniFile::Record;
using rovana::test::InChildWithFileLimit;
using rovana::test::ModelScope;
using rovana::test::WithCheckByte;
using rovana::test::read_file;
using rovana::test::TempDir;
using rovana::test::TestStrings;
using rovana::test::write_file;

namespace {

// The two models that select the file families: A loads and saves through a stream, and B reads
// line by line and saves in place with a check byte.
constexpr int kFamilyA = CAMERA_MODEL_QUENDA;
constexpr int kFamilyB = CAMERA_MODEL_WEXA;

// Builds a key record in the field order comments, comment char, section, key, value. A comment
// char of ' ' marks a live key, and '#' or ';' a commented-out one.
Record Key(std::string key, std::string value, std::string comments = "", char commentChar = ' ', std::string section = "")
{
    return Record { std::move(comments), commentChar, std::move(section), std::move(key), std::move(value) };
}

// A record that names a section and has no key or value.
Record Section(std::string name, char commentChar = ' ')
{
    return Record { "", commentChar, std::move(name), "", "" };
}

} // namespace

TEST(IniDialect, LinesLoadAsRecords)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<Record> records;
    };
    // Comment lines gather and attach to the next record, and a run with no record after it is
    // dropped. A '#' or ';' before key=value marks it commented out. A '[' line sets the section
    // for later keys. "[a=b]" is read as key a with value b inside section "a=b".
    const std::vector<Case> cases = {
        { "comments join the next key", "# camera\n; main\nMode = 2 \n", { Key("Mode", "2", "# camera\n; main\n") } },
        { "commented-out key", "# speed=km/h\n", { Key("speed", "km/h", "", '#') } },
        { "commented-out key, no space", "#Mode=2\n", { Key("Mode", "2", "", '#') } },
        { "section then key", "[Video]\nSize=1080\n", { Section("Video"), Key("Size", "1080", "", ' ', "Video") } },
        { "commented-out section changes section", "#[Old]\nA=1\n", { Section("Old", '#'), Key("A", "1", "", ' ', "Old") } },
        { "bracket and equals in one line", "[a=b]\n", { Key("a", "b", "", ' ', "a=b") } },
        { "section keeps its spaces", "[ A ]\n", { Section(" A ") } },
        { "section without ]", "[Open\n", { Section("Open") } },
        { "value keeps inner =, # and ;", "K = a=b #c;d \n", { Key("K", "a=b #c;d") } },
        { "plain text line", "hello\n", { Record {} } },
        { "plain text after comments is dropped", "# c\nhello\nA=1\n", { Key("A", "1", "# c\n") } },
        { "blank lines leave no trace", "\n\n  \n# c\n\nA=1\n", { Key("A", "1", "# c\n") } },
        { "duplicates stay in order", "A=1\nA=2\n", { Key("A", "1"), Key("A", "2") } },
        { "empty key", "=5\n", { Key("", "5") } },
        { "last line without LF", "Key=1", { Key("Key", "1") } },
        { "CR LF line ends", "A=1\r\nB=2\r\n", { Key("A", "1"), Key("B", "2") } },
        { "trailing comments are dropped", "A=1\n# end\n", { Key("A", "1") } },
        { "only comments", "# a\n; b\n", {} },
        { "empty file", "", {} },
    };
    ModelScope family(kFamilyA);
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "a.ini", c.text);
        // The stale record must be gone afterwards, which shows that Load replaces the list
        // instead of appending to it.
        std::vector<Record> records { Key("old", "x") };
        ASSERT_TRUE(CIniFile::Load((dir / "a.ini").string(), records, 0));
        EXPECT_EQ(records, c.records);
    }
}

TEST(IniDialect, GetSectionTakesKeysOfTheSectionBehindAMadeRecord)
{
    ModelScope family(kFamilyA);
    TempDir dir;
    const std::string file = (dir / "a.ini").string();
    write_file(file, "# top\nA=1\n=5\n[Video]\nSize=1080\n");
    // GetSection puts a made section record first, then that section's keys with their comments;
    // the empty-key line "=5", which Load keeps, is not among them.
    EXPECT_EQ(CIniFile::GetSection("", file, 0), (std::vector<Record> { Section(""), Key("A", "1", "# top\n") }));
    EXPECT_EQ(CIniFile::GetSection("Video", file, 0), (std::vector<Record> { Section("Video"), Key("Size", "1080", "", ' ', "Video") }));
    // A section absent from the file still gets its made record, as does an empty file, while a
    // missing file gives an empty list.
    EXPECT_EQ(CIniFile::GetSection("None", file, 0), (std::vector<Record> { Section("None") }));
    write_file(file, "");
    EXPECT_EQ(CIniFile::GetSection("", file, 0).size(), 1u);
    EXPECT_TRUE(CIniFile::GetSection("", (dir / "missing.ini").string(), 0).empty());
}

// What is no camera's file is refused unread, with its reason in errno and
// no check-byte question, by the loaders of both families and the writers.
TEST(IniDialect, MissingOrNonRegularFileLeavesTheListAlone)
{
    TempDir dir;
    // The paths below cover a FIFO, a folder, a link to a file, a link to a kernel file, an
    // over-size file and a card folder that is a link.
    ASSERT_EQ(mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.ini");
    write_file(dir / "outside.ini", "A=1\n");
    std::filesystem::create_symlink(dir / "outside.ini", dir / "link.ini");
    // The link itself is refused with ELOOP, so its target is never read.
    std::filesystem::create_symlink("/proc/self/pagemap", dir / "pagemap.ini");
    // A hole costs nothing on disk; the cap loads, one byte past it does not.
    write_file(dir / "at-cap.ini", "A=1\n");
    std::filesystem::resize_file(dir / "at-cap.ini", recordings::kMaxKeyFileBytes);
    write_file(dir / "huge.ini", "A=1\n");
    // One byte over kMaxKeyFileBytes is refused with EFBIG, and the file keeps its size
    // afterwards.
    std::filesystem::resize_file(dir / "huge.ini", recordings::kMaxKeyFileBytes + 1);
    // A card whose "Parameter" folder leads off the card.
    std::filesystem::create_directories(dir / "elsewhere" / "Parameter");
    write_file(dir / "elsewhere" / "Parameter" / "config.txt", "A=1\n");
    std::filesystem::create_directory(dir / "card");
    // Only the Parameter folder is a link; the card folder and config.txt are real, so the refusal
    // comes from checking the folder on the way down.
    std::filesystem::create_directory_symlink(dir / "elsewhere" / "Parameter", dir / "card" / "Parameter");
    struct Case {
        std::string name;
        int error;
    };
    const Case cases[] = { { "missing.ini", ENOENT }, { "fifo.ini", EINVAL }, { "folder.ini", EISDIR }, { "link.ini", ELOOP },
        { "pagemap.ini", ELOOP }, { "huge.ini", EFBIG }, { "card/Parameter/config.txt", ELOOP } };
    for (int model : { kFamilyA, kFamilyB }) {
        ModelScope family(model);
        platform::FakeUser user; // asked nothing
        platform::ScopedFakeUser installed(user);
        std::vector<Record> atCap;
        // Exactly kMaxKeyFileBytes still loads in both families, so the cap is inclusive.
        EXPECT_TRUE(CIniFile::LoadForFamily((dir / "at-cap.ini").string(), atCap, 0));
        for (const Case& c : cases) {
            if (c.name.starts_with("card/") && model == kFamilyB)
                continue; // family B's file lies at the card's root
            SCOPED_TRACE(c.name);
            // A card's own file is named below the card, which is how its folder is checked.
            const recordings::KeyFile file = c.name.starts_with("card/")
                ? recordings::KeyFile { (dir / "card").wstring(), platform::from_utf8(c.name.substr(5)) }
                : recordings::KeyFile { (dir / c.name).string() };
            // This seeded record must survive, which shows that a refused load leaves the caller's
            // list untouched.
            std::vector<Record> records { Key("keep", "1") };
            // errno is cleared before each call so that the value checked is the one this call
            // set.
            errno = 0;
            EXPECT_FALSE(CIniFile::Load(file, records, 0));
            EXPECT_EQ(errno, c.error);
            errno = 0;
            EXPECT_FALSE(CIniFile::LoadConfigFile(file, records, 0));
            EXPECT_EQ(errno, c.error);
            EXPECT_EQ(records, (std::vector<Record> { Key("keep", "1") }));
            EXPECT_TRUE(CIniFile::GetSection("", file, 0).empty());
            EXPECT_FALSE(VerifyFileChecksumByte(file));
            EXPECT_FALSE(WriteFileChecksumByte(file, CHECKSUM_REPLACE));
            if (c.error != ENOENT) { // family A makes a missing file
                EXPECT_FALSE(CIniFile::MergeIntoFile(file, { Key("A", "2") }));
            }
        }
    }
    // The link targets are unchanged and the over-size file was not truncated, so no writer
    // followed a link or rewrote a refused file.
    EXPECT_EQ(read_file(dir / "outside.ini"), "A=1\n");
    EXPECT_EQ(read_file(dir / "elsewhere" / "Parameter" / "config.txt"), "A=1\n");
    EXPECT_EQ(std::filesystem::file_size(dir / "huge.ini"), recordings::kMaxKeyFileBytes + 1);
}

TEST(IniValues, GetAndSetFindTheFirstMatch)
{
    std::vector<Record> list { Section(""), Key("A", "1"), Key("A", "2"), Key("M", "2", "", '#') };
    // GetValue takes the first match, reads a commented-out key's value too, and gives an empty
    // string when nothing matches.
    EXPECT_EQ(CIniFile::GetValue("A", "", list), "1");
    EXPECT_EQ(CIniFile::GetValue("M", "", list), "2");
    EXPECT_EQ(CIniFile::GetValue("Z", "", list), "");
    // SetValue changes only the first A; the second keeps 2, and M keeps its '#' with the new
    // value.
    EXPECT_TRUE(CIniFile::SetValue("A", "9", "", list));
    EXPECT_TRUE(CIniFile::SetValue("M", "3", "", list));
    // A new key in an existing section goes right after the section record, so C, set last, ends
    // up before B.
    EXPECT_TRUE(CIniFile::SetValue("B", "b", "", list));
    EXPECT_TRUE(CIniFile::SetValue("C", "c", "", list));
    // A new section is appended at the end as a section record followed by its key.
    EXPECT_TRUE(CIniFile::SetValue("X", "x", "New", list));
    const std::vector<Record> expected { Section(""), Key("C", "c"), Key("B", "b"), Key("A", "9"), Key("A", "2"),
        Key("M", "3", "", '#'), Section("New"), Key("X", "x", "", ' ', "New") };
    EXPECT_EQ(list, expected);
}

TEST(IniValues, TrimModes)
{
    struct Case {
        std::string in;
        int mode;
        std::string out;
    };
    // Mode 0 trims both ends, 1 only the start and 2 only the end. The set covers space, tab, CR
    // and LF, and all-blank or empty text trims to empty.
    for (const Case& c : std::vector<Case> { { " \ta b\r\n", 0, "a b" }, { " a ", 1, "a " }, { " a ", 2, " a" },
             { " \t\r\n", 0, "" }, { "", 0, "" } }) {
        std::string text = c.in;
        CIniFile::Trim(text, CIniFile::kWhiteSpace, c.mode);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(IniStream, WritesExactBytesWithCrLf)
{
    TempDir dir;
    const std::string file = (dir / "out.ini").string();
    // The leading Section("") writes nothing. Each comment line is written before its record,
    // followed by the comment char, if any, and key=value or [section], with every line ending in
    // CR LF.
    const std::vector<Record> list { Section(""), Key("Mode", "2", "# camera\n; main\n"), Key("speed", "km/h", "", '#'),
        Record { "# named\n", ';', "Video", "", "" }, Key("Size", "1080", "", ' ', "Video") };
    ASSERT_TRUE(CIniFile::SaveStream(file, list));
    EXPECT_EQ(read_file(file), "# camera\r\n; main\r\nMode=2\r\n#speed=km/h\r\n# named\r\n;[Video]\r\nSize=1080\r\n");
    // The written file reloads to the same records (the section line included).
    std::vector<Record> back;
    ASSERT_TRUE(CIniFile::Load(file, back, 0));
    // Load gives back every record except the made Section(""), and the commented section comes
    // back with its comment and ';'.
    EXPECT_EQ(back, (std::vector<Record>(list.begin() + 1, list.end())));
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path())->path().filename(), "out.ini"); // no temp file left
}

TEST(IniStream, RefusesWhatIsNoRegularFileAndReportsWriteFailure)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "folder.ini");
    // A folder, a device that rejects writes and a path whose folder is missing all make
    // SaveStream return false.
    EXPECT_FALSE(CIniFile::SaveStream((dir / "folder.ini").string(), { Key("A", "1") }));
    EXPECT_FALSE(CIniFile::SaveStream("/dev/full", { Key("A", "1") }));
    EXPECT_FALSE(CIniFile::SaveStream((dir / "no" / "such.ini").string(), { Key("A", "1") }));

    const std::string file = (dir / "big.ini").string();
    write_file(file, "A=old\n");
    // The 200-byte value does not fit under the child's 64-byte file limit, so the save must fail
    // and leave the old text rather than a cut one.
    EXPECT_FALSE(InChildWithFileLimit(64, [&] { return CIniFile::SaveStream(file, { Key("A", std::string(200, 'v')) }); }));
    EXPECT_EQ(read_file(file), "A=old\n");
    // The two entries are folder.ini and big.ini.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2); // no temp file left
}

TEST(IniFamilies, PairFollowsTheModelAtEachCall)
{
    TempDir dir;
    const std::string file = (dir / "keys.txt").string();
    // Twenty newlines give the in-place writer a 20-byte file to fill.
    write_file(file, std::string(20, '\n'));
    const std::vector<Record> list { Section(""), Key("A", "1") };
    {
        ModelScope family(kFamilyA);
        ASSERT_TRUE(CIniFile::Save(file, list));
        // Family A rewrites the whole file, so it shrinks to the 5 bytes of the CR LF text.
        EXPECT_EQ(read_file(file), "A=1\r\n");
    }
    {
        ModelScope family(kFamilyB);
        ASSERT_TRUE(CIniFile::Save(file, list));
        EXPECT_EQ(read_file(file), WithCheckByte("A=1\n")); // same length as the CR LF text
        // Family B keeps only ASCII and the tab: a byte 0xE9 is dropped.
        write_file(file, "Name=Caf\xE9\n");
        // Family B's reader drops the high byte, so the value is "Caf"; family A reads the same
        // file below and keeps it.
        EXPECT_EQ(CIniFile::GetValue("Name", "", CIniFile::GetSection("", file, 0)), "Caf");
    }
    ModelScope family(kFamilyA);
    EXPECT_EQ(CIniFile::GetValue("Name", "", CIniFile::GetSection("", file, 0)), "Caf\xE9");
}

TEST(ConfigFile, CheckByteQuestionByName)
{
    ModelScope family(kFamilyB);
    TestStrings strings;
    TempDir dir;
    struct Case {
        std::string name;
        char last;
        int answer; // 0: no question is asked
        bool loaded;
    };
    // Names ending in config.txt, in any letter case, get the question when the last byte is
    // wrong. config.txt.bak and other.txt load with no question, as does config.txt with a good
    // last byte.
    const std::vector<Case> cases = {
        { "config.txt", '\xC2', IDNO, false },
        { "config.txt", '\xC2', IDYES, true },
        { "CONFIG.TXT", '\xC2', IDNO, false },
        { "old_config.txt", '\xC2', IDNO, false },
        { "config.txt.bak", '\xC2', 0, true },
        { "other.txt", '\xC2', 0, true },
        { "config.txt", '\xAF', 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.last == '\xAF' ? " good" : " bad"));
        platform::FakeUser user;
        const std::string file = (dir / c.name).string();
        // The question names the file it is about.
        if (c.answer)
            user.expect_message_box().text(L"This file has checksum error.\n" + platform::from_utf8(file) + L"\nContinue reading?").answer(c.answer);
        platform::ScopedFakeUser installed(user);
        write_file(file, std::string("A=1") + c.last);
        std::vector<Record> records { Key("keep", "1") };
        // IDNO makes the load fail and leaves the list untouched; IDYES loads the file despite the
        // bad byte.
        EXPECT_EQ(CIniFile::LoadConfigFile(file, records, 1033), c.loaded);
        for (const auto& question : user.transcript())
            EXPECT_EQ(question.type & MB_TYPEMASK, MB_YESNO);
        EXPECT_EQ(records, c.loaded ? std::vector<Record> { Key("A", "1") } : std::vector<Record> { Key("keep", "1") });
        std::filesystem::remove(file);
    }
}

TEST(ConfigFile, LineReaderKeepsPrintableBytes)
{
    ModelScope family(kFamilyB);
    TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        std::vector<Record> records;
    };
    const std::vector<Case> cases = {
        { "long line cut at 199", "A=" + std::string(248, 'x') + "\nB=2\n", { Key("A", std::string(197, 'x')), Key("B", "2") } },
        { "CR dropped", "A=1\r\n", { Key("A", "1") } },
        { "NUL and controls dropped", std::string("A=\x01" "1\0" "2\x7F\n", 8), { Key("A", "12\x7F") } },
        { "CR-only line ends join", "A=1\rB=2\r", { Key("A", "1B=2") } },
        { "tab kept inside", "A=a\tb\n", { Key("A", "a\tb") } },
        { "no final LF", "A=1", { Key("A", "1") } },
        { "high bytes only", "\x80\xFF\xC3\xA9\n", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "c.ini", c.text);
        std::vector<Record> records;
        ASSERT_TRUE(CIniFile::LoadConfigFile((dir / "c.ini").string(), records, 0));
        EXPECT_EQ(records, c.records);
    }
}

TEST(ConfigFile, ReadLineResults)
{
    TempDir dir;
    write_file(dir / "l", "ab\n\ncd");
    FILE* f = std::fopen((dir / "l").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buffer[CIniFile::kConfigLineCapacity];
    // ReadLine returns the length stored, without the LF, and ends the buffer with a NUL. An empty
    // line gives 0, a last line with no LF still gives its length, and end of file gives -1.
    EXPECT_EQ(CIniFile::ReadLine(f, buffer, CIniFile::kConfigLineCapacity), 2);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(CIniFile::ReadLine(f, buffer, CIniFile::kConfigLineCapacity), 0);
    EXPECT_EQ(CIniFile::ReadLine(f, buffer, CIniFile::kConfigLineCapacity), 2);
    EXPECT_EQ(CIniFile::ReadLine(f, buffer, CIniFile::kConfigLineCapacity), -1);
    std::fclose(f);
}

TEST(ConfigFile, SaveInPlaceKeepsLengthAndEndsWithCheckByte)
{
    ModelScope family(kFamilyB);
    TempDir dir;
    const std::string file = (dir / "config.txt").string();
    // A 40-byte body into a 100-byte file.
    std::vector<Record> list { Section("") };
    for (int i = 0; i < 5; ++i)
        list.push_back(Key("Key" + std::to_string(i), "v"));
    list.push_back(Key("M", "1", "", ';'));
    std::string body;
    for (int i = 0; i < 5; ++i)
        body += "Key" + std::to_string(i) + "=v\n";
    body += ";M=1\n";
    ASSERT_EQ(body.size(), 40u);
    write_file(file, std::string(100, 'z'));
    ASSERT_TRUE(CIniFile::SaveInPlace(file, list));
    // The file keeps its 100 bytes: 40 bytes of body, 59 LFs of padding and the check byte as the
    // last byte.
    const std::string image = body + std::string(59, '\n');
    EXPECT_EQ(read_file(file), WithCheckByte(image));
    EXPECT_TRUE(VerifyFileChecksumByte(file));
    // Load, save, load give the same records.
    EXPECT_EQ(CIniFile::GetSection("", file, 0), list);

    // A body longer than the file: body intact, check byte appended.
    write_file(file, "A=1\n");
    ASSERT_TRUE(CIniFile::SaveInPlace(file, list));
    // The file grows to the 40-byte body plus the check byte, 41 bytes, with no padding.
    EXPECT_EQ(read_file(file), WithCheckByte(body));
    EXPECT_EQ(CIniFile::GetSection("", file, 0), list);

    // An empty file and an empty list give the lone check byte 0x00.
    write_file(file, "");
    ASSERT_TRUE(CIniFile::SaveInPlace(file, { Section("") }));
    EXPECT_EQ(read_file(file), std::string(1, '\0'));
}

TEST(ConfigFile, SaveInPlaceNeverCreatesAndReportsFailures)
{
    TempDir dir;
    const std::string missing = (dir / "config.txt").string();
    // SaveInPlace only rewrites an existing file; a missing one is refused and not created.
    EXPECT_FALSE(CIniFile::SaveInPlace(missing, { Key("A", "1") }));
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(CIniFile::SaveInPlace("/dev/full", { Key("A", "1") }));
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A FIFO is refused as well.
    EXPECT_FALSE(CIniFile::SaveInPlace((dir / "fifo").string(), { Key("A", "1") }));

    const std::string file = (dir / "grow.txt").string();
    write_file(file, "A=1\n");
    // The new text of over 100 bytes cannot be written under an 8-byte file limit, so the save
    // returns false.
    EXPECT_FALSE(InChildWithFileLimit(8, [&] { return CIniFile::SaveInPlace(file, { Key("A", std::string(100, 'v')) }); }));
}

// A card that fills up, or is pulled, part way through the write: the save
// reports the failure and the old file is back byte for byte, check byte and all.
TEST(ConfigFile, FailedSaveInPlaceLeavesTheOldFile)
{
    ModelScope family(kFamilyB);
    TempDir dir;
    const std::string file = (dir / "config.txt").string();
    const std::vector<Record> before { Section(""), Key("Resolution", "1080"), Key("Volume", "3"), Key("Parking", "1"),
        Key("Speed", "km") };
    std::vector<Record> after = before;
    // Each added key is "AddedN=" plus 22 v and a newline, 30 bytes, so the 44-byte body grows by
    // 90 to 134, plus the check byte makes 135.
    for (int i = 0; i < 3; ++i)
        after.push_back(Key("Added" + std::to_string(i), std::string(22, 'v')));
    struct Case {
        const char* name;
        std::uint64_t limit;
    };
    // The old file is 73 bytes, the new image 135.
    for (const Case& c : { Case { "full past the old end", 100 }, Case { "full at the old end", 73 },
             Case { "pulled inside the old bytes", 40 } }) {
        // Each case starts from the same 73-byte file holding before: 44 bytes of body, 28 LFs and
        // the check byte.
        write_file(file, std::string(73, 'z'));
        ASSERT_TRUE(CIniFile::SaveInPlace(file, before));
        const std::string old = read_file(file);
        ASSERT_EQ(old.size(), 73u);
        // A limit of 100 lets the write pass the old end but not reach 135, 73 stops it at the old
        // end, and 40 stops it among the old bytes.
        EXPECT_FALSE(InChildWithFileLimit(c.limit, [&] { return CIniFile::SaveInPlace(file, after); })) << c.name;
        EXPECT_EQ(read_file(file), old) << c.name;
        EXPECT_TRUE(VerifyFileChecksumByte(file)) << c.name;
    }
    // Without a limit the same save goes through.
    ASSERT_TRUE(CIniFile::SaveInPlace(file, after));
    EXPECT_EQ(read_file(file).size(), 135u);
    EXPECT_EQ(CIniFile::GetSection("", file, 0), after);
}

TEST(ConfigFile, CheckByteHelpers)
{
    TempDir dir;
    const std::string file = (dir / "f").string();
    struct Case {
        std::string bytes;
        bool valid;
    };
    // A lone 0x00 is valid as the check byte of an empty body. An empty file has no check byte and
    // fails. The two A=1 files differ only in their last byte.
    for (const Case& c : std::vector<Case> { { std::string(1, '\0'), true }, { "", false }, { "A=1\xAF", true }, { "A=1\xC2", false } }) {
        write_file(file, c.bytes);
        EXPECT_EQ(VerifyFileChecksumByte(file), c.valid) << c.bytes.size();
    }
    EXPECT_FALSE(VerifyFileChecksumByte((dir / "missing").string()));

    write_file(file, "A=1x");
    // CHECKSUM_REPLACE overwrites the last byte, here the x, while CHECKSUM_APPEND adds a byte
    // after the text; both give the same 4 bytes for "A=1".
    ASSERT_TRUE(WriteFileChecksumByte(file, CHECKSUM_REPLACE));
    EXPECT_EQ(read_file(file), "A=1\xAF");
    write_file(file, "A=1");
    ASSERT_TRUE(WriteFileChecksumByte(file, CHECKSUM_APPEND));
    EXPECT_EQ(read_file(file), "A=1\xAF");
    write_file(file, "");
    // Replacing in an empty file has no byte to overwrite, so the lone 0x00 is written.
    ASSERT_TRUE(WriteFileChecksumByte(file, CHECKSUM_REPLACE));
    EXPECT_EQ(read_file(file), std::string(1, '\0'));
    EXPECT_FALSE(WriteFileChecksumByte((dir / "missing").string(), CHECKSUM_REPLACE));
}

TEST(ConfigFile, JunkInputLoadsWithoutHarm)
{
    TempDir dir;
    std::string junk;
    // 70000 bytes of a fixed pattern; each family's loader must still return true on it.
    for (int i = 0; i < 70000; ++i)
        junk += static_cast<char>((i * 7919) & 0xFF);
    write_file(dir / "junk.txt", junk);
    for (int model : { kFamilyA, kFamilyB }) {
        ModelScope family(model);
        std::vector<Record> records;
        EXPECT_TRUE(model == kFamilyA ? CIniFile::Load((dir / "junk.txt").string(), records, 0)
                                      : CIniFile::LoadConfigFile((dir / "junk.txt").string(), records, 0));
    }
}

TEST(ConfigFile, DefaultConfigurationFromBytesAsksNothing)
{
    for (int model : { kFamilyA, kFamilyB }) {
        ModelScope family(model);
        platform::FakeUser user; // asked nothing
        platform::ScopedFakeUser installed(user);
        // A wrong last byte would make a check-byte question for "config.txt".
        EXPECT_EQ(GetSectionFromBytes("# d\nMode=2\nZ=1\xC2", 1042), (std::vector<Record> { Section(""), Key("Mode", "2", "# d\n"),
                                                                        Key("Z", model == kFamilyA ? "1\xC2" : "1") }));
    }
}
