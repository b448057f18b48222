/*
 * Draws a drop-down-list combo box from borrowed skin bitmaps and takes over its drop-down list to
 * frame and recolour it. Create forces the list style, and SetBitmaps caches each piece's size.
 * OnPaint draws the field: the three pieces, a background band and the selected text. The first
 * WM_CTLCOLORLISTBOX subclasses the list and records the owner in a map keyed by the list's
 * handle. ComboListWndProc then draws the frame and items after each of the list's own paints.
 * ReleaseList undoes the take-over on destroy, on the list's WM_NCDESTROY or in the destructor,
 * whichever comes first.
 */
#include "skin/SkinComboBox.h"

#include "platform/base/trace.h"
#include "platform/gdi/gdi.h"

#include <map>

namespace {

// Pixels between the left piece and the text, in the field and in the list.
constexpr int TEXT_GAP = 5;
// The field's background band leaves this much of the centre piece above and below.
constexpr int FIELD_BAND_TOP = 3;
constexpr int FIELD_BAND_BOTTOM = 8;
constexpr int FONT_HEIGHT = 15;
constexpr UINT TEXT_FORMAT = DT_SINGLELINE | DT_VCENTER;
constexpr DWORD FORCED_STYLE = CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS;
// Create clears these bits of the caller's style before adding FORCED_STYLE, so no type bit from
// the caller can mix with CBS_DROPDOWNLIST.
constexpr DWORD COMBO_TYPE_BITS = 0xF;

// Which combo box took each list over (UI thread).
std::map<HWND, CSkinComboBox*>& list_owners()
{
    // ComboListWndProc is static and gets no object pointer, so it finds its combo box in this map
    // by list handle; the function-local static exists from the first call.
    static std::map<HWND, CSkinComboBox*> owners;
    return owners;
}

// The whole bitmap stretched into `dest` (an opaque copy when sizes agree).
void CopyPiece(CDC* pDC, CBitmap* bitmap, SIZE size, const CRect& dest)
{
    // A null bitmap, an empty piece or an empty destination draws nothing, so a missing skin piece
    // is simply skipped.
    if (!bitmap || size.cx <= 0 || size.cy <= 0 || dest.Width() <= 0 || dest.Height() <= 0)
        return;
    CDC memory;
    if (!memory.CreateCompatibleDC(pDC))
        return;
    CBitmap* old = memory.SelectObject(bitmap);
    pDC->StretchBlt(dest.left, dest.top, dest.Width(), dest.Height(), &memory, 0, 0, size.cx, size.cy, SRCCOPY);
    // Putting the old bitmap back before the memory context goes leaves the lent bitmap selected
    // in no context.
    memory.SelectObject(old);
}

} // namespace

// The colours start as the system colours until SetColors and SetListColors replace them.
CSkinComboBox::CSkinComboBox()
    : m_clrHighlightBk(GetSysColor(COLOR_HIGHLIGHT))
    , m_clrHighlightText(GetSysColor(COLOR_HIGHLIGHTTEXT))
    , m_clrNormalBk(GetSysColor(COLOR_WINDOW))
    , m_clrNormalText(GetSysColor(COLOR_WINDOWTEXT))
{
    m_font.CreateFont(FONT_HEIGHT, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial");
}

CSkinComboBox::~CSkinComboBox()
{
    // The object may go before its window: the list must not keep a
    // procedure that points at it, nor be destroyed by the holder.
    ReleaseList();
}

BOOL CSkinComboBox::Create(const wchar_t* lpszClassName, const wchar_t* lpszWindowName, DWORD dwStyle, const RECT& rect,
    CWnd* pParentWnd, UINT nID, void* pContext)
{
    // For example, WS_CHILD | CBS_DROPDOWN from the caller becomes WS_CHILD | CBS_DROPDOWNLIST |
    // CBS_OWNERDRAWFIXED | CBS_HASSTRINGS.
    dwStyle = (dwStyle & ~COMBO_TYPE_BITS) | FORCED_STYLE;
    return CWnd::Create(lpszClassName, lpszWindowName, dwStyle, rect, pParentWnd, nID, pContext);
}

void CSkinComboBox::SetBitmaps(HBITMAP comboLeft, HBITMAP comboCenter, HBITMAP comboRight, HBITMAP listTop,
    HBITMAP listLeft, HBITMAP listRight, HBITMAP listBottom)
{
    const HBITMAP handles[PIECES] = { comboLeft, comboCenter, comboRight, listTop, listLeft, listRight, listBottom };
    for (int i = 0; i < PIECES; ++i) {
        // The size is cached with each borrowed handle, so painting reads m_sizes instead of
        // asking for it again.
        m_bitmaps[static_cast<std::size_t>(i)].Borrow(handles[i]);
        m_sizes[static_cast<std::size_t>(i)] = m_bitmaps[static_cast<std::size_t>(i)].Size();
    }
}

void CSkinComboBox::SetColors(COLORREF highlightBk, COLORREF highlightText)
{
    m_clrHighlightBk = highlightBk;
    m_clrHighlightText = highlightText;
}

void CSkinComboBox::SetListColors(COLORREF normalBk, COLORREF normalText)
{
    m_clrNormalBk = normalBk;
    m_clrNormalText = normalText;
    m_listBox.SetBkColor(normalBk);
}

LRESULT CSkinComboBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Caught before the base procedure so the list can be taken over the first time the combo box
    // is asked for the list's colours.
    if (message == WM_CTLCOLORLISTBOX)
        return OnCtlColorListBox(wParam, lParam);
    return CComboBox::WindowProc(message, wParam, lParam);
}

