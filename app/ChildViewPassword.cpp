// The password dialog's two ways in: the start-up block (when the package's
// password check is above 0) and the password button 20000.
#include "app/CChildView.h"

#include "app/UiTrace.h"
#include "platform/window/window.h"

void CChildView::RunStartupPasswordBlock()
{
    m_passwordDlg.SetLanguageId(m_langId);
    m_passwordDlg.CreateDialogWindow(this);
    m_passwordDlg.Invalidate();
    m_passwordDlg.SetView(this);
    m_passwordDlg.LoadFromRegistry();
    // With a password stored the view stays locked behind the check; either
    // way the creation goes on, so everything after it exists.
    const int mode = m_passwordDlg.HasStoredPassword() ? 3 : 1;
    TraceUiStep("PasswordDlg(" + std::to_string(mode) + ")");
    ShowPasswordDialogInMode(mode);
}

void CChildView::ShowPasswordDialog()
{
    TraceUiStep("ShowPasswordDialog");
    // The button exists only after the start-up block made the dialog; a
    // press without it (a test's) makes it the same way first.
    if (!m_passwordDlg.m_hWnd) {
        m_passwordDlg.SetLanguageId(m_langId);
        m_passwordDlg.CreateDialogWindow(this);
        m_passwordDlg.SetView(this);
        m_passwordDlg.LoadFromRegistry();
    }
    ShowPasswordDialogInMode(3);
}

void CChildView::ShowPasswordDialogInMode(int mode)
{
    CRect view;
    GetWindowRect(&view);
    CRect dialog;
    m_passwordDlg.GetWindowRect(&dialog);
    const int x = view.left + (view.Width() - dialog.Width()) / 2;
    const int y = view.top + (view.Height() - dialog.Height()) / 2;
    m_passwordDlg.SetMode(mode);
    m_passwordDlg.ShowWindow(SW_SHOW);
    ::SetWindowPos(m_passwordDlg.m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    m_passwordDlg.MoveWindow(x, y, dialog.Width(), dialog.Height(), TRUE);
    EnableWindow(FALSE);
}
