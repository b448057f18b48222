// The main view's command ids: what its menus and the playlist's Add menu
// send, and the control ids of its skin buttons (each button sends its own
// id as a command).
#pragma once

#include "platform/base/types.h"

// Menu and list commands the view handles.
constexpr UINT ID_FILTER_ALWAYS = 32771;
constexpr UINT ID_FILTER_EVENT = 32772;
constexpr UINT ID_FILTER_MOTION_EVENT = 32773;
constexpr UINT ID_FILTER_PARKING_EVENT = 32774;
constexpr UINT ID_FILTER_ALL = 32775;
constexpr UINT ID_FILTER_MANUAL = 32776; // no menu item sends it
constexpr UINT ID_OPEN_DIRECTORY = 32777;
constexpr UINT ID_OPEN_FILE = 32778;
constexpr UINT ID_CAPTURE_TOFILE = 32779;
constexpr UINT ID_CAPTURE_TOPRINTER = 32780;
constexpr UINT ID_VERIFICATION_CHECK = 32781;
constexpr UINT ID_FILE_COPY = 32782;

// The command range of the view's skinned controls; only 20000 to 20034
// carry buttons, the sliders and statics in it send no commands.
constexpr UINT kSkinCommandFirst = 19999;
constexpr UINT kSkinCommandLast = 22000;

// The skin buttons by control id.
enum SkinButton : UINT {
    BTN_PASSWORD = 20000,
    BTN_EXIT = 20001,
    BTN_MINIMIZE = 20002,
    BTN_SENSOR = 20005,
    BTN_PLAYLIST = 20006,
    BTN_PREV_FILE = 20007,
    BTN_PLAY = 20008,
    BTN_PAUSE = 20009,
    BTN_STOP = 20010,
    BTN_NEXT_FILE = 20011,
    BTN_NEXT_FRAME = 20012,
    BTN_CAPTURE = 20013,
    BTN_MAP = 20015,
    BTN_DEFOG = 20016,
    BTN_OPEN = 20019,
    BTN_FLIP = 20034,
};
