// CBaseWnd: the base of the bitmap-skinned controls (CButtonEx,
// CSliderCtrlEx, CStaticEx). A plain window of its own class that paints
// every frame off screen, may take its background from another skinned
// window (WM_DRAW_BKGND) so that colour-keyed bitmaps float over a skinned
// panel, tracks hover and press, swallows Enter and Escape, and passes
// dropped folders and files to the main view.
//
// A control keeps its face (the last frame it drew) and a key of what it
// drew it from (DescribeFace): a paint whose key equals the last one copies
// the kept face instead of drawing again, so a panel repainted whole costs
// about one copy per control.
//
// Bitmaps given to SetBitmaps stay owned by their giver (the resource store);
// bitmaps a control loads by resource id, its recoloured copies and its
// cache bitmap are its own. UI thread only; the list of live controls and
// the resource module are process-wide and unguarded.
#pragma once

#include "platform/base/atltypes.h"
#include "platform/gdi/cdc.h"
#include "platform/window/cwnd.h"
#include "platform/window/tooltip.h"
#include "skin/KeptPicture.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Behaviour flags. The low bits are common; from 0x10000 up they mean
// different things per class.
constexpr DWORD BWF_CACHEBITMAP = 0x1; // keep the last painted image; required of a background window
constexpr DWORD BWF_TRANSPARENT = 0x2; // ask the background window for the image behind the control
constexpr DWORD BWF_HOVER = 0x4;       // track hover and leave, repainting on each change
constexpr DWORD BXF_HUE = 0x20000;
constexpr DWORD BXF_REGION = 0x40000;
constexpr DWORD BXF_CHECKBOX = 0x80000;
constexpr DWORD BXF_HIGHLIGHT = 0x100000;
constexpr DWORD BXF_AUTOREPEAT = 0x200000;
constexpr DWORD SXF_TILE = 0x10000;
constexpr DWORD SXF_THREEPART = 0x20000;
constexpr DWORD SXF_TEXT = 0x40000;
constexpr DWORD SXF_NOHUE = 0x80000;
constexpr DWORD SXF_RESIZER = 0x100000;

// Sent by a transparent control to its background window: wParam the asking
// control, lParam a DRAWBKGNDSTRUCT*; result 0.
constexpr UINT WM_DRAW_BKGND = WM_USER + 1002; // 2026
// The code NotifyAll takes when the base colour changed (never a window message).
constexpr UINT CBWN_SYSCOLOR_CHANGED = WM_USER + 1001; // 2025

// The colour every skin bitmap keys on.
constexpr COLORREF CLR_SKIN_KEY = RGB(255, 0, 255);
// The style the windows create skinned controls with.
constexpr DWORD SKIN_CONTROL_STYLE = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;

struct DRAWBKGNDSTRUCT {
    CDC* pDC = nullptr; // the asking control's memory DC
    CRect rcItem;       // the asking control's client rectangle (top-left 0, 0)
};

class CBaseWnd : public CWnd {
public:
    CBaseWnd();
    ~CBaseWnd() override;

    // Creates the window (WS_EX_ACCEPTFILES, the control's own class, no caption);
    // the parent becomes the notify window when none is set.
    BOOL Create(CWnd* pParent, const RECT& rect, UINT nID, DWORD dwStyle);
    // flags = (flags & ~remove) | add; never repaints (`redraw` must be FALSE).
    void ModifyFlags(DWORD remove, DWORD add, BOOL redraw = FALSE);
    DWORD GetFlags() const { return m_dwFlags; }
    void SetNotifyWnd(HWND hwnd) { m_hNotifyWnd = hwnd; }
    HWND GetNotifyWnd() const { return m_hNotifyWnd; }
    // 0: the parent.
    void SetBkgndWnd(HWND hwnd) { m_hBkgndWnd = hwnd; }

    // The module bitmaps by id come from when a control has none of its own; set once.
    static void SetResourceHandle(HINSTANCE instance);
    static HINSTANCE GetResourceHandle() { return s_hResource; }
    void SetWndResourceHandle(HINSTANCE instance) { m_hResource = instance; }
    // A bitmap resource by id, owned by the caller; 0 and the trace
    // "Fail LoadImage:<id>" when it cannot be loaded.
    HBITMAP LoadBitmap(UINT nID);
    // The region of the pixels other than `key` in `source` (empty: the whole
    // bitmap), in the source's own coordinates; owned by the caller.
    static HRGN CreateRegionFromBitmap(HBITMAP bitmap, CRect source, COLORREF key);
    // Stacks the windows, each directly below the one before; all share one parent.
    static BOOL SetZOrder(CWnd* const* windows, int count);
    // Kind 0: the base colour from the profile; 2: the key; 3: RGB(145,182,127); else 0.
    static COLORREF GetSystemColor(int kind);
    // Kind 0 only: stores the base colour and refreshes every control.
    static void SetSystemColor(int kind, COLORREF colour);
    static void NotifyAll(UINT code, WPARAM wParam, LPARAM lParam);
    // Pairs of (child control id, string id); creates the tooltip on first use.
    void AddToolTips(const UINT* pairs, int count);
    CToolTipCtrl* GetToolTip() { return m_pToolTip.get(); }

