/*
 * Shows a skinned popup notice that slides out from the screen edge where the taskbar sits, stays,
 * and slides back. Create makes a hidden popup. SetSkin sets the background bitmap and can cut a
 * window region around a key colour, and SetTextFont and SetTextColor set the caption's normal and
 * hover looks. Show chooses the edge and starts three timers in turn: TIMER_APPEARING moves one
 * increment per tick, TIMER_WAITING fires once after the stay, and TIMER_DISAPPEARING moves back
 * until Hide. Hovering repaints the caption in its other look, and a click posts
 * WM_NOTIFIER_CLICKED to the parent.
 */
#include "skin/TaskbarNotifier.h"

#include "platform/base/text.h"
#include "platform/framework/main_view.h"
#include "platform/gdi/gdi.h"
#include "platform/image/bmp_file.h"
#include "platform/image/resources.h"
#include "platform/window/cursor.h"
#include "platform/window/monitor.h"

#include <algorithm>
#include <cwchar>

namespace {

constexpr const wchar_t* NOTIFIER_CLASS = L"RovanaTaskbarNotifier";
// Hover notices come this soon: the text lights up as the mouse arrives.
constexpr DWORD HOVER_TIME_MS = 1;

bool RegisterNotifierClass()
{
    WNDCLASS wc;
    // The class is registered once per process; later calls find it through GetClassInfo and
    // succeed.
    if (::GetClassInfo(nullptr, NOTIFIER_CLASS, &wc))
        return true;
    wc = WNDCLASS {};
    wc.lpfnWndProc = &::DefWindowProc;
    wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = ::GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = NOTIFIER_CLASS;
    return ::RegisterClass(&wc) != 0;
}

void ApplyStyle(LOGFONTW& font, int style)
{
    // Style bits are 1 bold, 2 italic and 4 underline. Each call sets all three, so the selected
    // style does not inherit the normal one.
    font.lfWeight = (style & 1) ? FW_BOLD : FW_NORMAL;
    font.lfItalic = (style & 2) ? 1 : 0;
    font.lfUnderline = (style & 4) ? 1 : 0;
}

} // namespace

CTaskbarNotifier::CTaskbarNotifier() = default;

CTaskbarNotifier::~CTaskbarNotifier() { DestroyWindow(); }

BOOL CTaskbarNotifier::Create(CWnd* pWndParent)
{
    // The parent is kept even if creation fails; it is the receiver of click notices.
    m_pWndParent = pWndParent;
    if (!RegisterNotifierClass())
        return FALSE;
    // A zero-sized popup that is not yet shown; Show and the timers give it a place and size.
    return CreateEx(0, NOTIFIER_CLASS, nullptr, WS_POPUP, 0, 0, 0, 0, pWndParent ? pWndParent->m_hWnd : nullptr, nullptr);
}

int CTaskbarNotifier::OnCreate(CREATESTRUCT* cs)
{
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    // The hand cursor is the one OnSetCursor shows over the client area.
    m_hCursor = ::LoadCursor(nullptr, IDC_HAND);
    return 0;
}

void CTaskbarNotifier::OnDestroy()
{
    for (UINT_PTR timer : { TIMER_APPEARING, TIMER_WAITING, TIMER_DISAPPEARING })
        KillTimer(timer);
    CWnd::OnDestroy();
}

BOOL CTaskbarNotifier::SetSkin(UINT nBitmapID, short red, short green, short blue)
{
    HBITMAP skin = ::LoadBitmap(AfxGetResourceHandle(), MAKEINTRESOURCE(nBitmapID));
    return skin ? ApplySkin(skin, red, green, blue) : FALSE;
}

BOOL CTaskbarNotifier::SetSkin(const wchar_t* szFileName, short red, short green, short blue)
{
    // The name is converted to UTF-8 for the loader. A null name or a failed load returns FALSE
    // and keeps the previous skin.
    HBITMAP skin = szFileName ? platform::BmpFile::load_handle(platform::to_utf8(szFileName)) : nullptr;
    return skin ? ApplySkin(skin, red, green, blue) : FALSE;
}

