// MFC-shaped brush object.
#pragma once

#include "platform/gdi/cgdiobject.h"

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    // The result of CreateSolidBrush is dropped, so check the handle when a failure matters.
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
    static CBrush* FromHandle(HBRUSH brush) { return FromHandleAs<CBrush>(brush); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    BOOL CreateSolidBrush(COLORREF colour) { return Attach(::CreateSolidBrush(colour)); }
    // Makes a new solid brush in the system colour as it is now; the brush does not follow later
    // colour changes.
    BOOL CreateSysColorBrush(int index) { return Attach(::CreateSolidBrush(::GetSysColor(index))); }
};
