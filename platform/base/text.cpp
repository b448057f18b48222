/*
 * Converts between wide text and UTF-8, keeps the bytes of invalid UTF-8 in wide text as lone low
 * surrogates so that they convert back unchanged, and lets displayable turn those surrogates into
 * U+FFFD for screens. The printf-style formatters run under CLocaleScope, which switches only the
 * calling thread to the C locale for the call. The wide formatter first passes its format through
 * translate_wide_format, which turns the program's conventions into standard wide printf ones
 * before vswprintf. The rest covers ASCII case-insensitive comparison, cutting UTF-8 at a
 * character boundary, escaped-word and hex encodings of bytes with their inverses, and the
 * C-locale number readers _wtoi and _wtof.
 */
#include "platform/base/text.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <locale.h>
#include <vector>

namespace platform {

namespace {
// A byte of an invalid UTF-8 sequence travels in wide text as U+DC80-U+DCFF,
// a lone low surrogate that no valid text contains, and turns back into the
// same byte: a file name read from a card reopens whatever its bytes.
constexpr char32_t escape_base = 0xDC00;

// Only U+DC80-U+DCFF count, that is bytes 0x80-0xFF; bytes below 0x80 never need escaping because
// from_utf8 always decodes them as themselves.
bool is_escaped_byte(char32_t c) { return c >= escape_base + 0x80 && c <= escape_base + 0xFF; }
} // namespace

std::string to_utf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<char32_t>(wc);
        // This test must come before the surrogate test below, or every escaped byte would be
        // replaced by U+FFFD; for example U+DCE9 goes out as the single byte 0xE9.
        if (is_escaped_byte(c)) {
            out += static_cast<char>(c - escape_base);
            continue;
        }
        // wchar_t is 32 bits here, so a value above U+10FFFF is possible; it is replaced, as is
        // any surrogate outside the escape range.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // For example U+20AC gives 0xE2 0x82 0xAC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring from_utf8(std::string_view text)
{
    std::wstring out;
    // Each step consumes at least one byte and adds one character, so the output never has more
    // characters than the input has bytes.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        char32_t c = 0;
        size_t len = 0;
        char32_t min = 0;
        // Continuation bytes (10xxxxxx) and 0xF8-0xFF match no lead pattern, so len stays 0 and
        // the byte counts as invalid.
        if ((b & 0xE0) == 0xC0)
            c = b & 0x1F, len = 2, min = 0x80;
        else if ((b & 0xF0) == 0xE0)
            c = b & 0x0F, len = 3, min = 0x800;
        else if ((b & 0xF8) == 0xF0)
            c = b & 0x07, len = 4, min = 0x10000;
        // A sequence cut off by the end of the text is invalid.
        bool valid = len > 0 && i + len <= text.size();
        // The loop stops at the first byte that is not a continuation byte; the partly built c is
        // then ignored.
        for (size_t n = 1; valid && n < len; ++n) {
            auto cont = static_cast<unsigned char>(text[i + n]);
            valid = (cont & 0xC0) == 0x80;
            c = (c << 6) | (cont & 0x3F);
        }
        // Rejects overlong forms (C0 80 gives 0, below min 0x80), values past U+10FFFF (F4 90 80
        // 80 gives 0x110000) and encoded surrogates (ED A0 80 gives U+D800).
        valid = valid && c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        // Only the lead byte is escaped, and i moves on by one, so the bytes after it are decoded
        // afresh: "\xE9A" becomes U+DCE9 and then 'A'.
        if (!valid) {
            out += static_cast<wchar_t>(escape_base + b);
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += len;
    }
    return out;
}

std::wstring displayable(std::wstring_view text)
{
    std::wstring out(text);
    for (wchar_t& wc : out)
        if (is_escaped_byte(static_cast<char32_t>(wc)))
            wc = static_cast<wchar_t>(0xFFFD);
    return out;
}

namespace {

// Makes the calling thread format numbers in the C locale for as long as it lives.
class CLocaleScope {
public:
    CLocaleScope()
    {
        // Created once per process on first use and kept for its whole life; uselocale changes
        // only the calling thread, so other threads keep their own locale.
        static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
        m_previous = uselocale(c_locale);
    }
    // Restores what the constructor replaced, so nested scopes unwind in reverse order; copying is
    // deleted so that the restore happens exactly once.
    ~CLocaleScope() { uselocale(m_previous); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t m_previous;
};

// Rewrites a format of the program's wide conventions into glibc's.
std::wstring translate_wide_format(const wchar_t* fmt)
{
    std::wstring out;
    for (const wchar_t* p = fmt; *p;) {
        if (*p != L'%') {
            out += *p++;
            continue;
        }
        // The '%' is copied; "%%" then goes through whole and starts no specification.
        out += *p++;
        if (*p == L'%') {
            out += *p++;
            continue;
        }
        // Flags, width, precision and '*' are copied unchanged.
        while (*p && std::wcschr(L"-+ #0", *p))
            out += *p++;
        while (*p && ((*p >= L'0' && *p <= L'9') || *p == L'*' || *p == L'.'))
            out += *p++;
        bool narrow = false;
        bool wide = false;
        // "%I64u" becomes "%llu"; I32 is dropped, so "%I32d" becomes "%d".
        if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
            out += L"ll";
            p += 3;
        } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
            p += 3;
        } else if (*p == L'h' && (p[1] == L's' || p[1] == L'c' || p[1] == L'S' || p[1] == L'C')) {
            // An 'h' before s, c, S or C marks a narrow argument and is itself dropped; an 'l'
            // before s or c marks a wide one and is dropped too.
            narrow = true;
            ++p;
        } else if (*p == L'l' && (p[1] == L's' || p[1] == L'c')) {
            wide = true;
            ++p;
        } else {
            // Any other length modifier goes through as it is.
            while (*p && std::wcschr(L"hlLqjzt", *p))
                out += *p++;
        }
        // A format that ends inside a specification keeps what was copied so far and stops.
        if (!*p)
            break;
        wchar_t conv = *p++;
        // In standard wide printf %s and %c take narrow arguments and %ls and %lc wide ones, so
        // here L"%s=%hs" becomes L"%ls=%s" and "%S" becomes "%s".
        switch (conv) {
        case L's':
            out += narrow ? L"s" : L"ls";
            break;
        case L'c':
            out += narrow ? L"c" : L"lc";
            break;
        case L'S':
            out += wide ? L"ls" : L"s";
            break;
        case L'C':
            out += wide ? L"lc" : L"c";
            break;
        default:
            out += conv;
        }
    }
    return out;
}

} // namespace

