// Draws the flat skin of the generated resource package: one distinct colour
// per state, a simple glyph on buttons and thumbs, magenta around shaped
// buttons, and never a word, so the skin reads the same in every language.
#pragma once

#include "res/RgbImage.h"
#include "res/SkinInventory.h"

namespace res {

// The flat colour an image of this role shows at its probe point (button and
// slider states, list and combo pieces, static parts).
COLORREF role_colour(const InventoryComponent& component, const std::string& role);

RgbImage paint_image(const InventoryComponent& component, const InventoryImage& image);

} // namespace res
