// CButtonEx: the skinned push button: four state bitmaps (normal, hover,
// pressed, disabled) and an optional mask that shapes the window; optionally
// a toggle with a checked state, optionally auto-repeating while held.
// A click reaches the notify window as WM_COMMAND (id, BN_CLICKED), posted;
// a repeat tick is sent. UI thread.
#pragma once

#include "skin/BaseWnd.h"

class CButtonEx : public CBaseWnd {
public:
    enum State { STATE_NORMAL, STATE_HOVER, STATE_PRESSED, STATE_DISABLED };
    // The auto-repeat timer: first tick after 600 ms, then every 500 ms.
    static constexpr UINT_PTR REPEAT_TIMER = 2;
    static constexpr UINT REPEAT_FIRST_MS = 600;
    static constexpr UINT REPEAT_NEXT_MS = 500;

    CButtonEx();
    ~CButtonEx() override;

    // The handles stay the giver's. The key argument is not used: the button
    // always keys on GetSystemColor(2). An empty source means whole bitmaps.
    BOOL SetBitmaps(HBITMAP normal, HBITMAP hover, HBITMAP pressed, HBITMAP disabled, HBITMAP mask, COLORREF key,
        CRect source);
    BOOL SetBitmapIds(UINT normal, UINT hover, UINT pressed, UINT disabled, UINT mask, COLORREF key, CRect source);
    BOOL SetComponentBitmaps(const std::array<HBITMAP, 13>& bitmaps) override;
    void SetCheck(BOOL checked);
    BOOL GetCheck() const;
    void Refresh() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The state drawn last, for tests and the demo.
    int GetDrawnState() const { return m_nDrawnState; }
    bool IsRepeating() const { return m_nTimerId != 0; }

protected:
    void OnDraw(CDC* pDC) override;
    void DescribeFace(FaceKey& key) const override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    int OnCreate(CREATESTRUCT* cs) override;
    void OnLButtonDown(UINT nFlags, CPoint point) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;
    void OnTimer(UINT_PTR nIDEvent) override;
    // A held repeat stops whenever the button loses the mouse or can no longer be clicked.
    void OnCancelMode() override;
    void OnCaptureChanged(CWnd* pWnd) override;
    void OnEnable(BOOL bEnable) override;
    void OnShowWindow(BOOL bShow, UINT nStatus) override;
    void OnDestroy() override;

private:
    void LoadBitmaps();
    void ApplyRegion();
    void StopRepeat();
    WPARAM ClickParam() const;

    UINT_PTR m_nTimerId = 0;
    SkinBitmap m_bitmaps[5];
    UINT m_nIds[5] = {};
    HBITMAP m_hBitmaps[5] = {};
    CRect m_rcSource;
    HRGN m_hRgn = nullptr;
    int m_nDrawnState = STATE_NORMAL;
    BOOL m_bChecked = FALSE;
};
