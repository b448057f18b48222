// CTaskbarNotifier: a skinned pop-up that slides out of the screen edge where
// the taskbar sits (found from the work area against the primary screen's
// size), stays, and slides back. It shows one text over its skin bitmap; the
// text changes colour and font while the mouse is over it, the cursor is a
// hand, and a click posts WM_NOTIFIER_CLICKED to the owner. It is its own
// topmost top-level window (on X11 a window of its own, moved on every tick).
// UI thread only; the slide runs on the window's timers.
#pragma once

#include "platform/gdi/cbitmap.h"
#include "platform/gdi/cfont.h"
#include "platform/window/cwnd.h"

#include <string>

class CTaskbarNotifier : public CWnd {
public:
    enum { TIMER_APPEARING = 1, TIMER_WAITING = 2, TIMER_DISAPPEARING = 3 };
    // The taskbar edge the window slides from.
    enum { EDGE_TOP = 1, EDGE_LEFT = 2, EDGE_RIGHT = 3, EDGE_BOTTOM = 4 };
    // The state values: 0 hidden, then the timer of the phase.
    enum { STATE_HIDDEN = 0, STATE_APPEARING = 1, STATE_SHOWN = 2, STATE_DISAPPEARING = 3 };

    CTaskbarNotifier();
    ~CTaskbarNotifier() override;

    // A hidden WS_POPUP window owned by `pWndParent`, which gets WM_NOTIFIER_CLICKED.
    BOOL Create(CWnd* pWndParent);
    // The skin from a bitmap resource (or a BMP file); the window takes its
    // size and the text rectangle becomes the whole skin. With a colour (none
    // of the three -1) the window's region leaves out the pixels of exactly
    // that colour. FALSE, nothing changed, when the bitmap does not load.
    BOOL SetSkin(UINT nBitmapID, short red = -1, short green = -1, short blue = -1);
    BOOL SetSkin(const wchar_t* szFileName, short red = -1, short green = -1, short blue = -1);
    // Size in tenths of a point; styles: 1 bold, 2 italic, 4 underline.
    void SetTextFont(const wchar_t* szFont, int nSize, int nNormalStyle, int nSelectedStyle);
    void SetTextColor(COLORREF crNormalTextColor, COLORREF crSelectedTextColor);
    // Window coordinates; SetSkin resets it.
    void SetTextRect(const RECT& rcText) { m_rcText = rcText; }
    // Times in milliseconds: the slide out, the stay and the slide back.
    void Show(const wchar_t* szCaption, DWORD dwTimeToShow = 500, DWORD dwTimeToStay = 3000, DWORD dwTimeToHide = 500);
    void Hide();
    void SetDriveLetter(char letter) { m_cDriveLetter = letter; }
    char GetDriveLetter() const { return m_cDriveLetter; }

    int GetState() const { return m_nAnimStatus; }
    int GetEdge() const { return m_nTaskbarPlacement; }
    DWORD GetAppearStep() const { return m_dwShowEvents; }
    DWORD GetDisappearStep() const { return m_dwHideEvents; }
    RECT GetTextRect() const { return m_rcText; }
    BOOL IsMouseOver() const { return m_bMouseIsOver; }

protected:
    int OnCreate(CREATESTRUCT* cs) override;
    void OnDestroy() override;
    void OnMouseMove(UINT nFlags, CPoint point) override;
    void OnMouseHover(UINT nFlags, CPoint point) override;
    void OnMouseLeave() override;
    BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    void OnPaint() override;
    void OnTimer(UINT_PTR nIDEvent) override;

private:
    BOOL ApplySkin(HBITMAP skin, short red, short green, short blue);
    void PlaceAtCurrentPosition();

    CWnd* m_pWndParent = nullptr;
    CFont m_myNormalFont;
    CFont m_mySelectedFont;
    COLORREF m_crNormalTextColor = RGB(133, 146, 181);
    COLORREF m_crSelectedTextColor = RGB(10, 36, 106);
    HCURSOR m_hCursor = nullptr;
    CBitmap m_biSkinBackground;
    HRGN m_hSkinRegion = nullptr; // the window owns it once set
    RECT m_rcText {};
    int m_nSkinWidth = 0;
    int m_nSkinHeight = 0;
    std::wstring m_strCaption;
    BOOL m_bMouseIsOver = FALSE;
    int m_nAnimStatus = STATE_HIDDEN;
    DWORD m_dwTimeToShow = 0;
    DWORD m_dwTimeToStay = 0;
    DWORD m_dwTimeToHide = 0;
    DWORD m_dwShowEvents = 0; // appear step, ms
    DWORD m_dwHideEvents = 0; // disappear step, ms
    int m_nStartPosX = 0;
    int m_nStartPosY = 0;
    int m_nCurrentPosX = 0;
    int m_nCurrentPosY = 0;
    int m_nTaskbarPlacement = 0;
    int m_nIncrement = 2;
    char m_cDriveLetter = 'c';
};
