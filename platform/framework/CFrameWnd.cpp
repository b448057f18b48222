/*
 * Implements the frame window. LoadFrame creates it with a title taken from the program's strings.
 * Command routing and focus both go to the active view first, and that view is the child with
 * AFX_IDW_PANE_FIRST when none was set. When the frame that is the application's main window is
 * destroyed, it posts the quit message that ends the loop in CWinApp::Run.
 */
#include "platform/framework/CFrameWnd.h"

#include "platform/framework/CWinApp.h"
#include "platform/image/resources.h"

BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, void*)
{
    const std::wstring title = platform::load_program_string(nIDResource);
    // FWS_ADDTOTITLE is masked out of the style before creation, so it never reaches the window
    // itself.
    if (!CreateEx(0, nullptr, title.c_str(), dwDefaultStyle & ~FWS_ADDTOTITLE, CW_USEDEFAULT, CW_USEDEFAULT,
            CW_USEDEFAULT, CW_USEDEFAULT, pParentWnd ? pParentWnd->m_hWnd : nullptr, nullptr))
        return FALSE;
    // Set again once the window exists, so that a display names its window too.
    SetWindowText(title);
    return TRUE;
}

CWnd* CFrameWnd::GetActiveView() const
{
    if (m_pViewActive)
        return m_pViewActive;
    // Without a window there is no child to look up, so the result is null.
    return m_hWnd ? CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST)) : nullptr;
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    CWnd* view = GetActiveView();
    if (view && view->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    // Reached only when the view declined the command; any other id goes on to CWnd's routing.
    if (nID == ID_APP_EXIT && nCode == 0) {
        SendMessage(WM_CLOSE);
        return TRUE;
    }
    return CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CFrameWnd::OnSetFocus(CWnd* pOldWnd)
{
    CWnd* view = GetActiveView();
    if (view && view->m_hWnd)
        view->SetFocus();
    else
        CWnd::OnSetFocus(pOldWnd);
}

void CFrameWnd::OnNcDestroy()
{
    CWinApp* app = AfxGetApp();
    // Decided before the base handler runs, so PostQuitMessage follows the base teardown rather
    // than preceding it.
    const bool main_window = app && app->m_pMainWnd == this;
    CWnd::OnNcDestroy();
    if (main_window)
        PostQuitMessage(0);
}