std::wstring vformat(const wchar_t* fmt, va_list args)
{
    // A null format gives empty text.
    if (!fmt)
        return {};
    CLocaleScope c_locale;
    std::wstring translated = translate_wide_format(fmt);
    // vswprintf gives -1 both when the buffer is short and on an encoding
    // error, so grow up to a bound and then give up with what is known.
    constexpr size_t max_capacity = size_t{64} << 20;
    // The buffer grows 256, 1024, 4096 and so on by four; after nine growths it holds 64Mi
    // characters, and a failure at that size gives empty text, so a format that always fails costs
    // nine retries first.
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list copy;
        // Each attempt reads the arguments from the start, and a va_list can be read only once, so
        // every try works on a fresh copy.
        va_copy(copy, args);
        int n = std::vswprintf(buffer.data(), buffer.size(), translated.c_str(), copy);
        va_end(copy);
        // vswprintf's count leaves out the terminator, so it succeeded only if that count is below
        // the buffer size.
        if (n >= 0 && static_cast<size_t>(n) < buffer.size())
            return std::wstring(buffer.data(), static_cast<size_t>(n));
        if (buffer.size() >= max_capacity)
            return {};
        buffer.resize(buffer.size() * 4);
    }
}

// Both format overloads only bracket vformat with va_start and va_end.
std::wstring format(const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::wstring out = vformat(fmt, args);
    va_end(args);
    return out;
}

