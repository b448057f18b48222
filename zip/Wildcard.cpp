#include "zip/Wildcard.h"

#include "zip/ZipStringCompare.h"

#include <cstdint>
#include <cwchar>
#include <vector>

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

namespace {

// MatchSegment stopped at a '*' with text left: the star rule takes over.
constexpr int kAtStar = 0;

// Matches pattern characters against text characters up to the next '*' or
// the pattern's end, advancing both; kAtStar or the final result.
int MatchSegment(const wchar_t*& p, const wchar_t*& t)
{
    for (; *p; ++p, ++t) {
        if (!*t)
            return (*p == L'*' && !p[1]) ? CWildcard::matchValid : CWildcard::matchAbort;
        switch (*p) {
        case L'?':
            break;
        case L'*':
            return kAtStar;
        case L'[': {
            ++p;
            bool invert = *p == L'!' || *p == L'^';
            if (invert)
                ++p;
            if (*p == L']')
                return CWildcard::matchPattern;
            bool member = false;
            while (*p != L']') {
                wchar_t low = *p;
                if (low == L'\\')
                    low = *++p;
                if (!low)
                    return CWildcard::matchPattern;
                wchar_t high = low;
                if (p[1] == L'-') {
                    p += 2;
                    high = *p;
                    if (high == L'\\')
                        high = *++p;
                    if (!high || high == L']')
                        return CWildcard::matchPattern;
                }
                ++p;
                wchar_t a = low < high ? low : high, b = low < high ? high : low;
                if (*t >= a && *t <= b)
                    member = true;
                if (!*p)
                    return CWildcard::matchPattern;
            }
            if (member == invert)
                return CWildcard::matchRange;
            break;
        }
        case L'\\':
            if (!*++p)
                return CWildcard::matchPattern;
            [[fallthrough]];
        default:
            if (*p != *t)
                return CWildcard::matchPattern;
        }
    }
    return *t ? CWildcard::matchEnd : CWildcard::matchValid;
}

// The '*' that ends the segment starting at p, walked as MatchSegment walks
// it; null at the pattern's end or where the pattern is malformed (no text
// gets past that point).
const wchar_t* NextStar(const wchar_t* p)
{
    for (; *p; ++p) {
        if (*p == L'*')
            return p;
        if (*p == L'\\') {
            if (!*++p)
                return nullptr;
        } else if (*p == L'[') {
            ++p;
            if (*p == L'!' || *p == L'^')
                ++p;
            if (*p == L']')
                return nullptr;
            while (*p != L']') {
                if (*p == L'\\')
                    ++p;
                if (!*p)
                    return nullptr;
                if (p[1] == L'-') {
                    p += 2;
                    if (*p == L'\\')
                        ++p;
                    if (!*p || *p == L']')
                        return nullptr;
                }
                ++p;
                if (!*p)
                    return nullptr;
            }
        }
    }
    return nullptr;
}

// One run of '*' and '?' and the pattern after it up to the next run.
struct StarRun {
    const wchar_t* star;
    size_t questions;       // text characters the run's '?' take
    const wchar_t* segment; // the first character after the run
};

} // namespace

int CWildcard::MatchAfterStar(const wchar_t* p, const wchar_t* t)
{
    // Trying every text position after every star by recursion takes time
    // exponential in the stars ("*a*a*a...b"). The same results come from one
    // table per run, computed from the last run back: result[t] is what the
    // star rule gives from text position t. Time: text length times pattern
    // length; no recursion.
    std::vector<StarRun> runs;
    for (const wchar_t* star = p; star;) {
        StarRun run {star, 0, star};
        for (; *run.segment == L'*' || *run.segment == L'?'; ++run.segment)
            run.questions += *run.segment == L'?';
        runs.push_back(run);
        star = NextStar(run.segment);
    }
    const size_t length = std::wcslen(t);
    std::vector<int8_t> later(length + 1, matchAbort), current(length + 1), found(length + 1);
    for (size_t j = runs.size(); j-- > 0;) {
        const StarRun& run = runs[j];
        const wchar_t* segment = run.segment;
        const wchar_t anchor = *segment == L'\\' ? segment[1] : *segment;
        // found[u]: the first result that ends the search from position u.
        found[length] = matchAbort;
        for (size_t u = length; u-- > 0;) {
            int match = 0;
            if (anchor == t[u] || anchor == L'[' || *segment == L'[') {
                const wchar_t* pp = segment;
                const wchar_t* tt = t + u;
                match = MatchSegment(pp, tt);
                if (match == kAtStar)
                    match = later[static_cast<size_t>(tt - t)];
                if (match == matchPattern)
                    match = 0;
            }
            found[u] = (match == matchValid || match == matchAbort) ? static_cast<int8_t>(match) : found[u + 1];
        }
        for (size_t u = 0; u <= length; ++u) {
            if (u + run.questions > length)
                current[u] = matchAbort;
            else if (!*segment)
                current[u] = matchValid;
            else if (!anchor)
                current[u] = matchPattern;
            else
                current[u] = found[u + run.questions];
        }
        std::swap(later, current);
    }
    return later[0];
}

int CWildcard::MatchPattern(const wchar_t* p, const wchar_t* t)
{
    int match = MatchSegment(p, t);
    return match == kAtStar ? MatchAfterStar(p, t) : match;
}

} // namespace ZipArchiveLib
