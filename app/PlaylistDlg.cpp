/*
 * The docked playlist panel. Create registers an in-memory template holding one report list view,
 * and OnInitDialog binds it to m_list. CreateControls then sizes the panel and the list from the
 * skin, adds the columns, two resize grips and three buttons on the bottom strip, plus their
 * tooltips. OnSize re-lays the statics and the list to each new client size, and ApplyMinimumSize
 * pins the width and keeps the skin's minimum height. Button clicks, list double clicks and the
 * Delete key are all acted on through the view. SetResStorage must come before CreateControls,
 * which also needs the window.
 */
#include "app/PlaylistDlg.h"

#include "app/CChildView.h"
#include "app/ViewCommands.h"
#include "platform/base/trace.h"
#include "platform/framework/main_view.h"
#include "platform/system/resource_strings.h"
#include "platform/window/cursor.h"
#include "platform/window/menu.h"
#include "strings/string_ids.h"

#include <cwchar>

namespace {

// A captionless pop-up in the shell font holding the report list.
const DialogTemplate& playlist_template()
{
    // The list fills the template's whole 190x56 dialog units; CreateControls later moves it to
    // the skin's list rectangle.
    static const DialogTemplate tmpl {
        .style = WS_POPUP | DS_CONTROL | DS_SETFONT | DS_FIXEDSYS, // 0x80000448
        .cx = 190,
        .cy = 56,
        .caption = L"",
        .font_face = L"MS Shell Dlg",
        .point_size = 8,
        .items = { { L"SysListView32", L"", static_cast<int>(PlaylistDlg::IDC_PLAYLIST),
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT, 0, 0, 0, 190, 56 } },
    };
    return tmpl;
}

// The statics' style; each grip resizes the panel along one edge.
constexpr DWORD kStaticStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
// Pixel height of the list's font.
constexpr int kListFontHeight = 15;
// Tooltips wrap at this width in pixels.
constexpr int kToolTipWidth = 200;

struct Column {
    const wchar_t* fixedHeading; // used when no string id
    UINT headingId;
    int format;
    int width;
};
// Column 0 is hidden: the rows' key and item data hang on it.
constexpr Column kColumns[] = {
    { L"BLANK", 0, LVCFMT_LEFT, 0 },
    { nullptr, IDS_COL_TYPE, LVCFMT_CENTER, 100 },
    { nullptr, IDS_COL_DATETIME, LVCFMT_CENTER, 140 },
    { nullptr, IDS_FRONT_CAMERA, LVCFMT_CENTER, 90 },
    { nullptr, IDS_REAR_CAMERA, LVCFMT_CENTER, 90 },
};

// True for any of the three bottom hit-test codes, corners included.
bool is_bottom_edge(int hitCode) { return hitCode == HTBOTTOM || hitCode == HTBOTTOMLEFT || hitCode == HTBOTTOMRIGHT; }

} // namespace

BOOL PlaylistDlg::Create(UINT nIDTemplate, CWnd* pParent)
{
    if (nIDTemplate == IDD && !platform::find_dialog_template(IDD))
        platform::register_dialog_template(IDD, playlist_template());
    return DockedPanel::Create(nIDTemplate, pParent);
}

BOOL PlaylistDlg::OnInitDialog()
{
    DockedPanel::OnInitDialog();
    // Binds the list window from the template to m_list after the base initialisation, so m_list
    // drives it from here on.
    m_list.SubclassDlgItem(IDC_PLAYLIST, this);
    return TRUE;
}

void PlaylistDlg::SetResStorage(ResStorage* store)
{
    // A null store is ignored and keeps the previous store and language.
    if (!store)
        return;
    m_pResStorage = store;
    m_wLangId = store->GetLanguageId();
}

