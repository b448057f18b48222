#include "recordings/LogFile.h"
#include "recordings/stringex.h"
#include "tests/support/fixtures.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace {

using Key = stringex<std::wstring>;

TEST(Stringex, Format)
{
    Key key;
    key.format(L"%018d", 7);
    EXPECT_EQ(key, L"000000000000000007");
    EXPECT_EQ(key.size(), 18u);

    key.format(L"%ls and %s, %hs", L"wide", L"also wide", "narrow");
    EXPECT_EQ(key, L"wide and also wide, narrow");

    std::wstring longText(2000, L'x');
    key.format(L"%s", longText.c_str());
    EXPECT_EQ(key.size(), 999u);
    EXPECT_EQ(key, longText.substr(0, 999));
}

TEST(Stringex, IsAnOrdinaryKey)
{
    std::map<Key, int> map;
    map[Key(L"b")] = 2;
    map[Key().format(L"%s", L"a")] = 1;
    EXPECT_EQ(map.begin()->first, L"a");
    EXPECT_EQ(map.begin()->second, 1);
}

TEST(LogFile, LineFormat)
{
    std::tm time {};
    time.tm_hour = 9;
    time.tm_min = 5;
    time.tm_sec = 3;
    EXPECT_EQ(FormatLogLine(time, 7, L"before Scan drive"), "[09:05:03:007] before Scan drive\n");
    EXPECT_EQ(FormatLogLine(time, 999, L"\u00e9t\u00e9"), "[09:05:03:999] \xc3\xa9t\xc3\xa9\n");
}

// The log goes to the working directory: run inside a temp folder.
class LogFileInTempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.path());
    }
    void TearDown() override
    {
        CloseLogFile();
        std::filesystem::current_path(m_previous);
    }
    rovana::test::TempDir m_dir;
    std::filesystem::path m_previous;
};

TEST_F(LogFileInTempDir, WritesOnlyWhileOpen)
{
    WriteLogLine(L"nobody opened the log");
    EXPECT_FALSE(std::filesystem::exists("Log.txt"));

    OpenLogFile();
    WriteLogLine(L"after Scan drive");
    WriteLogLine(nullptr);
    CloseLogFile();
    WriteLogLine(L"closed again");
    OpenLogFile();
    WriteLogLine(L"appended");
    CloseLogFile();

    std::string text = rovana::test::read_file("Log.txt");
    // Two lines "[HH:MM:SS:mmm] text": mask the digits and compare.
    for (char& c : text)
        c = (c >= '0' && c <= '9') ? '9' : c;
    EXPECT_EQ(text, "[99:99:99:999] after Scan drive\n[99:99:99:999] appended\n");
}

} // namespace
