/*
 * Gives the playlist list view its skinned look and behaviour: a header whose columns cannot be
 * resized or dragged, two sibling bitmap scroll bars in place of the system ones, and fixed
 * colours for selected rows and the playing row. Init creates the bars and SetBitmaps hands them
 * their pieces. UpdateScrollbars then shrinks the list and lays the bars along its right and
 * bottom edges. Key, erase and paint handlers refresh both thumbs so they track the list's scroll
 * state. Row colours are set in reflected custom-draw notifications, and paint goes through a
 * memory context filled with BACKGROUND before the default paint.
 */
#include "skin/SkinListCtrl.h"

#include "platform/controls/flat_scrollbar.h"
#include "skin/DroppedPaths.h"
#include "skin/MyMemDC.h"

namespace {
constexpr WPARAM CTRL_A = 1; // WM_CHAR of Ctrl+A
}

CSkinListCtrl::CSkinListCtrl() = default;

CSkinListCtrl::~CSkinListCtrl()
{
    // The bars live in the parent; they go with the list object.
    if (m_SkinVerticleScrollbar.m_hWnd)
        m_SkinVerticleScrollbar.DestroyWindow();
    if (m_SkinHorizontalScrollbar.m_hWnd)
        m_SkinHorizontalScrollbar.DestroyWindow();
}

// Subclasses the header before the base class, so a list attached through SubclassWindow gets the
// skinned header.
void CSkinListCtrl::PreSubclassWindow()
{
    SubclassHeader();
    CListCtrl::PreSubclassWindow();
}

// The m_hWnd check on the skinned header keeps the header from being subclassed twice when both
// PreSubclassWindow and Init run.
void CSkinListCtrl::SubclassHeader()
{
    HWND header = m_hWnd ? reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)) : nullptr;
    if (header && !m_SkinHeaderCtrl.m_hWnd)
        m_SkinHeaderCtrl.SubclassWindow(header);
}

void CSkinListCtrl::Init(PlayingRowSource* pOwnerView)
{
    // A list made with Create (rather than subclassed) gets its header here.
    SubclassHeader();
    // Flat scroll bars are initialised and both disabled, so no system scroll bar takes input
    // beside the skinned ones.
    InitializeFlatSB(m_hWnd);
    FlatSB_EnableScrollBar(m_hWnd, SB_BOTH, ESB_DISABLE_BOTH);
    m_pOwnerView = pOwnerView;
    CWnd* parent = GetParent();
    // Both bars are children of the list's parent with the same id, BAR_ID. They are made only
    // once, so calling Init again just re-links them to this list.
    if (!m_SkinVerticleScrollbar.m_hWnd)
        m_SkinVerticleScrollbar.Create(L"", BAR_STYLE, CRect(), parent, BAR_ID);
    if (!m_SkinHorizontalScrollbar.m_hWnd)
        m_SkinHorizontalScrollbar.Create(L"", BAR_STYLE, CRect(), parent, BAR_ID);
    m_SkinVerticleScrollbar.m_pList = this;
    m_SkinHorizontalScrollbar.m_pList = this;
}

// A copy of the handles is kept in m_bitmaps. Indices 0–2 go to the header, 3–6 to the horizontal
// bar and 7–12 to the vertical bar. The result is always 1.
BOOL CSkinListCtrl::SetBitmaps(const std::array<HBITMAP, 13>& bitmaps)
{
    m_bitmaps = bitmaps;
    m_SkinHeaderCtrl.SetBitmaps(bitmaps[0], bitmaps[1], bitmaps[2]);
    m_SkinHorizontalScrollbar.SetBitmaps(bitmaps[3], bitmaps[4], bitmaps[5], bitmaps[6]);
    m_SkinVerticleScrollbar.SetBitmaps(bitmaps[7], bitmaps[8], bitmaps[9], bitmaps[10], bitmaps[11], bitmaps[12]);
    UpdateScrollbars();
    return 1;
}

