/*
 * Base for skinned child controls. Every control joins a shared list while it lives, so a change
 * of the stored base colour can refresh each one. Painting goes through an off-screen face:
 * OnPaint builds a key from everything that shapes the face and redraws only when the key or the
 * size changes. A transparent control first sends WM_DRAW_BKGND to its background window, which
 * copies the matching part of its own face only if that face is kept as a cache. Mouse, capture
 * and enable handlers set the hover and pressed flags and invalidate, and those flags feed the
 * face key.
 */
#include "skin/BaseWnd.h"

#include "platform/base/text.h"
#include "platform/framework/main_view.h"
#include "platform/image/resources.h"
#include "platform/system/profile.h"
#include "platform/window/cursor.h"
#include "platform/window/window_dc.h"
#include "skin/Color.h"
#include "skin/Painter.h"
#include "skin/DebugHelper.h"
#include "skin/DroppedPaths.h"

#include <algorithm>

namespace {

constexpr int TRACE_LEVEL = 4096;
// The base colour when the profile holds none: HLS (217, 105, 200).
constexpr WORD DEFAULT_BASE_HUE = 217, DEFAULT_BASE_LUMINANCE = 105, DEFAULT_BASE_SATURATION = 200;
// Default passed to GetProfileInt, so getting it back means no colour is stored; a stored value
// equal to it reads as absent.
constexpr UINT NO_PROFILE_VALUE = 0xFFFFFFFF;

// A function-local static is built on first use, so controls constructed during static
// initialisation can still register. Each constructor appends and each destructor erases.
std::vector<CBaseWnd*>& live_controls()
{
    static std::vector<CBaseWnd*> controls;
    return controls;
}

} // namespace

// Shared fallback module for LoadBitmap, used when a control's own m_hResource is null.
HINSTANCE CBaseWnd::s_hResource = nullptr;

// ---- SkinBitmap ----------------------------------------------------------------

void SkinBitmap::Borrow(HBITMAP bitmap)
{
    // Borrowing leaves m_own false (Release resets it), so a later Release detaches the handle
    // instead of deleting it.
    Release();
    if (bitmap)
        m_bitmap.Attach(bitmap);
}

void SkinBitmap::Own(HBITMAP bitmap)
{
    // A null bitmap leaves the object empty and not owning.
    Release();
    if (bitmap) {
        m_bitmap.Attach(bitmap);
        m_own = true;
    }
}

// Either way the wrapper ends empty, and m_own is false for whatever is attached next.
void SkinBitmap::Release()
{
    if (m_own)
        m_bitmap.DeleteObject();
    else
        m_bitmap.Detach();
    m_own = false;
}

// Gives {0, 0} when there is no bitmap or its description cannot be read.
SIZE SkinBitmap::Size() const
{
    BITMAP info;
    if (!m_bitmap.m_hObject || !m_bitmap.GetObject(sizeof info, &info))
        return { 0, 0 };
    return { info.bmWidth, info.bmHeight };
}

