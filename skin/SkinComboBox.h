// CSkinComboBox: a drop-down-list combo box whose selection field is drawn
// from three skin bitmaps (left, centre stretched, right) and whose drop-down
// list gets a four-bitmap frame and the skin's colours. The items stay
// ordinary combo-box strings.
//
// The list is taken over at its first WM_CTLCOLORLISTBOX: its procedure is
// replaced by one that draws the frame and items after the list's own paint,
// and put back when the combo box is destroyed. The saved procedure and the
// text position belong to each combo box, so two combo boxes with different
// skins place their texts independently.
//
// The bitmaps are lent (the resource store keeps them); the font is the
// combo box's own. UI thread.
#pragma once

#include "platform/controls/controls.h"
#include "platform/gdi/cfont.h"
#include "skin/BaseWnd.h"
#include "skin/SkinListBox.h"

#include <array>

class CSkinComboBox : public CComboBox {
public:
    // The pieces of the skin record, in its order.
    enum Piece { COMBO_LEFT, COMBO_CENTER, COMBO_RIGHT, LIST_TOP, LIST_LEFT, LIST_RIGHT, LIST_BOTTOM, PIECES };

    CSkinComboBox();
    ~CSkinComboBox() override;

    using CComboBox::Create;
    // Forces a drop-down list with fixed-height owner-drawn string items.
    BOOL Create(const wchar_t* lpszClassName, const wchar_t* lpszWindowName, DWORD dwStyle, const RECT& rect,
        CWnd* pParentWnd, UINT nID, void* pContext = nullptr) override;

    // Seven handles in Piece order (nulls allowed); borrowed, never deleted.
    void SetBitmaps(HBITMAP comboLeft, HBITMAP comboCenter, HBITMAP comboRight, HBITMAP listTop, HBITMAP listLeft,
        HBITMAP listRight, HBITMAP listBottom);
    // The focus item of the open list.
    void SetColors(COLORREF highlightBk, COLORREF highlightText);
    // The field, the list's background and the other items.
    void SetListColors(COLORREF normalBk, COLORREF normalText);

    // One item of the list; nothing for item -1 or an index past the items.
    void DrawItem(DRAWITEMSTRUCT* lpDrawItemStruct) override;

    // The taken-over list window (null before the first opening) and where
    // item texts start in it (0 until the list has been drawn once).
    HWND GetListWindow() const { return m_listBox.m_hWnd; }
    int GetTextLeft() const { return m_nTextLeft; }

    // Stand-in procedure of every taken-over list: the saved procedure, then,
    // after a paint, the frame and items on top.
    static LRESULT ComboListWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void OnPaint() override;
    void OnDestroy() override;
    BOOL OnEraseBkgnd(CDC* pDC) override;

private:
    LRESULT OnCtlColorListBox(WPARAM wParam, LPARAM lParam);
    void OnCbnSetFocus();
    void OnCbnKillFocus();
    void OnCbnDropDown();
    // The list's background, frame and items, on the list's own DC.
    void DrawList();
    // One item's text at the text position; `fill` paints its background first.
    void DrawListItem(CDC* pDC, int index, CRect rect, bool focus, bool fill);
    // Puts the list's procedure back and lets go of its handle.
    void ReleaseList();
    SIZE PieceSize(Piece piece) const { return m_sizes[piece]; }

    CSkinListBox m_listBox;
    COLORREF m_clrHighlightBk;
    COLORREF m_clrHighlightText;
    COLORREF m_clrNormalBk;
    COLORREF m_clrNormalText;
    std::array<SkinBitmap, PIECES> m_bitmaps;
    std::array<SIZE, PIECES> m_sizes {};
    CFont m_font;
    WNDPROC m_pfnListProc = nullptr;
    int m_nTextLeft = 0;
};
