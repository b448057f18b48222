/*
 * Builds and lays out the map panel. Create registers a template, and OnInitDialog makes the map
 * dialog inside the panel. CreateSkinControls then reads the skin's rectangles, sizes the panel to
 * the skin and makes the title, Close and the three edge controls around the map. The rectangles
 * it keeps are reused by LayoutControls, which PrepareSlide calls, and by ApplyMinimumSize, which
 * holds a resize to the skin's panel size. CreateSkinControls needs both windows to exist; until
 * it has run, PrepareSlide does no layout.
 */
#include "app/MapBGDlg.h"

#include "platform/system/resource_strings.h"
#include "platform/window/cursor.h"
#include "platform/window/standard_controls.h"
#include "skin/Skinning.h"
#include "strings/string_ids.h"

namespace {

// A captionless, centred pop-up in the shell font that accepts dropped files.
const DialogTemplate& map_panel_template()
{
    static const DialogTemplate tmpl {
        .style = WS_POPUP | DS_CENTER | DS_CONTROL | DS_SETFONT | DS_FIXEDSYS, // 0x80000C48
        .ex_style = WS_EX_ACCEPTFILES,
        .cx = 105,
        .cy = 69,
        .caption = L"",
        .font_face = L"MS Shell Dlg",
        .point_size = 8,
        .items = {},
    };
    return tmpl;
}

constexpr DWORD kEdgeStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;
constexpr DWORD kBottomStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
// Tooltips wrap at this width in pixels.
constexpr int kToolTipWidth = 200;

bool right_edge_held(int hitCode) { return hitCode == HTRIGHT || hitCode == HTTOPRIGHT || hitCode == HTBOTTOMRIGHT; }
bool bottom_edge_held(int hitCode) { return hitCode == HTBOTTOM || hitCode == HTBOTTOMLEFT || hitCode == HTBOTTOMRIGHT; }

} // namespace

BOOL MapBGDlg::Create(UINT nIDTemplate, CWnd* pParent)
{
    // Only the panel's own id gets the built-in template, and only when nothing is registered
    // under it yet, so a second panel reuses the first registration.
    if (nIDTemplate == IDD && !platform::find_dialog_template(IDD))
        platform::register_dialog_template(IDD, map_panel_template());
    return DockedPanel::Create(nIDTemplate, pParent);
}

BOOL MapBGDlg::OnInitDialog()
{
    DockedPanel::OnInitDialog();
    // The map child is made during the panel's own initialisation, so it exists before
    // CreateSkinControls places it; the base's answer is not passed on.
    m_mapDlg.Create(MapDlg::IDD, this);
    return TRUE;
}

