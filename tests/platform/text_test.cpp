#include "platform/text.h"
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <clocale>

using platform::format;

TEST(Utf8, RoundTripsAndReplacesInvalidBytes)
{
    const std::wstring korean = L"\uB85C\uB529 \u00E9\U0001F600";
    EXPECT_EQ(platform::from_utf8(platform::to_utf8(korean)), korean);
    EXPECT_EQ(platform::to_utf8(L"\uB85C"), "\xEB\xA1\x9C");
    struct Case {
        std::string in;
        std::wstring out;
    } cases[] = {
        { "a\xFF"
          "b",
            L"a\uFFFDb" },
        { "\xE0\x80\x80", L"\uFFFD" }, // overlong
        { "\xEB\xA1", L"\uFFFD" },     // cut short at the end
        { "\xED\xA0\x80", L"\uFFFD" }, // surrogate
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::from_utf8(c.in), c.out) << c.in;
}

TEST(WideFormat, FollowsTheProgramsConventions)
{
    const char* saved = std::setlocale(LC_ALL, nullptr);
    std::string saved_locale = saved ? saved : "C";
    // A comma-decimal locale must not leak into formatted numbers.
    bool have_comma_locale = std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8");

    EXPECT_EQ(format(L"%s-%d", L"\uB85C\uB529", 42), L"\uB85C\uB529-42");
    EXPECT_EQ(format(L"%hs|%S", "narrow", "also"), L"narrow|also");
    EXPECT_EQ(format(L"%c%C", L'\uB85C', 'x'), L"\uB85Cx");
    EXPECT_EQ(format(L"%.1f", 1.25), L"1.2");
    EXPECT_EQ(format(L"%I64d %I64u", static_cast<long long>(-5), 18446744073709551615ull), L"-5 18446744073709551615");
    EXPECT_EQ(format(L"100%%"), L"100%");
    EXPECT_EQ(format("%.1f", 0.5), "0.5");
    std::wstring longer(100000, L'x');
    EXPECT_EQ(format(L"[%s]", longer.c_str()).size(), longer.size() + 2);

    std::setlocale(LC_ALL, saved_locale.c_str());
    if (!have_comma_locale)
        GTEST_SKIP() << "no comma-decimal locale installed; C-locale cases still ran";
}

TEST(Trace, CapturesLinesAsData)
{
    platform::TraceCapture capture;
    platform::trace(std::string_view("%s%n is not a format"));
    platform::tracef("PlayRecFile() Error, pNMItemActivate->iItem=%d\n", 3);
    EXPECT_EQ(capture.text(), "%s%n is not a format\nPlayRecFile() Error, pNMItemActivate->iItem=3\n");
}