BOOL CTaskbarNotifier::ApplySkin(HBITMAP skin, short red, short green, short blue)
{
    // ApplySkin owns the handle from here on: it is deleted if unreadable, otherwise attached in
    // place of the previous skin.
    BITMAP info {};
    if (!::GetObject(skin, sizeof info, &info)) {
        ::DeleteObject(skin);
        return FALSE;
    }
    m_biSkinBackground.DeleteObject();
    m_biSkinBackground.Attach(skin);
    m_nSkinWidth = info.bmWidth;
    // A top-down bitmap reports a negative height. The text rectangle covers the whole skin.
    m_nSkinHeight = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    m_rcText = RECT { 0, 0, m_nSkinWidth, m_nSkinHeight };
    // A region is cut only when all three colour parts are given; -1 in any one of them skips it.
    if (red != -1 && green != -1 && blue != -1) {
        // Every column of the skin, whatever its width.
        m_hSkinRegion = ::BitmapToRegion(skin, RGB(red, green, blue), 0, 0);
        if (m_hSkinRegion && m_hWnd) {
            SetWindowRgn(m_hSkinRegion, TRUE);
        } else if (m_hSkinRegion) {
            // No window to own it yet.
            ::DeleteObject(m_hSkinRegion);
            m_hSkinRegion = nullptr;
        }
    }
    return TRUE;
}

void CTaskbarNotifier::SetTextFont(const wchar_t* szFont, int nSize, int nNormalStyle, int nSelectedStyle)
{
    // Both fonts are dropped first, so if CreatePointFont fails OnPaint has neither and draws with
    // the DC's current font.
    m_myNormalFont.DeleteObject();
    m_mySelectedFont.DeleteObject();
    CFont point;
    if (!point.CreatePointFont(nSize, szFont))
        return;
    LOGFONTW font {};
    // nSize is in tenths of a point. Both fonts reuse the point font's LOGFONT and differ only in
    // the style bits.
    point.GetLogFont(&font);
    ApplyStyle(font, nNormalStyle);
    m_myNormalFont.CreateFontIndirect(&font);
    ApplyStyle(font, nSelectedStyle);
    m_mySelectedFont.CreateFontIndirect(&font);
}

void CTaskbarNotifier::SetTextColor(COLORREF crNormalTextColor, COLORREF crSelectedTextColor)
{
    m_crNormalTextColor = crNormalTextColor;
    m_crSelectedTextColor = crSelectedTextColor;
    if (m_hWnd)
        RedrawWindow();
}

// Each call makes the popup topmost and replaces the caption and the three durations; what happens
// next depends on the animation state.
void CTaskbarNotifier::Show(const wchar_t* szCaption, DWORD dwTimeToShow, DWORD dwTimeToStay, DWORD dwTimeToHide)
{
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    m_strCaption = szCaption ? szCaption : L"";
    m_dwTimeToShow = dwTimeToShow;
    m_dwTimeToStay = dwTimeToStay;
    m_dwTimeToHide = dwTimeToHide;

    RECT work {};
    ::SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    // A work area narrower than the screen means a side taskbar: on the right if the area starts
    // at x 0, otherwise on the left. A shorter area that starts below y 0 means a top taskbar;
    // otherwise the taskbar is at the bottom. Example: a 1920x1080 screen with a work area of
    // 0,0-1860,1080 gives EDGE_RIGHT.
    const int screen_width = g_nScreenWidth.load(), screen_height = g_nScreenHeight.load();
    const bool narrower = work.right - work.left < screen_width;
    const bool lower = work.bottom - work.top < screen_height;
    int edge = EDGE_BOTTOM;
    if (narrower && work.left == 0)
        edge = EDGE_RIGHT;
    else if (narrower)
        edge = EDGE_LEFT;
    else if (lower && work.top != 0)
        edge = EDGE_TOP;

    switch (m_nAnimStatus) {
    case STATE_HIDDEN: {
        ShowWindow(SW_SHOW);
        const bool sideways = edge == EDGE_RIGHT || edge == EDGE_LEFT;
        // A skin smaller than one increment still takes one step.
        const DWORD steps = static_cast<DWORD>(std::max(1, (sideways ? m_nSkinWidth : m_nSkinHeight) / m_nIncrement));
        // Example: a skin 120 high with an increment of 4 takes 30 steps, so a 600 ms show ticks
        // every 20 ms.
        m_dwShowEvents = m_dwTimeToShow / steps;
        m_dwHideEvents = m_dwTimeToHide / steps;
        // Each start position lies just outside the work area on the chosen edge, so the first
        // ticks bring the skin into view.
        switch (edge) {
        case EDGE_RIGHT:
            m_nStartPosX = work.right;
            m_nStartPosY = work.bottom - m_nSkinHeight;
            break;
        case EDGE_LEFT:
            m_nStartPosX = work.left - m_nSkinWidth;
            m_nStartPosY = work.bottom - m_nSkinHeight;
            break;
        case EDGE_TOP:
            m_nStartPosX = work.right - m_nSkinWidth;
            m_nStartPosY = work.top - m_nSkinHeight;
            break;
        default:
            m_nStartPosX = work.right - m_nSkinWidth;
            m_nStartPosY = work.bottom;
            break;
        }
        m_nTaskbarPlacement = edge;
        m_nCurrentPosX = m_nStartPosX;
        m_nCurrentPosY = m_nStartPosY;
        SetTimer(TIMER_APPEARING, m_dwShowEvents);
        break;
    }
    case STATE_APPEARING:
        // While the notice is appearing, only the caption is repainted and the slide goes on.
        RedrawWindow();
        break;
    case STATE_SHOWN:
        RedrawWindow();
        // A notice already shown gets a fresh full stay.
        KillTimer(TIMER_WAITING);
        SetTimer(TIMER_WAITING, m_dwTimeToStay);
        break;
    case STATE_DISAPPEARING:
        KillTimer(TIMER_DISAPPEARING);
        SetTimer(TIMER_WAITING, m_dwTimeToStay);
        // Back to the fully shown place, and the slide goes on from there
        // when the stay is over.
        switch (edge) {
        case EDGE_RIGHT:
            m_nCurrentPosX = work.right - m_nSkinWidth;
            break;
        case EDGE_LEFT:
            m_nCurrentPosX = work.left;
            break;
        case EDGE_TOP:
            m_nCurrentPosY = work.top;
            break;
        default:
            m_nCurrentPosY = work.bottom - m_nSkinHeight;
            break;
        }
        PlaceAtCurrentPosition();
        RedrawWindow();
        break;
    }
}