BOOL MapBGDlg::CreateSkinControls()
{
    if (!m_pResStorage || !m_hWnd)
        return FALSE;
    const ResStorage& store = *m_pResStorage;
    // Every part but Close is read relative to the panel's top-left; Close is read relative to the
    // title, since it is made as a child of the title control.
    const RECT origin {};
    m_rcPanel = store.GetRect(kPanel, origin);
    m_rcMap = store.GetRect(kMap, origin);
    m_rcTitle = store.GetRect(kTitle, origin);
    m_rcClose = store.GetRect(kCloseButton, m_rcTitle);
    m_rcLeft = store.GetRect(kLeftEdge, origin);
    m_rcRight = store.GetRect(kRightEdge, origin);
    m_rcBottom = store.GetRect(kBottomEdge, origin);

    // The panel takes the skin's size but keeps its place; that size is also the smallest that
    // ApplyMinimumSize allows.
    SetWindowPos(nullptr, 0, 0, m_rcPanel.Width(), m_rcPanel.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetResizable(true);
    if (m_mapDlg.m_hWnd) {
        ::SetWindowPos(m_mapDlg.m_hWnd, HWND_BOTTOM, m_rcMap.left, m_rcMap.top, m_rcMap.Width(), m_rcMap.Height(),
            SWP_NOACTIVATE);
        m_mapDlg.ShowWindow(SW_SHOW);
    }

    SkinControl(store, kTitle, origin, this, m_stTitle, IDC_MAP_TITLE, SXF_THREEPART | BWF_CACHEBITMAP, nullptr, kEdgeStyle);
    m_stTitle.SetResizeMode(RESIZE_LEFT | RESIZE_RIGHT | RESIZE_TOP, m_hWnd);
    SkinControl(store, kCloseButton, m_rcTitle, &m_stTitle, m_btnClose, IDC_MAP_CLOSE, BXF_REGION | BWF_HOVER);
    m_btnClose.SetNotifyWnd(m_hWnd);
    SkinControl(store, kLeftEdge, origin, this, m_stLeft, IDC_MAP_LEFT, SXF_TILE, nullptr, kEdgeStyle);
    m_stLeft.SetResizeMode(RESIZE_LEFT, m_hWnd);
    SkinControl(store, kRightEdge, origin, this, m_stRight, IDC_MAP_RIGHT, SXF_TILE, nullptr, kEdgeStyle);
    m_stRight.SetResizeMode(RESIZE_RIGHT, m_hWnd);
    SkinControl(store, kBottomEdge, origin, this, m_stBottom, IDC_MAP_BOTTOM, SXF_THREEPART | BWF_CACHEBITMAP, nullptr,
        kBottomStyle);
    m_stBottom.SetResizeMode(RESIZE_LEFT | RESIZE_RIGHT | RESIZE_BOTTOM, m_hWnd);

    // The tooltip is made only once; a later call reuses the window.
    if (!m_toolTip.m_hWnd)
        m_toolTip.Create(this, TTS_ALWAYSTIP);
    m_toolTip.AddTool(&m_btnClose, LoadString(g_hResStrings, IDS_TIP_CLOSE, m_wLangId).c_str());
    m_toolTip.SetMaxTipWidth(kToolTipWidth);

    CWnd* order[] = { &m_stTitle, &m_stBottom, &m_stRight, &m_stLeft };
    CBaseWnd::SetZOrder(order, 4);
    return TRUE;
}

BOOL MapBGDlg::PrepareSlide(CRect size)
{
    const BOOL placed = DockedPanel::PrepareSlide(size);
    if (m_stTitle.m_hWnd)
        LayoutControls();
    return placed;
}

void MapBGDlg::LayoutControls()
{
    CRect client;
    GetClientRect(&client);
    const int w = client.Width(), h = client.Height();
    CRect bottom;
    // The bottom edge keeps its current height; only its width and place follow the client.
    m_stBottom.GetClientRect(&bottom);
    m_stBottom.MoveWindow(0, h - bottom.Height(), w, bottom.Height());
    m_stLeft.MoveWindow(0, 0, m_rcLeft.Width(), h);
    m_stRight.MoveWindow(w - m_rcRight.Width(), 0, m_rcRight.Width(), h);
    m_stTitle.MoveWindow(0, 0, w, m_rcTitle.Height());
    // Measured from the right edge, so it stays in the corner when widened.
    m_btnClose.MoveWindow(w - (m_rcPanel.Width() - m_rcClose.left), m_rcClose.top, m_rcClose.Width(), m_rcClose.Height());
    // While the frame is maximised the panel keeps its place and size.
    CWnd* main = AfxGetMainWnd();
    // A main window that is missing or not yet created counts as not maximised.
    const bool maximised = main && main->m_hWnd && main->IsZoomed();
    for (CStaticEx* edge : { &m_stTitle, &m_stBottom })
        edge->ModifyFlags(maximised ? SXF_RESIZER : 0, maximised ? 0 : SXF_RESIZER);
    // The map keeps the place CreateSkinControls gave it and takes the client less the frame: with
    // a 300 by 200 client, edges 4 wide, a title 24 high and a bottom 6 high, it becomes 292 by
    // 170.
    if (m_mapDlg.m_hWnd)
        ::SetWindowPos(m_mapDlg.m_hWnd, HWND_BOTTOM, 0, 0, w - m_rcRight.Width() - m_rcLeft.Width(),
            h - m_rcBottom.Height() - m_rcTitle.Height(), SWP_NOMOVE | SWP_NOACTIVATE);
}

void MapBGDlg::ApplyMinimumSize(CRect& rect, int hitCode)
{
    // The axis that is too small grows back to the skin's size from the held edge, so the opposite
    // edge stays put: with the panel 300 wide, dragging the left edge to left 150 and right 400
    // resets left to 100.
    if (rect.Width() < m_rcPanel.Width()) {
        if (right_edge_held(hitCode))
            rect.right = rect.left + m_rcPanel.Width();
        else
            rect.left = rect.right - m_rcPanel.Width();
    }
    if (rect.Height() < m_rcPanel.Height()) {
        if (bottom_edge_held(hitCode))
            rect.bottom = rect.top + m_rcPanel.Height();
        else
            rect.top = rect.bottom - m_rcPanel.Height();
    }
}

CStaticEx& MapBGDlg::GetStatic(UINT id)
{
    switch (id) {
    case IDC_MAP_LEFT: return m_stLeft;
    case IDC_MAP_RIGHT: return m_stRight;
    case IDC_MAP_BOTTOM: return m_stBottom;
    // Any other id, IDC_MAP_CLOSE included, yields the title.
    default: return m_stTitle;
    }
}

// The panel paints no background of its own; FALSE reports the background as not erased.
BOOL MapBGDlg::OnEraseBkgnd(CDC*) { return FALSE; }

BOOL MapBGDlg::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    // Every click in the panel's range stops here and never reaches the base; only Close acts, by
    // hiding the panel.
    if (nCode == BN_CLICKED && nID >= kCommandFirst && nID <= kCommandLast) {
        if (nID == IDC_MAP_CLOSE)
            ShowWindow(SW_HIDE);
        return TRUE;
    }
    return DockedPanel::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL MapBGDlg::PreTranslateMessage(MSG* pMsg)
{
    // The tooltip sees each message first, even one that the panel's keys then consume.
    if (m_toolTip.m_hWnd)
        m_toolTip.RelayEvent(pMsg);
    if (TranslatePanelKeys(pMsg))
        return TRUE;
    return DockedPanel::PreTranslateMessage(pMsg);
}
