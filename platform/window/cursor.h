// Cursors: the standard shapes by their Win32 ids. Animated cursor files do
// not exist here; LoadCursorFromFile fails so that callers take their fallback.
#pragma once

#include "platform/base/types.h"

// Standard cursor ids (MAKEINTRESOURCE values), passed as the name.
inline const wchar_t* const IDC_ARROW = reinterpret_cast<const wchar_t*>(32512);
inline const wchar_t* const IDC_IBEAM = reinterpret_cast<const wchar_t*>(32513);
inline const wchar_t* const IDC_WAIT = reinterpret_cast<const wchar_t*>(32514);
inline const wchar_t* const IDC_CROSS = reinterpret_cast<const wchar_t*>(32515);
inline const wchar_t* const IDC_UPARROW = reinterpret_cast<const wchar_t*>(32516);
inline const wchar_t* const IDC_SIZENWSE = reinterpret_cast<const wchar_t*>(32642);
inline const wchar_t* const IDC_SIZENESW = reinterpret_cast<const wchar_t*>(32643);
inline const wchar_t* const IDC_SIZEWE = reinterpret_cast<const wchar_t*>(32644);
inline const wchar_t* const IDC_SIZENS = reinterpret_cast<const wchar_t*>(32645);
inline const wchar_t* const IDC_SIZEALL = reinterpret_cast<const wchar_t*>(32646);
inline const wchar_t* const IDC_NO = reinterpret_cast<const wchar_t*>(32648);
inline const wchar_t* const IDC_HAND = reinterpret_cast<const wchar_t*>(32649);

// A standard cursor (instance 0 and an IDC_ id); 0 for anything else.
HCURSOR LoadCursor(HINSTANCE instance, const wchar_t* name);
// Always 0: there are no cursor files to load.
HCURSOR LoadCursorFromFile(const wchar_t* path);
// Returns the previous cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
BOOL DestroyCursor(HCURSOR cursor);

namespace platform {
// The standard id (32512...) a cursor handle stands for, 0 if none.
unsigned cursor_id(HCURSOR cursor);
} // namespace platform
