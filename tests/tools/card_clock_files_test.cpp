/*
 * Tests the helpers behind a card's RTC_time.ini clock file. They cover the clock and format-time
 * texts, how a configuration path maps to a card root and a path relative to it, and whole-file
 * reads and writes through a CardFile. They also cover the clock write that a family A save makes.
 * Link, full-card and kill cases check that a CardFile access stays inside its root and that a
 * write leaves the old file or the new one whole. UtcScope fixes local time so that the formatted
 * texts are predictable.
 */
#include "tools/CameraSettings.h"
#include "tools/CardClockFiles.h"
#include "tools/WholeFile.h"

#include "recordings/CameraModel.h"
#include "recordings/DataDirStruct.h"
#include "recordings/FileIo.h"

#include "platform/base/text.h"

#include "platform/base/last_error.h"
#include "platform/testing/fake_user.h"
#include "strings/program_text_ids.h"
#include "tests/recordings/support/ModelScope.h"
#include "tests/support/fixtures.h"
#include "tests/support/write_faults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using rovana::test::InChildWithFileLimit;
using rovana::test::KillAtSpreadInstants;
using rovana::test::ModelScope;
using rovana::test::read_file;
using rovana::test::TempDir;
using rovana::test::write_file;

namespace {

// Converts a filesystem path to the wide text the helpers take.
std::wstring W(const fs::path& p) { return platform::from_utf8(p.string()); }

// Local time is UTC for the scope.
class UtcScope {
public:
    // Remembers TZ and switches to UTC; tzset makes the C library apply the new TZ at once.
    UtcScope()
    {
        if (const char* tz = std::getenv("TZ"))
            m_old = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Puts TZ back, or removes it when it was unset, so later tests get the original local time.
    ~UtcScope()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was unset, which lets the destructor tell an unset TZ from one set to empty
    // text.
    std::optional<std::string> m_old;
};

} // namespace

// MakeClockText gives "YYYY MM DD hh mm ss" in local time, and MakeFormatTimeText gives "Format
// Time=" followed by the same digits without spaces.
TEST(CardClockFiles, TextsOfAFixedMoment)
{
    UtcScope utc;
    const std::time_t moment = 1706745547; // 2024-01-31 23:59:07 UTC
    EXPECT_EQ(MakeClockText(moment), L"2024 01 31 23 59 07");
    EXPECT_EQ(MakeFormatTimeText(moment), L"Format Time=20240131235907");
    const std::wstring now = CameraSettings().clockText; // filled from the start
    // "YYYY MM DD hh mm ss"
    ASSERT_EQ(now.size(), 19u);
    // The current time's digits cannot be compared, so only the layout is checked: spaces at 4, 7,
    // 10, 13 and 16 and nowhere else.
    for (size_t i = 0; i < now.size(); ++i)
        EXPECT_EQ(now[i] == L' ', i == 4 || i == 7 || i == 10 || i == 13 || i == 16) << platform::to_utf8(now);
}

// Only a final component named exactly config.txt is dropped, and the trailing slash is kept. A
// config.txt inside a folder name, or old-config.txt, leaves the path whole.
TEST(CardClockFiles, ConfigFolderTextDropsOnlyALastConfigTxt)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
    };
    for (const Case& c : { Case { L"/media/card/Parameter/config.txt", L"/media/card/Parameter/" },
             Case { L"/media/card/config.txt", L"/media/card/" }, Case { L"config.txt", L"" },
             Case { L"/home/me/cam.txt", L"/home/me/cam.txt" },
             Case { L"/home/my config.txt files/config.txt", L"/home/my config.txt files/" },
             Case { L"/home/config.txt/cam.txt", L"/home/config.txt/cam.txt" },
             Case { L"/media/card/old-config.txt", L"/media/card/old-config.txt" } }) {
        EXPECT_EQ(ConfigFolderText(c.path), c.folder) << platform::to_utf8(c.path);
    }
}

// The root is the config file's folder, or the folder above Parameter when the file sits in one,
// so /media/card/Parameter/config.txt gives /media/card and Parameter/RTC_time.ini. A path not
// ending in config.txt gets the name appended (cam.txtRTC_time.ini), and a bare config.txt has
// root ".".
TEST(CardClockFiles, AClockFileBesideACardsFileHasTheCardAsItsRoot)
{
    struct Case {
        int model;
        const wchar_t* config;
        const wchar_t* root;
        const wchar_t* relative;
    };
    for (const Case& c : { Case { CAMERA_MODEL_PELTO, L"/media/card/Parameter/config.txt", L"/media/card",
                               L"Parameter/RTC_time.ini" },
             Case { CAMERA_MODEL_WEXA, L"/media/card/config.txt", L"/media/card", L"RTC_time.ini" },
             Case { CAMERA_MODEL_PELTO, L"/home/me/cam.txt", L"/home/me", L"cam.txtRTC_time.ini" },
             Case { CAMERA_MODEL_PELTO, L"/home/me/config.txt", L"/home/me", L"RTC_time.ini" },
             Case { CAMERA_MODEL_WEXA, L"/config.txt", L"/", L"RTC_time.ini" },
             Case { CAMERA_MODEL_WEXA, L"config.txt", L".", L"RTC_time.ini" } }) {
        SCOPED_TRACE(platform::to_utf8(c.config));
        ModelScope model(c.model);
        const CardFile file = ClockFileBeside(c.config, kRtcTimeName);
        EXPECT_EQ(file.root, c.root);
        EXPECT_EQ(file.relative, c.relative);
    }
}

