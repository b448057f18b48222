/*
 * Folds wide characters so that paths compare with '/' equal to '\\' and, when case does not
 * matter, capitals of ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic equal their small
 * letters. MakeKey folds a whole string into a lookup key. Compare folds character by character
 * and orders by folded code value. ChooseStringCompare returns one of the two comparers by the
 * case flag.
 */
#include "zip/ZipStringCompare.h"

namespace ZipStringCompare {

wchar_t Fold(wchar_t c, bool caseSensitive)
{
    // Slashes fold even when case matters, so "a/b" and "a\b" compare equal.
    if (c == L'/')
        return L'\\';
    if (caseSensitive)
        return c;
    if (c < 0x80)
        return (c >= L'A' && c <= L'Z') ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs capitals and small letters, but the pairs
        // start on even code points up to U+0137 and on odd ones after it.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c & 1) ? c + 1 : c;
        if (c == 0x178)
            return 0xFF;
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        // In the remaining ranges even code points are capitals: U+0100 becomes U+0101, and odd
        // ones are already small.
        return (c & 1) ? c : c + 1;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return c + 32;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    // Cyrillic U+0400..U+040F lie 80 below their small letters: U+0400 becomes U+0450.
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

CZipString MakeKey(std::wstring_view text, bool caseSensitive)
{
    CZipString key(text);
    for (wchar_t& c : key)
        c = Fold(c, caseSensitive);
    return key;
}

namespace {
int Compare(std::wstring_view a, std::wstring_view b, bool caseSensitive)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        wchar_t x = Fold(a[i], caseSensitive), y = Fold(b[i], caseSensitive);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When the common part matches, the shorter string sorts first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
} // namespace

int CompareSensitive(std::wstring_view a, std::wstring_view b) { return Compare(a, b, true); }
int CompareInsensitive(std::wstring_view a, std::wstring_view b) { return Compare(a, b, false); }

} // namespace ZipStringCompare

ZipStringCompare::Function ChooseStringCompare(bool caseSensitive, bool)
{
    return caseSensitive ? &ZipStringCompare::CompareSensitive : &ZipStringCompare::CompareInsensitive;
}

bool IsAsciiText(std::wstring_view text)
{
    for (wchar_t c : text)
        if (static_cast<unsigned long>(c) >= 0x80)
            return false;
    return true;
}
