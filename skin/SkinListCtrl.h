// CSkinListCtrl: the playlist's report-mode list with the skin: a bitmap
// header (CSkinHeaderCtrl) whose columns cannot be resized or dragged, two
// bitmap scroll bars beside it (siblings in its parent, members of this
// object), fixed colours for selected rows and the playing row, painting
// through an off-screen context, Ctrl+A, the wheel as the arrow keys, and
// dropped files and folders handed to the main view.
//
// Row colours are set in the custom-draw record only (text, background and a
// cleared CDIS_SELECTED at item pre-paint); painting never changes an item's
// state, so no LVN_ITEMCHANGED comes from a paint.
//
// Lifecycle: create or subclass the list, Init (owner view, makes the bars),
// SetBitmaps (13 handles in the skin record's order, lent by the store), and
// UpdateScrollbars after the list is moved back to its full rectangle on
// every size change (each call shrinks the list from its current size).
// UI thread.
#pragma once

#include "platform/controls/list_ctrl.h"
#include "platform/window/scroll_info.h"
#include "skin/PlayingRowSource.h"
#include "skin/SkinHeaderCtrl.h"
#include "skin/SkinHorizontalScrollbar.h"
#include "skin/SkinVerticleScrollbar.h"

#include <array>

class CSkinListCtrl : public CListCtrl {
public:
    CSkinListCtrl();
    ~CSkinListCtrl() override;

    // Owner view: whose playing row is drawn marked; may be null.
    void Init(PlayingRowSource* pOwnerView);
    // In the skin record's order: header start, span, end; horizontal left,
    // right, thumb, span; vertical top, bottom, up, down, span, thumb.
    BOOL SetBitmaps(const std::array<HBITMAP, 13>& bitmaps);
    void UpdateScrollbars();
    void SetItemSelected(int nItem, BOOL bSelected);
    BOOL IsItemSelected(int nItem) const;

    CSkinHeaderCtrl& GetSkinHeader() { return m_SkinHeaderCtrl; }
    CSkinVerticleScrollbar& GetVerticalBar() { return m_SkinVerticleScrollbar; }
    CSkinHorizontalScrollbar& GetHorizontalBar() { return m_SkinHorizontalScrollbar; }

    static constexpr COLORREF BACKGROUND = 0x2C2630;
    static constexpr COLORREF SELECTED_TEXT = 0xE5E5E5;
    static constexpr COLORREF SELECTED_BACKGROUND = 0xA57B73;
    static constexpr COLORREF PLAYING_TEXT = 0x000000;
    static constexpr COLORREF PLAYING_BACKGROUND = 0xEAD999;
    static constexpr UINT BAR_ID = 0xFFFF;
    static constexpr DWORD BAR_STYLE = 0x50020100; // WS_CHILD | WS_VISIBLE | WS_GROUP | SS_NOTIFY

protected:
    void PreSubclassWindow() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) override;
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) override;
    void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    void OnPaint() override;
    void OnShowWindow(BOOL bShow, UINT nStatus) override;
    void OnDropFiles(HDROP hDropInfo) override;

private:
    void SubclassHeader();
    void UpdateThumbs();
    LRESULT OnCustomDraw(NMLVCUSTOMDRAW* draw);

    CSkinHeaderCtrl m_SkinHeaderCtrl;
    CSkinVerticleScrollbar m_SkinVerticleScrollbar;
    CSkinHorizontalScrollbar m_SkinHorizontalScrollbar;
    std::array<HBITMAP, 13> m_bitmaps {};
    PlayingRowSource* m_pOwnerView = nullptr;
};
