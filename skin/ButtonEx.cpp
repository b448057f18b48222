/*
 * Draws a skinned push button as one of four state bitmaps, colour-keyed over the background the
 * base class supplies, and reports clicks to the notify window. Bitmaps come either borrowed from
 * the giver or loaded by id; LoadBitmaps recolours owned copies according to the hue and highlight
 * flags, then ApplyRegion sizes the window to the source rectangle and can shape it with the mask.
 * Mouse handlers turn a press and a release inside the window into a posted WM_COMMAND, flipping
 * the check state of a toggle first. An auto-repeat timer sends the command while the button is
 * held and stops on cancel mode, lost capture, disabling, hiding or destruction.
 */
#include "skin/ButtonEx.h"

#include "skin/Color.h"
#include "skin/Painter.h"
#include "skin/DebugHelper.h"

namespace {
// Index of the mask in the five bitmap slots, after the four states.
constexpr int MASK = 4;
// Luminance steps of the highlighted hover (+) and pressed (-) bitmaps.
constexpr int HIGHLIGHT_STEP = 20;
} // namespace

CButtonEx::CButtonEx()
{
    m_strClassName = L"ButtonEx";
    m_dwFlags = BWF_TRANSPARENT | BWF_HOVER;
}

CButtonEx::~CButtonEx()
{
    // The repeat timer is killed while m_hWnd is still valid, before the window goes.
    StopRepeat();
    DestroyWindow();
}

BOOL CButtonEx::SetBitmaps(HBITMAP normal, HBITMAP hover, HBITMAP pressed, HBITMAP disabled, HBITMAP mask, COLORREF,
    CRect source)
{
    const HBITMAP handles[5] = { normal, hover, pressed, disabled, mask };
    for (int i = 0; i < 5; ++i)
        m_hBitmaps[i] = handles[i];
    m_rcSource = source;
    LoadBitmaps();
    return TRUE;
}

// Handles are cleared so that LoadBitmaps takes the load-by-id path.
BOOL CButtonEx::SetBitmapIds(UINT normal, UINT hover, UINT pressed, UINT disabled, UINT mask, COLORREF, CRect source)
{
    const UINT ids[5] = { normal, hover, pressed, disabled, mask };
    for (int i = 0; i < 5; ++i) {
        m_nIds[i] = ids[i];
        m_hBitmaps[i] = nullptr;
    }
    m_rcSource = source;
    LoadBitmaps();
    return TRUE;
}

BOOL CButtonEx::SetComponentBitmaps(const std::array<HBITMAP, 13>& b)
{
    // The first five component entries are normal, hover, pressed, disabled and mask; the rest are
    // not used by a button.
    return SetBitmaps(b[0], b[1], b[2], b[3], b[4], CLR_SKIN_KEY, CRect());
}

void CButtonEx::LoadBitmaps()
{
    // Drops the previous bitmaps first, deleting own copies made by an earlier load.
    for (SkinBitmap& bitmap : m_bitmaps)
        bitmap.Release();
    // The path depends on the normal handle alone: with it, all five handles are borrowed; without
    // it, the four states load by id and the mask only when its id is nonzero.
    if (m_hBitmaps[STATE_NORMAL]) {
        for (int i = 0; i < 5; ++i)
            m_bitmaps[i].Borrow(m_hBitmaps[i]);
    } else {
        for (int i = 0; i < 4; ++i)
            m_bitmaps[i].Own(LoadBitmap(m_nIds[i]));
        if (m_nIds[MASK])
            m_bitmaps[MASK].Own(LoadBitmap(m_nIds[MASK]));
    }
    // Recolouring works on copies the button owns: the store's bitmaps are
    // shared with other controls, and a refresh must not recolour twice.
    auto own_copy = [this](int i) {
        // A borrowed handle is replaced once by an owned copy; a bitmap already owned (loaded by
        // id or copied earlier in this call) is recoloured in place.
        if (m_bitmaps[i].Handle() && !m_bitmaps[i].IsOwn())
            m_bitmaps[i].Own(CopyBitmapHandle(m_bitmaps[i].Handle()));
        return m_bitmaps[i].Handle();
    };
    const COLORREF key = GetSystemColor(2);
    // Every state bitmap takes the base colour's hue as its hue byte (component 0), with key
    // pixels untouched; both scales run 0 to 240, so the hue fits a BYTE.
    if (m_dwFlags & BXF_HUE) {
        WORD hue, luminance, saturation;
        CColor::RGBToHLS(GetSystemColor(0), &hue, &luminance, &saturation);
        for (int i = 0; i < 4; ++i)
            if (m_bitmaps[i].Handle())
                CColor::SetBitmapHSL(own_copy(i), 0, 0, -1, -1, static_cast<BYTE>(hue), 0, key, CColor::KEEP_KEY);
    }
    // Applied after the hue: hover is lightened and pressed darkened by 20 on the 0 to 239
    // luminance scale.
    if (m_dwFlags & BXF_HIGHLIGHT) {
        if (m_bitmaps[STATE_HOVER].Handle())
            CColor::AdjustBitmapHLS(own_copy(STATE_HOVER), 0, 0, -1, -1, 0, HIGHLIGHT_STEP, 0, key, CColor::KEEP_KEY);
        if (m_bitmaps[STATE_PRESSED].Handle())
            CColor::AdjustBitmapHLS(own_copy(STATE_PRESSED), 0, 0, -1, -1, 0, -HIGHLIGHT_STEP, 0, key, CColor::KEEP_KEY);
    }
    // Recoloured pixels can sit under handles already in the face key, so the counter is bumped to
    // force the next paint to draw again.
    FaceChanged();
    ApplyRegion();
}

