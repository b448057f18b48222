// The camera model chooser: a modal dialog (template 187, caption "Select
// model") with one automatic radio button per model and OK. A radio button
// sets the process-wide model index the moment it is clicked; OK and Cancel
// (Esc, the close box) change nothing more. It opens on the first model,
// with the index set to 0. The main view would show it only if
// SelectDefaultCameraModel() failed, which it never does. UI thread.
#pragma once

#include "platform/window/cdialog.h"

class CSelectModelDialog : public CDialog {
public:
    static constexpr UINT IDD = 187;
    static constexpr int IDC_MODEL_QUENDA = 20030;
    static constexpr int IDC_MODEL_PELTO = 20031;
    static constexpr int IDC_MODEL_PELTO2 = 20032;
    static constexpr int IDC_MODEL_WEXA = 20033;

    explicit CSelectModelDialog(CWnd* pParent = nullptr);

    // Registers template 187 on first use, then runs the dialog: IDOK or IDCANCEL.
    INT_PTR DoModal() override;
    // Sets the index to 0 and checks that model's button.
    BOOL OnInitDialog() override;

    // What the radio buttons do.
    void OnModelQuenda();
    void OnModelPelto();
    void OnModelPelto2();
    void OnModelWexa();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnCancel() override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
};
