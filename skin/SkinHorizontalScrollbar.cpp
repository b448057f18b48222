/*
 * Draws a horizontal scroll bar for a skinned list and turns presses, drags and held arrows into
 * scrolling of that list. After each scroll, UpdateThumbPosition places the thumb from the list's
 * scroll limit and position, scaled to the track's free width. Arrow presses start a delay timer
 * that becomes a repeat timer. Capture loss and cancel mode clear the press state and timers.
 */
#include "skin/SkinHorizontalScrollbar.h"

#include "platform/window/scroll_info.h"
#include "skin/MyMemDC.h"
#include "skin/SkinListCtrl.h"

#include <cmath>

namespace {
constexpr COLORREF BACKGROUND = 0x76554C;
}

BOOL CSkinHorizontalScrollbar::SetBitmaps(HBITMAP leftArrow, HBITMAP rightArrow, HBITMAP thumb, HBITMAP span)
{
    m_left.Set(leftArrow);
    m_right.Set(rightArrow);
    m_thumb.Set(thumb);
    m_span.Set(span);
    // The thumb starts at the track's start until UpdateThumbPosition scales it to the list.
    m_nThumbLeft = TrackStart();
    return 1;
}

int CSkinHorizontalScrollbar::ClientWidth() const
{
    CRect client;
    GetClientRect(&client);
    return client.Width();
}

// Pixels of track per scroll unit: for a 200-px client with 16-px arrows and a 20-px thumb, room
// is 148, and a limit of 74 gives 2.0.
double CSkinHorizontalScrollbar::Ratio(int limit) const
{
    if (limit <= 0)
        return 0;
    // The thumb's own width is taken off, so a thumb at the full limit still fits before the right
    // arrow.
    const double room = static_cast<double>(ClientWidth()) - m_left.Width() - m_thumb.Width() - m_right.Width();
    return room / limit;
}

void CSkinHorizontalScrollbar::UpdateThumbPosition()
{
    const int limit = m_pList ? m_pList->GetScrollLimit(SB_HORZ) : 0;
    const int position = m_pList ? m_pList->GetScrollPos(SB_HORZ) : 0;
    m_dbThumbInterval = Ratio(limit);
    m_nThumbLeft = TrackStart();
    // A ratio of 0 or less, meaning no limit or no room, leaves the thumb at the track's start.
    // With a ratio of 2.0 and position 10, the thumb sits 20 px past the start.
    if (m_dbThumbInterval > 0)
        m_nThumbLeft += SkinClampToInt(m_dbThumbInterval * position);
    LimitThumbPosition();
    Draw();
}

void CSkinHorizontalScrollbar::LimitThumbPosition()
{
    // The right edge is checked first and the left edge second, so when the thumb is wider than
    // the track it ends at the track's start.
    if (m_nThumbLeft + m_thumb.Width() > TrackEnd())
        m_nThumbLeft = TrackEnd() - m_thumb.Width();
    if (m_nThumbLeft < TrackStart())
        m_nThumbLeft = TrackStart();
}

void CSkinHorizontalScrollbar::Draw()
{
    if (m_hWnd)
        Invalidate(FALSE);
}

void CSkinHorizontalScrollbar::OnPaint()
{
    CPaintDC dc(m_hWnd);
    CRect client;
    GetClientRect(&client);
    if (client.IsRectEmpty())
        return;
    const int w = client.Width();
    CMyMemDC mem(&dc, client);
    CDC pieces;
    pieces.CreateCompatibleDC(&dc);
    mem.FillSolidRect(&client, BACKGROUND);
    m_left.Draw(mem, pieces, 0, 0);
    m_span.Stretch(mem, pieces, TrackStart(), 0, w - TrackStart(), m_span.Height());
    m_right.Draw(mem, pieces, TrackEnd(), 0);
    // The thumb is drawn only when the list can scroll horizontally.
    if (m_pList && m_pList->GetScrollLimit(SB_HORZ) > 0)
        m_thumb.Draw(mem, pieces, m_nThumbLeft, 0);
}

void CSkinHorizontalScrollbar::OnLButtonDown(UINT nFlags, CPoint point)
{
    // Capture makes the release and drag arrive here even when the mouse leaves the bar.
    SetCapture();
    const int trackEnd = TrackEnd();
    const CRect thumb(m_nThumbLeft, 0, m_nThumbLeft + m_thumb.Width(), m_thumb.Height());
    const CRect left(0, 0, m_left.Width(), m_left.Height());
    const CRect right(trackEnd, 0, trackEnd + m_right.Width(), m_right.Height());
    if (thumb.PtInRect(point)) {
        m_bMouseDownThumb = true;
    } else if (right.PtInRect(point)) {
        m_bMouseDownArrowRight = true;
        SetTimer(TIMER_DELAY, DELAY_MS);
    } else if (left.PtInRect(point)) {
        m_bMouseDownArrowLeft = true;
        SetTimer(TIMER_DELAY, DELAY_MS);
    }
    CStatic::OnLButtonDown(nFlags, point);
}

