/*
 * Keeps two maps for each thread: one from an HDC to the CDC attached to it, and one of temporary
 * wrappers made for handles that have no attached CDC. FromHandle looks in the attached map first;
 * otherwise it makes or reuses a temporary, which lives until DeleteTempMap. Attach and Detach
 * keep the attached map in step with m_hDC. The other members call the GDI function of the same
 * name on m_hDC, turning wrappers into handles and the handles returned back into wrappers.
 */
#include "platform/gdi/cdc.h"

#include <map>
#include <memory>

namespace {

struct CdcMaps {
    std::map<HDC, CDC*> permanent;
    std::map<HDC, std::unique_ptr<CDC>> temporary;
};

CdcMaps& maps()
{
    // Because the maps are thread_local, a CDC attached on one thread is not found by FromHandle
    // on another, and each thread's temporaries are freed only by its own DeleteTempMap.
    thread_local CdcMaps m;
    return m;
}

} // namespace

CDC* make_temporary_cdc(HDC dc)
{
    // operator[] inserts an empty slot on first use, so one HDC gets one temporary until the map
    // is cleared.
    auto& slot = maps().temporary[dc];
    if (!slot) {
        slot = std::make_unique<CDC>();
        slot->m_hDC = dc;
        // Marked as temporary so that its destructor leaves the HDC alone.
        slot->m_temporary = true;
    }
    return slot.get();
}

CDC::~CDC()
{
    if (!m_temporary)
        DeleteDC();
}

CDC* CDC::FromHandle(HDC dc)
{
    if (!dc)
        return nullptr;
    if (auto it = maps().permanent.find(dc); it != maps().permanent.end())
        return it->second;
    return make_temporary_cdc(dc);
}

void CDC::DeleteTempMap() { maps().temporary.clear(); }

BOOL CDC::Attach(HDC dc)
{
    // Refuses a null handle and a second attach. A handle already attached to another CDC is
    // remapped to this object.
    if (!dc || m_hDC)
        return FALSE;
    m_hDC = dc;
    maps().permanent[dc] = this;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC dc = m_hDC;
    if (dc) {
        // Erases the entry only if it still points at this object, so detaching after another CDC
        // attached the same HDC keeps that CDC's entry.
        if (auto it = maps().permanent.find(dc); it != maps().permanent.end() && it->second == this)
            maps().permanent.erase(it);
    }
    m_hDC = nullptr;
    return dc;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr)); }

BOOL CDC::DeleteDC()
{
    if (!m_hDC)
        return FALSE;
    return ::DeleteDC(Detach());
}

CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    if (!bitmap)
        return nullptr;
    return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, bitmap->m_hObject)));
}

CBrush* CDC::SelectObject(CBrush* brush)
{
    if (!brush)
        return nullptr;
    return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, brush->m_hObject)));
}

CPen* CDC::SelectObject(CPen* pen)
{
    if (!pen)
        return nullptr;
    return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, pen->m_hObject)));
}

CFont* CDC::SelectObject(CFont* font)
{
    if (!font)
        return nullptr;
    return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, font->m_hObject)));
}

CGdiObject* CDC::SelectStockObject(int index)
{
    return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index)));
}

CBitmap* CDC::GetCurrentBitmap() const
{
    return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP)));
}

CFont* CDC::GetCurrentFont() const
{
    return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT)));
}

POINT CDC::SetViewportOrg(int x, int y)
{
    POINT previous {};
    ::SetViewportOrgEx(m_hDC, x, y, &previous);
    return previous;
}

POINT CDC::OffsetViewportOrg(int dx, int dy)
{
    POINT previous {};
    ::OffsetViewportOrgEx(m_hDC, dx, dy, &previous);
    // OffsetViewportOrgEx reports the old origin, and adding the offset gives the new one; for
    // example, old (10,5) offset by (3,-2) returns (13,3).
    return { previous.x + dx, previous.y + dy };
}

POINT CDC::GetViewportOrg() const
{
    POINT origin {};
    ::GetViewportOrgEx(m_hDC, &origin);
    return origin;
}

BOOL CDC::BitBlt(int x, int y, int w, int h, CDC* source, int sx, int sy, DWORD rop)
{
    return ::BitBlt(m_hDC, x, y, w, h, source ? source->m_hDC : nullptr, sx, sy, rop);
}

BOOL CDC::StretchBlt(int x, int y, int w, int h, CDC* source, int sx, int sy, int sw, int sh, DWORD rop)
{
    return ::StretchBlt(m_hDC, x, y, w, h, source ? source->m_hDC : nullptr, sx, sy, sw, sh, rop);
}

BOOL CDC::TransparentBlt(int x, int y, int w, int h, CDC* source, int sx, int sy, int sw, int sh, UINT transparent)
{
    return ::TransparentBlt(m_hDC, x, y, w, h, source ? source->m_hDC : nullptr, sx, sy, sw, sh, transparent);
}

void CDC::FillSolidRect(const RECT* rect, COLORREF colour) { ::FillSolidRect(m_hDC, rect, colour); }

void CDC::FillSolidRect(int x, int y, int w, int h, COLORREF colour)
{
    const RECT r { x, y, x + w, y + h };
    ::FillSolidRect(m_hDC, &r, colour);
}

void CDC::Draw3dRect(const RECT* rect, COLORREF top_left, COLORREF bottom_right)
{
    ::Draw3dRect(m_hDC, rect, top_left, bottom_right);
}

void CDC::Draw3dRect(int x, int y, int w, int h, COLORREF top_left, COLORREF bottom_right)
{
    const RECT r { x, y, x + w, y + h };
    ::Draw3dRect(m_hDC, &r, top_left, bottom_right);
}

POINT CDC::MoveTo(int x, int y)
{
    POINT previous {};
    ::MoveToEx(m_hDC, x, y, &previous);
    return previous;
}

SIZE CDC::GetTextExtent(const wchar_t* text, int count) const
{
    SIZE size {};
    ::GetTextExtentPoint32(m_hDC, text, count, &size);
    return size;
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height)
{
    return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height));
}
