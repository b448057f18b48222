/*
 * Tests stringex's printf-style format and its use as an ordered map key, EqualsAnsiString's
 * comparison of wide text with narrow text, and the log writer. FormatLogLine builds
 * "[HH:MM:SS:mmm] text" lines in UTF-8. The log only receives lines between OpenLogFile and
 * CloseLogFile, and reopening appends. A fixture points XDG_STATE_HOME at a temp folder and
 * restores it afterwards.
 */
#include "recordings/LogFile.h"
#include "recordings/stringex.h"
#include "tests/support/fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Key = stringex<std::wstring>;

TEST(Stringex, Format)
{
    Key key;
    key.format(L"%018d", 7);
    EXPECT_EQ(key, L"000000000000000007");
    EXPECT_EQ(key.size(), 18u);

    // %s and %ls both take wide arguments here, and %hs takes a narrow one.
    key.format(L"%ls and %s, %hs", L"wide", L"also wide", "narrow");
    EXPECT_EQ(key, L"wide and also wide, narrow");

    std::wstring longText(2000, L'x');
    key.format(L"%s", longText.c_str());
    // A longer result is cut to 999 characters: a 2000-character argument yields its first 999,
    // not an error.
    EXPECT_EQ(key.size(), 999u);
    EXPECT_EQ(key, longText.substr(0, 999));
}

TEST(Stringex, IsAnOrdinaryKey)
{
    std::map<Key, int> map;
    map[Key(L"b")] = 2;
    // format returns the key itself, so a formatted temporary can serve directly as a map key, and
    // ordering follows the text.
    map[Key().format(L"%s", L"a")] = 1;
    EXPECT_EQ(map.begin()->first, L"a");
    EXPECT_EQ(map.begin()->second, 1);
}

TEST(EqualsAnsiString, ComparesWithTheConvertedText)
{
    const struct {
        const wchar_t* wide;
        const char* narrow;
        BOOL equal;
    } cases[] = {
        { L"", "", TRUE },
        { L"", nullptr, TRUE },
        { L"x", nullptr, FALSE },
        { L"config.txt", "config.txt", TRUE },
        { L"Config.txt", "config.txt", FALSE }, // letter case counts
        { L"config.tx", "config.txt", FALSE },
        { L"config.txt", "config.tx", FALSE },
        { L"caf\u00e9", "caf\xc3\xa9", TRUE }, // two bytes, one character
        { L"caf\u00c3\u00a9", "caf\xc3\xa9", FALSE }, // not byte by byte
        { L"d\xdcff", "d\xff", TRUE }, // a stray byte is its escape character
        { L"d\ufffd", "d\xff", FALSE },
    };
    // A null narrow string equals only the empty wide one. Case and length count, and a UTF-8
    // sequence matches its single wide character. A byte that is not valid UTF-8 matches only its
    // escape character, not the replacement character.
    for (const auto& c : cases)
        EXPECT_EQ(EqualsAnsiString(c.wide, c.narrow), c.equal) << platform::to_utf8(c.wide);
}

TEST(LogFile, LineFormat)
{
    std::tm time {};
    time.tm_hour = 9;
    time.tm_min = 5;
    time.tm_sec = 3;
    // Milliseconds are padded to three digits, and the wide text is converted to UTF-8.
    EXPECT_EQ(FormatLogLine(time, 7, L"before Scan drive"), "[09:05:03:007] before Scan drive\n");
    EXPECT_EQ(FormatLogLine(time, 999, L"\u00e9t\u00e9"), "[09:05:03:999] \xc3\xa9t\xc3\xa9\n");
}

// The log goes to the state folder: point it at a temp folder.
class LogFileInTempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        // m_previous stays empty when the variable was unset, so TearDown unsets it rather than
        // setting it to an empty value.
        if (const char* old = std::getenv("XDG_STATE_HOME"))
            m_previous = old;
        setenv("XDG_STATE_HOME", m_dir.path().c_str(), 1);
    }
    void TearDown() override
    {
        // Closing first keeps a log left open by a failed test from reaching the next test.
        CloseLogFile();
        if (m_previous)
            setenv("XDG_STATE_HOME", m_previous->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
    }
    std::filesystem::path log() const { return m_dir / "Rovana" / "Log.txt"; }
    rovana::test::TempDir m_dir;
    std::optional<std::string> m_previous;
};

TEST_F(LogFileInTempDir, WritesOnlyWhileOpen)
{
    // A write before OpenLogFile is dropped and does not create the file. Later, a null text adds
    // no line and the write after CloseLogFile is dropped too.
    WriteLogLine(L"nobody opened the log");
    EXPECT_FALSE(std::filesystem::exists(log()));

    OpenLogFile();
    WriteLogLine(L"after Scan drive");
    WriteLogLine(nullptr);
    CloseLogFile();
    WriteLogLine(L"closed again");
    OpenLogFile();
    WriteLogLine(L"appended");
    CloseLogFile();

    std::string text = rovana::test::read_file(log());
    // Two lines "[HH:MM:SS:mmm] text": mask the digits and compare.
    for (char& c : text)
        c = (c >= '0' && c <= '9') ? '9' : c;
    EXPECT_EQ(text, "[99:99:99:999] after Scan drive\n[99:99:99:999] appended\n");
}

// The log lies in the state folder whatever the working directory, is the
// user's alone, and a link left at its name is never written through.
TEST_F(LogFileInTempDir, OpensOnlyItsOwnPrivateFile)
{
    rovana::test::TempDir work;
    const auto previous = std::filesystem::current_path();
    // The working directory is moved to show that the log path does not depend on it.
    std::filesystem::current_path(work.path());
    OpenLogFile();
    WriteLogLine(L"line");
    CloseLogFile();
    std::filesystem::current_path(previous);
    EXPECT_FALSE(std::filesystem::exists(work / "Log.txt"));
    struct stat st {};
    ASSERT_EQ(stat(log().c_str(), &st), 0);
    // The log file is readable and writable by its owner only, and its folder is open to its owner
    // only.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(log().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    std::filesystem::remove(log());
    rovana::test::write_file(m_dir / "victim", "keep");
    // A symbolic link at the log's name points at another file. Opening the log must not write
    // through it, so that file still reads "keep".
    std::filesystem::create_symlink(m_dir / "victim", log());
    OpenLogFile();
    WriteLogLine(L"must not land in the victim");
    CloseLogFile();
    EXPECT_EQ(rovana::test::read_file(m_dir / "victim"), "keep");
}

} // namespace