// A write replaces the whole file, so 5000 bytes become "short", and an empty write gives an empty
// file that reads back as "".
TEST(CardClockFiles, WholeFilesReadToTheirEndAndWriteWhole)
{
    TempDir dir;
    const std::wstring root = W(dir.path());
    write_file(dir / "old", std::string(5000, 'x'));
    ASSERT_TRUE(WriteBufferToFile({ root, L"old" }, "short"));
    EXPECT_EQ(read_file(dir / "old"), "short");
    EXPECT_EQ(ReadFileToBuffer({ root, L"old" }), "short");
    ASSERT_TRUE(WriteBufferToFile({ root, L"empty" }, ""));
    EXPECT_EQ(ReadFileToBuffer({ root, L"empty" }), "");
    // A file whose size says 0 still has its bytes read.
    const std::optional<std::string> status = ReadFileToBuffer({ L"/proc/self", L"status" });
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("Pid:"), std::string::npos);

    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    // More than a camera writes, as a hole (no disk space taken).
    write_file(dir / "huge", "x");
    // resize_file makes a sparse file one byte past the cap, which the read must refuse.
    fs::resize_file(dir / "huge", recordings::kMaxKeyFileBytes + 1);
    for (const wchar_t* bad : { L"missing", L"fifo", L"folder", L"huge" }) {
        SCOPED_TRACE(platform::to_utf8(bad));
        EXPECT_FALSE(ReadFileToBuffer({ root, bad })); // never waits on the FIFO
    }
    // errno is the one the last failing read left, which was for the oversize file.
    EXPECT_EQ(errno, EFBIG);
    for (const wchar_t* bad : { L"no/such", L"fifo", L"folder" }) {
        SCOPED_TRACE(platform::to_utf8(bad));
        EXPECT_FALSE(WriteBufferToFile({ root, bad }, "x"));
    }
    // The FIFO is still a FIFO, so the failed write did not replace it.
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
}

// A link planted on a card, at a file's name or at its folder, never takes a
// read or a write outside the card; what it points at stays as it was.
TEST(CardClockFiles, ALinkOnTheCardLeadsNowhereOutsideIt)
{
    // A link at the file's name makes the read fail with ELOOP, but the write replaces the link
    // with a regular file. A link at the Parameter folder makes both fail. A link at a temp name
    // blocks neither.
    struct Case {
        const char* name;
        const char* link;      // made on the card, to the outside file or folder
        bool toFolder;
        bool readable;         // what a read of Parameter/RTC_time.ini gives
        bool writable;         // and a write
    };
    for (const Case& c : { Case { "a link at the file", "Parameter/RTC_time.ini", false, false, true },
             Case { "a link at its folder", "Parameter", true, false, false },
             Case { "a link at the temp name", "Parameter/.RTC_time.ini.link1234.tmp", false, true, true } }) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path card = dir / "card", outside = dir / "outside";
        fs::create_directories(outside);
        write_file(outside / "RTC_time.ini", "outside bytes");
        fs::create_directories(card / "Parameter");
        write_file(card / "Parameter" / "RTC_time.ini", "2000 01 01 00 00 00");
        // Removes the real file or folder so that the link sits at that exact name.
        fs::remove_all(card / c.link);
        if (c.toFolder)
            fs::create_directory_symlink(outside, card / c.link);
        else
            fs::create_symlink(outside / "RTC_time.ini", card / c.link);
        const CardFile file { W(card), L"Parameter/RTC_time.ini" };

        EXPECT_EQ(ReadFileToBuffer(file).has_value(), c.readable);
        if (!c.readable) {
            EXPECT_EQ(errno, ELOOP);
        }
        EXPECT_EQ(WriteClockFile(file, L"2024 01 31 23 59 07"), c.writable);
        if (c.writable) {
            EXPECT_FALSE(fs::is_symlink(card / "Parameter" / "RTC_time.ini"));
            EXPECT_EQ(read_file(card / "Parameter" / "RTC_time.ini"), "2024 01 31 23 59 07");
        }
        // In every row the outside target keeps its bytes and gains no sibling such as a temp
        // file.
        EXPECT_EQ(read_file(outside / "RTC_time.ini"), "outside bytes");
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 1) << "nothing made outside";
    }
}