void CTaskbarNotifier::Hide()
{
    // Every phase timer: after a Show during the slide back the state says
    // "disappearing" while the stay timer runs.
    for (UINT_PTR timer : { TIMER_APPEARING, TIMER_WAITING, TIMER_DISAPPEARING })
        KillTimer(timer);
    // Hide works in any state and always ends in STATE_HIDDEN, so the next Show starts a fresh
    // slide from outside the work area.
    MoveWindow(0, 0, 0, 0);
    ShowWindow(SW_HIDE);
    m_nAnimStatus = STATE_HIDDEN;
}

void CTaskbarNotifier::PlaceAtCurrentPosition()
{
    SetWindowPos(nullptr, m_nCurrentPosX, m_nCurrentPosY, m_nSkinWidth, m_nSkinHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CTaskbarNotifier::OnTimer(UINT_PTR nIDEvent)
{
    // Outward: down from the top, right from the left, left from the right, up from the bottom.
    int dx = 0, dy = 0;
    switch (m_nTaskbarPlacement) {
    case EDGE_TOP:
        dy = m_nIncrement;
        break;
    case EDGE_LEFT:
        dx = m_nIncrement;
        break;
    case EDGE_RIGHT:
        dx = -m_nIncrement;
        break;
    default:
        dy = -m_nIncrement;
        break;
    }
    const bool sideways = dx != 0;
    // Pixels out from the start position (negative once a slide back passed it).
    const int travelled = sideways ? (m_nCurrentPosX - m_nStartPosX) * (dx > 0 ? 1 : -1)
                                   : (m_nCurrentPosY - m_nStartPosY) * (dy > 0 ? 1 : -1);
    const int size = sideways ? m_nSkinWidth : m_nSkinHeight;
    switch (nIDEvent) {
    case TIMER_APPEARING:
        m_nAnimStatus = STATE_APPEARING;
        // Example: bottom edge, start y 1040, skin 120 high, increment 4. Each tick lowers y by 4;
        // at y 920, travelled is 120, so the slide stops and the stay timer starts.
        if (travelled < size) {
            m_nCurrentPosX += dx;
            m_nCurrentPosY += dy;
        } else {
            KillTimer(TIMER_APPEARING);
            SetTimer(TIMER_WAITING, m_dwTimeToStay);
            m_nAnimStatus = STATE_SHOWN;
        }
        PlaceAtCurrentPosition();
        break;
    case TIMER_WAITING:
        // The stay timer fires only once and starts the slide back at the per-step hide interval.
        KillTimer(TIMER_WAITING);
        SetTimer(TIMER_DISAPPEARING, m_dwHideEvents);
        break;
    case TIMER_DISAPPEARING:
        m_nAnimStatus = STATE_DISAPPEARING;
        // The slide back steps toward the start until travelled is 0 or less; then Hide kills the
        // timers and resets the state.
        if (travelled > 0) {
            m_nCurrentPosX -= dx;
            m_nCurrentPosY -= dy;
            PlaceAtCurrentPosition();
        } else {
            KillTimer(TIMER_DISAPPEARING);
            Hide();
        }
        break;
    default:
        CWnd::OnTimer(nIDEvent);
        break;
    }
}

void CTaskbarNotifier::OnMouseMove(UINT nFlags, CPoint point)
{
    TRACKMOUSEEVENT request;
    // Hover and leave notices fire once per request, so tracking is re-armed on every move.
    request.dwFlags = TME_HOVER | TME_LEAVE;
    request.hwndTrack = m_hWnd;
    request.dwHoverTime = HOVER_TIME_MS;
    ::TrackMouseEvent(&request);
    CWnd::OnMouseMove(nFlags, point);
}

void CTaskbarNotifier::OnMouseHover(UINT, CPoint)
{
    // The window is repainted only when the hover state changes.
    if (!m_bMouseIsOver) {
        m_bMouseIsOver = TRUE;
        RedrawWindow();
    }
}

void CTaskbarNotifier::OnMouseLeave()
{
    if (m_bMouseIsOver) {
        m_bMouseIsOver = FALSE;
        RedrawWindow();
    }
}

BOOL CTaskbarNotifier::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message)
{
    if (nHitTest == HTCLIENT) {
        ::SetCursor(m_hCursor);
        return TRUE;
    }
    return CWnd::OnSetCursor(pWnd, nHitTest, message);
}

void CTaskbarNotifier::OnLButtonUp(UINT nFlags, CPoint point)
{
    // Posted, so the parent handles the click after this handler has returned.
    if (m_pWndParent)
        m_pWndParent->PostMessage(WM_NOTIFIER_CLICKED, 0, 0);
    CWnd::OnLButtonUp(nFlags, point);
}

BOOL CTaskbarNotifier::OnEraseBkgnd(CDC* pDC)
{
    HDC skin = CreateCompatibleDC(pDC->GetSafeHdc());
    HGDIOBJ old = SelectObject(skin, m_biSkinBackground.GetSafeHandle());
    // The skin is copied at its own size from the origin and supplies the whole background.
    BitBlt(pDC->GetSafeHdc(), 0, 0, m_nSkinWidth, m_nSkinHeight, skin, 0, 0, SRCCOPY);
    SelectObject(skin, old);
    DeleteDC(skin);
    return TRUE;
}

void CTaskbarNotifier::OnPaint()
{
    CPaintDC dc(m_hWnd);
    const HDC hdc = dc.GetSafeHdc();
    // Hovering picks the selected font and colour; a font that was never created is not selected.
    CFont& font = m_bMouseIsOver ? m_mySelectedFont : m_myNormalFont;
    HGDIOBJ old_font = font.GetSafeHandle() ? SelectObject(hdc, font.GetSafeHandle()) : nullptr;
    ::SetTextColor(hdc, m_bMouseIsOver ? m_crSelectedTextColor : m_crNormalTextColor);
    SetBkMode(hdc, TRANSPARENT);
    // DT_VCENTER centres single lines only: wrapped text is measured first
    // and its block centred in the text rectangle.
    constexpr UINT format = DT_CENTER | DT_WORDBREAK | DT_END_ELLIPSIS;
    RECT measured = m_rcText;
    ::DrawText(hdc, m_strCaption.c_str(), -1, &measured, format | DT_CALCRECT);
    RECT place = m_rcText;
    const int room = m_rcText.bottom - m_rcText.top, height = measured.bottom - measured.top;
    // Example: a text rectangle 120 high with a measured block 40 high moves the top down by 40. A
    // block as tall as the room or taller starts at the top.
    if (height < room)
        place.top += (room - height) / 2;
    ::DrawText(hdc, m_strCaption.c_str(), -1, &place, format | DT_VCENTER);
    if (old_font)
        SelectObject(hdc, old_font);
}
