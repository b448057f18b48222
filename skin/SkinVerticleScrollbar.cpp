/*
 * Draws the skinned vertical scroll bar and drives the list's vertical scrolling from it. The
 * thumb's top is TrackStart plus Ratio times the list's scroll position. Arrows work through a
 * delay timer followed by a repeat timer, and a thumb drag's scroll is handed to a zero-delay
 * timer. The press flags set on button down steer OnLButtonUp and OnTimer. Losing capture or
 * WM_CANCELMODE clears the flags and stops repeating.
 */
#include "skin/SkinVerticleScrollbar.h"

#include "platform/window/scroll_info.h"
#include "skin/MyMemDC.h"
#include "skin/SkinListCtrl.h"

#include <cmath>

namespace {
constexpr COLORREF BACKGROUND = 0x6B524A;
}

BOOL CSkinVerticleScrollbar::SetBitmaps(HBITMAP top, HBITMAP bottom, HBITMAP upArrow, HBITMAP downArrow, HBITMAP span,
    HBITMAP thumb)
{
    m_top.Set(top);
    m_bottom.Set(bottom);
    m_up.Set(upArrow);
    m_down.Set(downArrow);
    m_span.Set(span);
    m_thumb.Set(thumb);
    // The thumb starts at the track's start until UpdateThumbPosition reads the list's state.
    m_nThumbTop = TrackStart();
    return 1;
}

int CSkinVerticleScrollbar::ClientHeight() const
{
    CRect client;
    GetClientRect(&client);
    return client.Height();
}

// Free track length divided by the limit gives pixels per row. For example, a client height of
// 200, top 10, up 16, down 16, bottom 10 and thumb 20 leave 128 pixels of room; with a limit of 64
// that is 2 pixels per row. If the track is shorter than the thumb, the result is negative.
double CSkinVerticleScrollbar::Ratio(int limit) const
{
    if (limit <= 0)
        return 0;
    const double room = static_cast<double>(ClientHeight()) - m_top.Height() - m_up.Height() - m_down.Height() -
        m_bottom.Height() - m_thumb.Height();
    return room / limit;
}

void CSkinVerticleScrollbar::UpdateThumbPosition()
{
    const int limit = m_pList ? m_pList->GetScrollLimit(SB_VERT) : 0;
    const int position = m_pList ? m_pList->GetScrollPos(SB_VERT) : 0;
    m_dbThumbInterval = Ratio(limit);
    m_nThumbTop = TrackStart();
    // With the numbers above, position 10 puts the thumb's top at 26 + 20 = 46.
    if (m_dbThumbInterval > 0)
        m_nThumbTop += SkinClampToInt(m_dbThumbInterval * position);
    LimitThumbPosition();
    Draw();
}

void CSkinVerticleScrollbar::LimitThumbPosition()
{
    // The end bound is checked first, then the start bound, so when the track is shorter than the
    // thumb the thumb ends up at the track's start.
    if (m_nThumbTop + m_thumb.Height() > TrackEnd())
        m_nThumbTop = TrackEnd() - m_thumb.Height();
    if (m_nThumbTop < TrackStart())
        m_nThumbTop = TrackStart();
}

void CSkinVerticleScrollbar::Draw()
{
    if (m_hWnd)
        Invalidate(FALSE);
}

void CSkinVerticleScrollbar::OnPaint()
{
    CPaintDC dc(m_hWnd);
    CRect client;
    GetClientRect(&client);
    if (client.IsRectEmpty())
        return;
    const int h = client.Height();
    CMyMemDC mem(&dc, client);
    CDC pieces;
    pieces.CreateCompatibleDC(&dc);
    mem.FillSolidRect(&client, BACKGROUND);
    m_top.Draw(mem, pieces, 0, 0);
    m_up.Draw(mem, pieces, 0, m_top.Height());
    // The span is stretched from the track's start to the client bottom, and the down arrow and
    // bottom pieces are then drawn over its lower part.
    m_span.Stretch(mem, pieces, 0, TrackStart(), m_span.Width(), h - TrackStart());
    m_down.Draw(mem, pieces, 0, h - m_bottom.Height() - m_down.Height());
    m_bottom.Draw(mem, pieces, 0, h - m_bottom.Height());
    if (m_pList && m_pList->GetScrollLimit(SB_VERT) > 0)
        m_thumb.Draw(mem, pieces, 0, m_nThumbTop);
}

