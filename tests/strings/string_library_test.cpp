/*
 * Checks the built string library and the code that opens it. The library is loaded as data, and
 * its per-language tables are compared against expected counts, against one another, against known
 * texts, and against the checked-in source table, which a separate parser here reads. It also runs
 * readelf to show the shared object holds no code or dependencies. It gives open_string_library
 * damaged copies and expects each one to be refused with exactly one message box through a fake
 * user, and it checks that start-up looks in the program's folder rather than the working
 * directory.
 */
#include "platform/testing/fake_user.h"
#include "platform/system/files.h"
#include "platform/system/resource_strings.h"
#include "platform/base/text.h"
#include "platform/system/user_interaction.h"
#include "strings/string_ids.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace {

using rovana::test::read_file;
using rovana::test::TempDir;
using rovana::test::write_file;

// Windows language ids for Korean, US English, Taiwan, PRC, Russian and Spanish.
constexpr LANGID kKorean = 1042, kEnglishUs = 1033, kTaiwan = 1028, kPrc = 2052, kRussian = 1049, kSpanish = 1034;
constexpr LANGID kAllLanguages[] = { kKorean, kEnglishUs, kTaiwan, kPrc, kRussian, kSpanish };
// The four tables filled from the English columns, which lack the two texts found only in the
// Korean and US English tables.
constexpr LANGID kEnglishTables[] = { kTaiwan, kPrc, kRussian, kSpanish };

// Loads the library as a data file for the object's lifetime; text returns an empty string for an
// id the table lacks.
struct Library {
    HMODULE module = LoadLibraryAsDataFile(ROVANA_STRING_LIBRARY);
    ~Library() { FreeLibrary(module); }
    std::wstring text(UINT id, LANGID language) const { return LoadString(module, id, language); }
};

// The checked-in table read independently of the generator: id -> column texts.
std::map<UINT, std::vector<std::string>> source_table()
{
    std::map<UINT, std::vector<std::string>> rows;
    std::ifstream in(ROVANA_STRING_TABLE);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> cells;
        std::stringstream cells_in(line);
        for (std::string cell; std::getline(cells_in, cell, '\t');) {
            // The table writes a line break as a backslash followed by n, and each one becomes a
            // real newline to match the built texts.
            for (std::size_t at; (at = cell.find("\\n")) != std::string::npos;)
                cell.replace(at, 2, "\n");
            cells.push_back(cell);
        }
        // Rows with fewer than six tab-separated cells are padded with empty ones so every column
        // can be indexed; column 0, the id, must parse as a number or stoul throws.
        cells.resize(6);
        // A repeated id keeps its last row.
        rows[static_cast<UINT>(std::stoul(cells[0]))] = cells;
    }
    return rows;
}

TEST(StringLibrary, EachTableHoldsItsCountOfTexts)
{
    Library lib;
    ASSERT_NE(lib.module, nullptr);
    // The two extra texts in the Korean and US English tables are the ones the next test checks
    // are empty in the English-column tables.
    const std::map<LANGID, int> expected { { kKorean, 114 }, { kEnglishUs, 114 }, { kTaiwan, 112 },
        { kPrc, 112 }, { kRussian, 112 }, { kSpanish, 112 } };
    for (const auto& [language, count] : expected) {
        int present = 0;
        // Scans every 16-bit id, so a text at an unexpected id is counted too.
        for (UINT id = 0; id <= 0xFFFF; ++id)
            present += !lib.text(id, language).empty();
        EXPECT_EQ(present, count) << language;
    }
}

TEST(StringLibrary, TablesAgreeAndDifferExactlyWhereListed)
{
    Library lib;
    const std::map<LANGID, std::set<UINT>> overrides { { kRussian, { 214, 215 } }, { kSpanish, { 213, 214 } } };
    // Over ids 150 to 399, US English must match Korean and PRC must match Taiwan exactly, while
    // Russian and Spanish must differ from Taiwan at the listed ids and nowhere else.
    for (UINT id = 150; id < 400; ++id) {
        EXPECT_EQ(lib.text(id, kEnglishUs), lib.text(id, kKorean)) << id;
        EXPECT_EQ(lib.text(id, kPrc), lib.text(id, kTaiwan)) << id;
        for (const auto& [language, ids] : overrides)
            EXPECT_EQ(lib.text(id, language) != lib.text(id, kTaiwan), ids.count(id) == 1) << language << " " << id;
    }
    for (LANGID language : kEnglishTables)
        for (UINT id : { IDS_ASK_COPY_PLAYING_FILE, IDS_TYPE_TIME_LAPSE })
            EXPECT_EQ(lib.text(id, language), L"") << language << " " << id;
    for (LANGID language : kAllLanguages)
        EXPECT_EQ(lib.text(250, language), L"");
    // A language with no table, and a null module, give an empty string rather than another
    // language's text.
    for (LANGID unknown : { 0, 1031, 1041, 0xFFFF })
        EXPECT_EQ(lib.text(IDS_TIP_PLAY, static_cast<LANGID>(unknown)), L"");
    EXPECT_EQ(LoadString(nullptr, IDS_TIP_PLAY, kTaiwan), L"");
}

