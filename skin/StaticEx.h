// CStaticEx: the skinned panel and label: one bitmap (plain, keyed or
// opaque), a bitmap tiled down, or a start-middle-end strip across, with the
// window text over it; optionally a grip that moves or resizes a target
// window with the mouse. Statics with BWF_CACHEBITMAP are the background
// windows of the transparent controls above them. UI thread.
#pragma once

#include "skin/BaseWnd.h"

// Hit code of the centre band of a resize static.
constexpr int HT_CENTER_BAND = 1000;
// Resize-mode bits.
constexpr int RESIZE_LEFT = 0x1;
constexpr int RESIZE_RIGHT = 0x2;
constexpr int RESIZE_TOP = 0x4;
constexpr int RESIZE_BOTTOM = 0x8;
constexpr int RESIZE_CENTER = 0x20;

// The hit code of the latest press on any resize static; the notify windows
// read it in their own mouse handlers. UI thread.
extern int g_nResizeHitCode;

class CStaticEx : public CBaseWnd {
public:
    CStaticEx();
    ~CStaticEx() override;

    // A second or third bitmap needs SXF_TILE or SXF_THREEPART (otherwise
    // they are ignored). The handles stay the giver's; no recolouring.
    BOOL SetBitmaps(HBITMAP first, HBITMAP second = nullptr, HBITMAP third = nullptr);
    // The same by resource id (the first always), tinted to the base hue unless SXF_NOHUE.
    BOOL SetBitmapIds(UINT first, UINT second = 0, UINT third = 0);
    BOOL SetComponentBitmaps(const std::array<HBITMAP, 13>& bitmaps) override;
    // Font size in tenths of a point, face, colour and DrawText format; no repaint.
    void SetTextStyle(int pointTenths, const wchar_t* face, COLORREF colour, UINT format);
    // A target of 0 is the application's main window. A non-zero mode adds SXF_RESIZER.
    void SetResizeMode(int mode, HWND target = nullptr);
    int GetResizeMode() const { return m_nResizeMode; }
    // The hit code of the cursor position (0 outside the static).
    int ResizeHitTest() const;
    // The same for a client point.
    int ResizeHitTest(CPoint client) const;
    void Refresh() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The cursor shown for a hit code (IDC_* id), 0 for codes with none.
    static const wchar_t* CursorForHitCode(int code);

protected:
    void OnDraw(CDC* pDC) override;
    void DescribeFace(FaceKey& key) const override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) override;
    void OnLButtonDown(UINT nFlags, CPoint point) override;
    void OnMouseMove(UINT nFlags, CPoint point) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;

private:
    void ApplyBaseHue();
    void DrawWindowText(CDC* pDC);
    HWND Target() const;

    SkinBitmap m_bitmaps[3];
    UINT m_nIds[3] = {};
    HBITMAP m_hBitmaps[3] = {};
    int m_nResizeMode = 0;
    CPoint m_ptPress;
    int m_nPressHitCode = 0;
    CRect m_rcPress;
    HWND m_hTarget = nullptr;
    int m_nFontSize = 100;
    std::wstring m_strFontFace = L"Arial";
    COLORREF m_clrText;
    UINT m_nTextFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
};
