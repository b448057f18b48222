/*
 * Draws skin bitmaps through memory DCs that live for one call. SelectedBitmap selects the bitmap
 * into a new DC and reselects the old one when the call ends. Each draw blits or transparent-blits
 * from that DC into the painter's DC. DrawGradientBand builds its rows from HLS values through
 * CColor.
 */
#include "skin/Painter.h"

#include "skin/Color.h"
#include "skin/DebugHelper.h"

#include <algorithm>
#include <cassert>

namespace {

// The bitmap's size; false for a null or empty bitmap.
bool bitmap_size(CBitmap* bitmap, SIZE& size)
{
    BITMAP info;
    // An unreadable handle counts as no bitmap, so the drawing calls stop before selecting it.
    if (!bitmap || !bitmap->m_hObject || !bitmap->GetBitmap(&info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return false;
    size = { info.bmWidth, info.bmHeight };
    return true;
}

// A memory DC holding a bitmap for the length of one drawing call.
class SelectedBitmap {
public:
    SelectedBitmap(CDC* compatible, CBitmap* bitmap)
    {
        m_dc.CreateCompatibleDC(compatible);
        // The previous bitmap is kept so the destructor can put it back; a bitmap cannot be freed
        // while it is selected.
        m_old = m_dc.SelectObject(bitmap);
    }
    ~SelectedBitmap() { m_dc.SelectObject(m_old); }
    CDC* dc() { return &m_dc; }

private:
    CDC m_dc;
    CBitmap* m_old = nullptr;
};

} // namespace

CPainter::CPainter(CDC* pDC)
    : m_pDC(pDC)
{
    assert(pDC);
}

BOOL CPainter::DrawBitmap(CBitmap* bitmap, CPoint dest, CRect source)
{
    SIZE size;
    if (!bitmap_size(bitmap, size))
        return FALSE;
    // An empty source means the whole bitmap: over a 40x20 bitmap it copies 40x20.
    const int w = source.IsRectEmpty() ? size.cx : source.Width();
    const int h = source.IsRectEmpty() ? size.cy : source.Height();
    SelectedBitmap from(m_pDC, bitmap);
    CBitmap temporary;
    // The staging bitmap is w x h, so the second blit, reading from source.left and source.top,
    // finds pixels only inside that w x h area.
    temporary.CreateCompatibleBitmap(m_pDC, w, h);
    SelectedBitmap staged(m_pDC, &temporary);
    staged.dc()->BitBlt(0, 0, w, h, from.dc(), 0, 0, SRCCOPY);
    m_pDC->BitBlt(dest.x, dest.y, w, h, staged.dc(), source.left, source.top, SRCCOPY);
    return TRUE;
}

BOOL CPainter::DrawTransparent(CBitmap* bitmap, CRect source, COLORREF key, CRect dest)
{
    SIZE size;
    // Unlike the tiled calls, an empty source is refused here rather than read as the whole
    // bitmap.
    if (!bitmap_size(bitmap, size) || source.IsRectEmpty() || dest.IsRectEmpty())
        return FALSE;
    SelectedBitmap from(m_pDC, bitmap);
    return m_pDC->TransparentBlt(dest.left, dest.top, dest.Width(), dest.Height(), from.dc(), source.left, source.top,
        source.Width(), source.Height(), key);
}

namespace {

// Tiles `source` (the whole bitmap when empty) across `dest` unstretched along
// one axis; the last tile is cut at the edge.
BOOL draw_tiled(CDC* dc, CBitmap* bitmap, CRect dest, CRect source, COLORREF key, bool horizontal)
{
    SIZE size;
    // A null or unreadable bitmap draws nothing yet still reports TRUE; every path here returns
    // TRUE.
    if (!bitmap_size(bitmap, size))
        return TRUE;
    if (source.IsRectEmpty())
        source = CRect(0, 0, size.cx, size.cy);
    if (dest.IsRectEmpty())
        return TRUE;
    SelectedBitmap from(nullptr, bitmap);
    // The step is positive, because a non-empty source and a readable bitmap both have positive
    // sizes, so the loop ends.
    const int step = horizontal ? source.Width() : source.Height();
    const int start = horizontal ? dest.left : dest.top;
    const int end = horizontal ? dest.right : dest.bottom;
    for (int at = start; at < end; at += step) {
        // Tiles are copied 1:1 (source length equals destination length): a 16-wide source over 40
        // pixels draws 16, 16 and 8.
        const int length = std::min<int>(step, end - at);
        BOOL drawn = horizontal
            ? dc->TransparentBlt(at, dest.top, length, dest.Height(), from.dc(), source.left, source.top, length, dest.Height(), key)
            : dc->TransparentBlt(dest.left, at, dest.Width(), length, from.dc(), source.left, source.top, dest.Width(), length, key);
        // A failed tile is traced and the remaining tiles are still drawn.
        if (!drawn)
            DebugHelperTrace({ __FILE__, __LINE__, 4096 }, "draw_tiled: a tile failed");
    }
    return TRUE;
}

} // namespace

BOOL CPainter::DrawHorzTiled(CBitmap* bitmap, CRect dest, CRect source, COLORREF key)
{
    return draw_tiled(m_pDC, bitmap, dest, source, key, true);
}

BOOL CPainter::DrawVertTiled(CBitmap* bitmap, CRect dest, CRect source, COLORREF key)
{
    return draw_tiled(m_pDC, bitmap, dest, source, key, false);
}

void CPainter::DrawGradientBand(CRect rect, WORD hue, WORD luminance, WORD saturation)
{
    if (rect.IsRectEmpty())
        return;
    auto row = [&](int y, COLORREF colour) {
        // Every row passes through this clip, so rows computed past the bottom are dropped.
        if (y >= rect.top && y < rect.bottom)
            m_pDC->FillSolidRect(rect.left, y, rect.Width(), 1, colour);
    };
    // The top row is darker and less saturated than the input, with floors of 10 and 20: luminance
    // 120 and saturation 200 give 110 and 160.
    row(rect.top, CColor::HLSToRGB(hue, static_cast<WORD>(std::max(luminance - 10, 10)),
                      static_cast<WORD>(std::max(saturation - 40, 20))));
    row(rect.top + 1, CColor::HLSToRGB(static_cast<WORD>(hue + 2), 223, 240));
    int start_l = 105, start_s = 200;
    // Choosing the starting shade: luminance 150 gives 109 with saturation 210, 170 gives 138 with
    // 140, 214 gives 161 with 13. Below 149 the defaults 105 and 200 stay.
    if (luminance >= 149 && luminance <= 162) {
        start_l = 2 * luminance - 191;
        start_s = 210;
    } else if (luminance >= 163 && luminance <= 188) {
        start_l = luminance - 32;
        start_s = 140;
    } else if (luminance >= 189 && luminance <= 240) {
        start_l = static_cast<int>((luminance - 188) * 10 / 52.0 + 156);
        start_s = 13;
    }
    const int end_l = 230, end_s = luminance >= 200 ? 80 : 235;
    const int n = rect.Height();
    for (int i = 0; i < n; ++i) {
        // Integer steps across the height. The shaded rows start two below the top, so the last
        // two land outside and are clipped.
        const int l = start_l + (end_l - start_l) * i / n;
        const int s = start_s + (end_s - start_s) * i / n;
        row(rect.top + 2 + i, CColor::HLSToRGB(hue, static_cast<WORD>(l), static_cast<WORD>(s)));
    }
}

BOOL CPainter::CopyBitmap(CBitmap* dest, CBitmap* source, CRect sourceRect)
{
    SIZE size;
    if (!dest || !bitmap_size(source, size) || sourceRect.IsRectEmpty())
        return FALSE;
    // The old bitmap is freed first, so on failure dest is left empty.
    dest->DeleteObject();
    CDC screen;
    screen.CreateCompatibleDC(nullptr);
    if (!dest->CreateCompatibleBitmap(&screen, sourceRect.Width(), sourceRect.Height()))
        return FALSE;
    SelectedBitmap from(nullptr, source);
    SelectedBitmap to(nullptr, dest);
    to.dc()->BitBlt(0, 0, sourceRect.Width(), sourceRect.Height(), from.dc(), sourceRect.left, sourceRect.top, SRCCOPY);
    return TRUE;
}
