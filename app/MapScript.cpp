/*
 * Writes the map's script calls as text and reads such text back. The builders put each argument
 * in the form the page's functions take: numbers through %f and strings as JSON literals.
 * ParseMapScript accepts only those exact shapes, with ", " between arguments and ");" at the end.
 * It uses small readers that each advance one shared position through the text.
 */
#include "app/MapScript.h"

#include "platform/base/text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

constexpr std::wstring_view kScheme = L"javascript:";

// Reads `prefix` at `at`; false (and `at` unchanged) when it is not there.
bool take(std::wstring_view text, std::size_t& at, std::wstring_view prefix)
{
    if (text.substr(at, prefix.size()) != prefix)
        return false;
    at += prefix.size();
    return true;
}

// A number as %f writes it (digits, a point, a sign, "nan", "inf"), read in the C locale.
bool take_number(std::wstring_view text, std::size_t& at, double& value)
{
    std::string narrow;
    // Gathers the longest run of number characters, at most 400, then requires from_chars to use
    // all of it: "37.500000, 1" stops at the comma.
    while (at < text.size() && narrow.size() < 400) {
        const wchar_t c = text[at];
        const bool allowed = (c >= L'0' && c <= L'9') || c == L'.' || c == L'-' || c == L'+' || c == L'e' || c == L'E'
            || c == L'n' || c == L'a' || c == L'i' || c == L'f';
        if (!allowed)
            break;
        narrow.push_back(static_cast<char>(c));
        ++at;
    }
    if (narrow.empty())
        return false;
    const char* first = narrow.data();
    const char* last = first + narrow.size();
    // from_chars reads in the C locale whatever the program's locale is, so a point is always the
    // decimal mark.
    auto [end, error] = std::from_chars(first, last, value);
    // Beyond a double's range: a value the caller rejects, as no place is that far.
    if (error == std::errc::result_out_of_range) {
        value = HUGE_VAL;
        return end == last;
    }
    return error == std::errc() && end == last;
}

int hex_digit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

bool take_hex4(std::wstring_view text, std::size_t& at, std::uint32_t& unit)
{
    if (text.size() - at < 4)
        return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hex_digit(text[at + i]);
        if (d < 0)
            return false;
        // The four digits "00e9" give 14 * 16 + 9 = 233.
        unit = unit * 16 + static_cast<std::uint32_t>(d);
    }
    at += 4;
    return true;
}

// A JSON string literal, decoded; surrogate pairs in \u escapes join.
bool take_string(std::wstring_view text, std::size_t& at, std::wstring& value)
{
    if (!take(text, at, L"\""))
        return false;
    value.clear();
    while (at < text.size()) {
        const wchar_t c = text[at++];
        if (c == L'"')
            return true;
        // An unescaped control character makes the literal invalid, as JSON requires.
        if (c < 0x20)
            return false;
        if (c != L'\\') {
            value.push_back(c);
            continue;
        }
        if (at >= text.size())
            return false;
        const wchar_t e = text[at++];
        switch (e) {
        case L'"': value.push_back(L'"'); break;
        case L'\\': value.push_back(L'\\'); break;
        case L'/': value.push_back(L'/'); break;
        case L'b': value.push_back(L'\b'); break;
        case L'f': value.push_back(L'\f'); break;
        case L'n': value.push_back(L'\n'); break;
        case L'r': value.push_back(L'\r'); break;
        case L't': value.push_back(L'\t'); break;
        case L'u': {
            std::uint32_t unit = 0;
            if (!take_hex4(text, at, unit))
                return false;
            if (unit >= 0xD800 && unit < 0xDC00) {
                std::uint32_t low = 0;
                if (!take(text, at, L"\\u") || !take_hex4(text, at, low) || low < 0xDC00 || low > 0xDFFF)
                    return false;
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return false;
            }
            value.push_back(static_cast<wchar_t>(unit));
            break;
        }
        default: return false;
        }
    }
    // The text ran out before the closing quote.
    return false;
}

} // namespace

std::wstring MoveToScript(double latitude, double longitude)
{
    // %f writes six decimals: 37.5 and 127 become MoveTo(37.500000, 127.000000);, which
    // ParseMapScript reads back.
    return platform::from_utf8(platform::format("javascript:MoveTo(%f, %f);", latitude, longitude));
}

std::wstring ShowNoticeScript(bool show)
{
    return show ? L"javascript:ShowNotice(true);" : L"javascript:ShowNotice(false);";
}

std::wstring AddDrivePathScript(std::wstring_view path, std::wstring_view markers)
{
    // Both arguments are quoted and escaped, so a path holding a quote or a backslash does not end
    // the call early.
    return L"javascript:AddDrivePath(" + JsonStringLiteral(path) + L", " + JsonStringLiteral(markers) + L");";
}

std::wstring JsonStringLiteral(std::wstring_view text)
{
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        switch (c) {
        // For example, C:\a"b becomes "C:\\a\"b".
        case L'"': out += L"\\\""; break;
        case L'\\': out += L"\\\\"; break;
        case L'\n': out += L"\\n"; break;
        case L'\r': out += L"\\r"; break;
        case L'\t': out += L"\\t"; break;
        default:
            // Script parsers end a line (and so a literal) at U+2028 and U+2029 too.
            if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029) {
                out += platform::format(L"\\u%04x", static_cast<unsigned>(c));
            } else if (static_cast<std::uint32_t>(c) > 0xFFFF) {
                // As a surrogate pair: JSON's \u escapes are UTF-16 units.
                const std::uint32_t v = static_cast<std::uint32_t>(c) - 0x10000;
                out += platform::format(L"\\u%04x\\u%04x", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back(L'"');
    return out;
}

std::optional<MapScript> ParseMapScript(std::wstring_view code)
{
    MapScript script;
    // Empty code parses to a default MapScript rather than failing.
    if (code.empty())
        return script;
    std::size_t at = 0;
    // Every accepted script starts with javascript: and names one of the three calls.
    if (!take(code, at, kScheme))
        return std::nullopt;
    if (take(code, at, L"MoveTo(")) {
        script.kind = MapScript::Kind::moveTo;
        if (!take_number(code, at, script.latitude) || !take(code, at, L", ")
            || !take_number(code, at, script.longitude))
            return std::nullopt;
    } else if (take(code, at, L"ShowNotice(")) {
        script.kind = MapScript::Kind::showNotice;
        if (take(code, at, L"true"))
            script.notice = true;
        else if (!take(code, at, L"false"))
            return std::nullopt;
    } else if (take(code, at, L"AddDrivePath(")) {
        script.kind = MapScript::Kind::addDrivePath;
        if (!take_string(code, at, script.path) || !take(code, at, L", ") || !take_string(code, at, script.markers))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Nothing may follow the closing ");": a trailing space or a second call makes the parse fail.
    if (!take(code, at, L");") || at != code.size())
        return std::nullopt;
    return script;
}
