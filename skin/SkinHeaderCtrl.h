// CSkinHeaderCtrl: the skinned list's header, painted whole from three lent
// bitmaps (start, span, end) through an off-screen context: the first column
// in display order shows the whole start bitmap, every other column two
// pixels of it as a divider; titles in 15-px Arial, 0xC3C3C3, centred, cut
// with an ellipsis. A right press posts WM_LIST_HEADER_MENU (the screen point,
// MakeHeaderPointParam), a left press WM_LIST_SORT, to the main view when
// there is one. It never changes the cursor. UI thread.
#pragma once

#include "platform/controls/list_ctrl.h"
#include "platform/gdi/cfont.h"
#include "skin/SkinBitmapPiece.h"

class CSkinHeaderCtrl : public CHeaderCtrl {
public:
    CSkinHeaderCtrl() = default;
    ~CSkinHeaderCtrl() override = default;

    BOOL SetBitmaps(HBITMAP start, HBITMAP span, HBITMAP end);

    static constexpr COLORREF BACKGROUND = 0x2C2630;
    static constexpr COLORREF TEXT = 0xC3C3C3;
    static constexpr int TITLE_CHARS = 255; // characters of a column title drawn

protected:
    // Owner-draw hook called for each column; the header paints everything in OnPaint.
    virtual void DrawItem(DRAWITEMSTRUCT* lpDrawItemStruct);
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    void OnRButtonDown(UINT nFlags, CPoint point) override;
    void OnLButtonDown(UINT nFlags, CPoint point) override;
    BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) override;

private:
    CSkinBitmapPiece m_start, m_span, m_end;
    CFont m_font; // made on the first paint, kept
};
