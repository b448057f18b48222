#include "zip/Wildcard.h"

#include "zip/ZipStringCompare.h"

namespace ZipArchiveLib {

CWildcard::CWildcard(const CZipString& pattern, bool caseSensitive) { SetPattern(pattern, caseSensitive); }

CZipString CWildcard::Lower(const CZipString& text)
{
    CZipString lower = text;
    for (wchar_t& c : lower)
        if (c != L'/')
            c = ZipStringCompare::Fold(c, false);
    return lower;
}

void CWildcard::SetPattern(const CZipString& pattern, bool caseSensitive)
{
    m_bCaseSensitive = caseSensitive;
    m_szPattern = caseSensitive ? pattern : Lower(pattern);
}

bool CWildcard::IsMatch(const CZipString& text, int* result) const
{
    CZipString subject = m_bCaseSensitive ? text : Lower(text);
    int match = MatchPattern(m_szPattern.c_str(), subject.c_str());
    if (result)
        *result = match;
    return match == matchValid;
}

bool CWildcard::IsPattern(const CZipString& text)
{
    return text.find_first_of(L"*?[\\") != CZipString::npos;
}

bool CWildcard::IsPatternValid(const CZipString& pattern, int* result)
{
    int check = patternValid;
    const wchar_t* p = pattern.c_str();
    while (*p && check == patternValid) {
        if (*p == L'\\') {
            if (!*++p)
                check = patternEsc;
        } else if (*p == L'[') {
            ++p;
            if (*p == L']')
                check = patternEmpty;
            else if (!*p)
                check = patternClose;
            while (check == patternValid && *p != L']') {
                if (*p == L'\\') {
                    if (!*++p) {
                        check = patternEsc;
                        break;
                    }
                    ++p;
                } else {
                    ++p;
                }
                if (!*p) {
                    check = patternClose;
                    break;
                }
                if (*p == L'-') {
                    ++p;
                    if (!*p || *p == L']') {
                        check = patternRange;
                        break;
                    }
                    if (*p == L'\\') {
                        if (!*++p) {
                            check = patternEsc;
                            break;
                        }
                    }
                    ++p;
                }
            }
        }
        if (*p)
            ++p;
    }
    if (result)
        *result = check;
    return check == patternValid;
}

int CWildcard::MatchAfterStar(const wchar_t* p, const wchar_t* t)
{
    while (*p == L'?' || *p == L'*') {
        if (*p == L'?' && !*t++)
            return matchAbort;
        ++p;
    }
    if (!*p)
        return matchValid;
    wchar_t anchor = *p;
    if (anchor == L'\\') {
        anchor = p[1];
        if (!anchor)
            return matchPattern;
    }
    int match;
    do {
        match = 0;
        if (anchor == *t || anchor == L'[' || *p == L'[') {
            match = MatchPattern(p, t);
            if (match == matchPattern)
                match = 0;
        }
        if (!*t++)
            match = matchAbort;
    } while (match != matchValid && match != matchAbort);
    return match;
}

int CWildcard::MatchPattern(const wchar_t* p, const wchar_t* t)
{
    for (; *p; ++p, ++t) {
        if (!*t)
            return (*p == L'*' && !p[1]) ? matchValid : matchAbort;
        switch (*p) {
        case L'?':
            break;
        case L'*':
            return MatchAfterStar(p, t);
        case L'[': {
            ++p;
            bool invert = *p == L'!' || *p == L'^';
            if (invert)
                ++p;
            if (*p == L']')
                return matchPattern;
            bool member = false;
            while (*p != L']') {
                wchar_t low = *p;
                if (low == L'\\')
                    low = *++p;
                if (!low)
                    return matchPattern;
                wchar_t high = low;
                if (p[1] == L'-') {
                    p += 2;
                    high = *p;
                    if (high == L'\\')
                        high = *++p;
                    if (!high || high == L']')
                        return matchPattern;
                }
                ++p;
                wchar_t a = low < high ? low : high, b = low < high ? high : low;
                if (*t >= a && *t <= b)
                    member = true;
                if (!*p)
                    return matchPattern;
            }
            if (member == invert)
                return matchRange;
            break;
        }
        case L'\\':
            if (!*++p)
                return matchPattern;
            [[fallthrough]];
        default:
            if (*p != *t)
                return matchPattern;
        }
    }
    return *t ? matchEnd : matchValid;
}

} // namespace ZipArchiveLib
