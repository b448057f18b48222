// rovana-settings: reads or sets one of the viewer's display settings, the
// text values of SOFTWARE\Rovana\conf in the settings store of the user who
// runs it. The store is checksummed, so it is not edited by hand; and no
// control of the viewer opens its settings editor.
//
//     rovana-settings NAME          prints NAME's value
//     rovana-settings NAME VALUE    sets it; the viewer reads it at its next start
//
// For example `rovana-settings LanguageID 2` gives English texts. Exit code 0
// on success, 1 when the value is not set or cannot be stored, 2 for a usage
// error.
#include "platform/base/text.h"
#include "platform/system/registry.h"

#include <cstdio>
#include <string>

namespace {

constexpr const wchar_t* kDisplaySettings = L"SOFTWARE\\Rovana\\conf";

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || argv[1][0] == '\0' || argv[1][0] == '-') {
        std::fputs("usage: rovana-settings NAME [VALUE]\n", stderr);
        return 2;
    }
    const std::wstring name = platform::from_utf8(argv[1]);
    if (argc == 3) {
        if (platform::write_registry_text(kDisplaySettings, name, platform::from_utf8(argv[2])))
            return 0;
        std::fputs("rovana-settings: the settings cannot be written\n", stderr);
        return 1;
    }
    const std::optional<std::wstring> value = platform::read_registry_text(kDisplaySettings, name);
    if (!value) {
        std::fprintf(stderr, "rovana-settings: %s is not set\n", argv[1]);
        return 1;
    }
    std::printf("%s\n", platform::to_utf8(*value).c_str());
    return 0;
}
