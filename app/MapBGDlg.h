// MapBGDlg: the map side panel, docked under the main frame with the right
// edges flush. A skinned frame (title bar with Close, left, right and bottom
// edges) around the map dialog (MapDlg). The title and edges drag and
// resize it with a rubber band (title and bottom edge only while the main
// frame is not maximised); a resize never goes below the skin's size, and
// keeps the edge that was not held. The view reaches the map through the
// forwarders. Space released toggles playback. UI thread only.
#pragma once

#include "app/DockedPanel.h"
#include "app/MapDlg.h"
#include "platform/window/tooltip.h"
#include "skin/ButtonEx.h"
#include "skin/ResStorage.h"
#include "skin/StaticEx.h"

class CChildView;

class MapBGDlg : public DockedPanel {
public:
    static constexpr UINT IDD = 184;
    static constexpr UINT IDC_MAP_TITLE = 23582;
    static constexpr UINT IDC_MAP_LEFT = 23583;
    static constexpr UINT IDC_MAP_RIGHT = 23584;
    static constexpr UINT IDC_MAP_BOTTOM = 23585;
    static constexpr UINT IDC_MAP_CLOSE = 23586;
    // The panel's command range; only Close does something.
    static constexpr UINT kCommandFirst = 23581;
    static constexpr UINT kCommandLast = 23600;
    // The skin components the panel is built from.
    static constexpr eComponentID kTitle = 0x10000022;
    static constexpr eComponentID kLeftEdge = 0x10000023;
    static constexpr eComponentID kRightEdge = 0x10000024;
    static constexpr eComponentID kBottomEdge = 0x10000025;
    static constexpr eComponentID kCloseButton = 0x10000026; // relative to kTitle
    static constexpr eComponentID kPanel = 0x10000027;
    static constexpr eComponentID kMap = 0x10000028;

    MapBGDlg() = default;

    // Registers the panel's template on first use, then creates it hidden
    // with the map dialog inside.
    BOOL Create(UINT nIDTemplate, CWnd* pParent = nullptr) override;
    void SetView(CChildView* view) { m_mapDlg.SetView(view); }
    // Not owned.
    void SetResStorage(ResStorage* store) { m_pResStorage = store; }
    void SetLanguageId(LANGID id) { m_wLangId = id; }
    // FALSE, creating nothing, without a resource store (or before Create).
    BOOL CreateSkinControls();
    BOOL PrepareSlide(CRect size) override;
    // Fits the frame, Close and the map to the client size (after a slide
    // starts and after a resize; a plain WM_SIZE leaves them).
    void LayoutControls() override;

    // Forwarders to the map dialog.
    int IsMapReady() { return m_mapDlg.IsMapReady(); }
    int MoveTo(double latitude, double longitude) { return m_mapDlg.MoveTo(latitude, longitude); }
    int AddDrivePath(const std::wstring& path, const std::wstring& markers) { return m_mapDlg.AddDrivePath(path, markers); }
    void ShowNotice(int n) { m_mapDlg.ShowNotice(n); }
    // The scripts the map was asked to run, oldest first (the last 256).
    const std::deque<std::string>& GetScripts() const { return m_mapDlg.GetScripts(); }

    MapDlg& GetMapDlg() { return m_mapDlg; }
    CStaticEx& GetStatic(UINT id);
    CButtonEx& GetCloseButton() { return m_btnClose; }
    CToolTipCtrl* GetToolTip() { return m_toolTip.m_hWnd ? &m_toolTip : nullptr; }

    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    void ApplyMinimumSize(CRect& rect, int hitCode) override;

private:
    ResStorage* m_pResStorage = nullptr;
    LANGID m_wLangId = 0;
    MapDlg m_mapDlg;
    CStaticEx m_stTitle, m_stLeft, m_stRight, m_stBottom;
    CButtonEx m_btnClose;
    // The skin's rectangles as read at creation.
    CRect m_rcTitle, m_rcLeft, m_rcRight, m_rcBottom, m_rcClose, m_rcPanel, m_rcMap;
    CToolTipCtrl m_toolTip;
};