// Returns null for a null or empty source. Otherwise it blits the whole source into a new bitmap
// of the same size, and the caller owns that copy.
HBITMAP CopyBitmapHandle(HBITMAP bitmap)
{
    BITMAP info;
    if (!bitmap || !GetObject(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return nullptr;
    HDC from = CreateCompatibleDC(nullptr);
    HDC to = CreateCompatibleDC(nullptr);
    HBITMAP copy = CreateCompatibleBitmap(nullptr, info.bmWidth, info.bmHeight);
    HGDIOBJ old_from = SelectObject(from, bitmap);
    HGDIOBJ old_to = SelectObject(to, copy);
    BitBlt(to, 0, 0, info.bmWidth, info.bmHeight, from, 0, 0, SRCCOPY);
    // Both bitmaps are selected out before their DCs are deleted, so neither stays held by a DC.
    SelectObject(from, old_from);
    SelectObject(to, old_to);
    DeleteDC(from);
    DeleteDC(to);
    return copy;
}

// ---- CBaseWnd --------------------------------------------------------------------

CBaseWnd::CBaseWnd() { live_controls().push_back(this); }

// A control missing from the list is only traced. The tooltip is destroyed before this control's
// own window.
CBaseWnd::~CBaseWnd()
{
    auto& controls = live_controls();
    auto it = std::find(controls.begin(), controls.end(), this);
    if (it == controls.end())
        DebugHelperTrace({ __FILE__, __LINE__, TRACE_LEVEL }, "CBaseWnd: a control missing from the list");
    else
        controls.erase(it);
    if (m_pToolTip)
        m_pToolTip->DestroyWindow();
    DestroyWindow();
}

const std::vector<CBaseWnd*>& CBaseWnd::GetControls() { return live_controls(); }

// With a class name set, the control reuses a class that GetClassInfo finds or registers one with
// DefWindowProc. If registration fails, creation fails. With no name, CWnd's default class
// applies.
BOOL CBaseWnd::PreCreateWindow(CREATESTRUCT& cs)
{
    if (!m_strClassName.empty()) {
        if (!m_bClassRegistered) {
            WNDCLASS wc;
            // One class serves every control of a kind.
            if (::GetClassInfo(nullptr, m_strClassName.c_str(), &wc)) {
                m_bClassRegistered = TRUE;
            } else {
                wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
                wc.lpfnWndProc = &::DefWindowProc;
                wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
                wc.hbrBackground = ::GetSysColorBrush(COLOR_APPWORKSPACE);
                wc.lpszClassName = m_strClassName.c_str();
                m_bClassRegistered = ::RegisterClass(&wc) != 0;
            }
        }
        if (!m_bClassRegistered)
            return FALSE;
        cs.lpszClass = m_strClassName.c_str();
    }
    return CWnd::PreCreateWindow(cs);
}

// WS_EX_ACCEPTFILES lets OnDropFiles receive drops. The notify window falls back to the parent
// only if none was set, even when creation fails.
BOOL CBaseWnd::Create(CWnd* pParent, const RECT& rect, UINT nID, DWORD dwStyle)
{
    BOOL created = CreateEx(WS_EX_ACCEPTFILES, m_strClassName.c_str(), L"", dwStyle, rect, pParent, nID);
    if (!m_hNotifyWnd && pParent)
        m_hNotifyWnd = pParent->m_hWnd;
    return created;
}

void CBaseWnd::ModifyFlags(DWORD remove, DWORD add, BOOL redraw)
{
    if (redraw)
        DebugHelperTrace({ __FILE__, __LINE__, TRACE_LEVEL }, "CBaseWnd::ModifyFlags: redraw is not supported");
    // Removal comes before addition, so a bit in both masks ends up set. Example: flags 0110,
    // remove 0100, add 0001 gives 0011.
    m_dwFlags = (m_dwFlags & ~remove) | add;
}

void CBaseWnd::SetResourceHandle(HINSTANCE instance)
{
    // A second call is traced but still replaces the handle.
    if (s_hResource)
        DebugHelperTrace({ __FILE__, __LINE__, TRACE_LEVEL }, "CBaseWnd::SetResourceHandle: set twice");
    s_hResource = instance;
}

HBITMAP CBaseWnd::LoadBitmap(UINT nID)
{
    // A per-control module overrides the shared one. The result is null when neither is set or
    // loading fails.
    HINSTANCE module = m_hResource ? m_hResource : s_hResource;
    HBITMAP bitmap = module
        ? static_cast<HBITMAP>(::LoadImage(module, MAKEINTRESOURCE(nID), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR))
        : nullptr;
    if (!bitmap)
        DebugHelperTrace({ __FILE__, __LINE__, TRACE_LEVEL }, platform::format("Fail LoadImage:%d", static_cast<int>(nID)));
    return bitmap;
}

HRGN CBaseWnd::CreateRegionFromBitmap(HBITMAP bitmap, CRect source, COLORREF key)
{
    if (!bitmap)
        return nullptr;
    // An empty source rectangle means the whole bitmap.
    if (source.IsRectEmpty())
        return ::BitmapToRegion(bitmap, key, 0, 0);
    // The source block first, so that the region is in its own coordinates.
    CBitmap whole, block;
    // The caller's handle is only attached for the copy and detached afterwards, so the CBitmap
    // destructor does not delete it.
    whole.Attach(bitmap);
    const BOOL copied = CPainter::CopyBitmap(&block, &whole, source);
    whole.Detach();
    return copied ? ::BitmapToRegion(block, key, 0, 0) : nullptr;
}

// Places each window just below the one before it, so windows[0] heads the chain. Mixed parents
// are traced but still attempted. Null entries make the result FALSE, and a count below 2 returns
// TRUE.
BOOL CBaseWnd::SetZOrder(CWnd* const* windows, int count)
{
    BOOL all = TRUE;
    for (int i = 1; i < count; ++i) {
        if (!windows[i] || !windows[i - 1] || ::GetParent(*windows[i]) != ::GetParent(*windows[i - 1]))
            DebugHelperTrace({ __FILE__, __LINE__, TRACE_LEVEL }, "CBaseWnd::SetZOrder: windows of different parents");
        if (!windows[i] || !windows[i - 1]
            || !::SetWindowPos(*windows[i], *windows[i - 1], 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE))
            all = FALSE;
    }
    if (!all)
        DebugHelperTrace({ __FILE__, __LINE__, TRACE_LEVEL }, "CBaseWnd::SetZOrder fail");
    return all;
}

COLORREF CBaseWnd::GetSystemColor(int kind)
{
    switch (kind) {
    case 0: {
        // Kind 0 is the stored base colour. Kinds 2 and 3 are fixed, and any other kind traces and
        // returns 0.
        const UINT stored = ::GetProfileInt(L"Settings\\SystemColor", L"clrBase", static_cast<int>(NO_PROFILE_VALUE));
        if (stored != NO_PROFILE_VALUE)
            return stored;
        return CColor::HLSToRGB(DEFAULT_BASE_HUE, DEFAULT_BASE_LUMINANCE, DEFAULT_BASE_SATURATION);
    }
    case 2:
        return CLR_SKIN_KEY;
    case 3:
        return RGB(145, 182, 127);
    default:
        DebugHelperTrace({ __FILE__, __LINE__, TRACE_LEVEL }, "CBaseWnd::GetSystemColor: unknown kind");
        return 0;
    }
}

// Only the base colour can be written. After writing it, every live control is refreshed.
void CBaseWnd::SetSystemColor(int kind, COLORREF colour)
{
    if (kind != 0) {
        DebugHelperTrace({ __FILE__, __LINE__, TRACE_LEVEL }, "CBaseWnd::SetSystemColor: only kind 0");
        return;
    }
    ::WriteProfileInt(L"Settings\\SystemColor", L"clrBase", static_cast<int>(colour));
    NotifyAll(CBWN_SYSCOLOR_CHANGED, 0, 0);
}

void CBaseWnd::NotifyAll(UINT code, WPARAM, LPARAM)
{
    // Only the colour-change code acts, and wParam and lParam are ignored.
    if (code != CBWN_SYSCOLOR_CHANGED)
        return;
    // A refresh may not add or remove controls, but copy anyway: the list is the caller's to change.
    const std::vector<CBaseWnd*> controls = live_controls();
    for (CBaseWnd* control : controls)
        control->Refresh();
}

// The tooltip is created on first use. Pairs run (control id, string id), and an id is looked up
// among this control's children, then among the parent's. Example: count 5 handles i = 0 and 2,
// and the fifth value is dropped.
void CBaseWnd::AddToolTips(const UINT* pairs, int count)
{
    if (!m_pToolTip) {
        m_pToolTip = std::make_unique<CToolTipCtrl>();
        m_pToolTip->Create(this, TTS_ALWAYSTIP);
    }
    if (count % 2 != 0)
        DebugHelperTrace({ __FILE__, __LINE__, TRACE_LEVEL }, "CBaseWnd::AddToolTips: an odd count");
    for (int i = 0; pairs && i + 1 < count; i += 2) {
        CWnd* child = GetDlgItem(static_cast<int>(pairs[i]));
        if (!child && GetParent())
            child = GetParent()->GetDlgItem(static_cast<int>(pairs[i]));
        if (child)
            m_pToolTip->AddTool(child, pairs[i + 1]);
    }
}

void CBaseWnd::Refresh()
{
    // Invalidation waits until a window exists.
    FaceChanged();
    if (m_hWnd)
        Invalidate(FALSE);
}

bool CBaseWnd::IsSwallowedKey(const MSG* pMsg)
{
    // Matches only key-down of Enter or Escape.
    return pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE);
}

BOOL CBaseWnd::PreTranslateMessage(MSG* pMsg)
{
    // The tooltip sees each message first, including keys that are then swallowed. Returning TRUE
    // stops Enter and Escape from being dispatched.
    if (m_pToolTip && m_pToolTip->m_hWnd)
        m_pToolTip->RelayEvent(pMsg);
    if (IsSwallowedKey(pMsg))
        return TRUE;
    return CWnd::PreTranslateMessage(pMsg);
}

LRESULT CBaseWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_DRAW_BKGND is routed here by hand, outside the message map.
    if (message == WM_DRAW_BKGND)
        return OnDrawBkgnd(wParam, lParam);
    return CWnd::WindowProc(message, wParam, lParam);
}