BOOL PlaylistDlg::CreateControls()
{
    if (!m_pResStorage || !m_hWnd)
        return FALSE;
    const ResStorage& store = *m_pResStorage;
    const RECT origin {};
    m_rcPanel = store.GetRect(kPanel, origin);
    m_rcList = store.GetRect(kList, origin);
    m_rcTopGrip = store.GetRect(kTopGrip, origin);
    m_rcBottomStrip = store.GetRect(kBottomStrip, origin);
    // The button rectangles are taken relative to the bottom strip, because the buttons are
    // created as children of m_stBottom.
    m_rcAdd = store.GetRect(kAddButton, m_rcBottomStrip);
    m_rcDelete = store.GetRect(kDeleteButton, m_rcBottomStrip);
    m_rcClose = store.GetRect(kCloseButton, m_rcBottomStrip);

    // Only the size changes; the panel keeps its position and z-order.
    SetWindowPos(nullptr, 0, 0, m_rcPanel.Width(), m_rcPanel.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetResizable(true);

    if (m_list.m_hWnd) {
        m_list.MoveWindow(m_rcList.left, m_rcList.top, m_rcList.Width(), m_rcList.Height());
        m_list.Init(this);
        m_list.SetBitmaps(store.GetBitmaps(kList));
        m_list.SetBkColor(kListBackground);
        m_list.SetTextColor(kListText);
        LOGFONTW font {};
        font.lfHeight = kListFontHeight;
        // "Arial" fits easily in LOGFONTW's fixed face buffer.
        std::wcscpy(font.lfFaceName, L"Arial");
        m_font.CreateFontIndirect(&font);
        m_list.SetFont(m_font);
        int index = 0;
        for (const Column& column : kColumns) {
            // The heading comes from the string table in the panel's language, or is the fixed
            // text for column 0, which has no string id.
            const std::wstring heading
                = column.headingId ? LoadString(g_hResStrings, column.headingId, m_wLangId) : column.fixedHeading;
            m_list.InsertColumn(index++, heading.c_str(), column.format, column.width);
        }
        m_list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP | LVS_EX_FULLROWSELECT);
    }

    struct Grip {
        CStaticEx& control;
        const CRect& rect;
        DWORD flags;
        int mode;
        eComponentID component;
    };
    const Grip grips[] = {
        { m_stBackground, m_rcTopGrip, SXF_TILE | BWF_CACHEBITMAP, RESIZE_TOP, kTopGrip },
        { m_stBottom, m_rcBottomStrip, BWF_CACHEBITMAP, RESIZE_BOTTOM, kBottomStrip },
    };
    for (const Grip& grip : grips) {
        // Both grips share IDC_PLAYLIST_STATIC; each one tells the panel which edge it resizes.
        grip.control.Create(this, grip.rect, IDC_PLAYLIST_STATIC, kStaticStyle);
        grip.control.ModifyFlags(0, grip.flags);
        grip.control.SetResizeMode(grip.mode, m_hWnd);
        const auto bitmaps = store.GetBitmaps(grip.component);
        grip.control.SetBitmaps(bitmaps[0], bitmaps[1], bitmaps[2]);
    }

    struct Button {
        CButtonEx& control;
        const CRect& rect;
        UINT id;
        eComponentID component;
        UINT tip;
    };
    const Button buttons[] = {
        { m_btnAdd, m_rcAdd, IDC_PLAYLIST_ADD, kAddButton, IDS_TIP_ADD },
        { m_btnDelete, m_rcDelete, IDC_PLAYLIST_DELETE, kDeleteButton, IDS_TIP_DELETE },
        { m_btnClose, m_rcClose, IDC_PLAYLIST_CLOSE, kCloseButton, IDS_TIP_CLOSE },
    };
    for (const Button& button : buttons) {
        // Parented to the strip, so each rectangle is in the strip's coordinates; SetNotifyWnd
        // still routes the clicks to the panel.
        button.control.Create(&m_stBottom, button.rect, button.id, SKIN_CONTROL_STYLE);
        button.control.ModifyFlags(0, BXF_REGION | BWF_HOVER);
        const auto bitmaps = store.GetBitmaps(button.component);
        button.control.SetBitmaps(bitmaps[0], bitmaps[1], bitmaps[2], bitmaps[3], bitmaps[4], CLR_SKIN_KEY, CRect());
        button.control.SetNotifyWnd(m_hWnd);
    }
    // Runs after all three buttons exist; the first AddToolTip call creates the tooltip window
    // that SetMaxTipWidth then configures.
    for (const Button& button : buttons)
        AddToolTip(&button.control, button.tip);
    m_toolTip.SetMaxTipWidth(kToolTipWidth);
    return TRUE;
}

void PlaylistDlg::AddToolTip(CWnd* control, UINT stringId)
{
    if (!m_toolTip.m_hWnd)
        m_toolTip.Create(this, TTS_ALWAYSTIP);
    m_toolTip.AddTool(control, LoadString(g_hResStrings, stringId, m_wLangId).c_str());
}

CButtonEx& PlaylistDlg::GetButton(UINT id)
{
    switch (id) {
    case IDC_PLAYLIST_ADD: return m_btnAdd;
    case IDC_PLAYLIST_DELETE: return m_btnDelete;
    default: return m_btnClose;
    }
}

// -1 when no view is set.
int PlaylistDlg::GetPlayingRow() const { return m_pView ? m_pView->GetPlayingRowIndex() : -1; }

BOOL PlaylistDlg::OnEraseBkgnd(CDC*) { return FALSE; }

void PlaylistDlg::OnSize(UINT nType, int cx, int cy)
{
    DockedPanel::OnSize(nType, cx, cy);
    // The statics exist only after CreateControls, so the WM_SIZE caused by its own SetWindowPos,
    // which comes before they are created, is not laid out.
    if (m_stBackground.m_hWnd && m_stBottom.m_hWnd)
        LayoutControls();
}

