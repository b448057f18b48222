// CFrameWnd: a top-level frame whose client area is one view. LoadFrame
// takes its title from the program's string of the resource id; commands go to
// the view first, the focus goes to the view, and the destruction of the
// application's main frame ends the message loop. The frame object belongs to
// whoever made it (not deleted by itself). UI thread only.
#pragma once

#include "platform/window/cwnd.h"

// Adds the document's name to the title; there are no documents, so it changes nothing.
constexpr DWORD FWS_ADDTOTITLE = 0x00008000;
// The command that ends the program: the frame closes as if its close box was pressed.
constexpr UINT ID_APP_EXIT = 0xE141;
// The control id of a frame's view.
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;

class CFrameWnd : public CWnd {
public:
    // Creates the frame window titled with program string `nIDResource`; the
    // frame has no menu. FALSE when the window was not created (its
    // WM_CREATE failed).
    virtual BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
        CWnd* pParentWnd = nullptr, void* pContext = nullptr);
    // The view commands are offered to first; the frame's child with
    // AFX_IDW_PANE_FIRST when none was set.
    CWnd* GetActiveView() const;
    void SetActiveView(CWnd* view) { m_pViewActive = view; }

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;

protected:
    void OnSetFocus(CWnd* pOldWnd) override;
    void OnNcDestroy() override;

private:
    CWnd* m_pViewActive = nullptr;
};
