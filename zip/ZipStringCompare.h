// The one name comparison of the library: code points, with '/' read as '\'
// and, when case-insensitive, letters folded by a fixed table (ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic) that does not depend on the
// process locale. Sorting and searching use the same rule, so a locale change
// between them cannot break the name index.
#pragma once

#include "zip/ZipString.h"

#include <string_view>

namespace ZipStringCompare {

using Function = int (*)(std::wstring_view, std::wstring_view);

wchar_t Fold(wchar_t c, bool caseSensitive);
// The key whose plain code-point order is this comparison's order.
CZipString MakeKey(std::wstring_view text, bool caseSensitive);

int CompareSensitive(std::wstring_view a, std::wstring_view b);
int CompareInsensitive(std::wstring_view a, std::wstring_view b);

} // namespace ZipStringCompare

// Collating and plain comparisons are the same one (see above).
ZipStringCompare::Function ChooseStringCompare(bool caseSensitive, bool collate = true);
// True when every character is 7-bit ASCII.
bool IsAsciiText(std::wstring_view text);
