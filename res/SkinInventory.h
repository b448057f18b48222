// The skin inventory: every component the windows ask the resource package for,
// with its place, its layout and the size of each image. One checked-in table
// (res/skin_inventory.txt) drives the package builder and the package's tests.
#pragma once

#include "platform/base/types.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace res {

struct InventoryImage {
    std::string role; // the element name under <image> ("normal", "start", "ver_scrollbar_thumb", ...)
    SIZE size;
};

struct InventoryComponent {
    DWORD id = 0;
    std::string type;   // button, slider, static, list, dummy, combobox
    std::string window; // main, bar, playlist, map, gsensor, defog, editor
    DWORD origin = 0;   // the component this one is placed in; 0 for none
    RECT rect;          // in the window's client pixels
    std::string layout; // THREEPART, TILE, TEXT, plain, rect
    std::vector<InventoryImage> images;
    POINT probe;        // inside every image, on no glyph
};

// The image element names of a component type, in record order ("dummy": "bg").
const std::vector<std::string>& image_roles(std::string_view type);

// Parses the table; nullopt (with the line in `error`) when a row is malformed.
std::optional<std::vector<InventoryComponent>> parse_inventory(std::string_view text, std::string* error = nullptr);
std::optional<std::vector<InventoryComponent>> load_inventory(const std::string& path, std::string* error = nullptr);

const InventoryComponent* find_component(const std::vector<InventoryComponent>& inventory, DWORD id);

} // namespace res
