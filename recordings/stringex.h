// A standard string with a printf-style format, used as the key type of the
// recording catalogue (stringex<std::wstring>). It adds no data, so ordering,
// comparison and the rest are the standard string's. Beside it, the
// catalogue's one comparison of wide text with narrow text.
#pragma once

#include "platform/base/text.h"
#include "platform/base/types.h"

#include <cstdarg>
#include <string>
#include <string_view>

// TRUE when `wide` equals `narrow` (text in the ANSI code page, which UTF-8
// stands for) converted to wide text, character for character; a byte that
// is no UTF-8 stays the character it converts to, so it equals only that.
// A null `narrow` is the empty text.
inline BOOL EqualsAnsiString(std::wstring_view wide, const char* narrow)
{
    return wide == platform::from_utf8(narrow ? narrow : "") ? TRUE : FALSE;
}

template <class S>
class stringex : public S {
public:
    using S::S;
    using S::operator=;
    using char_type = typename S::value_type;

    stringex() = default;
    stringex(const S& s)
        : S(s)
    {
    }

    // Results longer than this are cut to it: keys are short, and the limit
    // keeps a runaway argument from growing the string without bound.
    static constexpr size_t kMaxFormatted = 999;

    // Wide formats follow the program's conventions (%s takes a wide string,
    // %hs a narrow one; "%ls" works too). A formatting error leaves the
    // string empty.
    stringex& format(const char_type* fmt, ...)
    {
        va_list args;
        va_start(args, fmt);
        format(fmt, args);
        va_end(args);
        return *this;
    }

    stringex& format(const char_type* fmt, va_list args)
    {
        S result = platform::vformat(fmt, args);
        if (result.size() > kMaxFormatted)
            result.resize(kMaxFormatted);
        S::operator=(std::move(result));
        return *this;
    }
};