bool CBaseWnd::UpdateCacheBitmap(CDC* pDC, int width, int height)
{
    return m_face.Prepare(pDC, width, height, m_bFaceIsCache);
}

// The length goes first so that split strings stay distinct. Example: "ab" then "c" gives
// 2,a,b,1,c, while "a" then "bc" gives 1,a,2,b,c.
CBaseWnd::FaceKey& CBaseWnd::FaceKey::operator<<(const std::wstring& text)
{
    *this << static_cast<std::int64_t>(text.size());
    for (wchar_t c : text)
        *this << static_cast<std::int64_t>(c);
    return *this;
}

void CBaseWnd::DescribeFace(FaceKey& key) const
{
    CRect client;
    GetClientRect(&client);
    // Size, flags, enabled state, hover, pressed and the change counter all shape the face, so a
    // change in any of them forces a redraw.
    key << client.Width() << client.Height() << m_dwFlags << IsWindowEnabled() << m_bHover << m_bPressed << m_nFaceChanges;
    if (!(m_dwFlags & BWF_TRANSPARENT))
        return;
    HWND background = BackgroundWnd();
    if (!background)
        return;
    // The part of the background window's face behind this control.
    const auto* painter = dynamic_cast<const CBaseWnd*>(CWnd::FromHandlePermanent(background));
    if (!painter) {
        // A window of another kind may answer WM_DRAW_BKGND differently each time.
        static std::int64_t s_unknown = 0;
        // The counter is shared by all controls and only rises, so the key never matches and each
        // paint redraws.
        key << ++s_unknown;
        return;
    }
    POINT at {};
    ::MapWindowPoints(m_hWnd, background, &at, 1);
    // The background's faces-drawn count changes whenever it repaints, so a control over it
    // redraws too. The offset covers moves within the background.
    key << background << static_cast<std::int64_t>(painter->m_nFacesDrawn) << at.x << at.y;
}