BOOL CSkinComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message == WM_COMMAND) {
        // Returning TRUE marks these three notifications as handled; every other message goes on
        // to the base class.
        switch (HIWORD(wParam)) {
        case CBN_SETFOCUS:
            OnCbnSetFocus();
            return TRUE;
        case CBN_KILLFOCUS:
            OnCbnKillFocus();
            return TRUE;
        case CBN_DROPDOWN:
            OnCbnDropDown();
            return TRUE;
        default:
            break;
        }
    }
    return CComboBox::OnChildNotify(message, wParam, lParam, pResult);
}

LRESULT CSkinComboBox::OnCtlColorListBox(WPARAM wParam, LPARAM lParam)
{
    auto list = reinterpret_cast<HWND>(lParam);
    // The list is taken over at most once, and only for a live window other than the combo box
    // itself that attaches. The old procedure is saved and the map entry made before the new
    // procedure is installed, so ComboListWndProc finds both from its first message.
    if (!m_listBox.m_hWnd && list && list != m_hWnd && ::IsWindow(list) && m_listBox.Attach(list)) {
        m_pfnListProc = reinterpret_cast<WNDPROC>(::GetWindowLongPtr(list, GWLP_WNDPROC));
        list_owners()[list] = this;
        ::SetWindowLongPtr(list, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&ComboListWndProc));
        // This first paint of the list came through its old procedure; the
        // next one comes through ours and gets the frame.
        ::InvalidateRect(list, nullptr, FALSE);
    }
    // The colour reply itself is left to default handling; the take-over only adds the
    // subclassing.
    return CComboBox::DefWindowProc(WM_CTLCOLORLISTBOX, wParam, lParam);
}

LRESULT CSkinComboBox::ComboListWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A list no longer in the map has been released, so its messages fall back to DefWindowProc.
    auto it = list_owners().find(hwnd);
    if (it == list_owners().end())
        return ::DefWindowProc(hwnd, message, wParam, lParam);
    CSkinComboBox* owner = it->second;
    const LRESULT result = ::CallWindowProc(owner->m_pfnListProc, hwnd, message, wParam, lParam);
    // The owner may have let go of the list while the message was handled.
    it = list_owners().find(hwnd);
    // Checking that the entry still names this owner also rules out drawing for a handle another
    // combo box has taken over meanwhile.
    if (it == list_owners().end() || it->second != owner)
        return result;
    // The frame and items are drawn after the list's own paint so they lie on top. On WM_NCDESTROY
    // the old procedure is restored and the map entry dropped before the handle can be reused.
    if (message == WM_PAINT)
        owner->DrawList();
    else if (message == WM_NCDESTROY)
        owner->ReleaseList();
    return result;
}

void CSkinComboBox::OnCbnSetFocus() { Invalidate(FALSE); }

void CSkinComboBox::OnCbnKillFocus() { Invalidate(FALSE); }

void CSkinComboBox::OnCbnDropDown()
{
    // Sent before the list shows; the posted paint reaches the shown list.
    PostMessage(WM_PAINT);
}

// Returning FALSE skips erasing; OnPaint draws the field itself without flicker from a cleared
// background.
BOOL CSkinComboBox::OnEraseBkgnd(CDC*) { return FALSE; }

