/*
 * Implements a skinned static window that paints one bitmap, a tiled bitmap or a three-part strip,
 * with optional text, and can act as a grip that drags or resizes a target window. Bitmaps arrive
 * in one of two ways. SetBitmaps takes borrowed handles. SetBitmapIds takes resource ids, loads
 * and tints them, and records the ids so Refresh can reload them. OnDraw chooses the layout from
 * SXF_THREEPART and SXF_TILE, and DescribeFace keys on the same inputs. The mouse handlers share
 * the press state: OnLButtonDown records cursor, target rectangle and hit code, OnMouseMove moves
 * the target or forwards the drag, and OnLButtonUp enforces the target's minimum track size.
 */
#include "skin/StaticEx.h"

#include "platform/window/cursor.h"
#include "skin/Color.h"
#include "skin/Painter.h"
#include "skin/DebugHelper.h"

// Written by every press on a static with a resize mode and never reset here, so it still holds
// the last press after release.
int g_nResizeHitCode = 0;

namespace {
// The grip bands: 5 px at the left and top (x 0-4), 4 px at the right and bottom.
constexpr int BAND = 5;
// These carry the same numbers as the Win32 HT* hit-test codes; CursorForHitCode maps each to a
// system cursor.
constexpr int HTCLIENT_CODE = 1, HTLEFT_CODE = 10, HTRIGHT_CODE = 11, HTTOP_CODE = 12, HTTOPLEFT_CODE = 13,
              HTTOPRIGHT_CODE = 14, HTBOTTOM_CODE = 15, HTBOTTOMLEFT_CODE = 16, HTBOTTOMRIGHT_CODE = 17;
} // namespace

CStaticEx::CStaticEx()
    : m_clrText(GetSystemColor(0))
{
    m_strClassName = L"StaticEx";
}

CStaticEx::~CStaticEx() { DestroyWindow(); }

BOOL CStaticEx::SetBitmaps(HBITMAP first, HBITMAP second, HBITMAP third)
{
    // Extra bitmaps are dropped with a trace unless the static tiles or draws three parts. All
    // three slots are released first, so a call with fewer bitmaps clears the old ones.
    const bool layered = (m_dwFlags & (SXF_TILE | SXF_THREEPART)) != 0;
    if ((second || third) && !layered) {
        DebugHelperTrace({ __FILE__, __LINE__, 4096 }, "CStaticEx::SetBitmaps: more than one bitmap on a plain static");
        second = third = nullptr;
    }
    for (SkinBitmap& bitmap : m_bitmaps)
        bitmap.Release();
    m_bitmaps[0].Borrow(first);
    m_bitmaps[1].Borrow(second);
    m_bitmaps[2].Borrow(third);
    m_hBitmaps[0] = first;
    m_hBitmaps[1] = second;
    m_hBitmaps[2] = third;
    // Clearing the ids keeps Refresh from reloading resources over these borrowed handles.
    std::fill(std::begin(m_nIds), std::end(m_nIds), 0u);
    FaceChanged();
    return TRUE;
}

BOOL CStaticEx::SetBitmapIds(UINT first, UINT second, UINT third)
{
    const bool layered = (m_dwFlags & (SXF_TILE | SXF_THREEPART)) != 0;
    if ((second || third) && !layered) {
        DebugHelperTrace({ __FILE__, __LINE__, 4096 }, "CStaticEx::SetBitmapIds: more than one bitmap on a plain static");
        second = third = 0;
    }
    for (SkinBitmap& bitmap : m_bitmaps)
        bitmap.Release();
    m_nIds[0] = first;
    m_nIds[1] = second;
    m_nIds[2] = third;
    std::fill(std::begin(m_hBitmaps), std::end(m_hBitmaps), nullptr);
    // Slot 0 is loaded even for id 0, but slots 1 and 2 only for non-zero ids, so unused slots
    // stay empty for OnDraw's checks.
    for (int i = 0; i < 3; ++i)
        if (i == 0 || m_nIds[i])
            m_bitmaps[i].Own(LoadBitmap(m_nIds[i]));
    if (!(m_dwFlags & SXF_NOHUE))
        ApplyBaseHue();
    FaceChanged();
    return TRUE;
}

BOOL CStaticEx::SetComponentBitmaps(const std::array<HBITMAP, 13>& b)
{
    const bool layered = (m_dwFlags & (SXF_TILE | SXF_THREEPART)) != 0;
    // A plain static takes only the first of the thirteen component bitmaps; a tiled or three-part
    // one takes the first three.
    return layered ? SetBitmaps(b[0], b[1], b[2]) : SetBitmaps(b[0]);
}

