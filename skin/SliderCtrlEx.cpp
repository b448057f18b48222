/*
 * Implements a horizontal bitmap slider. It keeps an integer range and position, maps them to an x
 * coordinate on a track inset by half the thumb's width, and draws a tiled fill up to the thumb
 * plus a thumb bitmap chosen by state. Its five bitmaps are either borrowed handles or loaded from
 * resource ids. Pointer presses and drags set the position from the x coordinate, and drags and
 * releases report it to the notify window as WM_HSCROLL. DescribeFace puts every drawn value into
 * the face key.
 */
#include "skin/SliderCtrlEx.h"

#include "platform/window/cursor.h"
#include "skin/Painter.h"

#include <algorithm>
#include <cstdint>

WPARAM MakeSliderScrollParam(UINT code, int position)
{
    // The whole position, not its low 16 bits: a seek slider spans every frame.
    return platform::make_scroll_wparam(code, position);
}

CSliderCtrlEx::CSliderCtrlEx()
{
    m_strClassName = L"SliderCtrlEx";
    m_dwFlags = BWF_HOVER;
}

CSliderCtrlEx::~CSliderCtrlEx() { DestroyWindow(); }

void CSliderCtrlEx::SetRange(int minimum, int maximum, BOOL redraw)
{
    m_nMin = minimum;
    // A maximum below the minimum is raised to it, and the current position is pulled back inside
    // the new range.
    m_nMax = std::max(minimum, maximum);
    m_nPos = std::clamp(m_nPos, m_nMin, m_nMax);
    if (redraw && m_hWnd)
        Invalidate(FALSE);
}

void CSliderCtrlEx::SetPos(int position)
{
    m_nPos = std::clamp(position, m_nMin, m_nMax);
    if (m_hWnd)
        Invalidate(FALSE);
}

BOOL CSliderCtrlEx::SetBitmaps(HBITMAP thumbNormal, HBITMAP thumbHover, HBITMAP thumbPressed, HBITMAP thumbDisabled,
    HBITMAP fill)
{
    const HBITMAP handles[5] = { thumbNormal, thumbHover, thumbPressed, thumbDisabled, fill };
    std::copy(std::begin(handles), std::end(handles), m_hBitmaps);
    LoadBitmaps();
    return TRUE;
}

BOOL CSliderCtrlEx::SetBitmapIds(UINT thumbNormal, UINT thumbHover, UINT thumbPressed, UINT thumbDisabled, UINT fill)
{
    const UINT ids[5] = { thumbNormal, thumbHover, thumbPressed, thumbDisabled, fill };
    std::copy(std::begin(ids), std::end(ids), m_nIds);
    // Clearing the handles makes LoadBitmaps take the resource-id path.
    std::fill(std::begin(m_hBitmaps), std::end(m_hBitmaps), nullptr);
    LoadBitmaps();
    return TRUE;
}

BOOL CSliderCtrlEx::SetComponentBitmaps(const std::array<HBITMAP, 13>& b)
{
    return SetBitmaps(b[0], b[1], b[2], b[3], b[4]);
}

void CSliderCtrlEx::LoadBitmaps()
{
    for (int i = 0; i < 5; ++i) {
        // The normal thumb's handle decides for all five bitmaps: if it is set, all are borrowed
        // from m_hBitmaps; if not, all are loaded from m_nIds.
        if (m_hBitmaps[THUMB_NORMAL])
            m_bitmaps[i].Borrow(m_hBitmaps[i]);
        else
            m_bitmaps[i].Own(LoadBitmap(m_nIds[i]));
    }
    FaceChanged();
}

void CSliderCtrlEx::SetMargins(CRect thumbInset, CRect trackInset)
{
    m_rcThumbInset = thumbInset;
    m_rcTrackInset = trackInset;
}

// thumbWidth is set even when the result is false. For example, a 200-pixel client with track
// insets of 4 and a 20-pixel thumb gives a track from 14 to 186. The result is false without a
// window or with a zero-width thumb bitmap.
bool CSliderCtrlEx::TrackGeometry(int& thumbWidth, CRect& track) const
{
    const SIZE thumb = m_bitmaps[THUMB_NORMAL].Size();
    thumbWidth = thumb.cx - m_rcThumbInset.Width();
    if (!m_hWnd)
        return false;
    GetClientRect(&track);
    track.left += m_rcTrackInset.left + thumbWidth / 2;
    track.right -= m_rcTrackInset.right + thumbWidth / 2;
    return thumb.cx > 0;
}

CRect CSliderCtrlEx::GetThumbRect() const
{
    int tw = 0;
    CRect track;
    if (!TrackGeometry(tw, track))
        return CRect();
    // The range is taken in 64 bits so that wide ranges such as INT_MIN..INT_MAX do not overflow.
    // For example, with 0..1000, position 250 and a 172-pixel track, x is 14 + 43 = 57 and the
    // thumb spans 47..67.
    const std::int64_t range = static_cast<std::int64_t>(m_nMax) - m_nMin;
    int x = track.left;
    if (range > 0 && track.Width() > 0)
        x = track.left + static_cast<int>(track.Width() * 1.0 * (static_cast<std::int64_t>(m_nPos) - m_nMin) / range);
    return CRect(x - tw / 2, 0, x + tw / 2, m_bitmaps[THUMB_NORMAL].Size().cy);
}