void CSkinComboBox::OnPaint()
{
    CPaintDC dc(m_hWnd);
    if (!dc.GetSafeHdc())
        return;
    CRect client;
    GetClientRect(&client);
    // With a 10-px left piece, a 20-px right piece and a 100-px client, the left piece sits at x
    // 0, the centre stretches over x 10 to 80, and the right piece starts at 80.
    const SIZE left = PieceSize(COMBO_LEFT), center = PieceSize(COMBO_CENTER), right = PieceSize(COMBO_RIGHT);
    CopyPiece(&dc, m_bitmaps[COMBO_LEFT].Get(), left, CRect(CPoint(client.left, client.top), left));
    CopyPiece(&dc, m_bitmaps[COMBO_RIGHT].Get(), right, CRect(CPoint(client.right - right.cx, client.top), right));
    CopyPiece(&dc, m_bitmaps[COMBO_CENTER].Get(), center,
        CRect(client.left + left.cx, client.top, client.right - right.cx, client.top + center.cy));
    // The band runs between the end pieces, 3 px below the top and 8 px above the bottom; for a
    // 22-px-high client it spans y 3 to 14.
    const CRect band(client.left + left.cx, client.top + FIELD_BAND_TOP, client.right - right.cx, client.bottom - FIELD_BAND_BOTTOM);
    if (band.Width() > 0 && band.Height() > 0)
        dc.FillSolidRect(&band, m_clrNormalBk);
    const int selection = GetCurSel();
    // With no selection, GetCurSel gives -1 and the field shows empty text.
    const std::wstring text = selection >= 0 ? GetLBText(selection) : std::wstring();
    CFont* oldFont = dc.SelectObject(&m_font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(m_clrNormalText);
    CRect textRect = client;
    textRect.left += left.cx + TEXT_GAP;
    dc.DrawText(text, &textRect, TEXT_FORMAT);
    dc.SelectObject(oldFont);
    // A held list is redrawn with the field so its frame and highlight are repainted too.
    if (m_listBox.m_hWnd)
        DrawList();
}

void CSkinComboBox::DrawList()
{
    HWND list = m_listBox.m_hWnd;
    CDC* pDC = m_listBox.GetDC();
    if (!pDC)
        return; // hidden: nothing of it can be seen
    CRect client;
    ::GetClientRect(list, &client);
    pDC->FillSolidRect(&client, m_clrNormalBk);
    const SIZE top = PieceSize(LIST_TOP), left = PieceSize(LIST_LEFT), right = PieceSize(LIST_RIGHT), bottom = PieceSize(LIST_BOTTOM);
    CopyPiece(pDC, m_bitmaps[LIST_LEFT].Get(), left, CRect(0, 0, left.cx, client.bottom));
    CopyPiece(pDC, m_bitmaps[LIST_RIGHT].Get(), right, CRect(client.right - right.cx, 0, client.right, client.bottom));
    CopyPiece(pDC, m_bitmaps[LIST_TOP].Get(), top, CRect(0, 0, client.right, top.cy));
    CopyPiece(pDC, m_bitmaps[LIST_BOTTOM].Get(), bottom, CRect(0, client.bottom - bottom.cy, client.right, client.bottom));
    // The row under the mouse or keyboard keeps its highlight, whichever of
    // the list's paint and this one comes last.
    const int focus = m_listBox.GetCurSel();
    const int count = m_listBox.GetCount();
    CFont* oldFont = pDC->SelectObject(&m_font);
    pDC->SetBkMode(TRANSPARENT);
    for (int i = 0; i < count; ++i) {
        CRect item;
        if (m_listBox.SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)) == LB_ERR)
            continue;
        // Set from the combo box's left piece plus the gap, so list text lines up with the field's
        // text; with a 10-px left piece and item.left 0 it is 15. DrawItem reads the same value.
        m_nTextLeft = item.left + PieceSize(COMBO_LEFT).cx + TEXT_GAP;
        // Rows scrolled outside the list's client area are skipped.
        if (item.bottom <= client.top || item.top >= client.bottom)
            continue;
        // Only the selected row is filled with the highlight; the others draw their text over the
        // background filled above.
        DrawListItem(pDC, i, item, i == focus, i == focus);
    }
    pDC->SelectObject(oldFont);
    m_listBox.ReleaseDC(pDC);
}

void CSkinComboBox::DrawItem(DRAWITEMSTRUCT* lpDrawItemStruct)
{
    // An itemID of -1 means there is no item to draw, as for an empty list.
    if (!lpDrawItemStruct || lpDrawItemStruct->itemID == static_cast<UINT>(-1))
        return;
    const auto index = static_cast<int>(lpDrawItemStruct->itemID);
    // An index outside the items is traced and skipped rather than passed to GetLBText.
    if (index < 0 || index >= GetCount()) {
        platform::tracef("CSkinComboBox::DrawItem: item %d of %d", index, GetCount());
        return;
    }
    CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
    if (!pDC)
        return;
    CFont* oldFont = pDC->SelectObject(&m_font);
    pDC->SetBkMode(TRANSPARENT);
    // Always filled here, with the highlight colours when the item has the focus, since the
    // owner-draw context has not been painted.
    DrawListItem(pDC, index, lpDrawItemStruct->rcItem, (lpDrawItemStruct->itemState & ODS_FOCUS) != 0, true);
    pDC->SelectObject(oldFont);
}

void CSkinComboBox::DrawListItem(CDC* pDC, int index, CRect rect, bool focus, bool fill)
{
    if (fill)
        pDC->FillSolidRect(&rect, focus ? m_clrHighlightBk : m_clrNormalBk);
    pDC->SetTextColor(focus ? m_clrHighlightText : m_clrNormalText);
    // Text starts at the stored position, not at the item's left edge; until DrawList has run once
    // that position is 0.
    rect.left = m_nTextLeft;
    const std::wstring text = GetLBText(index);
    pDC->DrawText(text, &rect, TEXT_FORMAT);
}

void CSkinComboBox::OnDestroy()
{
    // Released before the base handling so the list gets its procedure back while both windows
    // still exist.
    ReleaseList();
    CComboBox::OnDestroy();
}

void CSkinComboBox::ReleaseList()
{
    HWND list = m_listBox.m_hWnd;
    if (!list)
        return;
    ::SetWindowLongPtr(list, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(m_pfnListProc));
    list_owners().erase(list);
    m_listBox.Detach();
    m_pfnListProc = nullptr;
}