void CStaticEx::ApplyBaseHue()
{
    if (!m_bitmaps[0].Handle())
        return;
    // The hue is the low byte of CColor::RGBToHSL's packed value for system colour 0, and every
    // loaded slot is recoloured to it.
    const BYTE hue = static_cast<BYTE>(CColor::RGBToHSL(GetSystemColor(0)) & 0xFF);
    // Only bitmaps loaded by id get here: they are the static's own.
    for (SkinBitmap& bitmap : m_bitmaps)
        if (bitmap.Handle())
            CColor::SetBitmapHSL(bitmap.Handle(), 0, 0, -1, -1, hue, 0, CLR_SKIN_KEY, CColor::KEEP_KEY);
}

void CStaticEx::SetTextStyle(int pointTenths, const wchar_t* face, COLORREF colour, UINT format)
{
    m_nFontSize = pointTenths;
    m_strFontFace = face ? face : L"";
    m_clrText = colour;
    m_nTextFormat = format;
}

void CStaticEx::SetResizeMode(int mode, HWND target)
{
    m_nResizeMode = mode;
    m_hTarget = target;
    // A zero mode leaves SXF_RESIZER as it was.
    if (mode)
        m_dwFlags |= SXF_RESIZER;
}

HWND CStaticEx::Target() const
{
    // An explicit target wins; otherwise the main window, or nullptr when the application has
    // none.
    if (m_hTarget)
        return m_hTarget;
    CWnd* main = AfxGetMainWnd();
    return main ? main->m_hWnd : nullptr;
}

void CStaticEx::Refresh()
{
    // Reloading by id runs the tint again, so the face follows a changed base colour; bitmaps set
    // by handle are left as given.
    if (m_nIds[0])
        SetBitmapIds(m_nIds[0], m_nIds[1], m_nIds[2]);
    CBaseWnd::Refresh();
}

BOOL CStaticEx::PreTranslateMessage(MSG* pMsg)
{
    // Keys that IsSwallowedKey selects are consumed before the base class sees them.
    if (IsSwallowedKey(pMsg))
        return TRUE;
    return CBaseWnd::PreTranslateMessage(pMsg);
}

void CStaticEx::OnDraw(CDC* pDC)
{
    CBitmap* first = m_bitmaps[0].Get();
    // Without a first bitmap nothing is painted, not even the text.
    if (!first)
        return;
    CRect client;
    GetClientRect(&client);
    const int W = client.Width(), H = client.Height();
    CPainter painter(pDC);
    // Example: with W 300, a start 20 wide and an end 16 wide, the end fills x 284-300, the start
    // is drawn at its own size at x 0-20, and the middle is tiled across x 20-284. Without a
    // middle bitmap the start is tiled over the whole client, across the end drawn before it.
    if (m_dwFlags & SXF_THREEPART) {
        const int we = m_bitmaps[2].Get() ? m_bitmaps[2].Size().cx : 0;
        if (m_bitmaps[2].Get())
            painter.DrawHorzTiled(m_bitmaps[2].Get(), CRect(W - we, 0, W, H), CRect(), CLR_SKIN_KEY);
        const SIZE start = m_bitmaps[0].Size();
        if (m_bitmaps[1].Get()) {
            painter.DrawHorzTiled(first, CRect(0, 0, start.cx, start.cy), CRect(), CLR_SKIN_KEY);
            painter.DrawHorzTiled(m_bitmaps[1].Get(), CRect(start.cx, 0, W - we, H), CRect(), CLR_SKIN_KEY);
        } else {
            painter.DrawHorzTiled(first, client, CRect(), CLR_SKIN_KEY);
        }
    } else if (m_dwFlags & SXF_TILE) {
        // SXF_TILE repeats the first bitmap downward over the client.
        painter.DrawVertTiled(first, client, CRect(), CLR_SKIN_KEY);
    } else {
        // A plain static draws the first bitmap once at its own size from the origin, keyed with
        // CLR_SKIN_KEY only when BWF_TRANSPARENT is set.
        const CRect whole(CPoint(0, 0), m_bitmaps[0].Size());
        if (m_dwFlags & BWF_TRANSPARENT)
            painter.DrawTransparent(first, whole, CLR_SKIN_KEY, whole);
        else
            painter.DrawBitmap(first, CPoint(0, 0), CRect());
    }
    if (m_dwFlags & SXF_TEXT)
        DrawWindowText(pDC);
}

