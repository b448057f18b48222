// Build-time tool: writes the resource package and the program's own pictures.
// usage: rovana_resource_builder INVENTORY ICON_THEME PACKAGE_PATH PROGRAM_RESOURCE_FOLDER
// Fails (exit 1, the cause on stderr) when an icon the skin names is missing.
#include "res/PackageBuilder.h"
#include "res/PackageWriter.h"

#include "platform/system/files.h"
#include "platform/base/text.h"

#include <cstdio>
#include <exception>
#include <filesystem>

namespace {
// The package and pictures are read by the program and the tests: readable by all.
bool write_output(const std::string& path, const std::string& bytes)
{
    return platform::write_file_atomically(platform::from_utf8(path), bytes, 0644);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s INVENTORY ICON_THEME PACKAGE_PATH PROGRAM_RESOURCE_FOLDER\n", argv[0]);
        return 2;
    }
    try {
        std::string error;
        const auto inventory = res::load_inventory(argv[1], &error);
        if (!inventory) {
            std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
            return 1;
        }
        res::PackageOptions options;
        options.icon_theme = argv[2];
        const auto entries = res::build_package_entries(*inventory, options, &error);
        if (!entries) {
            std::fprintf(stderr, "resource builder: %s\n", error.c_str());
            return 1;
        }
        if (!write_output(argv[3], res::pack_package(*entries))) {
            std::fprintf(stderr, "cannot write %s\n", argv[3]);
            return 1;
        }
        std::filesystem::create_directories(argv[4]);
        for (const auto& resource : res::program_resources()) {
            const std::string path = std::string(argv[4]) + "/" + resource.file_name;
            if (!write_output(path, resource.data)) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "resource builder: %s\n", e.what());
        return 1;
    }
    return 0;
}
