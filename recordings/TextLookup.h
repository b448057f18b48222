// User texts by string id and language. The string library installs its
// lookup here at start-up; until one is installed every text is empty, as a
// text missing from a language's table is.
#pragma once

#include "platform/base/types.h"
#include "recordings/RecordType.h"
#include "strings/string_ids.h"

#include <string>


namespace recordings {

class TextLookup {
public:
    virtual ~TextLookup() = default;
    // The text of `id` in `language`; empty when that table lacks it.
    virtual std::wstring Load(UINT id, LANGID language) const = 0;
};

// Installs the lookup (nullptr: none). The caller keeps ownership and sets it
// on the user-interface thread before any text is needed.
void SetTextLookup(const TextLookup* lookup);
std::wstring LoadText(UINT id, LANGID language);

} // namespace recordings
