// MFC-shaped region object.
#pragma once

#include "platform/gdi/cgdiobject.h"

class CRgn : public CGdiObject {
public:
    // Returns null when the handle belongs to a wrapper that is not a CRgn.
    static CRgn* FromHandle(HRGN region) { return FromHandleAs<CRgn>(region); }
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
    // Attach returns FALSE and records nothing when the wrapper already holds a handle or when
    // creation returned null.
    BOOL CreateRectRgn(int left, int top, int right, int bottom) { return Attach(::CreateRectRgn(left, top, right, bottom)); }
    BOOL CreateRectRgnIndirect(const RECT* rect) { return Attach(::CreateRectRgnIndirect(rect)); }
    BOOL CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height)
    {
        return Attach(::CreateRoundRectRgn(left, top, right, bottom, width, height));
    }
    BOOL CreateEllipticRgn(int left, int top, int right, int bottom)
    {
        return Attach(::CreateEllipticRgn(left, top, right, bottom));
    }
    BOOL CreatePolygonRgn(const POINT* points, int count, int mode) { return Attach(::CreatePolygonRgn(points, count, mode)); }
    int CombineRgn(const CRgn* a, const CRgn* b, int mode)
    {
        // A null operand is passed on as a null region handle; RGN_COPY reads only a, and the
        // other modes read both.
        return ::CombineRgn(*this, a ? static_cast<HRGN>(*a) : nullptr, b ? static_cast<HRGN>(*b) : nullptr, mode);
    }
    // The destination must already be a region, because CombineRgn writes into an existing region
    // rather than creating one.
    int CopyRgn(const CRgn* source) { return ::CombineRgn(*this, *source, nullptr, RGN_COPY); }
    BOOL PtInRegion(int x, int y) const { return ::PtInRegion(*this, x, y); }
    BOOL PtInRegion(POINT point) const { return ::PtInRegion(*this, point.x, point.y); }
    int GetRgnBox(RECT* box) const { return ::GetRgnBox(*this, box); }
    int OffsetRgn(int dx, int dy) { return ::OffsetRgn(*this, dx, dy); }
    BOOL SetRectRgn(int left, int top, int right, int bottom) { return ::SetRectRgn(*this, left, top, right, bottom); }
    // Compares the pixel sets, not the handles: two regions built separately from the same
    // rectangles compare equal.
    BOOL EqualRgn(const CRgn* other) const { return ::EqualRgn(*this, *other); }
};
