/*
 * A modal dialog that lists the removable drives from D: to Z:. DoModal registers its in-memory
 * template once, OnInitDialog fills and preselects the list, and OnOK stores the chosen entry's
 * text before closing.
 */
#include "tools/CSelectDriveDialog.h"

#include "platform/base/text.h"
#include "platform/system/volumes.h"
#include "platform/window/standard_controls.h"

namespace {

const DialogTemplate& select_drive_template()
{
    // Dialog units. The list box is sorted (LBS_SORT) and notifies its parent; OK is the default
    // button.
    static const DialogTemplate tmpl {
        .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
        .cx = 150,
        .cy = 110,
        .caption = L"Select drive",
        .font_face = L"MS Shell Dlg",
        .point_size = 8,
        .items = {
            { L"ListBox", L"", IDC_DRIVE_LIST,
                WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_SORT | LBS_NOTIFY, 0, 7, 7, 136, 76 },
            { L"Button", L"OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 50, 89, 50, 14 },
        },
    };
    return tmpl;
}

} // namespace

CSelectDriveDialog::CSelectDriveDialog(CWnd* pParent, std::wstring title)
    : CDialog(IDD_SELECT_DRIVE, pParent)
    , m_strTitle(std::move(title))
{
}

INT_PTR CSelectDriveDialog::DoModal()
{
    // Registered once per process; later dialogs reuse the stored template.
    if (!platform::find_dialog_template(IDD_SELECT_DRIVE))
        platform::register_dialog_template(IDD_SELECT_DRIVE, select_drive_template());
    return CDialog::DoModal();
}

BOOL CSelectDriveDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!m_strTitle.empty())
        ::SetWindowText(m_hWnd, m_strTitle.c_str());
    m_list.SubclassDlgItem(IDC_DRIVE_LIST, this);
    m_list.ResetContent();
    DWORD drives = GetLogicalDrives();
    // Starts at D:, so A: to C: are never offered. A letter must be both present in the drive mask
    // and of the removable type.
    for (wchar_t letter = L'D'; letter <= L'Z'; ++letter) {
        if (!(drives & platform::unit_mask_of(letter)))
            continue;
        if (GetDriveType(platform::format(L"%c:\\", letter)) == DRIVE_REMOVABLE)
            m_list.AddString(platform::format(L"%c: drive", letter).c_str());
    }
    if (m_list.GetCount() > 0)
        m_list.SetCurSel(m_list.GetCount() - 1);
    return TRUE;
}

void CSelectDriveDialog::OnOK()
{
    int selected = m_list.GetCurSel();
    if (selected < 0)
        return;
    // The whole entry text, such as "E: drive", not just the letter.
    m_strSelected = m_list.GetText(selected);
    EndDialog(IDOK);
}
