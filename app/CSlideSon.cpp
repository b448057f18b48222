/*
 * Places and animates side panels docked to a dock window. Each of Redock, PrepareSlide and
 * SlideOut first rereads both screen rectangles into m_rcDock and m_rcSelf, then works out
 * positions from the direction and AlignedLeft. SlideIn reuses the rectangles stored by the last
 * of those calls. A slide is PrepareSlide, which parks the panel at its starting place, followed
 * by SlideOut, which steps it into the open with SetWindowPos. Each move inserts the panel just
 * after the dock window in the Z order. Closing by OK or Cancel first sends WM_SLIDESON_CLOSE to
 * the dock window.
 */
#include "app/CSlideSon.h"

#include "platform/base/clock.h"
#include "platform/framework/main_view.h"

#include <algorithm>
#include <cstdint>

CSlideSon::CSlideSon(UINT nIDTemplate, CWnd* pParent)
    : CDialog(nIDTemplate, pParent)
    , m_pDockWnd(pParent)
{
}

BOOL CSlideSon::Create(UINT nIDTemplate, CWnd* pParent)
{
    // Only a framework window can be kept: a temporary wrapper would not outlive this call.
    m_pDockWnd = pParent && pParent->m_hWnd ? CWnd::FromHandlePermanent(::GetParent(pParent->m_hWnd)) : nullptr;
    // Create resets direction and delay but keeps whatever alignment was set before it.
    m_nStepDelay = 0;
    m_nDirection = 1;
    return CDialog::Create(nIDTemplate, pParent);
}

HWND CSlideSon::DockHandle() const { return m_pDockWnd ? m_pDockWnd->m_hWnd : nullptr; }

void CSlideSon::RefreshRects()
{
    if (HWND dock = DockHandle())
        ::GetWindowRect(dock, &m_rcDock);
    if (m_hWnd)
        GetWindowRect(&m_rcSelf);
}

bool CSlideSon::AlignedLeft(const CRect& dock, int width, int& x) const
{
    switch (m_nAlign) {
    case 0:
        x = dock.left;
        return true;
    // Centred: with dock left 100, dock width 975 and panel width 400, x = 100 + 575 / 2 = 387.
    case 1:
        // Truncates toward zero: a panel wider than the frame sticks out further on the left.
        x = dock.left + (dock.Width() - width) / 2;
        return true;
    case 2:
        x = dock.right - width;
        return true;
    default:
        return false;
    }
}

CRect CSlideSon::DockedRect(const CRect& dock) const
{
    CRect self;
    if (m_hWnd)
        GetWindowRect(&self);
    // Direction 3 sits under the dock's bottom edge. Every other value, 0 included, sits beside
    // the right edge, inset kSideMargin at top and bottom, so its height is the dock's height
    // minus 8.
    if (m_nDirection == 3) {
        int x = 0;
        if (!AlignedLeft(dock, self.Width(), x))
            return CRect();
        return CRect(x, dock.bottom, x + self.Width(), dock.bottom + self.Height());
    }
    return CRect(dock.right, dock.top + kSideMargin, dock.right + self.Width(), dock.bottom - kSideMargin);
}

// A negative step delay is clamped to a wait of 0 ms.
void CSlideSon::Wait() const
{
    // On the installed clock, so that tests advance a virtual one.
    platform::clock().sleep_ms(static_cast<std::uint32_t>(std::max(0, m_nStepDelay)));
}

BOOL CSlideSon::Redock()
{
    RefreshRects();
    const CRect docked = DockedRect(m_rcDock);
    // An unknown alignment under direction 3 gives an empty rectangle, and the panel then stays
    // where it is.
    if (!docked.IsRectNull())
        ::SetWindowPos(m_hWnd, HWND_TOP, docked.left, docked.top, docked.Width(), docked.Height(), SWP_SHOWWINDOW);
    return TRUE;
}