// Each call shrinks the list by one bar thickness from its current size. For example, a 300×200
// list with 16-pixel bars becomes 284×184. The vertical bar then sits at its right edge with
// height 200, and the horizontal bar sits below it with width 285.
void CSkinListCtrl::UpdateScrollbars()
{
    CWnd* parent = GetParent();
    if (!m_hWnd || !parent)
        return;
    const int barWidth = m_SkinVerticleScrollbar.GetBarWidth();
    const int barHeight = m_SkinHorizontalScrollbar.GetBarHeight();
    CRect r;
    GetWindowRect(&r);
    parent->ScreenToClient(&r);
    // Only the size changes; SWP_NOMOVE keeps the list's top-left corner where it is.
    SetWindowPos(nullptr, 0, 0, r.Width() - barWidth, r.Height() - barHeight, SWP_NOMOVE | SWP_NOZORDER);
    CRect l;
    GetWindowRect(&l);
    parent->ScreenToClient(&l);
    if (m_SkinVerticleScrollbar.m_hWnd)
        m_SkinVerticleScrollbar.SetWindowPos(nullptr, l.right, l.top, barWidth, l.Height() + barHeight, SWP_NOZORDER);
    if (m_SkinHorizontalScrollbar.m_hWnd)
        m_SkinHorizontalScrollbar.SetWindowPos(nullptr, l.left, l.bottom, l.Width() + 1, barHeight, SWP_NOZORDER);
    m_SkinHorizontalScrollbar.UpdateThumbPosition();
    m_SkinVerticleScrollbar.UpdateThumbPosition();
}

void CSkinListCtrl::UpdateThumbs()
{
    m_SkinVerticleScrollbar.UpdateThumbPosition();
    m_SkinHorizontalScrollbar.UpdateThumbPosition();
}

void CSkinListCtrl::SetItemSelected(int nItem, BOOL bSelected)
{
    LVITEM item;
    item.mask = LVIF_STATE;
    // Only LVIS_SELECTED is in stateMask, so 0xFF sets just the selected bit and leaves the other
    // state bits alone.
    item.state = bSelected ? 0xFF : 0;
    item.stateMask = LVIS_SELECTED;
    SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item));
}

BOOL CSkinListCtrl::IsItemSelected(int nItem) const
{
    return SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(nItem), LVIS_SELECTED) != 0;
}

BOOL CSkinListCtrl::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // Returning 1 in pResult refuses the header's start of a divider track or a column drag.
    if (header && (header->code == HDN_BEGINTRACKW || header->code == HDN_BEGINTRACKA || header->code == HDN_BEGINDRAG)) {
        // Columns are neither resized by their dividers nor dragged elsewhere.
        *pResult = 1;
        return TRUE;
    }
    return CListCtrl::OnNotify(wParam, lParam, pResult);
}

BOOL CSkinListCtrl::PreTranslateMessage(MSG* pMsg)
{
    // Ctrl+A selects every row with redraw suspended, so the list repaints once instead of once
    // per row. The message still goes on to the base class.
    if (pMsg->message == WM_CHAR && pMsg->wParam == CTRL_A) {
        SendMessage(WM_SETREDRAW, FALSE);
        const int count = GetItemCount();
        for (int i = 0; i < count; ++i)
            SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
        SendMessage(WM_SETREDRAW, TRUE);
    }
    return CListCtrl::PreTranslateMessage(pMsg);
}

BOOL CSkinListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // Only custom-draw notifications whose source is this list itself are handled here; the
    // header's notifications fall through to the base class.
    if (message == WM_NOTIFY && header && header->hwndFrom == m_hWnd && header->code == NM_CUSTOMDRAW) {
        const LRESULT result = OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
        if (pResult)
            *pResult = result;
        return TRUE;
    }
    return CListCtrl::OnChildNotify(message, wParam, lParam, pResult);
}

