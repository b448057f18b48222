/*
 * Tests the text helpers: UTF-8 conversion that keeps invalid bytes as escapes, wide printf-style
 * formatting and the number readers under a comma-decimal locale, the trace capture, and the word
 * and hex escapes. Each locale test restores the saved locale before it returns. If no
 * comma-decimal locale is installed, the locale tests skip only after their C-locale checks have
 * run.
 */
#include "platform/base/text.h"
#include "platform/base/trace.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>

using platform::format;

TEST(Utf8, AnyFileNameRoundTrips)
{
    struct Case {
        std::string bytes;
        std::wstring wide;
    };
    // Each byte that is not valid UTF-8 becomes one lone low surrogate, 0xDC00 plus the byte, so
    // 0xFF maps to 0xDCFF and to_utf8 writes the same byte back.
    const Case cases[] = {
        { "/card/Drive/a.mp4", L"/card/Drive/a.mp4" },
        { "\xEB\xA1\x9C\xEB\x94\xA9", L"\uB85C\uB529" },
        { "\xF0\x9F\x98\x80", L"\U0001F600" },
        { "bad\xFF", L"bad\xDCFF" },
        { "cut\xC3", L"cut\xDCC3" },
        { "\xE0\x80\x80", L"\xDCE0\xDC80\xDC80" }, // overlong
        { "\xED\xA0\x80", L"\xDCED\xDCA0\xDC80" }, // an encoded surrogate is no character
        { std::string("nul\0x", 5), std::wstring(L"nul\0x", 5) },
    };
    for (const Case& c : cases) {
        // The streamed c.bytes names the case in failure output.
        EXPECT_EQ(platform::from_utf8(c.bytes), c.wide) << c.bytes;
        EXPECT_EQ(platform::to_utf8(c.wide), c.bytes) << c.bytes;
    }
    // On screen an escaped byte is U+FFFD; real characters stay.
    EXPECT_EQ(platform::displayable(L"bad\xDCFF\uB85C"), L"bad\uFFFD\uB85C");
    // Wide text that is no character at all is written as U+FFFD.
    EXPECT_EQ(platform::to_utf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

TEST(WideFormat, FollowsTheProgramsConventions)
{
    // The name is copied because later setlocale calls may overwrite the returned string.
    const char* saved = std::setlocale(LC_ALL, nullptr);
    std::string saved_locale = saved ? saved : "C";
    // A comma-decimal locale must not leak into formatted numbers.
    bool have_comma_locale = std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8");

    EXPECT_EQ(format(L"%s-%d", L"\uB85C\uB529", 42), L"\uB85C\uB529-42");
    // Here %hs and %S both take narrow strings and %C takes a narrow char.
    EXPECT_EQ(format(L"%hs|%S", "narrow", "also"), L"narrow|also");
    EXPECT_EQ(format(L"%c%C", L'\uB85C', 'x'), L"\uB85Cx");
    // The expected text has a point, not the locale's comma.
    EXPECT_EQ(format(L"%.1f", 1.25), L"1.2");
    // %I64u must print the largest unsigned 64-bit value in full.
    EXPECT_EQ(format(L"%I64d %I64u", static_cast<long long>(-5), 18446744073709551615ull), L"-5 18446744073709551615");
    EXPECT_EQ(format(L"100%%"), L"100%");
    EXPECT_EQ(format("%.1f", 0.5), "0.5");
    std::wstring longer(100000, L'x');
    // A 100000-character argument checks that output is not cut short at some fixed buffer size.
    EXPECT_EQ(format(L"[%s]", longer.c_str()).size(), longer.size() + 2);

    std::setlocale(LC_ALL, saved_locale.c_str());
    // The skip comes after the checks, so the C-locale cases still count.
    if (!have_comma_locale)
        GTEST_SKIP() << "no comma-decimal locale installed; C-locale cases still ran";
}

TEST(CrtNumbers, ReadInTheCLocaleAndClamped)
{
    const char* saved = std::setlocale(LC_ALL, nullptr);
    std::string saved_locale = saved ? saved : "C";
    bool have_comma_locale = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    struct Case {
        const wchar_t* text;
        int integer;
        double real;
    };
    // "  -7x" shows leading spaces skipped and parsing stopping at the first non-digit, and "0,5"
    // giving 0 shows the C-locale decimal point. The two long inputs show _wtoi clamping to
    // INT_MAX and INT_MIN while _wtof keeps the value.
    for (const Case& c : { Case { L"42", 42, 42.0 }, Case { L"  -7x", -7, -7.0 }, Case { L"0.1", 0, 0.1 },
             Case { L"0,5", 0, 0.0 }, Case { L"+3", 3, 3.0 }, Case { L"", 0, 0.0 }, Case { L"abc", 0, 0.0 },
             Case { L"99999999999", INT_MAX, 99999999999.0 }, Case { L"-99999999999999999999999", INT_MIN, -1e23 } }) {
        SCOPED_TRACE(platform::to_utf8(c.text));
        EXPECT_EQ(_wtoi(c.text), c.integer);
        EXPECT_DOUBLE_EQ(_wtof(c.text), c.real);
    }
    EXPECT_EQ(_wtoi(nullptr), 0);
    EXPECT_EQ(_wtof(nullptr), 0.0);
    EXPECT_TRUE(std::isinf(_wtof(L"inf")));
    std::setlocale(LC_ALL, saved_locale.c_str());
    if (!have_comma_locale)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed; the C-locale cases still ran";
}

TEST(Trace, CapturesLinesAsData)
{
    platform::TraceCapture capture;
    // Text passed as a string_view is written as it is, so %s and %n are not treated as a format.
    platform::trace(std::string_view("%s%n is not a format"));
    platform::tracef("PlayRecFile() Error, pNMItemActivate->iItem=%d\n", 3);
    EXPECT_EQ(capture.text(), "%s%n is not a format\nPlayRecFile() Error, pNMItemActivate->iItem=3\n");
}

TEST(Words, EveryByteRoundTripsAndBrokenEscapesAreRefused)
{
    // Holds every byte value 0..255 once, NUL included.
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    const std::string word = platform::escape_word(all);
    // An escaped word holds no space, tab, CR, LF or NUL.
    EXPECT_EQ(word.find_first_of(std::string(" \t\r\n\0", 5)), std::string::npos);
    EXPECT_EQ(platform::unescape_word(word), all);
    EXPECT_EQ(platform::bytes_of_hex(platform::hex_of(all)), all);
    // An escape is a backslash, x and two hex digits in either case, and "%20" is not one. A lone
    // backslash, one digit, a letter other than x or a non-hex digit makes the whole word nullopt.
    const struct {
        const char* word;
        std::optional<std::string> bytes;
    } words[] = {
        { "a\\x20b", "a b" },
        { "\\x5C\\x5c", "\\\\" },
        { "%20", "%20" },
        { "a\\", std::nullopt },
        { "a\\x2", std::nullopt },
        { "a\\y20", std::nullopt },
        { "a\\x2g", std::nullopt },
    };
    for (const auto& w : words)
        EXPECT_EQ(platform::unescape_word(w.word), w.bytes) << w.word;
    // Odd-length input and non-hex digits are both refused.
    EXPECT_EQ(platform::bytes_of_hex("0a0"), std::nullopt);
    EXPECT_EQ(platform::bytes_of_hex("0g"), std::nullopt);
}

TEST(Trace, OverlappingCapturesEachGetTheLinesOfTheirLifetime)
{
    platform::TraceCapture outer;
    platform::trace("before");
    {
        // The inner capture sees only the line made while it lives, while the outer one still gets
        // every line.
        platform::TraceCapture inner;
        platform::trace("during");
        EXPECT_EQ(inner.text(), "during\n");
    }
    platform::trace("after");
    EXPECT_EQ(outer.text(), "before\nduring\nafter\n");
}