TEST(StringLibrary, TextsReadAsWritten)
{
    struct Case {
        UINT id;
        LANGID language;
        const wchar_t* text;
    };
    // Texts are compared character for character. Id 300 in Taiwan is three spaces, id 218 in
    // Korean holds a real newline, and the US English id reads the Korean text.
    const Case cases[] = {
        { 169, kTaiwan, L"Loading skin components..." },
        { 205, kPrc, L"File aleary exists." },
        { 213, kSpanish, L"This video fies are not found" },
        { 214, kSpanish, L"Fail to reapir video file" },
        { 214, kRussian, L"Fail to Repair Video File" },
        { 215, kTaiwan, L"This file is opened by another program" },
        { 215, kRussian, L"This file is opened by another program." },
        { 216, kTaiwan, L"Password/CarRegNo Settting" },
        { 218, kTaiwan, L"When you lost password, you should reinstall this software. Watch : All your data will be deleted." },
        { 218, kKorean, L"비밀번호 분실시 삭제 후 재설치 해주시기 바랍니다. \n주의 : 기존의 모든 데이터는 삭제됩니다." },
        { 235, kRussian, L"Formating has been completed." },
        { 169, kEnglishUs, L"스킨 콤포넌트 로딩 중..." },
        { 189, kKorean, L"안개 제거" },
        { 189, kEnglishUs, L"안개 제거" },
        { 290, kKorean, L"영상미러" },
        { 300, kTaiwan, L"   " },
        { 300, kKorean, L"날짜변경선 서쪽" },
        { 306, kEnglishUs, L"과달라하라, 멕시코시티, 몬테레이, 미국 중부, 중앙아메리카" },
    };
    Library lib;
    for (const Case& c : cases)
        EXPECT_EQ(lib.text(c.id, c.language), c.text) << c.id << " " << c.language;
    // The Taiwan format text takes a single wide character for the drive letter.
    EXPECT_EQ(platform::format(lib.text(IDS_FORMAT_CONFIRM, kTaiwan).c_str(), L'E'),
        L"ALL data on drive 'E' will be lost irretrievably.\nAre you sure?");
}

TEST(StringLibrary, WholeSourceTableRoundTrips)
{
    Library lib;
    const auto rows = source_table();
    // 114 rows, matching the count of the fullest tables.
    ASSERT_EQ(rows.size(), 114u);
    for (const auto& [id, cells] : rows) {
        // Russian and Spanish fall back to column 2 when their own cell is empty.
        const auto english = [&](int column) { return cells[column].empty() ? cells[2] : cells[column]; };
        // Korean and US English both read column 3; Taiwan and PRC read column 2.
        const std::map<LANGID, std::string> expected { { kKorean, cells[3] }, { kEnglishUs, cells[3] },
            { kTaiwan, cells[2] }, { kPrc, cells[2] }, { kRussian, english(4) }, { kSpanish, english(5) } };
        for (const auto& [language, text] : expected)
            EXPECT_EQ(platform::to_utf8(lib.text(id, language)), text == "<none>" ? "" : text) << id << " " << language;
    }
}

TEST(StringLibrary, SharedObjectCarriesNoCodeOrDependencies)
{
    std::string dynamic;
    ASSERT_EQ(rovana::test::run_program({ "readelf", "-d", "-W", ROVANA_STRING_LIBRARY }, &dynamic), 0);
    // With no needed libraries and no init or fini entries, loading pulls in no other object and
    // runs no code at load or unload.
    for (const char* tag : { "(NEEDED)", "(INIT)", "(FINI)", "(INIT_ARRAY)", "(FINI_ARRAY)" })
        EXPECT_EQ(dynamic.find(tag), std::string::npos) << tag;
    std::string segments;
    ASSERT_EQ(rovana::test::run_program({ "readelf", "-l", "-W", ROVANA_STRING_LIBRARY }, &segments), 0);
    // No segment is flagged readable and executable, so no code is mapped.
    EXPECT_EQ(segments.find(" R E "), std::string::npos) << segments;
}

// The offset of the string tables in the built library.
std::size_t blob_offset(const std::string& bytes) { return bytes.find("RVSTRTAB"); }

// Writes value at offset at as four bytes, least significant first.
void put32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

