/*
 * Checks that parse_uri_list turns a uri-list body into local paths. It keeps only file URIs whose
 * host is empty or localhost in any case, and drops comments, blank lines, other schemes and lines
 * with a query or fragment. Any line with a malformed or NUL escape is skipped, and reading stops
 * at a literal NUL. Percent escapes are decoded as UTF-8, and bytes that are not valid UTF-8 still
 * come back unchanged through to_utf8.
 */
#include "platform/base/text.h"
#include "platform/system/uri_list.h"

#include <gtest/gtest.h>

namespace {

using platform::parse_uri_list;

TEST(UriList, KeepsLocalFilesOnly)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::wstring> paths;
    };
    // The NUL case gives the std::string an explicit length of 23, so the embedded NUL and the
    // text after it reach the parser.
    const Case cases[] = {
        { "two files, CRLF", "file:///card/a.mp4\r\nfile:///card/b.mp4\r\n", { L"/card/a.mp4", L"/card/b.mp4" } },
        { "bare LF and no final break", "file:///a\nfile:///b", { L"/a", L"/b" } },
        { "comments and empty lines", "# copied\r\n\r\nfile:///a\r\n#file:///b\r\n", { L"/a" } },
        { "localhost, any case", "file://localhost/a\r\nFILE://LocalHost/b\r\n", { L"/a", L"/b" } },
        { "other host", "file://camera/a\r\nfile:///b\r\n", { L"/b" } },
        { "other schemes", "http://x/a.mp4\r\nsmb://nas/a\r\nfile:/a\r\n/plain/path\r\nfile://\r\n", {} },
        { "percent escapes", "file:///d/%EB%A1%9C%20a%2f%25.mp4\r\n", { L"/d/\uB85C a/%.mp4" } },
        { "invalid UTF-8 kept as bytes", "file:///d/bad%FFname\r\n", { L"/d/bad\xDCFFname" } },
        { "bad escapes skip the line", "file:///a%2\r\nfile:///b%zz\r\nfile:///c%\r\nfile:///d\r\n", { L"/d" } },
        { "encoded NUL", "file:///a%00b\r\nfile:///c\r\n", { L"/c" } },
        { "query or fragment", "file:///a?x\r\nfile:///b#c\r\nfile:///d%23e\r\n", { L"/d#e" } },
        { "text after NUL", std::string("file:///a\r\n\0file:///b\r\n", 23), { L"/a" } },
        { "empty", "", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_uri_list(c.text), c.paths) << c.name;
}

TEST(UriList, NamesRoundTripByteForByte)
{
    auto paths = parse_uri_list("file:///v/%C3%A9%E0%80%80%FE.avi\r\n");
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(platform::to_utf8(paths[0]), "/v/\xC3\xA9\xE0\x80\x80\xFE.avi");
}

} // namespace
