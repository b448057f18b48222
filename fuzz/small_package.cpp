#include "fuzz/small_package.h"

#include "res/PackageBuilder.h"

#include <cstdlib>
#include <cstdio>

namespace fuzz {

namespace {

// One row per record type, in the columns of res/skin_inventory.txt.
constexpr const char* kInventory =
    "0x1000001E dummy    main - 0  0 100 60 rect      -        -\n"
    "0x10000016 static   main - 0  0 100 12 THREEPART 4x12     1,1\n"
    "0x100000FF button   main - 80 2 8   8  plain     8x8      3,3\n"
    "0x10000015 slider   main - 4 40 40  6  plain     4x6,40x6 1,1\n"
    "0x10000006 list     main - 0 14 60 40  plain     4x4      1,1\n"
    "0x110000E6 combobox main - 2 56 40  8  plain     4x4      1,1\n";

} // namespace

std::vector<res::ZipEntry> small_package_entries(bool deflate)
{
    std::string error;
    const auto inventory = res::parse_inventory(kInventory, &error);
    if (!inventory) {
        std::fprintf(stderr, "fuzz: small inventory: %s\n", error.c_str());
        std::abort();
    }
    // Only the button keeps its pictures: every other record type reads its
    // images through the same code, and each picture is one more extraction a run.
    res::PackageOptions options;
    options.adjust_folder = [](int, std::vector<res::InventoryComponent>& components) {
        for (auto& component : components)
            if (component.type != "button")
                component.images.clear();
    };
    auto entries = res::build_package_entries(*inventory, options, &error);
    if (!entries) {
        std::fprintf(stderr, "fuzz: small package: %s\n", error.c_str());
        std::abort();
    }
    std::vector<res::ZipEntry> kept;
    const std::string skin = std::string(kSmallPackageSkinFolder) + "/";
    for (auto& entry : *entries) {
        if (entry.name.rfind("cfg/", 0) != 0 && entry.name.rfind("default/", 0) != 0 && entry.name.rfind(skin, 0) != 0)
            continue;
        entry.deflate = deflate;
        kept.push_back(std::move(entry));
    }
    return kept;
}

} // namespace fuzz
