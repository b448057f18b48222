// MFC-shaped font object.
#pragma once

#include "platform/gdi/cgdiobject.h"

// Each Create member calls the GDI function of the same name and passes the resulting handle to
// Attach, returning Attach's result.
class CFont : public CGdiObject {
public:
    static CFont* FromHandle(HFONT font) { return FromHandleAs<CFont>(font); }
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    BOOL CreateFontIndirect(const LOGFONTW* font) { return Attach(::CreateFontIndirect(font)); }
    // Tenths of a point at 96 dots per inch; the DC argument of MFC is not needed.
    BOOL CreatePointFont(int point_tenths, const wchar_t* face, class CDC* = nullptr)
    {
        return Attach(::CreatePointFont(point_tenths, face));
    }
    // The arguments are forwarded unchanged in the order of the global CreateFont, whose parameter
    // names they share.
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
        BYTE strike_out, BYTE char_set, BYTE out_precision, BYTE clip_precision, BYTE quality, BYTE pitch_and_family,
        const wchar_t* face)
    {
        return Attach(::CreateFont(height, width, escapement, orientation, weight, italic, underline, strike_out,
            char_set, out_precision, clip_precision, quality, pitch_and_family, face));
    }
    // Fills `font` from this object's handle through GetObject, asking for exactly
    // sizeof(LOGFONTW), and returns GetObject's result.
    int GetLogFont(LOGFONTW* font) const { return ::GetObject(m_hObject, sizeof(LOGFONTW), font); }
};
