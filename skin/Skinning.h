// The one sequence by which a window places a skinned control from the
// resource package: its rectangle (relative to `origin`), the window, its
// flags and background window, the component's bitmaps (still the store's)
// and the notify window. A resize static gets SetResizeMode afterwards.
#pragma once

#include "skin/BaseWnd.h"
#include "skin/ResStorage.h"

// FALSE when the window could not be created (the control is then left without one).
BOOL SkinControl(const ResStorage& store, eComponentID id, const RECT& origin, CWnd* dialog, CBaseWnd& control,
    UINT controlId, DWORD flags, HWND background = nullptr, DWORD style = SKIN_CONTROL_STYLE);
