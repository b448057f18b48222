// CWnd: the framework window class the program's windows derive from.
//
// How a window class is written:
//
//     class CMyPanel : public CWnd {
//     protected:
//         int OnCreate(CREATESTRUCT* cs) override;      // a named handler per message
//         void OnPaint() override;                      // use CPaintDC dc(m_hWnd)
//         void OnTimer(UINT_PTR id) override;
//         BOOL OnCmdMsg(UINT id, int code, void*, void*) override; // WM_COMMAND by id
//         LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override
//         {   // private messages (WM_USER + n) before the common switch
//             if (msg == WM_MY_MESSAGE) return OnMyMessage(wp, lp);
//             return CWnd::WindowProc(msg, wp, lp);
//         }
//     };
//     panel.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, rect, &parent, IDC_PANEL);
//
// Every message goes through WindowProc -> OnWndMsg, one switch that calls
// the named virtual handler; a handler's base version calls Default(), the
// window's previous procedure (the class's, or the control's own when a
// control was subclassed). Commands (WM_COMMAND) and notifications
// (WM_NOTIFY, WM_DRAWITEM, WM_CTLCOLOR*, WM_HSCROLL/WM_VSCROLL from a control)
// are first offered to the control's own CWnd (reflection: OnChildNotify),
// then to OnCmdMsg / OnNotify of the parent.
//
// The pump calls PreTranslateMessage from the target window up to its
// top-level window before dispatching; TRUE drops the message.
//
// User-interface thread only. A CWnd does not own its window unless created
// by it; the window is destroyed with the object (the destructor calls
// DestroyWindow), and PostNcDestroy runs when the window is gone.
#pragma once

#include "platform/base/atltypes.h"
#include "platform/window/window.h"
#include "platform/window/window_dc.h"

#include <string>

class CWnd;

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    // A command (menu item, button, accelerator) by id and notification code;
    // TRUE when handled. Frames route to their views first.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);
};

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The object attached to a window, or null (FromHandlePermanent); FromHandle
    // gives a temporary wrapper for windows without one (freed by DeleteTempMap).
    static CWnd* FromHandle(HWND hwnd);
    static CWnd* FromHandlePermanent(HWND hwnd);
    static void DeleteTempMap();

    // Creation. `rect` is in the parent's client coordinates for a child.
    virtual BOOL Create(const wchar_t* lpszClassName, const wchar_t* lpszWindowName, DWORD dwStyle, const RECT& rect,
        CWnd* pParentWnd, UINT nID, void* pContext = nullptr);
    BOOL CreateEx(DWORD dwExStyle, const wchar_t* lpszClassName, const wchar_t* lpszWindowName, DWORD dwStyle, int x,
        int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, void* lpParam = nullptr);
    BOOL CreateEx(DWORD dwExStyle, const wchar_t* lpszClassName, const wchar_t* lpszWindowName, DWORD dwStyle,
        const RECT& rect, CWnd* pParentWnd, UINT nID, void* lpParam = nullptr);
    virtual BOOL DestroyWindow();
    BOOL Attach(HWND hwnd);
    HWND Detach();
    // Routes an existing window's messages through this object.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();

    // Hooks.
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual void PreSubclassWindow() { }
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual void PostNcDestroy() { }
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The current message, handled by the previous procedure.
    LRESULT Default();
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // A control's chance to handle its own notification (reflection).
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // Offers a notification to the control `hWndChild` itself; TRUE when it handled it.
    static BOOL ReflectLastMsg(HWND hWndChild, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // The pump's PreTranslateMessage walk from the target up to its top-level window.
    static BOOL WalkPreTranslateTree(MSG* pMsg);

    // Tree, text, state.
    CWnd* GetParent() const;
    CWnd* GetOwner() const;
    CWnd* GetTopLevelParent() const;
    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    CWnd* GetWindow(UINT nCmd) const { return FromHandle(::GetWindow(m_hWnd, nCmd)); }
    void SetWindowText(const wchar_t* text) { ::SetWindowText(m_hWnd, text); }
    void SetWindowText(const std::wstring& text) { ::SetWindowText(m_hWnd, text.c_str()); }
    std::wstring GetWindowText() const { return ::GetWindowText(m_hWnd); }
    int GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
    DWORD GetStyle() const { return ::GetStyle(m_hWnd); }
    DWORD GetExStyle() const { return ::GetExStyle(m_hWnd); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT nFlags = 0) { return ::ModifyStyle(m_hWnd, remove, add, nFlags); }
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT nFlags = 0) { return ::ModifyStyleEx(m_hWnd, remove, add, nFlags); }
    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    static CWnd* GetCapture() { return FromHandle(::GetCapture()); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
    void DragAcceptFiles(BOOL bAccept = TRUE) { ::DragAcceptFiles(m_hWnd, bAccept); }
    void SetDlgCtrlID(int nID) { ::SetWindowLongPtr(m_hWnd, GWLP_ID, nID); }

    // Geometry.
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE)
    {
        ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
    }
    void MoveWindow(const RECT* rect, BOOL bRepaint = TRUE)
    {
        ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, bRepaint);
    }
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    void GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
    void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
    void ClientToScreen(POINT* p) const { ::ClientToScreen(m_hWnd, p); }
    void ClientToScreen(RECT* r) const;
    void ScreenToClient(POINT* p) const { ::ScreenToClient(m_hWnd, p); }
    void ScreenToClient(RECT* r) const;
    void MapWindowPoints(CWnd* pwndTo, POINT* points, UINT count) const
    {
        ::MapWindowPoints(m_hWnd, pwndTo ? pwndTo->m_hWnd : nullptr, points, count);
    }
    void MapWindowPoints(CWnd* pwndTo, RECT* rect) const
    {
        ::MapWindowPoints(m_hWnd, pwndTo ? pwndTo->m_hWnd : nullptr, reinterpret_cast<POINT*>(rect), 2);
    }
    // Centres on the owner (or the primary monitor's work area).
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    int SetWindowRgn(HRGN region, BOOL bRedraw) { return ::SetWindowRgn(m_hWnd, region, bRedraw); }

    // Painting.
    void Invalidate(BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
    void InvalidateRect(const RECT* rect, BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, rect, bErase); }
    void ValidateRect(const RECT* rect) { ::ValidateRect(m_hWnd, rect); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    BOOL RedrawWindow(const RECT* rect = nullptr, HRGN region = nullptr, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE)
    {
        return ::RedrawWindow(m_hWnd, rect, region, flags);
    }
    CDC* GetDC();
    int ReleaseDC(CDC* pDC);
    void SetFont(HFONT font, BOOL bRedraw = TRUE) { SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), bRedraw); }
    HFONT GetFont() const { return reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0)); }

    // Messages and timers.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendMessage(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::PostMessage(m_hWnd, message, wParam, lParam);
    }
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* lpfnTimer = nullptr)
    {
        return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
    }
    BOOL KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }
    // The window's scroll state (scroll_info.h): the position, and the largest
    // position, nMax - (nPage - 1) (nMax without a page), never below nMin.
    int GetScrollPos(int nBar) const;
    int GetScrollLimit(int nBar) const;
    // Sends to every child (and, with bDeep, their children).
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL bDeep = TRUE);

    // The application's main window, that commands and private messages reach.
    static CWnd* s_pMainWnd;