// An explicit background window wins, otherwise the parent.
HWND CBaseWnd::BackgroundWnd() const { return m_hBkgndWnd ? m_hBkgndWnd : ::GetParent(m_hWnd); }

void CBaseWnd::OnPaint()
{
    // The paint DC is built first so the update region is validated even on the early returns.
    CPaintDC dc(m_hWnd);
    CRect client;
    GetClientRect(&client);
    const int w = client.Width(), h = client.Height();
    if (w <= 0 || h <= 0)
        return;
    m_newFace.Clear();
    DescribeFace(m_newFace);
    // Drawing happens only when the buffer lacks this size or the key differs. A failed draw keeps
    // the old key and blits nothing.
    if (!m_face.Has(w, h) || !(m_newFace == m_drawnFace)) {
        if (!DrawFace(&dc, client))
            return;
        // The swap keeps the drawn key, and the old buffer is cleared for reuse on the next paint.
        std::swap(m_drawnFace, m_newFace);
        ++m_nFacesDrawn;
    }
    dc.BitBlt(0, 0, w, h, m_face.DC(), 0, 0, SRCCOPY);
}

bool CBaseWnd::DrawFace(CDC* pDC, const CRect& client)
{
    const int w = client.Width(), h = client.Height();
    const bool cache = (m_dwFlags & BWF_CACHEBITMAP) != 0;
    const bool ready = cache ? UpdateCacheBitmap(pDC, w, h) : m_face.Prepare(pDC, w, h, false);
    // m_bFaceIsCache is true only for a ready cached face, and OnDrawBkgnd answers requests only
    // then.
    m_bFaceIsCache = cache && ready;
    if (!ready)
        return false;
    CDC* mem = m_face.DC();
    // Saving the DC keeps state set by the background or OnDraw from carrying into the next draw.
    const int saved = mem->SaveDC();
    if (m_dwFlags & BWF_TRANSPARENT) {
        if (HWND background = BackgroundWnd()) {
            DRAWBKGNDSTRUCT request { mem, client };
            if (mem->m_hDC)
                ::SendMessage(background, WM_DRAW_BKGND, reinterpret_cast<WPARAM>(m_hWnd), reinterpret_cast<LPARAM>(&request));
            else
                DebugHelperTrace({ __FILE__, __LINE__, TRACE_LEVEL }, "dcMem.m_hDC == NULL\n");
        }
    }
    // The control draws over the copied background.
    OnDraw(mem);
    mem->RestoreDC(saved);
    return true;
}