void CSkinHorizontalScrollbar::OnLButtonUp(UINT nFlags, CPoint point)
{
    // Saved now because releasing the capture below sends WM_CAPTURECHANGED, whose handler clears
    // m_bMouseDownThumb.
    const bool thumbPressed = m_bMouseDownThumb;
    UpdateThumbPosition();
    StopRepeat();
    if (GetCapture() == this)
        ::ReleaseCapture();
    // The hit rectangles are built after UpdateThumbPosition, so they test the thumb's new place.
    const int trackEnd = TrackEnd();
    const CRect thumb(m_nThumbLeft, 0, m_nThumbLeft + m_thumb.Width(), m_thumb.Height());
    const CRect left(0, 0, m_left.Width(), m_left.Height());
    const CRect right(trackEnd, 0, trackEnd + m_right.Width(), m_right.Height());
    if (left.PtInRect(point)) {
        LineLeft();
    } else if (right.PtInRect(point)) {
        LineRight();
    } else if (thumb.PtInRect(point)) {
        // nothing
    } else if (!thumbPressed) {
        // A click on the track pages toward the click. A press that began on the thumb and ended
        // off it does not page.
        if (point.x > m_nThumbLeft)
            PageRight();
        else
            PageLeft();
    }
    // Every press flag is cleared, so the next press starts from no state.
    m_bMouseDownThumb = m_bMouseDownArrowLeft = m_bMouseDownArrowRight = m_bDragging = false;
    CStatic::OnLButtonUp(nFlags, point);
}

void CSkinHorizontalScrollbar::OnMouseMove(UINT nFlags, CPoint point)
{
    if (m_bMouseDownThumb)
        m_bDragging = true;
    if (m_bDragging && m_pList) {
        // The thumb is centred on the cursor; LimitThumbPosition keeps it on the track after the
        // scroll.
        m_nThumbLeft = point.x - m_thumb.Width() / 2;
        const int limit = m_pList->GetScrollLimit(SB_HORZ);
        const int position = m_pList->GetScrollPos(SB_HORZ);
        m_dbThumbInterval = Ratio(limit);
        // No room to scroll: back to the start. No room for the thumb: no scroll.
        if (limit <= 0)
            m_pList->Scroll(CSize(-position, 0));
        else if (m_dbThumbInterval > 0)
            m_pList->Scroll(CSize(SkinClampToInt(std::trunc((m_nThumbLeft - TrackStart()) / m_dbThumbInterval) - position), 0));
        LimitThumbPosition();
        Draw();
    }
    CStatic::OnMouseMove(nFlags, point);
}

void CSkinHorizontalScrollbar::OnTimer(UINT_PTR nIDEvent)
{
    // The delay timer fires once and is replaced by the faster repeat timer, so a held arrow waits
    // before repeating.
    if (nIDEvent == TIMER_DELAY) {
        if (m_bMouseDownArrowRight || m_bMouseDownArrowLeft) {
            KillTimer(TIMER_DELAY);
            SetTimer(TIMER_REPEAT, REPEAT_MS);
            // The first repeat comes with the end of the delay.
            if (m_bMouseDownArrowRight)
                LineRight();
            else
                LineLeft();
        }
    } else if (nIDEvent == TIMER_REPEAT) {
        if (m_bMouseDownArrowRight)
            LineRight();
        else if (m_bMouseDownArrowLeft)
            LineLeft();
    }
    CStatic::OnTimer(nIDEvent);
}

void CSkinHorizontalScrollbar::StopRepeat()
{
    // Both timers are stopped, since a release can come during the delay or during the repeat.
    KillTimer(TIMER_REPEAT);
    KillTimer(TIMER_DELAY);
}

void CSkinHorizontalScrollbar::OnCancelMode()
{
    StopRepeat();
    m_bMouseDownThumb = m_bMouseDownArrowLeft = m_bMouseDownArrowRight = m_bDragging = false;
    CStatic::OnCancelMode();
}

void CSkinHorizontalScrollbar::OnCaptureChanged(CWnd* pWnd)
{
    // Losing the capture ends any press, so a held arrow stops repeating and a drag stops
    // following the mouse.
    StopRepeat();
    m_bMouseDownThumb = m_bMouseDownArrowLeft = m_bMouseDownArrowRight = m_bDragging = false;
    CStatic::OnCaptureChanged(pWnd);
}

void CSkinHorizontalScrollbar::LineLeft()
{
    if (!m_pList)
        return;
    // The list performs the line scroll; the thumb is then placed again from the list's new
    // position.
    m_pList->SendMessage(WM_HSCROLL, SB_LINELEFT, 0);
    UpdateThumbPosition();
}

void CSkinHorizontalScrollbar::LineRight()
{
    if (!m_pList)
        return;
    m_pList->SendMessage(WM_HSCROLL, SB_LINERIGHT, 0);
    UpdateThumbPosition();
}

void CSkinHorizontalScrollbar::PageLeft()
{
    if (!m_pList)
        return;
    m_pList->SendMessage(WM_HSCROLL, SB_PAGELEFT, 0);
    UpdateThumbPosition();
}

void CSkinHorizontalScrollbar::PageRight()
{
    if (!m_pList)
        return;
    m_pList->SendMessage(WM_HSCROLL, SB_PAGERIGHT, 0);
    UpdateThumbPosition();
}
