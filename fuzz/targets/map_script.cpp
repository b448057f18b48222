// Any text given to the map page as a script: only the dialog's own scripts
// are understood, and what they carry survives a second trip.
#include "app/MapScript.h"
#include "fuzz/fuzz_support.h"
#include "platform/base/text.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring code = platform::from_utf8({ reinterpret_cast<const char*>(data), size });
    const std::optional<MapScript> script = ParseMapScript(code);
    if (!script || script->kind != MapScript::Kind::addDrivePath)
        return 0;
    // Texts travel as JSON literals: written again, they read back unchanged.
    const std::optional<MapScript> again = ParseMapScript(AddDrivePathScript(script->path, script->markers));
    if (!again || again->path != script->path || again->markers != script->markers)
        fuzz::fail("a drive path's texts did not survive being written again");
    return 0;
}
