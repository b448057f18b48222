#include "platform/window/cdialog.h"

#include "platform/gdi/gdi.h"
#include "platform/window/pump.h"
#include "platform/base/trace.h"
#include "platform/system/user_interaction.h"

#include <algorithm>
#include <vector>

namespace {

// The class of dialog windows (the system's "#32770").
const wchar_t* dialog_class()
{
    static const bool registered = [] {
        WNDCLASS wc;
        // As the system's dialog class: a dialog (a video window) sees double clicks.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &::DefWindowProc;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1));
        wc.lpszClassName = L"#32770";
        return ::RegisterClass(&wc) != 0;
    }();
    (void)registered;
    return L"#32770";
}

// Disables every enabled top-level window; the ones it disabled, to enable
// again. Windows disabled before (a view under its own panel) stay so.
std::vector<HWND> disable_top_levels()
{
    std::vector<HWND> enabled;
    for (HWND window = ::GetTopWindow(nullptr); window; window = ::GetWindow(window, GW_HWNDNEXT)) {
        if (::IsWindowEnabled(window))
            enabled.push_back(window);
    }
    for (HWND window : enabled)
        ::EnableWindow(window, FALSE);
    return enabled;
}

bool is_tab_stop(HWND hwnd)
{
    DWORD style = ::GetStyle(hwnd);
    return (style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

} // namespace

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate)
    , m_pParentWnd(pParentWnd)
{
}

CDialog::CDialog(const DialogTemplate* pTemplate, CWnd* pParentWnd)
    : m_pTemplate(pTemplate)
    , m_pParentWnd(pParentWnd)
{
}

BOOL CDialog::create_from_template(const DialogTemplate& tmpl, HWND owner, bool modal)
{
    m_template = tmpl;
    m_bModal = modal;
    m_bEnded = false;
    m_nModalResult = -1;
    RECT r = platform::dialog_units_to_pixels(tmpl, tmpl.x, tmpl.y, tmpl.cx, tmpl.cy);
    DWORD style = tmpl.style & ~WS_VISIBLE;
    bool child = (style & WS_CHILD) != 0;
    if (!child && owner) {
        // A top-level dialog's position is relative to its owner's client area.
        POINT origin { r.left, r.top };
        ::ClientToScreen(owner, &origin);
        r = RECT { origin.x, origin.y, origin.x + (r.right - r.left), origin.y + (r.bottom - r.top) };
    }
    if (!CreateEx(tmpl.ex_style, dialog_class(), tmpl.caption.c_str(), style, r.left, r.top, r.right - r.left,
            r.bottom - r.top, owner, nullptr, nullptr))
        return FALSE;
    if (!child && (tmpl.style & DS_CENTER))
        CenterWindow();
    for (const auto& item : tmpl.items) {
        RECT ir = platform::dialog_units_to_pixels(tmpl, item.x, item.y, item.cx, item.cy);
        HWND control = ::CreateWindowEx(item.ex_style, item.class_name.c_str(), item.text.c_str(), item.style | WS_CHILD,
            ir.left, ir.top, ir.right - ir.left, ir.bottom - ir.top, m_hWnd,
            reinterpret_cast<HMENU>(static_cast<std::intptr_t>(item.id)), nullptr, nullptr);
        if (!control)
            platform::trace(L"dialog: control " + std::to_wstring(item.id) + L" of class \"" + item.class_name + L"\" not created");
    }
    if (!m_hWnd)
        return FALSE;
    BOOL focus_default = static_cast<BOOL>(SendMessage(WM_INITDIALOG, 0, 0));
    if (m_hWnd && focus_default && !m_bEnded) {
        HWND first = first_tab_stop();
        ::SetFocus(first ? first : m_hWnd);
    }
    return m_hWnd != nullptr;
}

INT_PTR CDialog::DoModal()
{
    const DialogTemplate* tmpl = m_pTemplate ? m_pTemplate : platform::find_dialog_template(m_nIDTemplate);
    if (!tmpl) {
        platform::tracef("CDialog::DoModal: no template %u", m_nIDTemplate);
        return -1;
    }
    // Without a parent, the program's main window owns it (and it is centred
    // there), as MFC does, not whichever window was active last (a panel, a
    // bar that hides as the dialog opens).
    HWND owner = m_pParentWnd ? ::GetAncestorRoot(m_pParentWnd->m_hWnd) : nullptr;
    if (!owner && CWnd::s_pMainWnd && ::IsWindow(CWnd::s_pMainWnd->m_hWnd))
        owner = CWnd::s_pMainWnd->m_hWnd;
    if (!owner)
        owner = ::GetActiveWindow();
    // A control holding the mouse loses it before the modal loop.
    if (HWND captured = ::GetCapture())
        ::SendMessage(captured, WM_CANCELMODE, 0, 0);
    // Nothing else of the program takes input while the dialog runs: not its
    // owner, nor a window of its own beside it (a playlist whose rows point
    // at what the dialog's caller is changing). The windows the dialog makes
    // come after this, so they stay enabled.
    const std::vector<HWND> disabled = disable_top_levels();
    const bool owner_was_enabled = std::find(disabled.begin(), disabled.end(), owner) != disabled.end();
    if (create_from_template(*tmpl, owner, true) && !m_bEnded) {
        ShowWindow(SW_SHOW);
        while (!m_bEnded && m_hWnd) {
            MSG msg;
            if (!::GetMessage(&msg, nullptr, 0, 0)) {
                // The program is ending: the outer loop must see the quit too.
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            platform::process_message(msg);
        }
    }
    for (HWND window : disabled) {
        if (::IsWindow(window))
            ::EnableWindow(window, TRUE);
    }
    if (owner_was_enabled && ::IsWindow(owner))
        ::SetActiveWindow(owner);
    if (m_hWnd) {
        ShowWindow(SW_HIDE);
        DestroyWindow();
    }
    m_bModal = false;
    return m_nModalResult;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    const DialogTemplate* tmpl = platform::find_dialog_template(nIDTemplate);
    if (!tmpl) {
        platform::tracef("CDialog::Create: no template %u", nIDTemplate);
        return FALSE;
    }
    m_nIDTemplate = nIDTemplate;
    return CreateIndirect(*tmpl, pParentWnd);
}

BOOL CDialog::CreateIndirect(const DialogTemplate& tmpl, CWnd* pParentWnd)
{
    if (pParentWnd)
        m_pParentWnd = pParentWnd;
    HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    // Given none, a popup dialog belongs to the program's main window (MFC's rule):
    // a window manager keeps it with that window.
    if (!parent && !(tmpl.style & WS_CHILD) && CWnd::s_pMainWnd && ::IsWindow(CWnd::s_pMainWnd->m_hWnd))
        parent = CWnd::s_pMainWnd->m_hWnd;
    if (!(tmpl.style & WS_CHILD) && parent)
        parent = ::GetAncestorRoot(parent);
    if (!create_from_template(tmpl, parent, false))
        return FALSE;
    if (tmpl.style & WS_VISIBLE)
        ShowWindow(SW_SHOWNA);
    return TRUE;
}

void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    m_bEnded = true;
    if (!m_bModal && m_hWnd)
        ShowWindow(SW_HIDE);
    // Wake a modal loop that waits for a message.
    if (m_bModal && m_hWnd)
        PostMessage(WM_NULL);
}

void CDialog::MapDialogRect(RECT* rect) const
{
    if (!rect)
        return;
    *rect = platform::dialog_units_to_pixels(m_template, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange exchange { bSaveAndValidate, this };
    DoDataExchange(&exchange);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*)
{
}

void CDialog::OnOK()
{
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    if (nCode == BN_CLICKED) {
        if (nID == static_cast<UINT>(IDOK)) {
            OnOK();
            return TRUE;
        }
        if (nID == static_cast<UINT>(IDCANCEL)) {
            OnCancel();
            return TRUE;
        }
    }
    return CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

HWND CDialog::first_tab_stop() const
{
    for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
        if (is_tab_stop(c))
            return c;
    return nullptr;
}

void CDialog::give_back_focus()
{
    HWND focus = ::GetFocus();
    if (focus && focus != m_hWnd && ::IsChild(m_hWnd, focus))
        return;
    HWND kept = m_hWndFocusKept;
    const bool usable = kept && ::IsWindow(kept) && ::IsChild(m_hWnd, kept) && ::IsWindowVisible(kept) && ::IsWindowEnabled(kept);
    if (HWND to = usable ? kept : first_tab_stop())
        ::SetFocus(to);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ACTIVATE:
        // Leaving, the dialog keeps which control had the keys; back, it
        // gives them to that control again.
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = ::GetFocus();
            if (focus && ::IsChild(m_hWnd, focus))
                m_hWndFocusKept = focus;
        } else {
            give_back_focus();
        }
        return CWnd::WindowProc(message, wParam, lParam);
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_CLOSE:
        // Closing a dialog is its Cancel.
        SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDCANCEL), BN_CLICKED), 0);
        return 0;
    case DM_GETDEFID:
        return MAKELPARAM(static_cast<WORD>(m_nDefID), DC_HASDEFID);
    case DM_SETDEFID:
        m_nDefID = static_cast<UINT>(wParam);
        return TRUE;
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}

