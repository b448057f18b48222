#include "app/DockedPanel.h"

#include "app/CChildView.h"
#include "platform/base/trace.h"
#include "platform/framework/main_view.h"
#include "platform/window/cursor.h"
#include "skin/StaticEx.h"

BOOL DockedPanel::Redock()
{
    if (m_bDocked != 1)
        return FALSE;
    return CSlideSon::Redock();
}

BOOL DockedPanel::PrepareSlide(CRect size)
{
    m_bDocked = 1;
    return CSlideSon::PrepareSlide(size);
}

void DockedPanel::OnMove(int x, int y)
{
    CSlideSon::OnMove(x, y);
    // Moved while the button is held over it: the user drags it away by a static.
    POINT cursor {};
    if (!::GetCursorPos(&cursor))
        return;
    ::ScreenToClient(m_hWnd, &cursor);
    CRect client;
    GetClientRect(&client);
    if (client.PtInRect(cursor) && m_bMouseDown == 1)
        m_bDocked = 0;
}

void DockedPanel::OnLButtonDown(UINT nFlags, CPoint point)
{
    m_bMouseDown = 1;
    CSlideSon::OnLButtonDown(nFlags, point);
}

void DockedPanel::OnMouseMove(UINT nFlags, CPoint point)
{
    if (m_bResizable && nFlags == MK_LBUTTON) {
        POINT cursor {};
        ::GetCursorPos(&cursor);
        CRect window;
        GetWindowRect(&window);
        m_rcRubber = platform::rubber_band_rect(window, cursor, g_nResizeHitCode);
        m_rubberBand.show(m_rcRubber);
    }
    CSlideSon::OnMouseMove(nFlags, point);
}

void DockedPanel::OnLButtonUp(UINT nFlags, CPoint point)
{
    m_bMouseDown = 0;
    if (m_bResizable && m_rcRubber.Width() > 0 && m_rcRubber.Height() > 0) {
        m_rubberBand.hide();
        CRect rect = m_rcRubber;
        ApplyMinimumSize(rect, g_nResizeHitCode);
        SetWindowPos(nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER);
        m_rcRubber.SetRectEmpty();
        // Sized by the user: it stays where the user put it.
        m_bDocked = 0;
        LayoutControls();
    }
    CSlideSon::OnLButtonUp(nFlags, point);
}

BOOL DockedPanel::TakeClosingKeys(const MSG* pMsg)
{
    if (pMsg->message == WM_SYSKEYDOWN && pMsg->wParam == VK_F4) {
        // Alt+F4 over a panel closes the program, not just the panel.
        if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd)
            main->DestroyWindow();
        return TRUE;
    }
    if (pMsg->message == WM_KEYDOWN) {
        switch (pMsg->wParam) {
        case VK_ESCAPE:
        case VK_RETURN:
        case VK_SPACE:
        case VK_CANCEL:
            return TRUE;
        default:
            return FALSE;
        }
    }
    return FALSE;
}

BOOL DockedPanel::TranslatePanelKeys(const MSG* pMsg)
{
    if (TakeClosingKeys(pMsg))
        return TRUE;
    if (pMsg->message == WM_KEYUP && pMsg->wParam == VK_SPACE) {
        SendToMainView(WM_TOGGLE_PLAY, 0, 0);
        platform::trace("VK_SPACE!!!!!!!!!!!!!!!!\n");
    }
    // A panel hidden with the others while a channel is enlarged can still
    // be the active window, which the keys go to.
    if (pMsg->message == WM_KEYUP && pMsg->wParam == VK_ESCAPE) {
        if (auto* view = dynamic_cast<CChildView*>(CWnd::FromHandlePermanent(g_hMainView)))
            view->OnEscapeReleased();
    }
    return FALSE;
}
