// CUSBListDlg: the start-up drive chooser (template 175). Run modally over
// the scan's vendor and product ids per drive letter, it lists the drives
// whose ids match a camera of the package ("Drive E (name)"), takes the
// first one and ends itself before it is ever shown. CWaitingDialog: the
// "please wait" box (template 189) shown while a folder is read. UI thread.
#pragma once

#include "platform/controls/controls.h"
#include "platform/window/cdialog.h"

#include <string>

class ResStorage;

constexpr UINT IDD_USB_LIST = 175;
constexpr int IDC_USB_COMBO = 1026;
constexpr int IDC_USB_OPEN = 1000;
constexpr UINT IDD_WAITING = 189;
constexpr int IDC_WAITING_TEXT = 1020;
// Drive letters A to Z.
constexpr int kDriveLetters = 26;

class CUSBListDlg : public CDialog {
public:
    explicit CUSBListDlg(CWnd* pParent = nullptr);
    // Both tables hold kDriveLetters ids and outlive the dialog.
    void SetUsbTables(const int* vendorIds, const int* productIds);
    void SetResStorage(ResStorage* store) { m_pResStorage = store; }
    // The chosen drive index (0 = A), -1 for none.
    int GetSelection() const { return m_nSelection; }
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;

private:
    CComboBox m_combo;
    const int* m_pVendorIds = nullptr;
    const int* m_pProductIds = nullptr;
    ResStorage* m_pResStorage = nullptr;
    int m_nSelection = -1;
};

class CWaitingDialog : public CDialog {
public:
    explicit CWaitingDialog(CWnd* pParent = nullptr);
    BOOL CreateDialogWindow();
    // Stores the text and shows it; the window must exist.
    void SetMessage(const std::wstring& text);
    BOOL OnInitDialog() override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::wstring m_strMessage;
};
