// CDialog: dialogs from C++ templates (dialog_template.h), modal or modeless.
//
// Modal: DoModal disables the owner and every other top-level window of the
// program (enabling them again at the end), creates the dialog and its controls,
// calls OnInitDialog and, unless EndDialog was called there (then it returns
// at once and the dialog is never shown), shows the dialog and runs a nested
// message loop until EndDialog. Modeless: Create, then DestroyWindow.
// Enter gives IDOK (or the id of the focused push button, else the default
// button's) and Esc IDCANCEL, after the PreTranslateMessage chain of the
// focused control had its chance. Made active, a dialog gives the keys to
// the control that had them when it was left, else to its first tab stop.
// OnInitDialog puts the members into the controls through DoDataExchange
// (UpdateData(FALSE)); UpdateData(TRUE) takes them back.
// User-interface thread only.
#pragma once

#include "platform/window/cwnd.h"
#include "platform/window/dialog_template.h"
#include "platform/system/user_interaction.h"

// One data exchange: `m_bSaveAndValidate` TRUE reads the controls into the
// members, FALSE shows the members in the controls.
struct CDataExchange {
    BOOL m_bSaveAndValidate = FALSE;
    CWnd* m_pDlgWnd = nullptr;
};

class CDialog : public CWnd {
public:
    CDialog() = default;
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    explicit CDialog(const DialogTemplate* pTemplate, CWnd* pParentWnd = nullptr);

    virtual INT_PTR DoModal();
    // Modeless creation; the template's WS_VISIBLE decides whether it shows.
    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    BOOL CreateIndirect(const DialogTemplate& tmpl, CWnd* pParentWnd = nullptr);
    // Ends a modal dialog with `nResult` (DoModal's answer); hides a modeless one.
    void EndDialog(int nResult);
    BOOL IsModal() const { return m_bModal; }
    // Converts dialog units of this dialog's template to pixels.
    void MapDialogRect(RECT* rect) const;
    void SetDefID(UINT nID) { m_nDefID = nID; }
    UINT GetDefID() const { return m_nDefID; }
    // Calls DoDataExchange; TRUE (no exchange here refuses what it reads).
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;

    virtual BOOL OnInitDialog();
    // Binds controls to members and moves their values; the base does nothing.
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void OnOK();
    virtual void OnCancel();

    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    UINT m_nIDTemplate = 0;
    const DialogTemplate* m_pTemplate = nullptr;
    CWnd* m_pParentWnd = nullptr;

private:
    BOOL create_from_template(const DialogTemplate& tmpl, HWND owner, bool modal);
    // Moves the focus along the tab stops; `forward` false goes back.
    void move_focus(bool forward) const;
    HWND first_tab_stop() const;
    // Unless a control of the dialog has the keys: to the one that had them
    // last, else to the first tab stop.
    void give_back_focus();

    bool m_bModal = false;
    bool m_bEnded = false;
    int m_nModalResult = -1;
    UINT m_nDefID = 1; // IDOK
    // The control that had the keys when the dialog was last left.
    HWND m_hWndFocusKept = nullptr;
    DialogTemplate m_template;
};
