// MFC-shaped pen object.
#pragma once

#include "platform/gdi/cgdiobject.h"

class CPen : public CGdiObject {
public:
    CPen() = default;
    // If creation fails, the handle stays null, because Attach refuses a null handle;
    // GetSafeHandle shows this.
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
    // Returns null when the handle is attached to a wrapper of another class, because of the
    // dynamic_cast.
    static CPen* FromHandle(HPEN pen) { return FromHandleAs<CPen>(pen); }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    BOOL CreatePen(int style, int width, COLORREF colour) { return Attach(::CreatePen(style, width, colour)); }
};
