// CSelectDriveDialog: a modal picker of the removable drives (template 188):
// a sorted list of "E: drive" entries from D: on, the last one selected. The
// main view's drive picker (SelectDriveAndOpen) uses it; nothing in the
// program calls that. UI thread.
#pragma once

#include "platform/controls/controls.h"
#include "platform/window/cdialog.h"

#include <string>

constexpr UINT IDD_SELECT_DRIVE = 188;
constexpr int IDC_DRIVE_LIST = 1067;

class CSelectDriveDialog : public CDialog {
public:
    // An empty title keeps the template's caption.
    explicit CSelectDriveDialog(CWnd* pParent = nullptr, std::wstring title = {});
    // The chosen entry's text ("E: drive"); empty until OK with a selection.
    const std::wstring& GetSelectedDrive() const { return m_strSelected; }
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;
    // Without a selection OK does nothing.
    void OnOK() override;

protected:
    CListBox m_list;

private:
    std::wstring m_strTitle;
    std::wstring m_strSelected;
};