BOOL CSkinVerticleScrollbar::OnEraseBkgnd(CDC* pDC) { return CStatic::OnEraseBkgnd(pDC); }

void CSkinVerticleScrollbar::OnLButtonDown(UINT nFlags, CPoint point)
{
    SetCapture();
    const int trackEnd = TrackEnd();
    // The up arrow's hit rectangle runs from below the top piece to the track's start. The down
    // arrow's runs from TrackEnd for the down bitmap's height. The thumb is tested first, so it
    // wins where the rectangles overlap.
    const CRect thumb(0, m_nThumbTop, m_thumb.Width(), m_nThumbTop + m_thumb.Height());
    const CRect up(0, m_top.Height(), m_up.Width(), TrackStart());
    const CRect down(0, trackEnd, m_down.Width(), trackEnd + m_down.Height());
    if (thumb.PtInRect(point)) {
        m_bMouseDownThumb = true;
    } else if (down.PtInRect(point)) {
        m_bMouseDownArrowDown = true;
        SetTimer(TIMER_DELAY, DELAY_MS);
    } else if (up.PtInRect(point)) {
        m_bMouseDownArrowUp = true;
        SetTimer(TIMER_DELAY, DELAY_MS);
    }
    CStatic::OnLButtonDown(nFlags, point);
}

void CSkinVerticleScrollbar::OnLButtonUp(UINT nFlags, CPoint point)
{
    // Taken before the capture goes: losing it clears the flags.
    const bool thumbPressed = m_bMouseDownThumb;
    const bool upPressed = m_bMouseDownArrowUp;
    const bool downPressed = m_bMouseDownArrowDown;
    // The thumb is recomputed before the hit tests, so the tests below use its current place
    // rather than a dragged one.
    UpdateThumbPosition();
    StopRepeat();
    if (GetCapture() == this)
        ::ReleaseCapture();
    const int trackEnd = TrackEnd();
    const CRect thumb(0, m_nThumbTop, m_thumb.Width(), m_nThumbTop + m_thumb.Height());
    const CRect up(0, m_top.Height(), m_up.Width(), TrackStart());
    const CRect down(0, trackEnd, m_down.Width(), trackEnd + m_down.Height());
    // An arrow steps only if it was also the one pressed. A release on the thumb does nothing. Any
    // other release that did not start on the thumb pages toward the pointer, judged against the
    // thumb's top.
    if (up.PtInRect(point) && upPressed) {
        LineUp();
    } else if (down.PtInRect(point) && downPressed) {
        LineDown();
    } else if (thumb.PtInRect(point)) {
        // nothing
    } else if (!thumbPressed) {
        if (point.y > m_nThumbTop)
            PageDown();
        else
            PageUp();
    }
    m_bMouseDownThumb = m_bMouseDownArrowUp = m_bMouseDownArrowDown = false;
    CStatic::OnLButtonUp(nFlags, point);
}

