// CMainFrame: the program's top-level window, without menu, caption or
// sizing border and with rounded corners; its client area is the main view.
// It publishes the view's handle (g_hMainView), turns volume arrivals and
// removals into WM_VOLUME_ARRIVED / WM_VOLUME_REMOVED for the view and the
// Space key into WM_TOGGLE_PLAY. UI thread only.
#pragma once

#include "app/CChildView.h"
#include "platform/framework/CFrameWnd.h"

// Posted by the single-instance listener when a later start asks this copy
// to come forward: the frame restores and raises itself.
constexpr UINT WM_RAISE_FRAME = WM_APP + 1;

// The smallest size the frame can be tracked to.
constexpr int kFrameMinWidth = 975;
constexpr int kFrameMinHeight = 490;

class CMainFrame : public CFrameWnd {
public:
    explicit CMainFrame(ViewServices services = {});
    ~CMainFrame() override;

    CChildView& GetView() { return m_wndView; }
    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    int OnCreate(CREATESTRUCT* cs) override;
    void OnSize(UINT nType, int cx, int cy) override;
    void OnMove(int x, int y) override;
    void OnGetMinMaxInfo(MINMAXINFO* info) override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void SetRoundRegion();
    BOOL OnDeviceChange(UINT nEventType, LPARAM dwData);

    CChildView m_wndView;
};
