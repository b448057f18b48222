// Draws the flat skin of the generated resource package: one distinct colour
// per state, on each button the glyph of its function (SkinGlyphs.h), a grip
// line on thumbs, magenta around shaped buttons, and no word but the speed
// units' signs (km/h, mph), so the skin reads the same in every language.
#pragma once

#include "res/GlyphRenderer.h"
#include "res/RgbImage.h"
#include "res/SkinInventory.h"

namespace res {

// The flat colour an image of this role shows at its probe point (button and
// slider states, list and combo pieces, static parts).
COLORREF role_colour(const InventoryComponent& component, const std::string& role);

// The colour a glyph is drawn in on an image of this role: light on every
// state but the disabled one, whose glyph is dimmed towards its ground.
COLORREF glyph_colour(const std::string& role);

// One image; `glyph` (glyph_of's for this image, rendered at glyph_box's
// size) is blended in, centred, over the image's colour.
RgbImage paint_image(const InventoryComponent& component, const InventoryImage& image, const GlyphCoverage* glyph = nullptr);

// Cuts into `image` (the `role` image of `background`) the groove of every
// slider place of `inventory` (layout track) that stands on it, over the
// place's whole length: the slider draws its fill and thumb over the groove,
// so the range ahead of the thumb shows too. A slider on a three-part static
// stretches with it: its groove starts in the start piece, runs through the
// whole middle piece and ends in the end piece.
void cut_tracks(RgbImage& image, const InventoryComponent& background, const std::string& role,
    const std::vector<InventoryComponent>& inventory);

} // namespace res