void CStaticEx::DescribeFace(FaceKey& key) const
{
    // Every bitmap handle, and for text statics the text and its whole style, go into the key, so
    // a change in any of them gives a different key.
    CBaseWnd::DescribeFace(key);
    for (const SkinBitmap& bitmap : m_bitmaps)
        key << bitmap.Handle();
    if (m_dwFlags & SXF_TEXT)
        key << GetWindowText() << m_nFontSize << m_strFontFace << m_clrText << m_nTextFormat;
}

void CStaticEx::DrawWindowText(CDC* pDC)
{
    const std::wstring text = GetWindowText();
    if (text.empty())
        return;
    CRect client;
    GetClientRect(&client);
    pDC->SetBkMode(TRANSPARENT);
    CFont font;
    // A font is made for each paint from the stored size and face; the old font is selected back
    // before this one is destroyed at the end of the call.
    font.CreatePointFont(m_nFontSize, m_strFontFace.c_str());
    CFont* old = pDC->SelectObject(&font);
    pDC->SetTextColor(m_clrText);
    // DT_END_ELLIPSIS is always added to the caller's format, so text wider than the client ends
    // in an ellipsis.
    pDC->DrawText(text, &client, m_nTextFormat | DT_END_ELLIPSIS);
    pDC->SelectObject(old);
}

BOOL CStaticEx::OnEraseBkgnd(CDC*) { return FALSE; }

int CStaticEx::ResizeHitTest() const
{
    POINT cursor {};
    ::GetCursorPos(&cursor);
    // Uses the current cursor position, since WM_SETCURSOR carries no coordinates.
    ScreenToClient(&cursor);
    return ResizeHitTest(cursor);
}

int CStaticEx::ResizeHitTest(CPoint p) const
{
    CRect client;
    GetClientRect(&client);
    const int W = client.Width(), H = client.Height();
    if (!client.PtInRect(p))
        return 0;
    const int mode = m_nResizeMode;
    const bool left = mode & RESIZE_LEFT, right = mode & RESIZE_RIGHT, top = mode & RESIZE_TOP,
               bottom = mode & RESIZE_BOTTOM;
    struct Corner {
        CRect square;
        bool first_edge, second_edge;
        int diagonal, first_code, second_code;
    };
    // Each corner square is 5 by 5 px. Inside one, two enabled edges give the diagonal, one gives
    // that edge, and none ends the search with in_corner set. Example: W 200, H 50, mode
    // RESIZE_RIGHT|RESIZE_BOTTOM, point (198, 48) lies in the last square and returns
    // HTBOTTOMRIGHT_CODE.
    const Corner corners[] = {
        { CRect(0, 0, BAND, BAND), left, top, HTTOPLEFT_CODE, HTLEFT_CODE, HTTOP_CODE },
        { CRect(W - BAND, 0, W, BAND), top, right, HTTOPRIGHT_CODE, HTTOP_CODE, HTRIGHT_CODE },
        { CRect(0, H - BAND, BAND, H), bottom, left, HTBOTTOMLEFT_CODE, HTBOTTOM_CODE, HTLEFT_CODE },
        { CRect(W - BAND, H - BAND, W, H), bottom, right, HTBOTTOMRIGHT_CODE, HTBOTTOM_CODE, HTRIGHT_CODE },
    };
    bool in_corner = false;
    for (const Corner& c : corners) {
        if (!c.square.PtInRect(p))
            continue;
        in_corner = true;
        if (c.first_edge && c.second_edge)
            return c.diagonal;
        if (c.first_edge)
            return c.first_code;
        if (c.second_edge)
            return c.second_code;
        break;
    }
    // The centre band runs from x W/2-5 to W/2+4, e.g. 95-104 for W 200, or covers the whole width
    // below 10 px. It is not tested inside a corner square.
    if (!in_corner && (mode & RESIZE_CENTER)) {
        const bool in_band = W < 10 || (p.x >= W / 2 - 5 && p.x < W / 2 + 5);
        if (in_band)
            return HT_CENTER_BAND;
    }
    // A static narrower than the two side bands (the main window's borders)
    // is wholly the band of its one side edge: a press anywhere on it resizes.
    const bool narrow = W < 2 * BAND;
    const bool in_left = p.x < BAND || (narrow && left && !right);
    const bool in_right = p.x > W - BAND || (narrow && right && !left);
    if (in_left && left)
        return HTLEFT_CODE;
    if (in_right && right)
        return HTRIGHT_CODE;
    // Side bands are tested before the top and bottom ones, so a corner with neither edge enabled
    // ends here as plain client.
    if (in_left || in_right)
        return HTCLIENT_CODE;
    if (p.y < BAND)
        return top ? HTTOP_CODE : HTCLIENT_CODE;
    if (p.y > H - BAND && bottom)
        return HTBOTTOM_CODE;
    return HTCLIENT_CODE;
}