void CButtonEx::ApplyRegion()
{
    // Before the window exists nothing can be sized; OnCreate calls this again.
    if (!m_hWnd)
        return;
    SIZE size = m_rcSource.IsRectEmpty() ? m_bitmaps[STATE_NORMAL].Size() : SIZE { m_rcSource.Width(), m_rcSource.Height() };
    if (size.cx > 0 && size.cy > 0)
        SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A region is made only when the region flag is set and a mask was loaded, from the mask's
    // source rectangle and keyed on the skin key.
    if ((m_dwFlags & BXF_REGION) && m_bitmaps[MASK].Handle()) {
        m_hRgn = CreateRegionFromBitmap(m_bitmaps[MASK].Handle(), m_rcSource, CLR_SKIN_KEY);
        if (m_hRgn)
            SetWindowRgn(m_hRgn, TRUE);
    }
}

void CButtonEx::SetCheck(BOOL checked)
{
    // Normalised to TRUE or FALSE so that the comparison with the stored value holds; an unchanged
    // state queues no repaint.
    checked = checked ? TRUE : FALSE;
    if (checked == m_bChecked)
        return;
    m_bChecked = checked;
    if (m_hWnd)
        Invalidate(FALSE);
}

BOOL CButtonEx::GetCheck() const
{
    // Only traces when the button is no toggle; the stored state is still returned.
    if (!(m_dwFlags & BXF_CHECKBOX))
        DebugHelperTrace({ __FILE__, __LINE__, 4096 }, "CButtonEx::GetCheck on a button that is no toggle");
    return m_bChecked ? 1 : 0;
}

void CButtonEx::Refresh()
{
    // Reloading starts again from the giver's bitmaps or the ids, so the new base colour is
    // applied once instead of on top of the last recolouring.
    LoadBitmaps();
    CBaseWnd::Refresh();
}

BOOL CButtonEx::PreTranslateMessage(MSG* pMsg)
{
    if (IsSwallowedKey(pMsg))
        return TRUE;
    return CBaseWnd::PreTranslateMessage(pMsg);
}

void CButtonEx::OnDraw(CDC* pDC)
{
    CBitmap* normal = m_bitmaps[STATE_NORMAL].Get();
    if (!normal)
        return;
    // Priority: disabled, then pressed or checked, then hover; a checked toggle shows its pressed
    // bitmap.
    int state = STATE_NORMAL;
    if (!IsWindowEnabled())
        state = STATE_DISABLED;
    else if (((m_dwFlags & BXF_CHECKBOX) && m_bChecked) || m_bPressed)
        state = STATE_PRESSED;
    else if (m_bHover)
        state = STATE_HOVER;
    m_nDrawnState = state;
    // The same source rectangle is used for whichever state is drawn, so the state bitmaps follow
    // the normal bitmap's layout.
    CRect source = m_rcSource;
    if (source.IsRectEmpty())
        source = CRect(CPoint(0, 0), m_bitmaps[STATE_NORMAL].Size());
    CRect client;
    GetClientRect(&client);
    CPainter painter(pDC);
    painter.DrawTransparent(m_bitmaps[state].Get(), source, CLR_SKIN_KEY, client);
}

