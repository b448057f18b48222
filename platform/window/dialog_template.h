// Dialog templates as C++ tables, in dialog units of the template's font
// ("MS Shell Dlg" 8 pt unless said otherwise), and their conversion to pixels.
//
//     const DialogTemplate kPasswordDialog {
//         .style = WS_POPUP | WS_CAPTION | DS_MODALFRAME, .cx = 186, .cy = 62, .caption = L"Password",
//         .items = { { L"Edit", L"", IDC_PASSWORD, WS_CHILD | WS_VISIBLE | ES_PASSWORD, 0, 7, 7, 172, 14 },
//                    { L"Button", L"OK", IDOK, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 75, 41, 50, 14 } } };
//     platform::register_dialog_template(IDD_PASSWORD, kPasswordDialog);
#pragma once

#include "platform/base/types.h"

#include <string>
#include <vector>

constexpr DWORD DS_FIXEDSYS = 0x0008; // the template's font has the fixed system font's size
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_CONTROL = 0x0400;
constexpr DWORD DS_CENTER = 0x0800;

struct DialogItemTemplate {
    std::wstring class_name;
    std::wstring text;
    int id = 0;
    DWORD style = 0;
    DWORD ex_style = 0;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD ex_style = 0;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    std::wstring caption;
    std::wstring font_face = L"MS Shell Dlg";
    int point_size = 8;
    std::vector<DialogItemTemplate> items;
};

namespace platform {

// Dialog base units of a font: the average character width and the height
// in pixels at 96 dpi. "MS Shell Dlg" 8 pt gives 6 x 13; other sizes scale.
SIZE dialog_base_units(const DialogTemplate& tmpl);
// Dialog units to pixels (x * base.cx / 4, y * base.cy / 8). Sizes that are
// negative or beyond the largest screen are clamped and traced.
RECT dialog_units_to_pixels(const DialogTemplate& tmpl, int x, int y, int cx, int cy);

// Templates by resource id, registered by the program's resource tables.
void register_dialog_template(UINT id, const DialogTemplate& tmpl);
const DialogTemplate* find_dialog_template(UINT id);

} // namespace platform