TEST(StringLibrary, DamagedLibrariesCannotBeLoaded)
{
    const std::string good = read_file(ROVANA_STRING_LIBRARY);
    const std::size_t blob = blob_offset(good);
    ASSERT_NE(blob, std::string::npos);
    // Skips 24 bytes and six 12-byte records after the marker to reach the first entry. The cases
    // patch the fields 4 and 8 bytes into that entry, and swap its first byte with the next
    // entry's.
    const std::size_t first_entry = blob + 24 + 6 * 12;
    struct Case {
        const char* name;
        std::function<std::string()> make; // nullopt-like: empty string means "no file"
        // The message expected for every case that names no other cause.
        const char* cause = "not a string library of this program (damaged, or of another build)";
    };
    // Builds a case maker that copies the good bytes and applies one patch to the copy.
    const auto patched = [&](std::function<void(std::string&)> patch) {
        return [patch, &good] { std::string b = good; patch(b); return b; };
    };
    const Case cases[] = {
        { "missing", [] { return std::string(); }, "No such file or directory" },
        { "not ELF", [] { return std::string("just some text, not a library\n"); } },
        { "truncated to the ELF header", [&] { return good.substr(0, 64); } },
        { "truncated inside the tables", [&] { return good.substr(0, blob + 2000); } },
        { "truncated before the section headers", [&] { return good.substr(0, good.size() - 8); } },
        { "flipped ELF magic", patched([](std::string& b) { b[1] = 'e'; }) },
        { "flipped table magic", patched([blob](std::string& b) { b[blob] = 'X'; }) },
        { "unknown version", patched([blob](std::string& b) { b[blob + 14] = 22; }) },
        { "text offset out of range", patched([first_entry](std::string& b) { put32(b, first_entry + 4, 0x7FFFFFF0); }) },
        { "text length out of range", patched([first_entry](std::string& b) { put32(b, first_entry + 8, 0x40000000); }) },
        { "entries out of range", patched([blob](std::string& b) { put32(b, blob + 24 + 8, 0xFFFFFFF0); }) },
        { "unsorted entries", patched([first_entry](std::string& b) { std::swap(b[first_entry], b[first_entry + 12]); }) },
        { "huge language count", patched([blob](std::string& b) { put32(b, blob + 16, 0xFFFFFFFF); }) },
        { "blob size past the section", patched([blob](std::string& b) { put32(b, blob + 20, 0x00FFFFFF); }) },
        { "a library with code", [] { return read_file(ROVANA_CONSTRUCTOR_LIBRARY); } },
    };
    TempDir dir;
    // The constructor library creates this file if its code ever runs, so its absence at the end
    // shows that no case executed library code.
    const auto marker = dir / "constructor-ran";
    ::setenv("ROVANA_CONSTRUCTOR_MARKER", marker.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty program folder, and a maker that returns nothing leaves
        // the library absent.
        const auto folder = dir / "program";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        if (const std::string bytes = c.make(); !bytes.empty())
            write_file(folder / "Kelvaro_Res.so", bytes);
        platform::FakeUser user;
        platform::set_user(&user);
        // Each refusal must show one message box naming the path and the cause, answered with OK.
        user.expect_message_box()
            .text(L"Load Kelvaro_Res_Res.dll fail!!\n" + (folder / "Kelvaro_Res.so").wstring() + L": " + platform::from_utf8(c.cause))
            .answer(IDOK);
        EXPECT_FALSE(platform::open_string_library(folder));
        // A failed open leaves the global handle null.
        EXPECT_EQ(g_hResStrings, nullptr);
        EXPECT_TRUE(user.verify());
        EXPECT_EQ(user.transcript().size(), 1u) << user.transcript_text();
        platform::set_user(nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
    ::unsetenv("ROVANA_CONSTRUCTOR_MARKER");
}

TEST(StringLibrary, StartUpLooksOnlyInTheProgramFolder)
{
    TempDir dir;
    // A good copy, under the file name the opener looks for, opens when its folder is given
    // explicitly.
    std::filesystem::copy_file(ROVANA_STRING_LIBRARY, dir / "Kelvaro_Res.so");
    platform::FakeUser user;
    platform::set_user(&user);
    ASSERT_TRUE(platform::open_string_library(dir.path()));
    EXPECT_EQ(LoadString(g_hResStrings, IDS_TIP_PLAY, kTaiwan), L"Play");

    // The working directory holds a library but the program's folder (the test's) does not.
    const auto previous = std::filesystem::current_path();
    // The working directory now holds the library, but the open without an argument must look only
    // beside the test program.
    std::filesystem::current_path(dir.path());
    const bool beside_program = std::filesystem::exists(std::filesystem::path(platform::program_folder()) / "Kelvaro_Res.so");
    // The outcome depends on whether the build placed a library beside the test binary; the
    // missing-file message is expected only when it did not.
    if (!beside_program)
        user.expect_message_box()
            .text(L"Load Kelvaro_Res_Res.dll fail!!\n" + platform::program_folder() + L"/Kelvaro_Res.so: No such file or directory")
            .answer(IDOK);
    EXPECT_EQ(platform::open_string_library(), beside_program);
    // Restored while the temporary folder still exists, before that folder is removed at the end
    // of the scope.
    std::filesystem::current_path(previous);
    EXPECT_TRUE(user.verify()) << user.transcript_text();
    platform::close_string_library();
    platform::set_user(nullptr);
}

} // namespace
