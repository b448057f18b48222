// Renders the skin's glyphs at build time: the Adwaita theme's symbolic SVG
// icons through librsvg, our own glyphs with cairo, each into a square of
// coverage that the skin painter blends in its colour over a state's colour.
// The builder's thread only; never linked into the program.
#pragma once

#include "res/SkinGlyphs.h"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace res {

// How much of each pixel of a size x size square a glyph covers, 0 to 255;
// rows from the top.
struct GlyphCoverage {
    int size = 0;
    std::vector<std::uint8_t> alpha;
    std::uint8_t at(int x, int y) const { return alpha[static_cast<std::size_t>(y) * size + x]; }
};

class GlyphRenderer {
public:
    // `icon_theme`: the theme's folder, holding scalable/<context>/<name>-symbolic.svg.
    explicit GlyphRenderer(std::string icon_theme);

    // The glyph at `size` pixels, kept by the renderer; null, with the icon
    // file and the cause in `error`, when a named icon is missing or cannot be
    // read. Each glyph and size is rendered once.
    const GlyphCoverage* render(const Glyph& glyph, int size, std::string* error = nullptr);

    // The file of a named symbolic icon; empty when the theme has none.
    std::string icon_file(const std::string& name) const;

private:
    std::string m_theme;
    std::map<std::tuple<std::string, OwnGlyph, bool, int>, GlyphCoverage> m_rendered;
};

} // namespace res
