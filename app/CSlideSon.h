// CSlideSon: the base of the side panels that dock to the main frame, along
// its right edge (direction 1) or under its bottom edge (direction 3), and
// come into view by sliding out from behind it. It keeps the screen
// rectangles of the frame and of itself, refreshed at the start of each
// placement; a slide takes ⌊W/5⌋ + 1 steps of 5 pixels, waiting the step
// delay (milliseconds, on the platform clock) before or after each step.
// Direction 0 slides leftwards from the frame's left edge but docks like
// direction 1, at the right edge. UI thread only.
#pragma once

#include "platform/base/atltypes.h"
#include "platform/window/cdialog.h"

class CSlideSon : public CDialog {
public:
    // Pixels one slide step moves.
    static constexpr int kStepPixels = 5;
    // The top and bottom margins of a panel beside the frame.
    static constexpr int kSideMargin = 4;
    // Flags of every slide move: the panel stays directly behind the frame.
    static constexpr UINT kSlideFlags = SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_NOOWNERZORDER;

    CSlideSon() = default;
    // The dock window is `pParent` until Create names the parent's parent.
    CSlideSon(UINT nIDTemplate, CWnd* pParent);

    // Docks to `pParent`'s parent (a panel of the main view docks to the main
    // frame; none when that window has no framework object); direction 1,
    // step delay 0.
    BOOL Create(UINT nIDTemplate, CWnd* pParent = nullptr) override;
    void SetStepDelay(int milliseconds) { m_nStepDelay = milliseconds; }
    // The third value is not read.
    void SetDirection(int direction, int alignment, int = 0)
    {
        m_nDirection = direction;
        m_nAlign = alignment;
    }
    int GetDirection() const { return m_nDirection; }
    int GetAlign() const { return m_nAlign; }
    int GetStepDelay() const { return m_nStepDelay; }
    CWnd* GetDockWnd() const { return m_pDockWnd; }

    // The docked position, on top of the Z order and shown. Always TRUE.
    virtual BOOL Redock();
    // Where Redock puts the panel for a dock window at `dock` (screen pixels),
    // at the panel's present size; empty for an alignment it does not know.
    CRect DockedRect(const CRect& dock) const;
    // Parks the panel behind the frame where its slide starts (only the size's
    // width and height count, and only under the frame). Always TRUE.
    virtual BOOL PrepareSlide(CRect size);
    BOOL SlideOut();
    // The reverse slide; the panel is not hidden at the end. Always TRUE.
    BOOL SlideIn();

    // Tell the dock window (WM_SLIDESON_CLOSE, wParam 1) before the dialog ends.
    void OnOK() override;
    void OnCancel() override;
    // A command the panel leaves goes on to its owner, the main frame (and
    // from there to the view), as a dialog's commands do.
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;

protected:
    CRect m_rcDock;
    CRect m_rcSelf;
    CWnd* m_pDockWnd = nullptr;
    int m_nDirection = 1;
    int m_nAlign = 0;
    int m_nStepDelay = 0;

private:
    void RefreshRects();
    // The left edge of a panel `width` wide under `dock` for the alignment;
    // false for an unknown alignment.
    bool AlignedLeft(const CRect& dock, int width, int& x) const;
    HWND DockHandle() const;
    void Wait() const;
    void NotifyClose();
};
