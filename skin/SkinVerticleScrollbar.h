// CSkinVerticleScrollbar: the bitmap scroll bar the skinned list places at its
// right (top, up arrow, stretched span, thumb, down arrow, bottom). The thumb
// follows the list's vertical scroll position P and limit L (GetScrollPos /
// GetScrollLimit, in rows); arrows step a line (held: again 250 ms after the
// press, then every 50 ms, and once on release), the track pages, a thumb
// drag scrolls the list by whole rows through a zero-delay timer so that a
// burst of moves costs one scroll.
//
// With L <= 0, or a track too short for the thumb, the ratio of thumb travel
// to rows is never divided by: the thumb stays at the track's start (undrawn
// when L <= 0) and a drag scrolls back to row 0 (L <= 0) or not at all. The
// release, WM_CANCELMODE and a lost capture stop the repeat timers.
// UI thread. The bitmaps are lent by the resource store.
#pragma once

#include "platform/controls/controls.h"
#include "skin/SkinBitmapPiece.h"

class CSkinListCtrl;

class CSkinVerticleScrollbar : public CStatic {
public:
    CSkinVerticleScrollbar() = default;
    ~CSkinVerticleScrollbar() override = default;

    // The list the bar scrolls; set by the list.
    CSkinListCtrl* m_pList = nullptr;

    BOOL SetBitmaps(HBITMAP top, HBITMAP bottom, HBITMAP upArrow, HBITMAP downArrow, HBITMAP span, HBITMAP thumb);
    // Recomputes the thumb from the list's scroll state, holds it in the track, redraws.
    void UpdateThumbPosition();
    void LineUp();
    void LineDown();
    void PageUp();
    void PageDown();

    // The bar's width as the list places it: the top bitmap's width.
    int GetBarWidth() const { return m_top.Width(); }
    // The thumb's top edge, client pixels.
    int GetThumbTop() const { return m_nThumbTop; }

    // Timers: 1 repeats a held arrow, 2 is the delay before it, 3 carries out a drag's scroll.
    static constexpr UINT_PTR TIMER_REPEAT = 1, TIMER_DELAY = 2, TIMER_DRAG = 3;
    static constexpr UINT REPEAT_MS = 50, DELAY_MS = 250, DRAG_MS = 0;

protected:
    BOOL OnEraseBkgnd(CDC* pDC) override;
    void OnLButtonDown(UINT nFlags, CPoint point) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;
    void OnMouseMove(UINT nFlags, CPoint point) override;
    void OnPaint() override;
    void OnTimer(UINT_PTR nIDEvent) override;
    void OnCancelMode() override;
    void OnCaptureChanged(CWnd* pWnd) override;

private:
    int ClientHeight() const;
    int TrackStart() const { return m_top.Height() + m_up.Height(); }
    int TrackEnd() const { return ClientHeight() - m_bottom.Height() - m_down.Height(); }
    // Thumb travel per row; <= 0 when the list cannot scroll or the track has no room.
    double Ratio(int limit) const;
    void LimitThumbPosition();
    void Draw();
    void StopRepeat();

    bool m_bMouseDownThumb = false;
    bool m_bMouseDownArrowUp = false;
    bool m_bMouseDownArrowDown = false;
    int m_nThumbTop = 0;
    double m_dbThumbInterval = 0;
    CSize m_pendingScroll; // (0, pixels) of the drag, carried out by timer 3
    CSkinBitmapPiece m_top, m_bottom, m_up, m_down, m_span, m_thumb;
};