// The default draws nothing, leaving the background or whatever the buffer holds.
void CBaseWnd::OnDraw(CDC*) { }

// Returning FALSE without erasing avoids an erase before the face blit covers the client area.
BOOL CBaseWnd::OnEraseBkgnd(CDC*) { return FALSE; }

LRESULT CBaseWnd::OnDrawBkgnd(WPARAM wParam, LPARAM lParam)
{
    if (!(m_dwFlags & BWF_CACHEBITMAP)) {
        DebugHelperTrace({ __FILE__, __LINE__, TRACE_LEVEL }, "WM_DRAW_BKGND to a window without a cache bitmap");
        return 0;
    }
    if (!m_bFaceIsCache)
        return 0;
    HWND asker = reinterpret_cast<HWND>(wParam);
    auto* request = reinterpret_cast<DRAWBKGNDSTRUCT*>(lParam);
    if (!::IsWindow(asker) || !request || !request->pDC) {
        DebugHelperTrace({ __FILE__, __LINE__, TRACE_LEVEL }, "WM_DRAW_BKGND without a window");
        return 0;
    }
    // The rectangle's corner goes from asker coordinates to this window's coordinates via the
    // screen. Example: asker at (30,20) inside this window and a corner at (0,0) copies from face
    // (30,20).
    CPoint at = request->rcItem.TopLeft();
    ::ClientToScreen(asker, &at);
    ScreenToClient(&at);
    request->pDC->BitBlt(request->rcItem.left, request->rcItem.top, request->rcItem.Width(), request->rcItem.Height(),
        m_face.DC(), at.x, at.y, SRCCOPY);
    return 0;
}

void CBaseWnd::OnMouseMove(UINT nFlags, CPoint point)
{
    // Hover starts once per entry. m_bHover is set at once, and OnMouseLeave clears it so the next
    // move re-arms tracking.
    if ((m_dwFlags & BWF_HOVER) && !m_bHover) {
        m_bHover = true;
        TRACKMOUSEEVENT request;
        request.dwFlags = TME_LEAVE | TME_HOVER;
        request.hwndTrack = m_hWnd;
        request.dwHoverTime = HOVER_DEFAULT;
        ::TrackMouseEvent(&request);
        Invalidate(FALSE);
    }
    CWnd::OnMouseMove(nFlags, point);
}

void CBaseWnd::OnMouseHover(UINT, CPoint)
{
    m_bHover = true;
    Invalidate(FALSE);
}

void CBaseWnd::OnMouseLeave()
{
    m_bHover = false;
    Invalidate(FALSE);
}

void CBaseWnd::OnLButtonDown(UINT nFlags, CPoint point)
{
    m_bPressed = true;
    // Capture makes the release arrive even outside the control.
    SetCapture();
    Invalidate(FALSE);
    CWnd::OnLButtonDown(nFlags, point);
}

void CBaseWnd::OnLButtonUp(UINT nFlags, CPoint point)
{
    m_bPressed = false;
    // Capture is released only if this window still holds it.
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    Invalidate(FALSE);
    CWnd::OnLButtonUp(nFlags, point);
}

void CBaseWnd::OnCancelMode()
{
    CWnd::OnCancelMode();
    // Losing capture or mode clears the pressed look.
    m_bPressed = false;
    Invalidate(FALSE);
}

void CBaseWnd::OnEnable(BOOL bEnable)
{
    CWnd::OnEnable(bEnable);
    // The enabled state is part of the face key, so a repaint is needed.
    Invalidate(FALSE);
}

void CBaseWnd::OnDropFiles(HDROP hDropInfo)
{
    // The paths are handed on before DragFinish frees the drop handle.
    SendDroppedPathsToMainView(hDropInfo);
    ::DragFinish(hDropInfo);
}
