// A standard string with a printf-style format, used as the key type of the
// recording catalogue (stringex<std::wstring>). It adds no data, so ordering,
// comparison and the rest are the standard string's.
#pragma once

#include "platform/base/text.h"

#include <cstdarg>
#include <string>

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
