// The component records of the skin description: one record type per item
// type, keyed by eComponentID. The store owns every record and every bitmap.
#pragma once

#include "platform/base/types.h"

// The key of every skinned component, written in hexadecimal in skin.xml.
using eComponentID = DWORD;

struct sButtonInfo {
    eComponentID id = 0;
    HBITMAP normal = nullptr, hover = nullptr, press = nullptr, disable = nullptr, mask = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
};

struct sSliderInfo {
    eComponentID id = 0;
    HBITMAP thumb_normal = nullptr, thumb_hover = nullptr, thumb_press = nullptr, thumb_disable = nullptr, blank = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
};

struct sStaticInfo {
    eComponentID id = 0;
    HBITMAP start = nullptr, middle = nullptr, end = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
};

struct sListInfo {
    eComponentID id = 0;
    HBITMAP col_hdr_start = nullptr, col_hdr_span = nullptr, col_hdr_end = nullptr;
    HBITMAP hor_scrollbar_left_arrow = nullptr, hor_scrollbar_right_arrow = nullptr, hor_scrollbar_thumb = nullptr,
            hor_scrollbar_span = nullptr;
    HBITMAP ver_scrollbar_top = nullptr, ver_scrollbar_bottom = nullptr, ver_scrollbar_up_arrow = nullptr,
            ver_scrollbar_down_arrow = nullptr, ver_scrollbar_span = nullptr, ver_scrollbar_thumb = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
};

struct sDummyInfo {
    eComponentID id = 0;
    HBITMAP bg = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
};

struct sComboBoxInfo {
    eComponentID id = 0;
    HBITMAP combo_left = nullptr, combo_center = nullptr, combo_right = nullptr;
    HBITMAP list_top = nullptr, list_left = nullptr, list_right = nullptr, list_bottom = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    COLORREF highlight_bg = 0, highlight_fg = 0, normal_bg = 0, normal_fg = 0;
};

// One camera USB identity of the package's device table.
struct sDeviceInfo {
    wchar_t name[16] = {}; // at most 15 characters and a terminator
    int vid = 0;
    int pid = 0;
};