BOOL CSlideSon::PrepareSlide(CRect size)
{
    RefreshRects();
    const HWND dock = DockHandle();
    // The dock is raised first and the panel is inserted after it. The panel's bottom then lies on
    // the dock's bottom, covered by the dock window until SlideOut moves it down.
    if (m_nDirection == 3) {
        if (dock)
            ::SetWindowPos(dock, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        int x = 0;
        if (AlignedLeft(m_rcDock, m_rcSelf.Width(), x))
            ::SetWindowPos(m_hWnd, dock, x, m_rcDock.bottom - m_rcSelf.Height(), size.Width(), size.Height(), kSlideFlags);
    } else {
        ::SetWindowPos(m_hWnd, dock, m_rcDock.right, m_rcDock.top + kSideMargin, m_rcSelf.Width(),
            m_rcDock.Height() - 2 * kSideMargin, SWP_SHOWWINDOW);
    }
    return TRUE;
}

BOOL CSlideSon::SlideOut()
{
    RefreshRects();
    const HWND dock = DockHandle();
    const int W = m_rcSelf.Width(), H = m_rcSelf.Height();
    const int top = m_rcDock.top + kSideMargin, height = m_rcDock.Height() - 2 * kSideMargin;
    if (m_nDirection == 1 || m_nDirection == 0) {
        // With no delay the panel already stands where PrepareSlide put it.
        if (m_nDirection == 1 && m_nStepDelay == 0)
            return TRUE;
        // Direction 1 starts with its right edge on the dock's right edge and moves right 5 pixels
        // per step. For W = 300 the loop runs k = 0..300, which is 61 moves, and the last one puts
        // x on the dock's right edge. Direction 0 starts at the dock's left edge and moves left.
        int x = m_nDirection == 1 ? m_rcDock.right - W : m_rcDock.left;
        const int step = m_nDirection == 1 ? kStepPixels : -kStepPixels;
        for (int k = 0; k <= W; k += kStepPixels) {
            // The wait comes before each move, so the first position appears only after one delay.
            Wait();
            ::SetWindowPos(m_hWnd, dock, x, top, W, height, kSlideFlags);
            x += step;
        }
    } else if (m_nDirection == 3) {
        int x = 0;
        if (!AlignedLeft(m_rcDock, W, x))
            return TRUE;
        // With no delay the panel jumps straight to its docked place under the frame.
        if (m_nStepDelay == 0) {
            ::SetWindowPos(m_hWnd, dock, x, m_rcDock.bottom, W, H, kSlideFlags);
            ShowWindow(SW_SHOW);
            return TRUE;
        }
        // The panel starts with its bottom on the dock's bottom and moves down 5 pixels per step.
        // It is shown after the first move, and each wait follows a move. For H = 200 the last
        // move puts its top on the dock's bottom.
        int y = m_rcDock.bottom - H;
        for (int k = 0; k <= H; k += kStepPixels) {
            ::SetWindowPos(m_hWnd, dock, x, y, W, H, kSlideFlags);
            if (k == 0)
                ShowWindow(SW_SHOW);
            Wait();
            y += kStepPixels;
        }
    }
    return TRUE;
}

BOOL CSlideSon::SlideIn()
{
    const HWND dock = DockHandle();
    // Direction 1 steps left from the dock's right edge, and direction 0 steps right from the
    // panel's present left edge. Other directions, 3 included, do nothing. Direction 1 rereads no
    // rectangle here.
    if (m_nDirection == 1 || m_nDirection == 0) {
        int x = m_rcDock.right;
        if (m_nDirection == 0) {
            if (m_hWnd)
                GetWindowRect(&m_rcSelf);
            x = m_rcSelf.left;
        }
        const int W = m_rcSelf.Width();
        const int step = m_nDirection == 1 ? -kStepPixels : kStepPixels;
        for (int k = 0; k <= W; k += kStepPixels) {
            Wait();
            ::SetWindowPos(m_hWnd, dock, x, m_rcDock.top + kSideMargin, W, m_rcDock.Height() - 2 * kSideMargin, kSlideFlags);
            x += step;
        }
    }
    return TRUE;
}

void CSlideSon::NotifyClose()
{
    // Nothing handles the message today; it tells the frame a panel went away.
    if (HWND dock = DockHandle())
        ::SendMessage(dock, WM_SLIDESON_CLOSE, 1, 0);
}

void CSlideSon::OnOK()
{
    // The dock window hears of the close before the base class ends the dialog.
    NotifyClose();
    CDialog::OnOK();
}

void CSlideSon::OnCancel()
{
    NotifyClose();
    CDialog::OnCancel();
}

BOOL CSlideSon::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    if (CDialog::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    if (!m_hWnd)
        return FALSE;
    // Only an owner with a permanent framework object can take the command, and the panel never
    // passes it back to itself.
    CWnd* owner = CWnd::FromHandlePermanent(::GetWindow(m_hWnd, GW_OWNER));
    return owner && owner != this && owner->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}
