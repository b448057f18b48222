// What each button of the generated skin shows: the picture of its function,
// an icon of the Adwaita theme's symbolic set where one fits, else a glyph of
// our own. The package builder draws them (GlyphRenderer) over each state's
// colour; the package test checks that no two buttons of a window look alike.
#pragma once

#include "platform/base/types.h"

#include <optional>
#include <string>
#include <string_view>

namespace res {

// Pictures no icon of the theme shows.
enum class OwnGlyph {
    none,
    frame_step,    // one frame on: a picture frame and a play triangle
    sensor_curves, // the G-sensor panel: axes with a curve
};

struct Glyph {
    // A symbolic icon's name without "-symbolic" ("media-playback-start"); empty for an own glyph.
    std::string icon;
    OwnGlyph own = OwnGlyph::none;
    // Or a unit's sign, the same in every language ("km/h"), in the skin's bold face.
    std::string label;
    // Parts the theme draws faint (its second tone) drawn at full strength.
    bool full_strength = false;
    bool operator==(const Glyph&) const = default;
};

// The glyph on the image `role` of component `id` of type `type`; nullopt when
// the image carries none (masks, backgrounds, thumbs, spans). Besides the
// buttons, the speed unit icons carry their unit's sign.
std::optional<Glyph> glyph_of(DWORD id, std::string_view type, std::string_view role);

// The side of the square a glyph is drawn in, centred in an image of the
// given size: about five eighths of the shorter side (all but 3-pixel margins
// on small buttons), with even margins.
int glyph_box(int width, int height);
// The box a glyph is drawn in on an image of this size: glyph_box's square, or
// the whole image for a label.
SIZE glyph_area(const Glyph& glyph, SIZE image);

} // namespace res