LRESULT CSkinListCtrl::OnCustomDraw(NMLVCUSTOMDRAW* draw)
{
    switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        // Asking for per-item notifications is what makes CDDS_ITEMPREPAINT arrive for each row.
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
        const int row = static_cast<int>(draw->nmcd.dwItemSpec);
        if (IsItemSelected(row)) {
            // The list draws the row in these colours, not the system's highlight.
            draw->clrText = SELECTED_TEXT;
            draw->clrTextBk = SELECTED_BACKGROUND;
            // Clearing CDIS_SELECTED in the record stops the control from painting its own
            // highlight over SELECTED_BACKGROUND. The item's real state is left unchanged.
            draw->nmcd.uItemState &= ~CDIS_SELECTED;
        } else if (m_pOwnerView && row == m_pOwnerView->GetPlayingRow()) {
            draw->clrText = PLAYING_TEXT;
            draw->clrTextBk = PLAYING_BACKGROUND;
        }
        return CDRF_DODEFAULT;
    }
    default:
        return CDRF_DODEFAULT;
    }
}

LRESULT CSkinListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The scroll styles are removed before the default handler computes the non-client area, so no
    // room is kept for system bars.
    if (message == WM_NCCALCSIZE) {
        // The system's scroll bars never show: the skinned ones stand in.
        UpdateWindow();
        ModifyStyle(WS_HSCROLL | WS_VSCROLL, 0);
    }
    return CListCtrl::WindowProc(message, wParam, lParam);
}

// For example, with row 10 on top and 18-pixel rows, if the key press moves the top to 11, the
// list scrolls by −18 pixels back to row 10 before the wheel's own scroll.
BOOL CSkinListCtrl::OnMouseWheel(UINT nFlags, short zDelta, CPoint pt)
{
    // The arrow key moves the focus row and scrolls it into view; the wheel
    // then scrolls from the rows the user saw, or a focus row that the wheel
    // left above the view would pull the list back on every notch.
    const int top = GetTopIndex();
    SendMessage(WM_KEYDOWN, zDelta < 0 ? VK_DOWN : VK_UP, 1);
    CRect row;
    if (GetTopIndex() != top && GetItemRect(top, &row, LVIR_BOUNDS))
        Scroll(CSize(0, (top - GetTopIndex()) * row.Height()));
    return CListCtrl::OnMouseWheel(nFlags, zDelta, pt);
}

void CSkinListCtrl::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    // The thumbs are updated before the key is processed; OnKeyUp picks up the scroll the key
    // caused.
    UpdateThumbs();
    CListCtrl::OnKeyDown(nChar, nRepCnt, nFlags);
}

void CSkinListCtrl::OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    UpdateThumbs();
    CListCtrl::OnKeyUp(nChar, nRepCnt, nFlags);
}

BOOL CSkinListCtrl::OnEraseBkgnd(CDC* pDC)
{
    UpdateThumbs();
    return CListCtrl::OnEraseBkgnd(pDC);
}

void CSkinListCtrl::OnPaint()
{
    CPaintDC dc(m_hWnd);
    CRect client;
    GetClientRect(&client);
    CMyMemDC mem(&dc, client);
    // The list never paints over its header.
    if (HWND header = ::GetDlgItem(m_hWnd, 0)) {
        CRect r;
        ::GetWindowRect(header, &r);
        ScreenToClient(&r);
        dc.ExcludeClipRect(&r);
    }
    CRect box;
    mem.GetClipBox(&box);
    mem.FillSolidRect(&box, BACKGROUND);
    SetTextBkColor(BACKGROUND);
    UpdateThumbs();
    // The list's default painting is sent to the memory context by passing its HDC as WM_PAINT's
    // wParam.
    DefWindowProc(WM_PAINT, reinterpret_cast<WPARAM>(mem.GetSafeHdc()), 0);
}

void CSkinListCtrl::OnShowWindow(BOOL bShow, UINT nStatus)
{
    // The bars are siblings rather than children, so they do not hide or show with the list unless
    // told to here.
    const int command = bShow ? SW_SHOW : SW_HIDE;
    if (m_SkinHorizontalScrollbar.m_hWnd)
        m_SkinHorizontalScrollbar.ShowWindow(command);
    if (m_SkinVerticleScrollbar.m_hWnd)
        m_SkinVerticleScrollbar.ShowWindow(command);
    CListCtrl::OnShowWindow(bShow, nStatus);
}

void CSkinListCtrl::OnDropFiles(HDROP hDropInfo)
{
    // The drop handle is released with DragFinish after the paths have been passed on.
    SendDroppedPathsToMainView(hDropInfo);
    ::DragFinish(hDropInfo);
}
