#include "tools/CameraSettings.h"
#include "tools/CardClockFiles.h"
#include "tools/WholeFile.h"

#include "recordings/CameraModel.h"
#include "recordings/DataDirStruct.h"

#include "platform/base/text.h"

#include "tests/recordings/support/ModelScope.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using rovana::test::ModelScope;
using rovana::test::read_file;
using rovana::test::TempDir;
using rovana::test::write_file;

namespace {

std::wstring W(const fs::path& p) { return platform::from_utf8(p.string()); }

// Local time is UTC for the scope.
class UtcScope {
public:
    UtcScope()
    {
        if (const char* tz = std::getenv("TZ"))
            m_old = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcScope()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_old;
};

} // namespace

TEST(CardClockFiles, TextsOfAFixedMoment)
{
    UtcScope utc;
    const std::time_t moment = 1706745547; // 2024-01-31 23:59:07 UTC
    EXPECT_EQ(MakeClockText(moment), L"2024 01 31 23 59 07");
    EXPECT_EQ(MakeFormatTimeText(moment), L"Format Time=20240131235907");
    const std::wstring now = CameraSettings().clockText; // filled from the start
    // "YYYY MM DD hh mm ss"
    ASSERT_EQ(now.size(), 19u);
    for (size_t i = 0; i < now.size(); ++i)
        EXPECT_EQ(now[i] == L' ', i == 4 || i == 7 || i == 10 || i == 13 || i == 16) << platform::to_utf8(now);
}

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

TEST(CardClockFiles, WholeFilesReadToTheirEndAndWriteWhole)
{
    TempDir dir;
    write_file(dir / "old", std::string(5000, 'x'));
    ASSERT_TRUE(WriteBufferToFile(W(dir / "old"), "short"));
    EXPECT_EQ(read_file(dir / "old"), "short"); // truncated, not overwritten in front
    EXPECT_EQ(ReadFileToBuffer(W(dir / "old")), "short");
    ASSERT_TRUE(WriteBufferToFile(W(dir / "empty"), ""));
    EXPECT_EQ(ReadFileToBuffer(W(dir / "empty")), "");
    // A file whose size says 0 still has its bytes read.
    const std::optional<std::string> status = ReadFileToBuffer(L"/proc/self/status");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("Pid:"), std::string::npos);

    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    for (const fs::path& bad : { dir / "missing", dir / "fifo", dir / "folder" }) {
        SCOPED_TRACE(bad.string());
        EXPECT_FALSE(ReadFileToBuffer(W(bad))); // never waits on the FIFO
    }
    for (const fs::path& bad : { dir / "no" / "such", dir / "fifo", dir / "folder" }) {
        SCOPED_TRACE(bad.string());
        EXPECT_FALSE(WriteBufferToFile(W(bad), "x"));
    }
}

TEST(CardClockFiles, ClockFileIsUtf8WithoutALineEndAndAtMost1023Bytes)
{
    TempDir dir;
    ASSERT_TRUE(WriteClockFile(W(dir / "RTC_time.ini"), L"2024 01 31 23 59 07"));
    EXPECT_EQ(read_file(dir / "RTC_time.ini"), "2024 01 31 23 59 07");
    ASSERT_TRUE(WriteClockFile(W(dir / "long"), std::wstring(1022, L'a') + L"\uB85C"));
    EXPECT_EQ(read_file(dir / "long"), std::string(1022, 'a')); // no half character
    EXPECT_FALSE(WriteClockFile(W(dir / "missing" / "RTC_time.ini"), L"x"));
}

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
}
