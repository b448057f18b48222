// rovana-settings: reads or sets one of the viewer's settings, the text values
// of SOFTWARE\Rovana\conf in the settings store of the user who runs it. The
// store is checksummed, so it is not edited by hand; and no control of the
// viewer opens its settings editor.
//
//     rovana-settings NAME          prints NAME's value
//     rovana-settings NAME VALUE    sets it; the viewer reads it at its next start
//     rovana-settings --help        the names and the values each takes
//
// For example `rovana-settings LanguageID 2` gives English texts. Only the
// names below are taken, each with the values the viewer acts on; anything
// else is refused with what would be taken. Exit code 0 on success, 1 when
// the value is not set or cannot be stored (the file and the reason said), 2
// for a usage error.
#include "app/MapTiles.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/system/registry.h"

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

namespace {

constexpr const wchar_t* kDisplaySettings = L"SOFTWARE\\Rovana\\conf";

// "-?D{1,9}(.D)?": whole seconds of up to nine digits, then at most one decimal.
bool IsTenths(std::string_view v)
{
    if (v.starts_with('-'))
        v.remove_prefix(1);
    const std::size_t point = v.find('.');
    const std::string_view whole = v.substr(0, point);
    const auto digits = [](std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; };
    if (whole.empty() || whole.size() > 9 || !digits(whole))
        return false;
    return point == std::string_view::npos || (v.size() == point + 2 && digits(v.substr(point + 1)));
}

struct Setting {
    const char* name;
    const char* takes; // said when a value is refused
    bool (*accepts)(const std::string& value);
};

constexpr Setting kSettings[] = {
    { "LanguageID", "0 or 1 (Korean), 2 to 5 (English)",
        [](const std::string& v) { return v.size() == 1 && v[0] >= '0' && v[0] <= '5'; } },
    { "UnitOfSpeed", "0 (km/h) or 1 (mph)", [](const std::string& v) { return v == "0" || v == "1"; } },
    { "NumberOfChannel", "1 or 2", [](const std::string& v) { return v == "1" || v == "2"; } },
    { "1ChannelDisplay", "0 (the picture fills its area) or 1 (it keeps 16:9)",
        [](const std::string& v) { return v == "0" || v == "1"; } },
    // The settings editor writes and steps tenths; the player takes up to 1e9 s.
    { "RearCamSync", "seconds with at most one decimal, such as 0.5 or -1.2",
        [](const std::string& v) { return IsTenths(v); } },
    // A relative folder would be read from wherever the viewer was started.
    { "MapTileFolder", "an absolute folder, or \"\" for the default",
        [](const std::string& v) { return v.empty() || v.front() == '/'; } },
    { "MapTileUrl", "an http:// or https:// address with {z}, {x} and {y}, or \"\" for none",
        [](const std::string& v) { return v.empty() || MapTileSettings::IsTileAddress(v); } },
};

const Setting* find_setting(const std::string& name)
{
    for (const Setting& setting : kSettings)
        if (platform::iequals(std::string_view(setting.name), std::string_view(name)))
            return &setting;
    return nullptr;
}

std::string setting_names()
{
    std::string names;
    for (std::size_t i = 0; i < std::size(kSettings); ++i)
        names += std::string(i == 0 ? "" : i + 1 == std::size(kSettings) ? " and " : ", ") + kSettings[i].name;
    return names;
}

} // namespace

int main(int argc, char** argv)
{
    constexpr const char* kUsage = "usage: rovana-settings NAME [VALUE]\n";
    if (argc == 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help")) {
        std::fputs(kUsage, stdout);
        for (const Setting& setting : kSettings)
            std::printf("  %-16s %s\n", setting.name, setting.takes);
        return 0;
    }
    if (argc < 2 || argc > 3 || argv[1][0] == '\0' || argv[1][0] == '-') {
        if (argc > 1 && argv[1][0] == '-')
            std::fprintf(stderr, "rovana-settings: unknown option %s\n", argv[1]);
        else if (argc > 3)
            std::fprintf(stderr, "rovana-settings: one VALUE only, not also %s\n", argv[3]);
        std::fputs(kUsage, stderr);
        return 2;
    }
    const Setting* setting = find_setting(argv[1]);
    if (!setting) {
        std::fprintf(stderr, "rovana-settings: %s is no setting of the viewer; the settings are %s\n", argv[1],
            setting_names().c_str());
        return 2;
    }
    const std::wstring name = platform::from_utf8(setting->name);
    if (argc == 3) {
        const std::string value = argv[2];
        if (!setting->accepts(value)) {
            std::fprintf(stderr, "rovana-settings: %s takes %s, not \"%s\"\n", setting->name, setting->takes, value.c_str());
            return 2;
        }
        if (platform::write_registry_texts(kDisplaySettings, { { name, platform::from_utf8(value) } }))
            return 0;
        const int error = errno;
        std::fprintf(stderr, "rovana-settings: cannot write the settings file %s: %s\n",
            platform::to_utf8(platform::registry_file()).c_str(), platform::to_utf8(platform::errno_text(error)).c_str());
        return 1;
    }
    const std::optional<std::wstring> value = platform::read_registry_text(kDisplaySettings, name);
    if (!value) {
        std::fprintf(stderr, "rovana-settings: %s is not set\n", setting->name);
        return 1;
    }
    std::printf("%s\n", platform::to_utf8(*value).c_str());
    return 0;
}
