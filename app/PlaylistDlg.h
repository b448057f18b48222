// PlaylistDlg: the side panel at the main frame's right edge that lists the
// recordings of the opened card, folder or files. The main view fills,
// sorts and filters its skinned list (GetListCtrl); the panel plays a row
// on a double click, toggles playback on a Space release, deletes the
// selection (Delete key, unless a channel is enlarged, or its Delete
// button), offers the open menu (Add) and hides itself (Close). Its grips
// stretch it vertically only: the width always returns to the skin's.
// UI thread only.
#pragma once

#include "app/DockedPanel.h"
#include "platform/gdi/cfont.h"
#include "platform/window/tooltip.h"
#include "skin/ButtonEx.h"
#include "skin/PlayingRowSource.h"
#include "skin/ResStorage.h"
#include "skin/SkinListCtrl.h"
#include "skin/StaticEx.h"

class CChildView;
class DataDirStruct;

class PlaylistDlg : public DockedPanel, private PlayingRowSource {
public:
    static constexpr UINT IDD = 183;
    static constexpr UINT IDC_PLAYLIST = 1066;
    static constexpr UINT IDC_PLAYLIST_STATIC = 23553;
    static constexpr UINT IDC_PLAYLIST_ADD = 23554;
    static constexpr UINT IDC_PLAYLIST_DELETE = 23555;
    static constexpr UINT IDC_PLAYLIST_CLOSE = 23556;
    // The skin components the panel is built from.
    static constexpr eComponentID kPanel = 0x100000CD;
    static constexpr eComponentID kList = 0x10000006;
    static constexpr eComponentID kTopGrip = 0x100000C8;
    static constexpr eComponentID kBottomStrip = 0x100000C9;
    static constexpr eComponentID kAddButton = 0x100000CA;
    static constexpr eComponentID kDeleteButton = 0x100000CB;
    static constexpr eComponentID kCloseButton = 0x100000CC;
    static constexpr COLORREF kListBackground = 0x2C2630;
    static constexpr COLORREF kListText = 0xDEDEDE;

    PlaylistDlg() = default;

    // Registers the panel's template on first use, then creates it hidden.
    BOOL Create(UINT nIDTemplate, CWnd* pParent = nullptr) override;
    void SetView(CChildView* view) { m_pView = view; }
    // Null is ignored; the texts are loaded in the store's language.
    void SetResStorage(ResStorage* store);
    // Kept for the panel's owner; the panel does not read it.
    void SetDataDirStruct(DataDirStruct* catalogue) { m_pDataDir = catalogue; }
    // FALSE, creating nothing, without a resource store.
    BOOL CreateControls();
    CSkinListCtrl& GetListCtrl() { return m_list; }
    LANGID GetLanguageId() const { return m_wLangId; }
    CButtonEx& GetButton(UINT id);
    CStaticEx& GetTopGrip() { return m_stBackground; }
    CStaticEx& GetBottomStrip() { return m_stBottom; }
    CToolTipCtrl* GetToolTip() { return m_toolTip.m_hWnd ? &m_toolTip : nullptr; }

    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    // A close through the window manager (WM_CLOSE) ends here: it leaves the
    // panel as its Close button does, the view's playlist button shown.
    void OnCancel() override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    void OnSize(UINT nType, int cx, int cy) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void ApplyMinimumSize(CRect& rect, int hitCode) override;
    void LayoutControls() override;

private:
    int GetPlayingRow() const override;
    void ShowAddMenu();
    void AddToolTip(CWnd* control, UINT stringId);

    CChildView* m_pView = nullptr;
    ResStorage* m_pResStorage = nullptr;
    DataDirStruct* m_pDataDir = nullptr;
    LANGID m_wLangId = 0;
    CSkinListCtrl m_list;
    CStaticEx m_stBackground;
    CStaticEx m_stBottom;
    CButtonEx m_btnAdd;
    CButtonEx m_btnDelete;
    CButtonEx m_btnClose;
    CRect m_rcPanel;
    CRect m_rcList;
    CRect m_rcTopGrip;
    CRect m_rcBottomStrip;
    CRect m_rcAdd;
    CRect m_rcDelete;
    CRect m_rcClose;
    CFont m_font;
    CToolTipCtrl m_toolTip;
};