void CDialog::move_focus(bool forward) const
{
    std::vector<HWND> stops;
    for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        if (is_tab_stop(c))
            stops.push_back(c);
    }
    if (stops.empty())
        return;
    HWND focus = ::GetFocus();
    while (focus && focus != m_hWnd && ::GetParent(focus) != m_hWnd)
        focus = ::GetParent(focus);
    std::size_t at = 0;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        if (stops[i] == focus)
            at = forward ? (i + 1) % stops.size() : (i + stops.size() - 1) % stops.size();
    }
    ::SetFocus(stops[at]);
}

void CDialog::NextDlgCtrl() const
{
    move_focus(true);
}

void CDialog::PrevDlgCtrl() const
{
    move_focus(false);
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message != WM_KEYDOWN)
        return FALSE;
    if (pMsg->hwnd != m_hWnd && !::IsChild(m_hWnd, pMsg->hwnd))
        return FALSE;
    // A control that wants every key (a multi-line edit) keeps it.
    if (pMsg->hwnd != m_hWnd && (::SendMessage(pMsg->hwnd, WM_GETDLGCODE, pMsg->wParam, 0) & DLGC_WANTALLKEYS))
        return FALSE;
    switch (pMsg->wParam) {
    case VK_RETURN: {
        // A focused push button is the one Enter presses; otherwise the default button.
        UINT id = LOWORD(static_cast<std::uintptr_t>(SendMessage(DM_GETDEFID)));
        HWND focus = ::GetFocus();
        if (focus && ::GetParent(focus) == m_hWnd && (::SendMessage(focus, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON)) {
            DWORD kind = ::GetStyle(focus) & 0xF;
            if (kind == 0 || kind == 1) // BS_PUSHBUTTON, BS_DEFPUSHBUTTON
                id = static_cast<UINT>(::GetDlgCtrlID(focus));
        }
        HWND button = ::GetDlgItem(m_hWnd, static_cast<int>(id));
        if (button && !::IsWindowEnabled(button))
            return TRUE;
        SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
        return TRUE;
    }
    case VK_ESCAPE: {
        HWND button = ::GetDlgItem(m_hWnd, IDCANCEL);
        SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDCANCEL), BN_CLICKED), reinterpret_cast<LPARAM>(button));
        return TRUE;
    }
    case VK_TAB:
        move_focus((::GetKeyState(VK_SHIFT) & 0x8000) == 0);
        return TRUE;
    default:
        return FALSE;
    }
}