const wchar_t* CStaticEx::CursorForHitCode(int code)
{
    switch (code) {
    case HTCLIENT_CODE:
        return IDC_ARROW;
    case HTLEFT_CODE:
    case HTRIGHT_CODE:
    case HT_CENTER_BAND:
        return IDC_SIZEWE;
    case HTTOP_CODE:
    case HTBOTTOM_CODE:
        return IDC_SIZENS;
    case HTTOPLEFT_CODE:
    case HTBOTTOMRIGHT_CODE:
        return IDC_SIZENWSE;
    case HTTOPRIGHT_CODE:
    case HTBOTTOMLEFT_CODE:
        return IDC_SIZENESW;
    default:
        return nullptr;
    }
}

BOOL CStaticEx::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message)
{
    if (!(m_dwFlags & SXF_RESIZER))
        return CBaseWnd::OnSetCursor(pWnd, nHitTest, message);
    const int code = ResizeHitTest();
    // Outside the client no cursor is set and FALSE is returned.
    if (code == 0)
        return FALSE;
    // Animated cursor files do not exist here (LoadCursorFromFile fails), so
    // the system's sizing cursors are used.
    if (const wchar_t* cursor = CursorForHitCode(code)) {
        ::SetCursor(::LoadCursor(nullptr, cursor));
        return TRUE;
    }
    return CBaseWnd::OnSetCursor(pWnd, nHitTest, message);
}

void CStaticEx::OnLButtonDown(UINT nFlags, CPoint point)
{
    if (m_nResizeMode) {
        POINT cursor {};
        // A failed GetCursorPos records the screen origin as the press point.
        if (!::GetCursorPos(&cursor))
            cursor = POINT {};
        m_ptPress = cursor;
        ::GetWindowRect(Target(), &m_rcPress);
        m_nPressHitCode = ResizeHitTest(point);
        g_nResizeHitCode = m_nPressHitCode;
    }
    if (m_hNotifyWnd)
        ::SendMessage(m_hNotifyWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(point.x, point.y));
    CBaseWnd::OnLButtonDown(nFlags, point);
}

void CStaticEx::OnMouseMove(UINT nFlags, CPoint point)
{
    if (m_bPressed && ::GetCapture() == m_hWnd && m_nResizeMode) {
        // A press on plain client moves the target by the cursor's travel since the press.
        // Example: pressed at (500, 300) with the target at (100, 100); with the cursor now at
        // (520, 290) the target goes to (120, 90) at the same size.
        if (m_nPressHitCode == HTCLIENT_CODE) {
            POINT cursor {};
            ::GetCursorPos(&cursor);
            CRect moved = m_rcPress;
            moved.OffsetRect(cursor.x - m_ptPress.x, cursor.y - m_ptPress.y);
            if (m_dwFlags & SXF_RESIZER) {
                HWND target = Target();
                // A child target moves in its parent's client coordinates.
                if (HWND parent = ::GetParent(target); parent && (::GetStyle(target) & WS_CHILD))
                    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&moved), 2);
                ::MoveWindow(target, moved.left, moved.top, moved.Width(), moved.Height(), TRUE);
            }
        } else if ((m_dwFlags & SXF_RESIZER) && m_hNotifyWnd) {
            ::SendMessage(m_hNotifyWnd, WM_MOUSEMOVE, nFlags, MAKELPARAM(point.x, point.y));
        }
    }
    CBaseWnd::OnMouseMove(nFlags, point);
}

void CStaticEx::OnLButtonUp(UINT nFlags, CPoint point)
{
    if (m_bPressed) {
        Invalidate(FALSE);
        if (m_hNotifyWnd)
            ::SendMessage(m_hNotifyWnd, WM_LBUTTONUP, MK_LBUTTON, MAKELPARAM(point.x, point.y));
        // After a right or bottom drag the target is raised to at least the minimum track size
        // that its WM_GETMINMAXINFO handler fills in. The info starts zeroed, so an unfilled field
        // leaves the client width or height as the size.
        if (m_nResizeMode & (RESIZE_BOTTOM | RESIZE_RIGHT)) {
            HWND target = Target();
            MINMAXINFO info {};
            ::SendMessage(target, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
            CRect client;
            ::GetClientRect(target, &client);
            ::SetWindowPos(target, HWND_TOP, 0, 0, std::max<int>(info.ptMinTrackSize.x, client.Width()),
                std::max<int>(info.ptMinTrackSize.y, client.Height()), SWP_NOMOVE);
        }
    }
    CBaseWnd::OnLButtonUp(nFlags, point);
}