// The wide text is written as UTF-8 with no line end and cut to at most 1023 bytes at a character
// boundary. 1022 'a' plus a three-byte character would need 1025 bytes, so the character is
// dropped whole. A missing folder fails.
TEST(CardClockFiles, ClockFileIsUtf8WithoutALineEndAndAtMost1023Bytes)
{
    TempDir dir;
    const std::wstring root = W(dir.path());
    ASSERT_TRUE(WriteClockFile({ root, L"RTC_time.ini" }, L"2024 01 31 23 59 07"));
    EXPECT_EQ(read_file(dir / "RTC_time.ini"), "2024 01 31 23 59 07");
    ASSERT_TRUE(WriteClockFile({ root, L"long" }, std::wstring(1022, L'a') + L"\uB85C"));
    EXPECT_EQ(read_file(dir / "long"), std::string(1022, 'a')); // no half character
    EXPECT_FALSE(WriteClockFile({ root, L"missing/RTC_time.ini" }, L"x"));
}

// A card that fills at any byte, or a program killed at any instant, leaves
// the old clock file or the new one, whole, and nothing else on the card.
TEST(CardClockFiles, AClockFileIsOldOrNewAfterAFullCardOrAKill)
{
    TempDir dir;
    const CardFile file { W(dir.path()), L"RTC_time.ini" };
    const std::string before = "2000 01 01 00 00 00", after = "2024 01 31 23 59 07";
    auto entries = [&] { return std::distance(fs::directory_iterator(dir.path()), {}); };
    auto write = [&] { return WriteClockFile(file, platform::from_utf8(after)); };
    // Limits run from 0 to 20 bytes. The write succeeds only once the limit covers all 19 bytes;
    // otherwise the old file stays, and no temp file may remain either way.
    for (std::uint64_t limit = 0; limit <= after.size() + 1; ++limit) {
        write_file(dir / "RTC_time.ini", before);
        const bool written = InChildWithFileLimit(limit, write);
        EXPECT_EQ(written, limit >= after.size()) << limit;
        EXPECT_EQ(read_file(dir / "RTC_time.ini"), written ? after : before) << limit;
        EXPECT_EQ(entries(), 1) << "no temp file left at " << limit;
    }

    constexpr int kRuns = 60;
    int old = 0, fresh = 0;
    // Each run restores the old text and kills a write at a spread instant, then checks that the
    // file is wholly old or wholly new.
    const int killed = KillAtSpreadInstants(
        kRuns, [&] { write_file(dir / "RTC_time.ini", before); }, write,
        [&](const rovana::test::KillOutcome& outcome) {
            const std::string now = read_file(dir / "RTC_time.ini");
            EXPECT_TRUE(now == before || now == after) << now;
            old += now == before;
            fresh += now == after;
            if (!outcome.killed) {
                EXPECT_EQ(now, after);
            }
        });
    std::printf("[ figures  ] clock file: %d runs, %d killed, %d old, %d new\n", kRuns, killed, old, fresh);
    // What the killed writers left goes with the next write once it is old.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::minutes(11));
    // After the ageing, this write must remove the temp files the kills left, so RTC_time.ini is
    // the only entry.
    ASSERT_TRUE(write());
    EXPECT_EQ(entries(), 1);
}

// A family A save writes the clock text beside the loaded file. Once exportFolder is set, it
// writes it there instead and leaves the card's copy unchanged.
TEST(CardClockFiles, FamilyASaveWritesTheClockBesideTheFileOrInTheExportFolder)
{
    ModelScope model(CAMERA_MODEL_PELTO);
    TempDir card;
    fs::create_directories(card / "Parameter");
    write_file(card / "Parameter" / "config.txt", "MIC Volume=1\r\n");
    DataDirStruct catalogue;
    ASSERT_EQ(catalogue.LoadConfigFile(W(card / "Parameter" / "config.txt").c_str()), 1);
    CameraSettings settings;
    settings.clockText = L"2024 01 31 23 59 07";
    settings.SaveConfigStandard(&catalogue);
    EXPECT_EQ(read_file(card / "Parameter" / "RTC_time.ini"), "2024 01 31 23 59 07");

    fs::create_directories(card / "export");
    settings.exportFolder = W(card / "export") + L"/";
    settings.clockText = L"2025 02 01 00 00 00";
    settings.SaveConfigStandard(&catalogue);
    EXPECT_EQ(read_file(card / "export" / "RTC_time.ini"), "2025 02 01 00 00 00");
    EXPECT_EQ(read_file(card / "Parameter" / "RTC_time.ini"), "2024 01 31 23 59 07");

    // A clock file that cannot be written is said, with its path and why.
    fs::remove_all(card / "export");
    // With the export folder removed, the clock write fails with ENOENT. The box must name the
    // file and that reason, while the save itself still reports success.
    platform::FakeUser user;
    user.expect_message_box()
        .string_id(IDS_FILE_NOT_SAVED)
        .containing(W(card / "export" / "RTC_time.ini"))
        .containing(platform::errno_text(ENOENT))
        .answer(IDOK);
    platform::ScopedFakeUser installed(user);
    EXPECT_TRUE(settings.SaveConfigStandard(&catalogue)); // the configuration itself was saved
}
