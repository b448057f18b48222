// Builds the resource package "ResStorage.dat" and the program's own pictures.
//
// The package is ours: a flat skin drawn from the skin inventory for each of
// the six language folders, the configuration, the camera USB identities and
// the two default camera configurations. Everything is text with LF line ends
// and ASCII only, and the archive is byte-for-byte reproducible.
#pragma once

#include "res/SkinInventory.h"
#include "res/PackageWriter.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace res {

// Folder names inside the package, by language index 0..5.
extern const std::array<const char*, 6> kSkinFolders;

struct ComboColours {
    COLORREF highlight_bg, highlight_fg, normal_bg, normal_fg;
};
// The colours every combo box of the generated skin carries.
ComboColours combo_colours();

struct PackageOptions {
    // The language element of cfg.xml; negative leaves it out.
    int language = 1;
    // The icon theme the buttons' glyphs come from (GlyphRenderer); the
    // Adwaita theme the build found.
    std::string icon_theme = ROVANA_ICON_THEME;
    // Lets a test change a folder's copy of the inventory (e.g. another main window size).
    std::function<void(int folder, std::vector<InventoryComponent>&)> adjust_folder;
};

std::string cfg_xml(const PackageOptions& options);
std::string pidinfo_xml();
std::string skin_xml(const std::vector<InventoryComponent>& inventory);
std::string def_config_txt();
std::string default_k5_ini();

// The image file name of one image of a component ("1000000C_normal.bmp").
std::string image_file_name(const InventoryComponent& component, const std::string& role);

// Every entry of the package, in the order they are stored; names use "/".
// Nothing, with the cause in `error`, when a glyph cannot be drawn (an icon
// the skin names is missing from the theme): the skin never goes without one.
std::optional<std::vector<ZipEntry>> build_package_entries(const std::vector<InventoryComponent>& inventory,
    const PackageOptions& options = {}, std::string* error = nullptr);

// Pictures of the program's compiled-in resource table, by file name:
// bitmap_314.bmp (200x83), bitmap_323.bmp (371x70), gif_327.gif (100x100,
// 12 frames of 7 cs) and icon_128.ico (32x32).
struct ProgramResource {
    std::string file_name;
    std::string data;
};
std::vector<ProgramResource> program_resources();

} // namespace res
