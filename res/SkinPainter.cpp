#include "res/SkinPainter.h"

#include <algorithm>
#include <map>

namespace res {

namespace {

constexpr COLORREF kGlyph = RGB(0xF4, 0xF4, 0xF4);
// A disabled button's glyph: a little lighter than its grey, so it reads as out of use.
constexpr COLORREF kDimmedGlyph = RGB(0xB4, 0xB4, 0xB4);
constexpr COLORREF kMaskShape = RGB(0x00, 0x00, 0x00);
// Corners of a button cut this many pixels deep, left magenta (transparent).
constexpr int kCornerCut = 2;
// A slider's groove: lighter than every panel and than the slider's dark fill,
// so that the range on both sides of the thumb reads; its top row is shaded,
// as a cut into the panel.
constexpr COLORREF kTrack = RGB(0x8A, 0x92, 0xA2);
constexpr COLORREF kTrackShade = RGB(0x18, 0x1C, 0x24);

bool is_state_role(const std::string& role)
{
    return role == "normal" || role == "hover" || role == "press" || role == "disable" || role.starts_with("thumb_");
}

bool in_button_shape(int x, int y, int w, int h)
{
    const int dx = std::min(x, w - 1 - x), dy = std::min(y, h - 1 - y);
    return dx + dy >= kCornerCut;
}

// `glyph` blended, centred, over what `image` holds there.
void blend_glyph(RgbImage& image, const GlyphCoverage& glyph, COLORREF colour)
{
    const int left = (image.width() - glyph.width) / 2, top = (image.height() - glyph.height) / 2;
    const auto mix = [](int ground, int ink, int alpha) { return static_cast<BYTE>((ground * (255 - alpha) + ink * alpha + 127) / 255); };
    for (int y = 0; y < glyph.height; ++y)
        for (int x = 0; x < glyph.width; ++x) {
            const int alpha = glyph.at(x, y);
            if (alpha == 0 || left + x < 0 || top + y < 0 || left + x >= image.width() || top + y >= image.height())
                continue;
            const COLORREF ground = image.pixel(left + x, top + y);
            image.set(left + x, top + y,
                RGB(mix(GetRValue(ground), GetRValue(colour), alpha), mix(GetGValue(ground), GetGValue(colour), alpha),
                    mix(GetBValue(ground), GetBValue(colour), alpha)));
        }
}

} // namespace

COLORREF role_colour(const InventoryComponent& component, const std::string& role)
{
    static const std::map<std::string, COLORREF> states {
        { "normal", RGB(0x2E, 0x5C, 0xB8) }, { "hover", RGB(0x3F, 0xA7, 0xE8) }, { "press", RGB(0x1B, 0x3A, 0x70) },
        { "disable", RGB(0x80, 0x80, 0x80) }, { "thumb_normal", RGB(0x2E, 0x5C, 0xB8) },
        { "thumb_hover", RGB(0x3F, 0xA7, 0xE8) }, { "thumb_press", RGB(0x1B, 0x3A, 0x70) },
        { "thumb_disable", RGB(0x80, 0x80, 0x80) }, { "mask", kMaskShape }, { "blank", RGB(0x26, 0x2B, 0x33) },
    };
    if (const auto it = states.find(role); it != states.end())
        return it->second;
    // Other pieces: dark greys and blues that differ by role and by component.
    const auto& roles = image_roles(component.type);
    const auto index = static_cast<int>(std::find(roles.begin(), roles.end(), role) - roles.begin());
    const int shade = 0x30 + ((index * 23 + static_cast<int>(component.id % 7) * 5) % 0x40);
    return RGB(static_cast<BYTE>(shade), static_cast<BYTE>(shade + 8), static_cast<BYTE>(shade + 0x20));
}

COLORREF glyph_colour(const std::string& role)
{
    return role == "disable" ? kDimmedGlyph : kGlyph;
}

RgbImage paint_image(const InventoryComponent& component, const InventoryImage& image, const GlyphCoverage* glyph)
{
    const int w = image.size.cx, h = image.size.cy;
    const COLORREF colour = role_colour(component, image.role);
    if (component.type == "button") {
        RgbImage out(w, h, kKeyColour);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (in_button_shape(x, y, w, h))
                    out.set(x, y, colour);
        if (glyph && image.role != "mask")
            blend_glyph(out, *glyph, glyph_colour(image.role));
        return out;
    }
    RgbImage out(w, h, colour);
    if (is_state_role(image.role))
        out.fill_rect(w / 2, h / 4 + 1, w / 2 + 1, h - h / 4, kGlyph); // the thumb's grip line
    if (glyph)
        blend_glyph(out, *glyph, glyph_colour(image.role));
    return out;
}

void cut_tracks(RgbImage& image, const InventoryComponent& background, const std::string& role,
    const std::vector<InventoryComponent>& inventory)
{
    for (const auto& place : inventory) {
        if (place.layout != "track" || place.origin != background.id)
            continue;
        const RECT& o = background.rect;
        const RECT& s = place.rect;
        int left = s.left - o.left, right = s.right - o.left;
        if (background.layout == "THREEPART") {
            if (role != "start")
                left = 0;
            right = role == "end" ? image.width() - (o.right - s.right) : image.width();
        }
        // Half the slider's height, centred: the fill and the thumb stand out above and below it.
        const int height = s.bottom - s.top, top = s.top - o.top + height / 4, bottom = s.bottom - o.top - height / 4;
        image.fill_rect(left, top, right, bottom, kTrack);
        image.fill_rect(left, top, right, top + 1, kTrackShade);
    }
}

} // namespace res
