// MFC-shaped device context. A CDC made by CreateCompatibleDC owns its DC
// and deletes it when destroyed; an attached one owns it too unless detached.
// Window DCs (CPaintDC, CClientDC) derive from it in the window layer.
#pragma once

#include "platform/gdi/cbitmap.h"
#include "platform/gdi/cbrush.h"
#include "platform/gdi/cfont.h"
#include "platform/gdi/cpen.h"
#include "platform/gdi/crgn.h"
#include "platform/gdi/gdi.h"

#include <string>

// Wraps an HDC. Each GDI call below passes m_hDC as it stands, so a CDC without a handle passes
// null to GDI.
class CDC {
public:
    CDC() = default;
    // Runs DeleteDC, which detaches and deletes the DC, except on temporaries made by FromHandle.
    virtual ~CDC();
    // Not copyable, because two wrappers of one HDC would both delete it on destruction.
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // The wrapper attached to `dc` on this thread, or a temporary freed by DeleteTempMap().
    static CDC* FromHandle(HDC dc);
    // Destroys this thread's temporaries; any pointer that FromHandle returned for an unattached
    // HDC dangles afterwards.
    static void DeleteTempMap();

    // FALSE for a null handle, or when this object already has one.
    BOOL Attach(HDC dc);
    // Returns the handle and forgets it without deleting it; the result is null when none was
    // attached.
    HDC Detach();
    // Made against `dc`'s HDC, or against a null HDC when dc is null; the new DC is then attached
    // and owned.
    BOOL CreateCompatibleDC(CDC* dc);
    // FALSE when there is no handle; otherwise the handle is detached and then deleted.
    BOOL DeleteDC();
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }

    // Each returns the wrapper of the previously selected object through FromHandle, which may be
    // a temporary. A null argument returns null and selects nothing.
    CBitmap* SelectObject(CBitmap* bitmap);
    CBrush* SelectObject(CBrush* brush);
    CPen* SelectObject(CPen* pen);
    CFont* SelectObject(CFont* font);
    // A region goes through SelectClipRgn, so this returns SelectClipRgn's int rather than a
    // previous object.
    int SelectObject(CRgn* region) { return SelectClipRgn(region); }
    CGdiObject* SelectStockObject(int index);
    CBitmap* GetCurrentBitmap() const;
    CFont* GetCurrentFont() const;
    int SaveDC() { return ::SaveDC(m_hDC); }
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }

    POINT SetViewportOrg(int x, int y);
    POINT SetViewportOrg(POINT p) { return SetViewportOrg(p.x, p.y); }
    // Returns the origin after the offset, whereas SetViewportOrg and MoveTo return the value from
    // before the call.
    POINT OffsetViewportOrg(int dx, int dy);
    POINT GetViewportOrg() const;

    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    int GetBkMode() const { return ::GetBkMode(m_hDC); }
    int SetROP2(int mode) { return ::SetROP2(m_hDC, mode); }
    int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
    int GetStretchBltMode() const { return ::GetStretchBltMode(m_hDC); }
    BOOL DrawFocusRect(const RECT* rect) { return ::DrawFocusRect(m_hDC, rect); }
    int GetROP2() const { return ::GetROP2(m_hDC); }
    UINT SetTextAlign(UINT align) { return ::SetTextAlign(m_hDC, align); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

    int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
    // The RECT pointer must not be null, because it is dereferenced without a check.
    int IntersectClipRect(const RECT* r) { return ::IntersectClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
    int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }
    int ExcludeClipRect(const RECT* r) { return ::ExcludeClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
    // A null region passes a null HRGN, which in GDI removes the clip region.
    int SelectClipRgn(CRgn* region) { return ::SelectClipRgn(m_hDC, region ? static_cast<HRGN>(*region) : nullptr); }
    int GetClipBox(RECT* box) const { return ::GetClipBox(m_hDC, box); }
    BOOL PtVisible(int x, int y) const { return ::PtVisible(m_hDC, x, y); }

    // A null source passes a null source HDC, which suits raster operations that read no source.
    BOOL BitBlt(int x, int y, int w, int h, CDC* source, int sx, int sy, DWORD rop);
    BOOL StretchBlt(int x, int y, int w, int h, CDC* source, int sx, int sy, int sw, int sh, DWORD rop);
    BOOL TransparentBlt(int x, int y, int w, int h, CDC* source, int sx, int sy, int sw, int sh, UINT transparent);
    BOOL PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
    void FillRect(const RECT* rect, CBrush* brush) { ::FillRect(m_hDC, rect, brush ? static_cast<HBRUSH>(*brush) : nullptr); }
    void FrameRect(const RECT* rect, CBrush* brush) { ::FrameRect(m_hDC, rect, brush ? static_cast<HBRUSH>(*brush) : nullptr); }
    void InvertRect(const RECT* rect) { ::InvertRect(m_hDC, rect); }
    // Fills with `colour` and leaves it as the DC's background colour, as MFC does.
    void FillSolidRect(const RECT* rect, COLORREF colour);
    // Width and height become right = x + w and bottom = y + h; for example, (10,20,30,40) fills
    // the rectangle from (10,20) to (40,60).
    void FillSolidRect(int x, int y, int w, int h, COLORREF colour);
    // One-pixel frame: top and left edges in the first colour, bottom and right in the second.
    void Draw3dRect(const RECT* rect, COLORREF top_left, COLORREF bottom_right);
    void Draw3dRect(int x, int y, int w, int h, COLORREF top_left, COLORREF bottom_right);
    POINT MoveTo(int x, int y);
    POINT MoveTo(POINT p) { return MoveTo(p.x, p.y); }
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL LineTo(POINT p) { return ::LineTo(m_hDC, p.x, p.y); }
    BOOL Polyline(const POINT* points, int count) { return ::Polyline(m_hDC, points, count); }
    BOOL Polygon(const POINT* points, int count) { return ::Polygon(m_hDC, points, count); }
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    BOOL Rectangle(const RECT* r) { return ::Rectangle(m_hDC, r->left, r->top, r->right, r->bottom); }
    COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }

    int DrawText(const wchar_t* text, int count, RECT* rect, UINT format) { return ::DrawText(m_hDC, text, count, rect, format); }
    int DrawText(const std::wstring& text, RECT* rect, UINT format)
    {
        // The count comes from size(), so exactly the string's characters are drawn, embedded
        // nulls included.
        return ::DrawText(m_hDC, text.c_str(), static_cast<int>(text.size()), rect, format);
    }
    BOOL TextOut(int x, int y, const wchar_t* text, int count) { return ::TextOut(m_hDC, x, y, text, count); }
    BOOL TextOut(int x, int y, const std::wstring& text)
    {
        return ::TextOut(m_hDC, x, y, text.c_str(), static_cast<int>(text.size()));
    }
    SIZE GetTextExtent(const wchar_t* text, int count) const;
    SIZE GetTextExtent(const std::wstring& text) const { return GetTextExtent(text.c_str(), static_cast<int>(text.size())); }
    BOOL GetTextMetrics(TEXTMETRICW* metrics) const { return ::GetTextMetrics(m_hDC, metrics); }

    // Changing m_hDC directly bypasses the map that Attach and Detach maintain.
    HDC m_hDC = nullptr;

private:
    // Set only by make_temporary_cdc; it keeps the destructor from deleting the DC.
    bool m_temporary = false;
    friend CDC* make_temporary_cdc(HDC);
};