std::string vformat(const char* fmt, va_list args)
{
    if (!fmt)
        return {};
    CLocaleScope c_locale;
    va_list copy;
    va_copy(copy, args);
    // A measuring pass with a null buffer returns the length without writing; it works on a copy
    // so that args is still unread for the second pass.
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    // Both empty output and an error give empty text.
    if (n <= 0)
        return {};
    std::string out(static_cast<size_t>(n), '\0');
    // The size passed is out.size() + 1 so the terminator lands in the string's own null slot and
    // the n characters fit whole.
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    return out;
}

std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string out = vformat(fmt, args);
    va_end(args);
    return out;
}

namespace {
template<typename Char>
Char ascii_lower(Char c)
{
    // Only A-Z are folded, so L'É' and L'é' stay unequal.
    return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

template<typename View>
bool iequals_impl(View a, View b)
{
    // Folding never changes a length, so differing sizes can return false at once.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}
} // namespace

bool iequals(std::wstring_view a, std::wstring_view b) { return iequals_impl(a, b); }
bool iequals(std::string_view a, std::string_view b) { return iequals_impl(a, b); }

std::string utf8_cut_to(std::string bytes, size_t max_bytes)
{
    if (bytes.size() > max_bytes) {
        size_t cut = max_bytes;
        // bytes[cut] is the first byte dropped; while it is a continuation byte, the character it
        // belongs to would be split, so cut backs up to that character's lead byte. For "aé" (61
        // C3 A9) with a limit of 2, bytes[2] is A9, so cut becomes 1 and the result is "a".
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        bytes.resize(cut);
    }
    return bytes;
}

namespace {

const char hex_digits[] = "0123456789abcdef";

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string escape_word(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        // Space, control bytes, '\\' and DEL are escaped, while bytes 0x80 and above pass
        // unchanged so UTF-8 stays readable: "a b" becomes "a\\x20b". Escaping '\\' itself means
        // unescape_word can read every '\\' as the start of an escape.
        if (c < 0x21 || c == '\\' || c == 0x7F) {
            out += "\\x";
            out += hex_digits[c >> 4];
            out += hex_digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// For example the bytes 0x0A 0xFF give "0aff".
std::string hex_of(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        out += hex_digits[c >> 4];
        out += hex_digits[c & 15];
    }
    return out;
}

std::optional<std::string> bytes_of_hex(std::string_view hex)
{
    // Upper-case digits are accepted as well as the lower-case ones hex_of writes.
    if (hex.size() % 2)
        return std::nullopt;
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = hex_value(hex[i]), lo = hex_value(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::optional<std::string> unescape_word(std::string_view word)
{
    std::string out;
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '\\') {
            out += word[i];
            continue;
        }
        // Three more characters must follow the '\\', so a word ending in "\\x4" is refused;
        // escapes that escape_word would never write, such as "\\x41" for 'A', are still accepted.
        if (i + 3 >= word.size() || word[i + 1] != 'x')
            return std::nullopt;
        int hi = hex_value(word[i + 2]), lo = hex_value(word[i + 3]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        // Together with the loop's ++i this steps past all four characters of the escape.
        i += 3;
    }
    return out;
}

} // namespace platform

int _wtoi(const wchar_t* text)
{
    // Null text reads as 0.
    if (!text)
        return 0;
    platform::CLocaleScope c_locale;
    // wcstoll saturates at 64 bits, which the clamp below then takes to 32.
    const long long value = std::wcstoll(text, nullptr, 10);
    // For example "3000000000" gives INT_MAX, 2147483647.
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

double _wtof(const wchar_t* text)
{
    if (!text)
        return 0.0;
    // In the C locale the decimal point is always '.', whatever setlocale chose.
    platform::CLocaleScope c_locale;
    return std::wcstod(text, nullptr);
}