int CSliderCtrlEx::PosFromPoint(CPoint point) const
{
    int tw = 0;
    CRect track;
    const std::int64_t range = static_cast<std::int64_t>(m_nMax) - m_nMin;
    if (!TrackGeometry(tw, track) || range <= 0 || track.Width() <= 0)
        return m_nMin;
    // The inverse of GetThumbRect: x 57 gives (43 × 1000) / 172 = 250. Points left or right of the
    // track give values outside the range.
    const std::int64_t product = (static_cast<std::int64_t>(point.x) - track.left) * range;
    const double position = product * 1.0 / track.Width() + m_nMin;
    // Clamped into int before the cast (SetPos clamps into the range afterwards).
    return static_cast<int>(std::clamp(position, -2147483648.0, 2147483647.0));
}

BOOL CSliderCtrlEx::PreTranslateMessage(MSG* pMsg)
{
    // Keys for which IsSwallowedKey is true are consumed here and never reach the base class.
    if (IsSwallowedKey(pMsg))
        return TRUE;
    return CBaseWnd::PreTranslateMessage(pMsg);
}

void CSliderCtrlEx::OnDraw(CDC* pDC)
{
    const CRect thumb = GetThumbRect();
    CRect client;
    GetClientRect(&client);
    CPainter painter(pDC);
    // The fill is tiled from the client's left edge to the thumb's centre, and is skipped when the
    // thumb rectangle's left edge is 0 or there is no fill bitmap.
    if (thumb.left != 0 && m_bitmaps[FILL].Get()) {
        CRect fill = client;
        fill.right = thumb.CenterPoint().x;
        painter.DrawHorzTiled(m_bitmaps[FILL].Get(), fill, CRect(), CLR_SKIN_KEY);
    }
    int state = THUMB_NORMAL;
    if (!IsWindowEnabled())
        state = THUMB_DISABLED;
    // Pressed overrides hover, and both override disabled.
    if (m_bPressed)
        state = THUMB_PRESSED;
    else if (m_bThumbHover)
        state = THUMB_HOVER;
    m_nDrawnState = state;
    const SIZE size = m_bitmaps[THUMB_NORMAL].Size();
    // The normal thumb's size sets the source rectangle for every state.
    if (size.cx <= 0)
        return;
    const CRect source(m_rcThumbInset.left, m_rcThumbInset.top, size.cx - m_rcThumbInset.Width(),
        size.cy - m_rcThumbInset.Height());
    painter.DrawTransparent(m_bitmaps[state].Get(), source, CLR_SKIN_KEY, thumb);
}

void CSliderCtrlEx::DescribeFace(FaceKey& key) const
{
    CBaseWnd::DescribeFace(key);
    key << m_nMin << m_nMax << m_nPos << m_bThumbHover << m_rcThumbInset << m_rcTrackInset;
    for (const SkinBitmap& bitmap : m_bitmaps)
        key << bitmap.Handle();
}

BOOL CSliderCtrlEx::OnSetCursor(CWnd*, UINT, UINT)
{
    ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
    return TRUE;
}

void CSliderCtrlEx::Notify(UINT code)
{
    if (m_hNotifyWnd)
        ::SendMessage(m_hNotifyWnd, WM_HSCROLL, MakeSliderScrollParam(code, m_nPos), reinterpret_cast<LPARAM>(m_hWnd));
}

void CSliderCtrlEx::OnLButtonDown(UINT nFlags, CPoint point)
{
    // The position jumps to the pressed point but is not reported here; moves and the release
    // report it.
    SetPos(PosFromPoint(point));
    CBaseWnd::OnLButtonDown(nFlags, point);
}

void CSliderCtrlEx::OnMouseMove(UINT nFlags, CPoint point)
{
    CBaseWnd::OnMouseMove(nFlags, point);
    const bool over_thumb = GetThumbRect().PtInRect(point);
    // The slider repaints only when the hover state over the thumb changes.
    if (over_thumb != m_bThumbHover) {
        m_bThumbHover = over_thumb;
        Invalidate(FALSE);
    }
    if (m_bPressed) {
        SetPos(PosFromPoint(point));
        Notify(SB_THUMBTRACK);
    }
}

void CSliderCtrlEx::OnLButtonUp(UINT nFlags, CPoint point)
{
    if (m_bPressed) {
        SetPos(PosFromPoint(point));
        // The final position is reported with SB_ENDSCROLL before the base class handles the
        // release.
        Notify(SB_ENDSCROLL);
    }
    CBaseWnd::OnLButtonUp(nFlags, point);
}

void CSliderCtrlEx::OnMouseLeave()
{
    m_bThumbHover = false;
    CBaseWnd::OnMouseLeave();
}
