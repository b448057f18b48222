#include "res/SkinGlyphs.h"

#include <algorithm>
#include <vector>

namespace res {

namespace {

struct ButtonGlyph {
    std::vector<DWORD> ids; // the buttons of this function, in every window that has one
    Glyph glyph;
};

Glyph icon(const char* name) { return Glyph { name, OwnGlyph::none, {}, false }; }
Glyph own(OwnGlyph glyph) { return Glyph { {}, glyph, {}, false }; }
Glyph label(const char* text) { return Glyph { {}, OwnGlyph::none, text, false }; }

// Buttons by function: the main window's title bar and panel, the control bar,
// the playlist, map and G-sensor panels, the defog viewer and the settings editor.
const std::vector<ButtonGlyph>& button_glyphs()
{
    static const std::vector<ButtonGlyph> table {
        { { 0x100000FF }, icon("dialog-password") },
        { { 0x10000003 }, icon("window-minimize") },
        { { 0x10000002, 0x100000CC, 0x10000026, 0x10000007, 0x1000006E, 0x10000084 }, icon("window-close") },
        { { 0x1000002F }, icon("document-open") },
        { { 0x1000000B, 0x10000040 }, icon("media-skip-backward") },
        { { 0x1000000C, 0x10000041 }, icon("media-playback-start") },
        { { 0x10000011, 0x10000042 }, icon("media-playback-pause") },
        { { 0x1000000D, 0x10000043 }, icon("media-playback-stop") },
        { { 0x1000000E, 0x10000044 }, own(OwnGlyph::frame_step) },
        { { 0x1000000F, 0x10000045 }, icon("media-skip-forward") },
        { { 0x10000010, 0x10000046 }, icon("camera-photo") },
        { { 0x10000013, 0x10000047 }, Glyph { "weather-fog", OwnGlyph::none, {}, true } },
        { { 0x10000012 }, icon("mark-location") },
        { { 0x10000014 }, own(OwnGlyph::sensor_curves) },
        { { 0x10000036 }, icon("object-flip-horizontal") },
        { { 0x10000008 }, icon("view-list") },
        { { 0x100000CA }, icon("list-add") },
        { { 0x100000CB }, icon("list-remove") },
        { { 0x1000006C, 0x1000007F }, icon("document-save") },
        { { 0x1000006D }, icon("document-print") },
        { { 0x10000070 }, icon("zoom-in") },
        { { 0x10000071 }, icon("zoom-out") },
        { { 0x10000072 }, icon("zoom-fit-best") },
        { { 0x110000F4 }, icon("alarm") },
        { { 0x11000094 }, icon("media-flash") },
    };
    return table;
}

// The settings editor's option button: its pressed image is the checked look.
constexpr DWORD kOptionButton = 0x10000086;

} // namespace

std::optional<Glyph> glyph_of(DWORD id, std::string_view type, std::string_view role)
{
    if (type == "button") {
        if (role == "mask")
            return std::nullopt;
        if (id == kOptionButton)
            return role == "press" ? icon("radio-checked") : Glyph { "radio", OwnGlyph::none, {}, true };
        for (const ButtonGlyph& row : button_glyphs())
            if (std::find(row.ids.begin(), row.ids.end(), id) != row.ids.end())
                return row.glyph;
        return std::nullopt;
    }
    // The speed unit icons of the main window and of the control bar.
    if (type == "static" && role == "start") {
        if (id == 0x1000002A || id == 0x1000002C)
            return label("km/h");
        if (id == 0x1000002B || id == 0x1000002D)
            return label("mph");
        return std::nullopt;
    }
    // The scroll bars' and the combo box's arrow buttons.
    if (role == "hor_scrollbar_left_arrow")
        return icon("pan-start");
    if (role == "hor_scrollbar_right_arrow")
        return icon("pan-end");
    if (role == "ver_scrollbar_up_arrow")
        return icon("pan-up");
    if (role == "ver_scrollbar_down_arrow" || role == "combo_right")
        return icon("pan-down");
    return std::nullopt;
}

int glyph_box(int width, int height)
{
    const int side = std::min(width, height);
    // Small buttons (the title bar's) keep only a 3-pixel margin, or their glyphs turn to specks.
    int box = side <= 20 ? side - 6 : side * 5 / 8;
    if ((side - box) % 2)
        ++box;
    return box;
}

SIZE glyph_area(const Glyph& glyph, SIZE image)
{
    if (!glyph.label.empty())
        return image;
    const int side = glyph_box(image.cx, image.cy);
    return SIZE { side, side };
}

} // namespace res
