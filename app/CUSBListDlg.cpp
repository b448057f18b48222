/*
 * Builds the drive chooser and the waiting box from in-code dialog templates, registered under
 * their ids on first use. CUSBListDlg runs modally. When all three sources are set, OnInitDialog
 * fills its sorted combo from the per-drive id tables and the ResStorage camera lookup, records a
 * selection and ends the dialog at once. CWaitingDialog is created modeless and parentless. Its
 * text comes from SetMessage, from the stored text at initialisation, or from a
 * WM_SET_LOADING_TEXT message.
 */
#include "app/CUSBListDlg.h"

#include "platform/base/text.h"
#include "platform/framework/main_view.h"
#include "platform/window/standard_controls.h"
#include "skin/ResStorage.h"

namespace {

const DialogTemplate& chooser_template()
{
    static const DialogTemplate tmpl {
        .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
        .cx = 139,
        .cy = 45,
        .caption = L"Dialog",
        .font_face = L"MS Shell Dlg",
        .point_size = 8,
        .items = {
            { L"ComboBox", L"", IDC_USB_COMBO,
                WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT, 0, 7, 7, 125, 84 },
            { L"Button", L"Open", IDC_USB_OPEN, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 7, 24, 60, 14 },
            // The default button says "Cancel" but gives the OK command; the
            // dialog never waits for the user, so the label is never seen.
            { L"Button", L"Cancel", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 72, 24, 60, 14 },
        },
    };
    return tmpl;
}

const DialogTemplate& waiting_template()
{
    static const DialogTemplate tmpl {
        .style = WS_POPUP | WS_BORDER | WS_SYSMENU | DS_CENTER | DS_SETFONT,
        .cx = 318,
        .cy = 71,
        .caption = L"",
        .font_face = L"MS Shell Dlg",
        .point_size = 10,
        .items = { { L"Static", L"", IDC_WAITING_TEXT, WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 57, 25, 204, 21 } },
    };
    return tmpl;
}

void ensure_template(UINT id, const DialogTemplate& tmpl)
{
    // A template already registered for the id is kept, so the in-code one serves only as a
    // default.
    if (!platform::find_dialog_template(id))
        platform::register_dialog_template(id, tmpl);
}

} // namespace

CUSBListDlg::CUSBListDlg(CWnd* pParent)
    : CDialog(IDD_USB_LIST, pParent)
{
}

// Only the pointers are kept; the tables are read later, in OnInitDialog.
void CUSBListDlg::SetUsbTables(const int* vendorIds, const int* productIds)
{
    m_pVendorIds = vendorIds;
    m_pProductIds = productIds;
}

INT_PTR CUSBListDlg::DoModal()
{
    ensure_template(IDD_USB_LIST, chooser_template());
    return CDialog::DoModal();
}

BOOL CUSBListDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    m_combo.SubclassDlgItem(IDC_USB_COMBO, this);
    if (!m_pVendorIds || !m_pProductIds || !m_pResStorage)
        return TRUE; // stays open with an empty list until its default button
    // Each drive index 0..25 is looked up by its vendor and product id pair, and only matches get
    // an entry. For example, index 4 becomes "Drive E (name)".
    for (int drive = 0; drive < kDriveLetters; ++drive) {
        const sDeviceInfo* camera = m_pResStorage->FindDevice(m_pVendorIds[drive], m_pProductIds[drive]);
        if (!camera)
            continue;
        const std::wstring entry = platform::format(L"Drive %c (%s)", static_cast<wchar_t>(L'A' + drive), camera->name);
        m_combo.AddString(entry.c_str());
        m_combo.SetItemData(m_combo.GetCount() - 1, static_cast<std::uintptr_t>(drive));
    }
    // The selection is the data of the combo's first item, or -1 when no drive matched. EndDialog
    // inside initialisation makes DoModal return IDOK without waiting for input.
    m_combo.SetCurSel(0);
    m_nSelection = m_combo.GetCount() > 0 ? static_cast<int>(m_combo.GetItemData(0)) : -1;
    EndDialog(IDOK);
    return TRUE;
}

CWaitingDialog::CWaitingDialog(CWnd* pParent)
    : CDialog(IDD_WAITING, pParent)
{
}

BOOL CWaitingDialog::CreateDialogWindow()
{
    ensure_template(IDD_WAITING, waiting_template());
    // No parent window is given, so the box is created modeless and unowned.
    return Create(IDD_WAITING, nullptr);
}

namespace {

void ShowWaitingText(HWND dialog, const wchar_t* text) { ::SetWindowText(::GetDlgItem(dialog, IDC_WAITING_TEXT), text); }

} // namespace

void CWaitingDialog::SetMessage(const std::wstring& text)
{
    m_strMessage = text;
    ShowWaitingText(m_hWnd, m_strMessage.c_str());
}

// Shows the last text stored by SetMessage, which is empty when none was set.
BOOL CWaitingDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    ::SetWindowText(::GetDlgItem(m_hWnd, IDC_WAITING_TEXT), m_strMessage.c_str());
    return TRUE;
}

LRESULT CWaitingDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // lParam must point to a zero-terminated wide string. It is shown but not stored, so
    // m_strMessage keeps the last SetMessage text.
    if (message == WM_SET_LOADING_TEXT) {
        ShowWaitingText(m_hWnd, reinterpret_cast<const wchar_t*>(lParam));
        return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
