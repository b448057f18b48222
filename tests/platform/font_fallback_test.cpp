// Characters the asked face lacks come from another installed face, not as
// the missing-glyph box: Hangul in the on-screen text ("12가 3456" in "Ariel")
// and in Korean dialog faces, also where NanumGothic, the Hangul face asked
// for first, is not installed.
#include "platform/gdi/font_engine.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Set in the child run whose fontconfig rejects NanumGothic.
constexpr const char* WITHOUT_NANUM_GOTHIC = "ROVANA_TEST_WITHOUT_NANUM_GOTHIC";

void expect_hangul_glyphs()
{
    struct Case {
        const wchar_t* face;
        LONG height;
        LONG weight;
    };
    const Case cases[] = {
        { L"Ariel", 8, FW_BOLD }, // the on-screen text at a 320x180 window
        { L"Ariel", 50, FW_BOLD },
        { L"Arial", -14, FW_NORMAL },
        { L"Gulim", -12, FW_NORMAL },
        { L"No Such Face 123", -20, FW_NORMAL },
    };
    for (const Case& c : cases) {
        LOGFONTW lf;
        lf.lfHeight = c.height;
        lf.lfWeight = c.weight;
        std::wcsncpy(lf.lfFaceName, c.face, LF_FACESIZE - 1);
        auto font = platform::FontEngine::resolve(lf);
        // A character of a private-use plane: no face draws it, so its glyph is the box.
        const platform::Glyph box = font->glyph(U'\U0010FFFD');
        for (char32_t ch : std::u32string(U"\uAC00\uB098\uD7A3")) { // 가, 나, 힣
            const platform::Glyph& glyph = font->glyph(ch);
            SCOPED_TRACE(testing::Message() << std::string(c.face, c.face + std::wcslen(c.face)) << " " << c.height
                                            << " U+" << std::hex << static_cast<unsigned>(ch));
            EXPECT_GT(glyph.width * glyph.rows, 0);
            EXPECT_FALSE(glyph.width == box.width && glyph.rows == box.rows && glyph.coverage == box.coverage)
                << "the missing-glyph box";
        }
    }
}

TEST(FontFallback, HangulIsNeverTheMissingGlyphBox)
{
    expect_hangul_glyphs();
    if (std::getenv(WITHOUT_NANUM_GOTHIC))
        return;
    // Again in a child process whose fontconfig has every installed font but NanumGothic.
    rovana::test::TempDir dir;
    const fs::path config = dir / "fonts.conf";
    rovana::test::write_file(config,
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
        "  <selectfont><rejectfont><pattern><patelt name=\"family\"><string>NanumGothic</string></patelt></pattern>"
        "</rejectfont></selectfont>\n</fontconfig>\n");
    std::string output;
    const int status = rovana::test::run_program(
        { "env", "FONTCONFIG_FILE=" + config.string(), std::string(WITHOUT_NANUM_GOTHIC) + "=1",
            fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=FontFallback.HangulIsNeverTheMissingGlyphBox" },
        &output);
    EXPECT_EQ(status, 0) << output;
}

} // namespace
