// CPainter: copies skin bitmaps into a device context: opaque, colour-keyed
// (stretched), tiled across or down without stretching (the last tile cut),
// and a band of shades of one hue. Each call makes and frees its own memory
// DCs; a null or empty bitmap draws nothing. UI thread.
#pragma once

#include "platform/base/atltypes.h"
#include "platform/gdi/cdc.h"

class CPainter {
public:
    // `pDC` must not be null; the painter does not own it.
    explicit CPainter(CDC* pDC);

    // Copies the bitmap's top-left block of the source's size (the whole
    // bitmap when the source is empty) through a temporary, then that
    // temporary's block at the source's top-left to `dest`; so only a source
    // at (0, 0) reproduces the bitmap.
    BOOL DrawBitmap(CBitmap* bitmap, CPoint dest, CRect source);
    // The source block stretched into `dest`, pixels equal to `key` skipped.
    BOOL DrawTransparent(CBitmap* bitmap, CRect source, COLORREF key, CRect dest);
    // The source block (empty: the whole bitmap) repeated left to right,
    // keyed, at the destination's height, the last tile cut at its right edge.
    BOOL DrawHorzTiled(CBitmap* bitmap, CRect dest, CRect source, COLORREF key);
    // The same down the destination, at its width, cut at its bottom.
    BOOL DrawVertTiled(CBitmap* bitmap, CRect dest, CRect source, COLORREF key);
    // Rows of shades of one hue (HLS on 0..240), cut to the rectangle.
    void DrawGradientBand(CRect rect, WORD hue, WORD luminance, WORD saturation);
    // Re-creates `dest` as a screen-compatible bitmap of the source block's size holding that block.
    static BOOL CopyBitmap(CBitmap* dest, CBitmap* source, CRect sourceRect);

private:
    CDC* m_pDC;
};