void CButtonEx::DescribeFace(FaceKey& key) const
{
    CBaseWnd::DescribeFace(key);
    // The check state has to be part of the key: without it a toggled button would reuse its old
    // face.
    key << m_bChecked << m_rcSource;
    for (const SkinBitmap& bitmap : m_bitmaps)
        key << bitmap.Handle();
}

// No erase; each paint fills the whole frame off screen.
BOOL CButtonEx::OnEraseBkgnd(CDC*) { return FALSE; }

int CButtonEx::OnCreate(CREATESTRUCT* cs)
{
    int result = CBaseWnd::OnCreate(cs);
    // Runs after the base creation, because ApplyRegion does nothing without a window.
    ApplyRegion();
    return result;
}

// Low word is the control id, high word BN_CLICKED.
WPARAM CButtonEx::ClickParam() const { return MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), BN_CLICKED); }

void CButtonEx::OnLButtonDown(UINT nFlags, CPoint point)
{
    Invalidate(FALSE);
    CBaseWnd::OnLButtonDown(nFlags, point);
    // The first repeat tick comes 600 ms after the press.
    if (m_dwFlags & BXF_AUTOREPEAT)
        m_nTimerId = SetTimer(REPEAT_TIMER, REPEAT_FIRST_MS);
}

void CButtonEx::OnLButtonUp(UINT nFlags, CPoint point)
{
    // Stopped first so that no tick fires after the release.
    if (m_dwFlags & BXF_AUTOREPEAT)
        StopRepeat();
    // A click needs a press that began here and a release over this very window, so dragging off
    // and letting go sends nothing. A toggle flips before the post, so the notify window reads the
    // new state.
    if (m_bPressed) {
        Invalidate(FALSE);
        CPoint screen = point;
        ClientToScreen(&screen);
        if (m_hNotifyWnd && ::WindowFromPoint(screen) == m_hWnd) {
            if (m_dwFlags & BXF_CHECKBOX)
                m_bChecked = !m_bChecked;
            ::PostMessage(m_hNotifyWnd, WM_COMMAND, ClickParam(), reinterpret_cast<LPARAM>(m_hWnd));
        }
    }
    CBaseWnd::OnLButtonUp(nFlags, point);
}

void CButtonEx::OnTimer(UINT_PTR nIDEvent)
{
    // Any other timer goes to the base class.
    if (!m_nTimerId || nIDEvent != m_nTimerId) {
        CBaseWnd::OnTimer(nIDEvent);
        return;
    }
    // Killed before the synchronous command and set again at 500 ms only if the repeat is still
    // on: a StopRepeat during the command zeroes m_nTimerId and ends it.
    KillTimer(m_nTimerId);
    if (m_hNotifyWnd)
        ::SendMessage(m_hNotifyWnd, WM_COMMAND, ClickParam(), reinterpret_cast<LPARAM>(m_hWnd));
    // The command may have ended the hold (a question took the mouse).
    if (m_nTimerId && m_hWnd)
        m_nTimerId = SetTimer(REPEAT_TIMER, REPEAT_NEXT_MS);
}

void CButtonEx::StopRepeat()
{
    // KillTimer needs the window; the id is zeroed in any case, so IsRepeating turns false.
    if (m_nTimerId && m_hWnd)
        KillTimer(m_nTimerId);
    m_nTimerId = 0;
}

void CButtonEx::OnCancelMode()
{
    StopRepeat();
    CBaseWnd::OnCancelMode();
}

void CButtonEx::OnCaptureChanged(CWnd* pWnd)
{
    // Capture moving to another window or to none ends the repeat; capture staying with this
    // button does not.
    if (!pWnd || pWnd->m_hWnd != m_hWnd)
        StopRepeat();
    CBaseWnd::OnCaptureChanged(pWnd);
}

void CButtonEx::OnEnable(BOOL bEnable)
{
    if (!bEnable)
        StopRepeat();
    CBaseWnd::OnEnable(bEnable);
}

void CButtonEx::OnShowWindow(BOOL bShow, UINT nStatus)
{
    if (!bShow)
        StopRepeat();
    CBaseWnd::OnShowWindow(bShow, nStatus);
}

void CButtonEx::OnDestroy()
{
    StopRepeat();
    CBaseWnd::OnDestroy();
}
