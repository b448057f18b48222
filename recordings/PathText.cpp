/*
 * Converts between byte paths and wide text so that a round trip gives back the same bytes.
 * WideFromPath decodes one UTF-8 sequence at a time and maps each byte it cannot decode to
 * kEscapeBase + byte. PathFromWide encodes the runs between such escapes and writes each escape
 * back as its byte.
 */
#include "recordings/PathText.h"

#include "platform/text.h"

namespace recordings {

namespace {
constexpr wchar_t kEscapeBase = 0xDC00; // + byte 0x80-0xFF: a lone low surrogate, never valid text
}

std::wstring WideFromPath(std::string_view path)
{
    std::wstring out;
    out.reserve(path.size());
    size_t i = 0;
    while (i < path.size()) {
        auto b = static_cast<unsigned char>(path[i]);
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        // The lead byte gives the sequence length, e.g. 0xC3 gives 2; a lone continuation byte
        // (0x80-0xBF) or 0xF8-0xFF gives 0 and is escaped.
        size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (len && i + len <= path.size()) {
            std::wstring one = platform::from_utf8(path.substr(i, len));
            // A well-formed sequence decodes to one character that encodes back to the same bytes.
            if (one.size() == 1 && platform::to_utf8(one) == path.substr(i, len)) {
                out += one;
                i += len;
                continue;
            }
        }
        out += static_cast<wchar_t>(kEscapeBase + b);
        ++i;
    }
    return out;
}

std::string PathFromWide(std::wstring_view path)
{
    std::string out;
    out.reserve(path.size());
    size_t start = 0;
    // i runs one past the end so that the last run is written.
    for (size_t i = 0; i <= path.size(); ++i) {
        bool escaped = i < path.size() && path[i] >= kEscapeBase + 0x80 && path[i] <= kEscapeBase + 0xFF;
        if (i == path.size() || escaped) {
            out += platform::to_utf8(path.substr(start, i - start));
            if (escaped)
                out += static_cast<char>(path[i] - kEscapeBase);
            start = i + 1;
        }
    }
    return out;
}

} // namespace recordings
