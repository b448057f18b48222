// Matching names against patterns: '*' any run, '?' one character, "[a-z]"
// and "[!a-z]" sets (ranges in either order), '\' takes the next character
// literally. Case-insensitive matching folds both sides with the library's
// fixed table, whatever the locale.
#pragma once

#include "zip/ZipString.h"

namespace ZipArchiveLib {

class CWildcard {
public:
    enum Match { matchValid = 1, matchEnd = 2, matchAbort = 3, matchRange = 4, matchLiteral = 5, matchPattern = 6 };
    enum Pattern { patternValid = 0, patternEsc = -1, patternRange = -2, patternClose = -3, patternEmpty = -4 };

    CWildcard() = default;
    CWildcard(const CZipString& pattern, bool caseSensitive);
    virtual ~CWildcard() = default;

    void SetPattern(const CZipString& pattern, bool caseSensitive);
    bool IsMatch(const CZipString& text, int* result = nullptr) const;
    static bool IsPattern(const CZipString& text);
    static bool IsPatternValid(const CZipString& pattern, int* result = nullptr);
    static int MatchPattern(const wchar_t* pattern, const wchar_t* text);

private:
    static int MatchAfterStar(const wchar_t* pattern, const wchar_t* text);
    static CZipString Lower(const CZipString& text);

    bool m_bCaseSensitive = false;
    CZipString m_szPattern;
};

} // namespace ZipArchiveLib
