/*
 * Paints a header control whole into an off-screen context from three lent bitmap pieces. A right
 * press posts a menu request to the main view and a left press posts a sort request. Neither
 * blocks the header's own handling.
 */
#include "skin/SkinHeaderCtrl.h"

#include "platform/framework/main_view.h"
#include "skin/MyMemDC.h"

#include <cwchar>
#include <string>

namespace {
constexpr int FONT_HEIGHT = 15;
constexpr UINT TITLE_FORMAT = DT_CENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS; // 0x8821
} // namespace

BOOL CSkinHeaderCtrl::SetBitmaps(HBITMAP start, HBITMAP span, HBITMAP end)
{
    m_start.Set(start);
    m_span.Set(span);
    m_end.Set(end);
    // Always returns 1, whatever handles were given; missing bitmaps draw nothing.
    return 1;
}

void CSkinHeaderCtrl::DrawItem(DRAWITEMSTRUCT*) { }

void CSkinHeaderCtrl::OnPaint()
{
    CPaintDC dc(m_hWnd);
    CRect client;
    GetClientRect(&client);
    if (client.IsRectEmpty())
        return;
    CMyMemDC mem(&dc, client);
    CDC pieces;
    pieces.CreateCompatibleDC(&dc);
    // The background is filled first, so any part the pieces do not reach keeps the header's
    // colour.
    mem.FillSolidRect(&client, BACKGROUND);
    const int startWidth = m_start.Width();
    m_span.Stretch(mem, pieces, client.left + startWidth, 0, client.Width(), m_span.Height());
    // The font is made on the first paint and kept for the header's life.
    if (!m_font.GetSafeHandle()) {
        LOGFONTW font {};
        font.lfHeight = FONT_HEIGHT;
        std::wcscpy(font.lfFaceName, L"Arial");
        m_font.CreateFontIndirect(&font);
    }
    CFont* oldFont = mem.SelectObject(&m_font);
    mem.SetBkMode(TRANSPARENT);
    mem.SetTextColor(TEXT);
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        // One more than TITLE_CHARS and zero-filled, so a title longer than the buffer still ends
        // in a terminator.
        wchar_t title[TITLE_CHARS + 1] = {};
        HDITEM item;
        item.mask = HDI_TEXT | HDI_FORMAT | HDI_ORDER;
        item.pszText = title;
        item.cchTextMax = TITLE_CHARS + 1;
        if (!GetItem(i, &item))
            continue;
        CRect q;
        GetItemRect(i, &q);
        // iOrder is the column's display position, so the first column shown gets the whole start
        // piece even after columns are reordered.
        if (item.iOrder == 0) {
            m_start.Draw(mem, pieces, q.left, q.top);
        } else {
            // Two pixel columns of the start bitmap stay visible: the divider.
            m_start.Draw(mem, pieces, q.left - 1, q.top);
            // The span piece drawn from q.left + 1 covers all but two columns of the start piece
            // drawn at q.left - 1, leaving the divider.
            m_span.Draw(mem, pieces, q.left + 1, q.top);
        }
        m_span.Stretch(mem, pieces, q.left + startWidth, 0, q.Width() - 4, 1);
        m_end.Draw(mem, pieces, q.right - m_end.Width(), 0);
        DRAWITEMSTRUCT draw {};
        draw.CtlType = ODT_HEADER;
        draw.itemAction = ODA_DRAWENTIRE;
        draw.itemID = static_cast<UINT>(i);
        draw.hwndItem = m_hWnd;
        draw.hDC = mem;
        draw.rcItem = q;
        // The owner-draw hook runs after the pieces and before the title, so a derived class can
        // draw over the background without covering the text.
        DrawItem(&draw);
        CRect text = q;
        // The title rectangle is inset 2 px on each side before centring and ellipsis cutting.
        text.DeflateRect(2, 2);
        mem.DrawText(std::wstring(title), &text, TITLE_FORMAT);
    }
    mem.SelectObject(oldFont);
}

BOOL CSkinHeaderCtrl::OnEraseBkgnd(CDC*) { return FALSE; }

void CSkinHeaderCtrl::OnRButtonDown(UINT nFlags, CPoint point)
{
    CPoint screen = point;
    ClientToScreen(&screen);
    // The point is converted to screen coordinates before posting, so the main view can place a
    // menu there directly.
    PostToMainView(WM_LIST_HEADER_MENU, 0, MakeHeaderPointParam(screen));
    CHeaderCtrl::OnRButtonDown(nFlags, point);
}

void CSkinHeaderCtrl::OnLButtonDown(UINT nFlags, CPoint point)
{
    PostToMainView(WM_LIST_SORT, 0, 0);
    CHeaderCtrl::OnLButtonDown(nFlags, point);
}

BOOL CSkinHeaderCtrl::OnSetCursor(CWnd*, UINT, UINT) { return FALSE; }