    // The skin component's bitmaps (the resource store's array), given to the
    // control's SetBitmaps as each control takes them.
    virtual BOOL SetComponentBitmaps(const std::array<HBITMAP, 13>& bitmaps) = 0;
    // Repaint (the button and the static first reload and recolour their bitmaps).
    virtual void Refresh();

    bool IsHover() const { return m_bHover; }
    bool IsPressed() const { return m_bPressed; }
    // Every live control, in construction order.
    static const std::vector<CBaseWnd*>& GetControls();

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    // What a face is drawn from, as a list of numbers; equal keys draw equal faces.
    class FaceKey {
    public:
        FaceKey& operator<<(std::int64_t value)
        {
            m_values.push_back(value);
            return *this;
        }
        FaceKey& operator<<(const void* handle) { return *this << static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(handle)); }
        FaceKey& operator<<(const RECT& rect) { return *this << rect.left << rect.top << rect.right << rect.bottom; }
        FaceKey& operator<<(const std::wstring& text);
        void Clear() { m_values.clear(); }
        friend bool operator==(const FaceKey&, const FaceKey&) = default;

    private:
        std::vector<std::int64_t> m_values;
    };

    virtual void OnDraw(CDC* pDC);
    virtual LRESULT OnDrawBkgnd(WPARAM wParam, LPARAM lParam);
    // Adds everything OnDraw draws from to `key`; an override adds its own
    // state after calling this one. State left out of the key does not reach
    // the screen until something else changes.
    virtual void DescribeFace(FaceKey& key) const;
    // Bitmaps given or recoloured: their pixels may have changed under the same handles.
    void FaceChanged() { ++m_nFaceChanges; }

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    void OnMouseMove(UINT nFlags, CPoint point) override;
    void OnMouseHover(UINT nFlags, CPoint point) override;
    void OnMouseLeave() override;
    void OnLButtonDown(UINT nFlags, CPoint point) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;
    void OnCancelMode() override;
    void OnEnable(BOOL bEnable) override;
    void OnDropFiles(HDROP hDropInfo) override;
    // Enter and Escape key-downs are consumed.
    static bool IsSwallowedKey(const MSG* pMsg);

    std::wstring m_strClassName;
    std::unique_ptr<CToolTipCtrl> m_pToolTip;
    DWORD m_dwFlags = 0;
    BOOL m_bClassRegistered = FALSE;
    HWND m_hNotifyWnd = nullptr;
    HWND m_hBkgndWnd = nullptr;
    bool m_bHover = false;
    bool m_bPressed = false;
    HINSTANCE m_hResource = nullptr;

private:
    // Brings the face to the client size as a background window's cache:
    // the last image stays while the size does.
    bool UpdateCacheBitmap(CDC* pDC, int width, int height);
    // Draws the face into the cache bitmap or m_face; false when it has none.
    bool DrawFace(CDC* pDC, const CRect& client);
    // The window asked for the background: the one set, else the parent.
    HWND BackgroundWnd() const;

    static HINSTANCE s_hResource;
    // The last frame drawn. With BWF_CACHEBITMAP it is the cache bitmap:
    // a new face is drawn over the last one, and the controls above copy
    // their background from it; otherwise each face starts black.
    KeptPicture m_face;
    bool m_bFaceIsCache = false; // the face was drawn as a cache
    FaceKey m_drawnFace; // the key of the kept face
    FaceKey m_newFace;   // reused by every paint
    std::uint64_t m_nFaceChanges = 0;
    // Counts the faces drawn: a transparent control over this window draws
    // its own again when this one drew a new face.
    std::uint64_t m_nFacesDrawn = 0;
};

// Gives a control one of the program's own bitmaps: takes a handle it was
// given (borrowed: never deleted) or owns one it loaded or copied.
class SkinBitmap {
public:
    SkinBitmap() = default;
    ~SkinBitmap() { Release(); }
    SkinBitmap(const SkinBitmap&) = delete;
    SkinBitmap& operator=(const SkinBitmap&) = delete;
    void Borrow(HBITMAP bitmap);
    void Own(HBITMAP bitmap);
    // Deletes an own bitmap; lets go of a borrowed one.
    void Release();
    CBitmap* Get() { return m_bitmap.m_hObject ? &m_bitmap : nullptr; }
    HBITMAP Handle() const { return static_cast<HBITMAP>(m_bitmap.m_hObject); }
    SIZE Size() const; // 0 x 0 for none
    bool IsOwn() const { return m_own; }

private:
    CBitmap m_bitmap;
    bool m_own = false;
};

// A copy of a bitmap the caller owns (for recolouring without touching the
// store's shared one); null for null.
HBITMAP CopyBitmapHandle(HBITMAP bitmap);