void CSkinVerticleScrollbar::OnMouseMove(UINT nFlags, CPoint point)
{
    if (m_bMouseDownThumb && m_pList) {
        // The thumb is centred on the pointer. For example, at 2 pixels per row, a track start of
        // 26, y 70 and a 20-pixel thumb give a top of 60, a target of row 17 and, from row 10, 7
        // rows; with 18-pixel rows that is 126 pixels.
        m_nThumbTop = point.y - m_thumb.Height() / 2;
        const int limit = m_pList->GetScrollLimit(SB_VERT);
        const int position = m_pList->GetScrollPos(SB_VERT);
        m_dbThumbInterval = Ratio(limit);
        // No room to scroll: back to the first row. No room for the thumb: no scroll.
        double rows = -static_cast<double>(position);
        if (limit > 0 && m_dbThumbInterval > 0)
            rows = std::trunc((m_nThumbTop - TrackStart()) / m_dbThumbInterval) - position;
        if (limit <= 0 || m_dbThumbInterval > 0) {
            CRect row;
            const int rowHeight = m_pList->GetItemCount() > 0 && m_pList->GetItemRect(0, &row, LVIR_BOUNDS) ? row.Height() : 0;
            m_pendingScroll = CSize(0, SkinClampToInt(rows * rowHeight));
            // Setting the same timer id again replaces the pending timer, so a burst of moves ends
            // in one scroll using the latest pending amount.
            SetTimer(TIMER_DRAG, DRAG_MS);
        }
        LimitThumbPosition();
        Draw();
    }
    CStatic::OnMouseMove(nFlags, point);
}

void CSkinVerticleScrollbar::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == TIMER_DELAY) {
        if (m_bMouseDownArrowDown || m_bMouseDownArrowUp) {
            // The delay timer is swapped for the repeat timer, so the held arrow repeats every
            // REPEAT_MS from here on.
            KillTimer(TIMER_DELAY);
            SetTimer(TIMER_REPEAT, REPEAT_MS);
            // The first repeat comes with the end of the delay.
            if (m_bMouseDownArrowDown)
                LineDown();
            else
                LineUp();
        }
    } else if (nIDEvent == TIMER_REPEAT) {
        if (m_bMouseDownArrowDown)
            LineDown();
        else if (m_bMouseDownArrowUp)
            LineUp();
    } else if (nIDEvent == TIMER_DRAG) {
        // The drag timer kills itself, so it fires once per pending scroll.
        KillTimer(TIMER_DRAG);
        if (m_pList)
            m_pList->Scroll(m_pendingScroll);
    }
    CStatic::OnTimer(nIDEvent);
}

void CSkinVerticleScrollbar::StopRepeat()
{
    // The drag timer is not stopped here, so a scroll still pending from a drag is carried out
    // after release.
    KillTimer(TIMER_REPEAT);
    KillTimer(TIMER_DELAY);
}

void CSkinVerticleScrollbar::OnCancelMode()
{
    StopRepeat();
    m_bMouseDownThumb = m_bMouseDownArrowUp = m_bMouseDownArrowDown = false;
    CStatic::OnCancelMode();
}

void CSkinVerticleScrollbar::OnCaptureChanged(CWnd* pWnd)
{
    StopRepeat();
    m_bMouseDownThumb = m_bMouseDownArrowUp = m_bMouseDownArrowDown = false;
    CStatic::OnCaptureChanged(pWnd);
}

// Each step sends the matching WM_VSCROLL code to the list, re-reads the thumb from the list's new
// position and invalidates the list. All four steps do nothing without a list.
void CSkinVerticleScrollbar::LineUp()
{
    if (!m_pList)
        return;
    m_pList->SendMessage(WM_VSCROLL, SB_LINEUP, 0);
    UpdateThumbPosition();
    m_pList->Invalidate(FALSE);
}

void CSkinVerticleScrollbar::LineDown()
{
    if (!m_pList)
        return;
    m_pList->SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
    UpdateThumbPosition();
    m_pList->Invalidate(FALSE);
}

void CSkinVerticleScrollbar::PageUp()
{
    if (!m_pList)
        return;
    m_pList->SendMessage(WM_VSCROLL, SB_PAGEUP, 0);
    UpdateThumbPosition();
    m_pList->Invalidate(FALSE);
}

void CSkinVerticleScrollbar::PageDown()
{
    if (!m_pList)
        return;
    m_pList->SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
    UpdateThumbPosition();
    m_pList->Invalidate(FALSE);
}
