// CSliderCtrlEx: the skinned horizontal slider: a fill bitmap tiled from the
// left edge to the thumb's centre and the thumb bitmap of its state, over
// the background of its background window. Dragging and release reach the
// notify window as WM_HSCROLL (SB_THUMBTRACK, SB_ENDSCROLL), sent. UI thread.
#pragma once

#include "skin/BaseWnd.h"

// The WM_HSCROLL wParam a slider sends: the code in the low word and the
// whole 32-bit position above it (platform::make_scroll_wparam; receivers
// read it with platform::scroll_position). The one place that packs it.
WPARAM MakeSliderScrollParam(UINT code, int position);

class CSliderCtrlEx : public CBaseWnd {
public:
    enum Bitmap { THUMB_NORMAL, THUMB_HOVER, THUMB_PRESSED, THUMB_DISABLED, FILL };

    CSliderCtrlEx();
    ~CSliderCtrlEx() override;

    // A maximum below the minimum is raised to it; the position is clamped.
    void SetRange(int minimum, int maximum, BOOL redraw = FALSE);
    // Clamped into the range; repaints; sends nothing.
    void SetPos(int position);
    int GetPos() const { return m_nPos; }
    int GetRangeMin() const { return m_nMin; }
    int GetRangeMax() const { return m_nMax; }
    BOOL SetBitmaps(HBITMAP thumbNormal, HBITMAP thumbHover, HBITMAP thumbPressed, HBITMAP thumbDisabled, HBITMAP fill);
    BOOL SetBitmapIds(UINT thumbNormal, UINT thumbHover, UINT thumbPressed, UINT thumbDisabled, UINT fill);
    BOOL SetComponentBitmaps(const std::array<HBITMAP, 13>& bitmaps) override;
    void SetMargins(CRect thumbInset, CRect trackInset);
    // The thumb in client coordinates; with an empty range or no room for a
    // track it sits at the track's left end.
    CRect GetThumbRect() const;
    // The (unclamped) position of a client point; the minimum with an empty
    // range or no room for a track.
    int PosFromPoint(CPoint point) const;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    int GetDrawnThumbState() const { return m_nDrawnState; }

protected:
    void OnDraw(CDC* pDC) override;
    void DescribeFace(FaceKey& key) const override;
    BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) override;
    void OnLButtonDown(UINT nFlags, CPoint point) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;
    void OnMouseMove(UINT nFlags, CPoint point) override;
    void OnMouseLeave() override;

private:
    void LoadBitmaps();
    // The thumb's width and the path of its centre; false without a thumb bitmap.
    bool TrackGeometry(int& thumbWidth, CRect& track) const;
    void Notify(UINT code);

    int m_nMin = 0;
    int m_nMax = 100;
    int m_nPos = 0;
    SkinBitmap m_bitmaps[5];
    UINT m_nIds[5] = {};
    HBITMAP m_hBitmaps[5] = {};
    CRect m_rcThumbInset;
    CRect m_rcTrackInset;
    bool m_bThumbHover = false;
    int m_nDrawnState = THUMB_NORMAL;
};