void PlaylistDlg::LayoutControls()
{
    CRect client;
    GetClientRect(&client);
    const int w = client.Width(), h = client.Height();
    // The background fills the client area above a strip of the skin's height, and the strip is
    // pinned to the bottom at its current height.
    m_stBackground.MoveWindow(0, 0, w, h - m_rcBottomStrip.Height());
    CRect strip;
    m_stBottom.GetClientRect(&strip);
    m_stBottom.MoveWindow(0, h - strip.Height(), w, strip.Height());
    if (m_list.m_hWnd) {
        // The list keeps its skin left, top and width; its height follows the client height,
        // growing or shrinking one pixel for each pixel of the panel.
        m_list.MoveWindow(m_rcList.left, m_rcList.top, m_rcList.Width(),
            h - (m_rcPanel.Height() - m_rcList.Height()) - m_rcList.top);
        m_list.UpdateScrollbars();
        m_list.Invalidate(FALSE);
    }
}

void PlaylistDlg::ApplyMinimumSize(CRect& rect, int hitCode)
{
    // The width is pinned to the skin's width on every drag. With a 400-pixel skin height,
    // dragging the top edge down to 300 moves the top back to bottom - 400, while a bottom-edge
    // drag moves the bottom instead.
    rect.right = rect.left + m_rcPanel.Width();
    if (rect.Height() < m_rcPanel.Height()) {
        if (is_bottom_edge(hitCode))
            rect.bottom = rect.top + m_rcPanel.Height();
        else
            rect.top = rect.bottom - m_rcPanel.Height();
    }
}

BOOL PlaylistDlg::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    // Clicks with ids in 23551..23570 are consumed even when no case matches; all other commands,
    // including the Add menu's choices, go to the base.
    if (nCode == BN_CLICKED && nID >= 23551 && nID <= 23570) {
        switch (nID) {
        case IDC_PLAYLIST_ADD:
            ShowAddMenu();
            break;
        case IDC_PLAYLIST_DELETE:
            if (m_pView)
                m_pView->DeleteSelectedItems();
            break;
        case IDC_PLAYLIST_CLOSE:
            // Hiding the panel brings back the view's playlist button so the panel can be
            // reopened.
            ShowWindow(SW_HIDE);
            if (m_pView)
                m_pView->ShowPlaylistButton(SW_SHOW);
            break;
        default:
            break;
        }
        return TRUE;
    }
    return DockedPanel::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void PlaylistDlg::OnCancel()
{
    // Cancel, such as from Esc, also brings the view's button back.
    DockedPanel::OnCancel();
    if (m_pView)
        m_pView->ShowPlaylistButton(SW_SHOW);
}

void PlaylistDlg::ShowAddMenu()
{
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return;
    menu.AppendMenu(MF_STRING, ID_OPEN_DIRECTORY, LoadString(g_hResStrings, IDS_DRIVE_DIRECTORY, m_wLangId).c_str());
    menu.AppendMenu(MF_STRING, ID_OPEN_FILE, LoadString(g_hResStrings, IDS_FILE, m_wLangId).c_str());
    POINT cursor {};
    ::GetCursorPos(&cursor);
    // The choice comes back as a command to this panel, which passes it on.
    menu.TrackPopupMenu(TPM_RIGHTBUTTON, cursor.x, cursor.y, this);
}

BOOL PlaylistDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == IDC_PLAYLIST && header->code == NM_DBLCLK) {
        const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        // A double click on no row gives iItem -1 and is ignored; a failed play is only traced.
        if (activate->iItem >= 0 && m_pView && !m_pView->PlayRecFile(activate->iItem))
            platform::tracef("PlayRecFile() Error, pNMItemActivate->iItem=%d\n", activate->iItem);
        if (pResult)
            *pResult = 0;
        return TRUE;
    }
    // A right click shows nothing.
    if (header && header->idFrom == IDC_PLAYLIST && header->code == NM_RCLICK) {
        if (pResult)
            *pResult = 0;
        return TRUE;
    }
    return DockedPanel::OnNotify(wParam, lParam, pResult);
}

BOOL PlaylistDlg::PreTranslateMessage(MSG* pMsg)
{
    // Every message is relayed so the tooltips see the mouse moves over the buttons.
    if (m_toolTip.m_hWnd)
        m_toolTip.RelayEvent(pMsg);
    // Delete removes the selected rows unless a channel is enlarged, and the key still goes on to
    // the base; TranslatePanelKeys is tried only when Delete was not acted on.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_DELETE && m_pView && !m_pView->IsChannelEnlarged()) {
        m_pView->DeleteSelectedItems();
        platform::trace("DEL!!DEL!!DEL!!DEL!!\n");
    } else if (TranslatePanelKeys(pMsg)) {
        return TRUE;
    }
    return DockedPanel::PreTranslateMessage(pMsg);
}
