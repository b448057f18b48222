// Renders the skin's glyphs at build time: the Adwaita theme's symbolic SVG
// icons through librsvg, our own glyphs with cairo, each into a square of
// coverage, and the speed units' signs through the platform's font engine
// (cairo's own font lookup leaves fontconfig's patterns unfreed), into their
// whole image. The skin painter blends the coverage in its colour over a
// state's colour.
// The builder's thread only; never linked into the program.
#pragma once

#include "res/SkinGlyphs.h"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace res {

// How much of each pixel of a width x height box a glyph covers, 0 to 255;
// rows from the top.
struct GlyphCoverage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> alpha;
    std::uint8_t at(int x, int y) const { return alpha[static_cast<std::size_t>(y) * width + x]; }
};

class GlyphRenderer {
public:
    // `icon_theme`: the theme's folder, holding scalable/<context>/<name>-symbolic.svg.
    explicit GlyphRenderer(std::string icon_theme);

    // The glyph in a box of `area` pixels (glyph_area's: square for icons),
    // kept by the renderer; null, with the icon file and the cause in
    // `error`, when a named icon is missing or cannot be read, or a sign does
    // not fit its box. Each glyph and size is rendered once.
    const GlyphCoverage* render(const Glyph& glyph, SIZE area, std::string* error = nullptr);

    // The file of a named symbolic icon; empty when the theme has none.
    std::string icon_file(const std::string& name) const;

private:
    std::string m_theme;
    std::map<std::tuple<std::string, OwnGlyph, std::string, bool, int, int>, GlyphCoverage> m_rendered;
};

} // namespace res
