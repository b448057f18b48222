// CSkinHorizontalScrollbar: the bitmap scroll bar the skinned list places
// below itself (left arrow, stretched span, right arrow, thumb). As the
// vertical bar (SkinVerticleScrollbar.h), in pixels of the list's horizontal
// scroll state; a thumb drag scrolls the list at once. The right end of the
// track is measured with the right arrow's width. A release on either arrow
// steps once, whether or not the press was there.
// UI thread. The bitmaps are lent by the resource store.
#pragma once

#include "platform/controls/controls.h"
#include "skin/SkinBitmapPiece.h"

class CSkinListCtrl;

class CSkinHorizontalScrollbar : public CStatic {
public:
    CSkinHorizontalScrollbar() = default;
    ~CSkinHorizontalScrollbar() override = default;

    // The list the bar scrolls; set by the list.
    CSkinListCtrl* m_pList = nullptr;

    BOOL SetBitmaps(HBITMAP leftArrow, HBITMAP rightArrow, HBITMAP thumb, HBITMAP span);
    void UpdateThumbPosition();
    void LineLeft();
    void LineRight();
    void PageLeft();
    void PageRight();

    // The bar's height as the list places it: the left arrow's height.
    int GetBarHeight() const { return m_left.Height(); }
    // The thumb's left edge, client pixels.
    int GetThumbLeft() const { return m_nThumbLeft; }

    static constexpr UINT_PTR TIMER_REPEAT = 1, TIMER_DELAY = 2;
    static constexpr UINT REPEAT_MS = 50, DELAY_MS = 250;

protected:
    void OnPaint() override;
    void OnLButtonDown(UINT nFlags, CPoint point) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;
    void OnMouseMove(UINT nFlags, CPoint point) override;
    void OnTimer(UINT_PTR nIDEvent) override;
    void OnCancelMode() override;
    void OnCaptureChanged(CWnd* pWnd) override;

private:
    int ClientWidth() const;
    int TrackStart() const { return m_left.Width(); }
    int TrackEnd() const { return ClientWidth() - m_right.Width(); }
    double Ratio(int limit) const;
    void LimitThumbPosition();
    void Draw();
    void StopRepeat();

    bool m_bMouseDownThumb = false;
    bool m_bMouseDownArrowLeft = false;
    bool m_bMouseDownArrowRight = false;
    bool m_bDragging = false;
    int m_nThumbLeft = 0;
    double m_dbThumbInterval = 0;
    CSkinBitmapPiece m_left, m_right, m_thumb, m_span;
};
