/*
 * Checks that WideFromPath and PathFromWide map path bytes to wide text and back without loss.
 * Valid UTF-8 decodes to its characters. Each byte outside a valid sequence, including the bytes
 * of an encoded surrogate, becomes U+DC00 plus the byte (0xFF to U+DCFF). Embedded NULs are kept.
 */
#include "recordings/PathText.h"

#include <gtest/gtest.h>

TEST(PathText, AnyBytesRoundTrip)
{
    struct Case {
        std::string bytes;
        std::wstring wide;
    };
    const std::vector<Case> cases = {
        { "/card/Drive/a.mp4", L"/card/Drive/a.mp4" },
        { "caf\xC3\xA9", L"caf\u00E9" },
        { "\xED\x95\x9C", L"\uD55C" },
        { "bad\xFF", L"bad\xDCFF" },
        { "cut\xC3", L"cut\xDCC3" },
        { "\xED\xA0\x80", L"\xDCED\xDCA0\xDC80" }, // an encoded surrogate is no character
        { std::string("nul\0x", 5), std::wstring(L"nul\0x", 5) },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recordings::WideFromPath(c.bytes), c.wide);
        EXPECT_EQ(recordings::PathFromWide(c.wide), c.bytes);
    }
}
