/*
 * Keeps the installed text lookup in an atomic pointer; LoadText reads it once per call and
 * returns empty text while none is installed.
 */
#include "recordings/TextLookup.h"

#include <atomic>

namespace recordings {

namespace {
std::atomic<const TextLookup*> g_lookup { nullptr };
}

void SetTextLookup(const TextLookup* lookup) { g_lookup.store(lookup); }

std::wstring LoadText(UINT id, LANGID language)
{
    const TextLookup* lookup = g_lookup.load();
    return lookup ? lookup->Load(id, language) : std::wstring();
}

} // namespace recordings
