// MFC-shaped bitmap object.
#pragma once

#include "platform/gdi/cgdiobject.h"

class CBitmap : public CGdiObject {
public:
    static CBitmap* FromHandle(HBITMAP bitmap) { return FromHandleAs<CBitmap>(bitmap); }
    // Returns the stored handle cast to HBITMAP, so a CBitmap can be passed directly where GDI
    // expects one.
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }

    BOOL CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits)
    {
        return Attach(::CreateBitmap(width, height, planes, bits_per_pixel, bits));
    }
    // Defined in cdc.cpp, where CDC is complete; a null dc is passed on as a null HDC.
    BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
    int GetBitmap(BITMAP* info) const { return ::GetObject(m_hObject, sizeof(BITMAP), info); }
};