protected:
    // Named handlers; each base version calls Default().
    virtual int OnCreate(CREATESTRUCT* cs);
    virtual void OnDestroy();
    virtual void OnNcDestroy();
    virtual void OnPaint();
    virtual BOOL OnEraseBkgnd(CDC* pDC);
    virtual void OnSize(UINT nType, int cx, int cy);
    virtual void OnMove(int x, int y);
    virtual void OnGetMinMaxInfo(MINMAXINFO* info);
    virtual void OnWindowPosChanging(WINDOWPOS* pos);
    virtual void OnWindowPosChanged(WINDOWPOS* pos);
    virtual void OnShowWindow(BOOL bShow, UINT nStatus);
    virtual void OnEnable(BOOL bEnable);
    virtual void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    virtual void OnClose();
    virtual void OnTimer(UINT_PTR nIDEvent);
    virtual void OnMouseMove(UINT nFlags, CPoint point);
    virtual void OnLButtonDown(UINT nFlags, CPoint point);
    virtual void OnLButtonUp(UINT nFlags, CPoint point);
    virtual void OnLButtonDblClk(UINT nFlags, CPoint point);
    virtual void OnRButtonDown(UINT nFlags, CPoint point);
    virtual void OnRButtonUp(UINT nFlags, CPoint point);
    virtual void OnRButtonDblClk(UINT nFlags, CPoint point);
    virtual void OnMButtonDown(UINT nFlags, CPoint point);
    virtual void OnMButtonUp(UINT nFlags, CPoint point);
    virtual BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    virtual void OnMouseHover(UINT nFlags, CPoint point);
    virtual void OnMouseLeave();
    virtual void OnCaptureChanged(CWnd* pWnd);
    virtual void OnCancelMode();
    virtual BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    virtual void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    virtual void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    virtual void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    virtual void OnSysKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    virtual void OnSysKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    virtual void OnSetFocus(CWnd* pOldWnd);
    virtual void OnKillFocus(CWnd* pNewWnd);
    virtual UINT OnGetDlgCode();
    virtual void OnDropFiles(HDROP hDropInfo);
    // pScrollBar: the control that scrolled, null for the window's own bars.
    virtual void OnHScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar);
    virtual void OnVScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar);
    virtual HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    virtual void OnDrawItem(int nIDCtl, DRAWITEMSTRUCT* lpDrawItemStruct);
    virtual void OnMeasureItem(int nIDCtl, MEASUREITEMSTRUCT* lpMeasureItemStruct);
    virtual void OnSysCommand(UINT nID, LPARAM lParam);
    virtual void OnSettingChange(UINT uFlags, const wchar_t* lpszSection);

    // The message being handled, for Default().
    MSG m_currentMsg;

private:
    static LRESULT StdWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void attach_to(HWND hwnd);
    WNDPROC m_pfnSuper = nullptr;
    bool m_temporary = false;
    friend class CDialog;
};

// nCtlColor values of OnCtlColor.
constexpr UINT CTLCOLOR_MSGBOX = 0;
constexpr UINT CTLCOLOR_EDIT = 1;
constexpr UINT CTLCOLOR_LISTBOX = 2;
constexpr UINT CTLCOLOR_BTN = 3;
constexpr UINT CTLCOLOR_DLG = 4;
constexpr UINT CTLCOLOR_SCROLLBAR = 5;
constexpr UINT CTLCOLOR_STATIC = 6;

// The framework's idea of the main window (AfxGetMainWnd).
CWnd* AfxGetMainWnd();
