// Flat scroll bars of the common controls. Windows here have no scroll bars
// of their own (the skinned scroll bars are windows of the program), so
// these calls succeed and do nothing.
#pragma once

#include "platform/window/scroll_info.h"
#include "platform/base/types.h"

constexpr int WSB_PROP_VSTYLE = 0x00000100;
constexpr int WSB_PROP_HSTYLE = 0x00000200;
constexpr int FSB_FLAT_MODE = 2;
constexpr int FSB_ENCARTA_MODE = 1;
constexpr int FSB_REGULAR_MODE = 0;
constexpr UINT ESB_ENABLE_BOTH = 0;
constexpr UINT ESB_DISABLE_BOTH = 3;

inline BOOL InitializeFlatSB(HWND) { return TRUE; }
inline HRESULT UninitializeFlatSB(HWND) { return S_OK; }
inline BOOL FlatSB_SetScrollProp(HWND, UINT, std::intptr_t, BOOL) { return TRUE; }
inline BOOL FlatSB_ShowScrollBar(HWND, int, BOOL) { return TRUE; }
inline BOOL FlatSB_EnableScrollBar(HWND, int, UINT) { return TRUE; }
