/*
 * Binds C++ window objects to window handles and turns messages into virtual handlers. CreateEx
 * marks the object as being created and hands StdWndProc to the window system's creation hook;
 * StdWndProc attaches the object at the window's first message and then sends every message
 * through WindowProc and OnWndMsg to the On* handlers. Those handlers default to Default, which
 * calls the procedure that was there before. Child notifications are first offered to the child's
 * own object as WM_REFLECT_BASE plus the message. At WM_NCDESTROY the object is detached and
 * PostNcDestroy runs.
 */
#include "platform/window/cwnd.h"

#include "platform/window/monitor.h"
#include "platform/window/pre_translate.h"
#include "platform/window/scroll_info.h"
#include "platform/base/trace.h"
#include "platform/window/window_system.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

namespace {

// Windows with a CWnd attached (user-interface thread).
std::map<HWND, CWnd*>& permanent_map()
{
    // The map does not own its objects. An entry leaves it through Detach, through the destructor,
    // or when attach_to writes a new object over it.
    static std::map<HWND, CWnd*> map;
    return map;
}

// Wrappers made by FromHandle for windows without an object of their own.
std::map<HWND, std::unique_ptr<CWnd>>& temporary_map()
{
    static std::map<HWND, std::unique_ptr<CWnd>> map;
    // These wrappers are owned here. One is dropped when its handle gets a real object
    // (attach_to), when pruning finds its window gone, or at DeleteTempMap.
    return map;
}

// The object whose window is being created: it attaches at the first message.
thread_local CWnd* t_creating = nullptr;

// Temporary CDC wrappers handed out by CWnd::GetDC.
class CWindowDCHandle : public CDC { };

} // namespace

// The destructor clears it when this object dies, so AfxGetMainWnd never returns an object that
// has been destroyed.
CWnd* CWnd::s_pMainWnd = nullptr;

CWnd* AfxGetMainWnd()
{
    return CWnd::s_pMainWnd;
}

BOOL CCmdTarget::OnCmdMsg(UINT, int, void*, void*)
{
    // The base routes no commands. OnCommand then fails, and WM_COMMAND falls through to the
    // default procedure.
    return FALSE;
}

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    // Temporary wrappers never destroy their window. Only the object the permanent map names for
    // the handle does.
    if (m_hWnd && !m_temporary) {
        // count is checked first, so the operator[] after it never inserts an entry.
        if (permanent_map().count(m_hWnd) && permanent_map()[m_hWnd] == this) {
            // The window dies with its object; its last messages must not reach
            // a half-destroyed object, so detach first.
            HWND hwnd = m_hWnd;
            // The previous procedure is put back and the map entry removed before DestroyWindow,
            // so the destruction messages bypass this object entirely.
            if (m_pfnSuper)
                ::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(m_pfnSuper));
            permanent_map().erase(hwnd);
            m_hWnd = nullptr;
            ::DestroyWindow(hwnd);
        }
    }
    if (s_pMainWnd == this)
        s_pMainWnd = nullptr;
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd)
{
    auto it = permanent_map().find(hwnd);
    return it == permanent_map().end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    // Lookup order: an attached object first, then null for a handle that is no longer a window,
    // then a temporary wrapper.
    if (CWnd* own = FromHandlePermanent(hwnd))
        return own;
    if (!::IsWindow(hwnd))
        return nullptr;
    auto& temps = temporary_map();
    // Wrappers of windows that have gone are dropped now and then; live ones
    // stay valid for as long as their window lives.
    constexpr std::size_t PRUNE_AT = 256;
    // Pruning runs only once 256 wrappers exist. A wrapper kept for a window that has since died
    // can therefore be freed by any later FromHandle call.
    if (temps.size() >= PRUNE_AT) {
        std::erase_if(temps, [](const auto& entry) { return !::IsWindow(entry.first); });
    }
    auto& slot = temps[hwnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = hwnd;
        slot->m_temporary = true;
    }
    return slot.get();
}

void CWnd::DeleteTempMap()
{
    // Each wrapper loses its handle before the map frees it. Every pointer FromHandle returned for
    // such a window is invalid after this call.
    for (auto& [hwnd, wrapper] : temporary_map())
        wrapper->m_hWnd = nullptr;
    temporary_map().clear();
}

void CWnd::attach_to(HWND hwnd)
{
    // Nothing is checked here; Attach is the checked entry. Dropping the temporary wrapper makes
    // FromHandle return this object from now on.
    m_hWnd = hwnd;
    permanent_map()[hwnd] = this;
    temporary_map().erase(hwnd);
}

BOOL CWnd::Attach(HWND hwnd)
{
    // It refuses a null handle, an object that already has a window, and a window that already has
    // an object.
    if (!hwnd || m_hWnd || FromHandlePermanent(hwnd))
        return FALSE;
    attach_to(hwnd);
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND hwnd = m_hWnd;
    if (hwnd) {
        auto it = permanent_map().find(hwnd);
        // The entry is erased only if it still names this object, so a handle that was attached to
        // another object since then keeps that link.
        if (it != permanent_map().end() && it->second == this)
            permanent_map().erase(it);
    }
    m_hWnd = nullptr;
    return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd)
{
    if (!Attach(hwnd))
        return FALSE;
    // PreSubclassWindow runs after the object is attached but before its procedure is replaced.
    PreSubclassWindow();
    auto old = reinterpret_cast<WNDPROC>(::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&StdWndProc)));
    // A window that already runs StdWndProc keeps its old m_pfnSuper. Recording StdWndProc as the
    // previous procedure would make DefWindowProc call back into this object.
    if (old != &StdWndProc)
        m_pfnSuper = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    if (!pParent)
        return FALSE;
    HWND item = ::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID));
    return item ? SubclassWindow(item) : FALSE;
}

HWND CWnd::UnsubclassWindow()
{
    // The original procedure goes back before the object detaches, so the window keeps working
    // without it.
    if (m_pfnSuper)
        ::SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&)
{
    return TRUE;
}

BOOL CWnd::Create(const wchar_t* lpszClassName, const wchar_t* lpszWindowName, DWORD dwStyle, const RECT& rect,
    CWnd* pParentWnd, UINT nID, void*)
{
    // Create always adds WS_CHILD, whatever style is passed.
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID, nullptr);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, const wchar_t* lpszClassName, const wchar_t* lpszWindowName, DWORD dwStyle,
    const RECT& rect, CWnd* pParentWnd, UINT nID, void* lpParam)
{
    // The rectangle becomes position plus size, and the control id travels in the menu parameter,
    // as child windows expect.
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
        rect.bottom - rect.top, pParentWnd ? pParentWnd->m_hWnd : nullptr,
        reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(nID)), lpParam);
}

namespace {

// The class every framework window gets when it names none.
const wchar_t* default_class()
{
    // The class is registered once per run. It uses the system default procedure, so Default on
    // such a window ends in ::DefWindowProc.
    static const bool registered = [] {
        WNDCLASS wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &::DefWindowProc;
        wc.lpszClassName = L"AfxWnd";
        return ::RegisterClass(&wc) != 0;
    }();
    (void)registered;
    return L"AfxWnd";
}

} // namespace

BOOL CWnd::CreateEx(DWORD dwExStyle, const wchar_t* lpszClassName, const wchar_t* lpszWindowName, DWORD dwStyle,
    int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, void* lpParam)
{
    // An object holds at most one window; a second CreateEx fails with a trace.
    if (m_hWnd) {
        platform::trace("CWnd::CreateEx: the object already has a window");
        return FALSE;
    }
    CREATESTRUCT cs;
    cs.dwExStyle = dwExStyle;
    // A null or empty class name selects the AfxWnd class.
    cs.lpszClass = (lpszClassName && *lpszClassName) ? lpszClassName : default_class();
    cs.lpszName = lpszWindowName;
    cs.style = static_cast<LONG>(dwStyle);
    cs.x = x;
    cs.y = y;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.hwndParent = hWndParent;
    cs.hMenu = nIDorHMenu;
    cs.lpCreateParams = lpParam;
    // PreCreateWindow may change any field of cs, or return FALSE to stop creation before a window
    // exists.
    if (!PreCreateWindow(cs))
        return FALSE;
    WNDCLASS wc;
    // The class is looked up only after PreCreateWindow, because that call may have changed
    // lpszClass.
    if (!::GetClassInfo(nullptr, cs.lpszClass, &wc)) {
        platform::trace(L"CWnd::CreateEx: unknown window class \"" + std::wstring(cs.lpszClass) + L"\"");
        return FALSE;
    }
    // The class procedure becomes the previous procedure, so Default sends messages on to the
    // class's own behaviour while StdWndProc receives them first.
    m_pfnSuper = wc.lpfnWndProc;
    // The outer value is saved so that a window created from inside another's creation handlers
    // restores the outer object afterwards.
    CWnd* outer = t_creating;
    t_creating = this;
    // StdWndProc goes to the creation hook so that it sees the first messages. Finding t_creating
    // without a handle, it attaches this object there.
    platform::WindowSystem::instance().set_creation_hook(platform::CreationHook { &StdWndProc, 0 });
    HWND hwnd = ::CreateWindowEx(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
        cs.cx, cs.cy, cs.hwndParent, cs.hMenu, nullptr, cs.lpCreateParams);
    // The outer object is restored before the result is checked, so the failure path leaves the
    // same state as success.
    t_creating = outer;
    if (!hwnd) {
        // If the object was attached during creation and the call still failed, detaching it lets
        // it try CreateEx again.
        if (m_hWnd)
            Detach();
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    // An object without a window reports FALSE and calls nothing.
    return ::DestroyWindow(m_hWnd);
}

LRESULT CWnd::StdWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* wnd = FromHandlePermanent(hwnd);
    // The creating object attaches only once: afterwards its m_hWnd is set, and handles unknown to
    // the map go to ::DefWindowProc.
    if (!wnd && t_creating && !t_creating->m_hWnd) {
        wnd = t_creating;
        wnd->attach_to(hwnd);
    }
    if (!wnd)
        return ::DefWindowProc(hwnd, message, wParam, lParam);
    // The message is saved and restored around the call, so a message sent while a handler runs
    // does not change what the outer handler's Default sees.
    MSG saved = wnd->m_currentMsg;
    wnd->m_currentMsg = MSG { hwnd, message, wParam, lParam, 0, {} };
    LRESULT result = wnd->WindowProc(message, wParam, lParam);
    // The saved message is not restored here. The object is detached only if it still owns the
    // handle, and PostNcDestroy is the last call, after which wnd is no longer touched.
    if (message == WM_NCDESTROY) {
        // The window is gone; the object lives on without it.
        if (FromHandlePermanent(hwnd) == wnd) {
            wnd->Detach();
            wnd->m_pfnSuper = nullptr;
            wnd->PostNcDestroy();
        }
        return result;
    }
    wnd->m_currentMsg = saved;
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // Messages OnWndMsg does not crack, or whose cracked route reports not handled, go to the
    // previous procedure.
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // With no previous procedure recorded, such as for an object only attached, the system default
    // answers.
    if (m_pfnSuper)
        return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    // Default rereads the message being dispatched, so it means something only while a handler
    // runs.
    return DefWindowProc(m_currentMsg.message, m_currentMsg.wParam, m_currentMsg.lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

BOOL CWnd::WalkPreTranslateTree(MSG* pMsg)
{
    // The walk starts at the window the message was aimed at and climbs the parents. It stops
    // after the first window that is not a child, so a dialog's edit control asks its own object
    // and then the dialog's, and goes no further.
    HWND hwnd = pMsg->hwnd;
    while (hwnd) {
        if (CWnd* wnd = FromHandlePermanent(hwnd)) {
            if (wnd->PreTranslateMessage(pMsg))
                return TRUE;
        }
        if (!(::GetStyle(hwnd) & WS_CHILD))
            break;
        hwnd = ::GetParent(hwnd);
    }
    return FALSE;
}

namespace platform {

bool pre_translate_message(MSG& msg)
{
    // True means an object along the chain claimed the message.
    return CWnd::WalkPreTranslateTree(&msg) != FALSE;
}

} // namespace platform

BOOL CWnd::ReflectLastMsg(HWND hWndChild, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    CWnd* child = FromHandlePermanent(hWndChild);
    // Only a child with an object of its own can react to its notification.
    if (!child)
        return FALSE;
    return child->OnChildNotify(message, wParam, lParam, pResult);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    return ReflectChildNotify(message, wParam, lParam, pResult);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // The control sees its own notification as WM_REFLECT_BASE + message.
    LRESULT result = 0;
    // Handled or not, the reflected result is copied out only when the caller gives somewhere to
    // put it.
    BOOL handled = OnWndMsg(WM_REFLECT_BASE + message, wParam, lParam, &result);
    if (handled && pResult)
        *pResult = result;
    return handled;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    UINT id = LOWORD(wParam);
    int code = HIWORD(wParam);
    auto control = reinterpret_cast<HWND>(lParam);
    // The control's reflected handler goes first; its result is dropped because none is wanted.
    // Only after it declines does command routing see the id and code.
    if (control && ReflectLastMsg(control, WM_COMMAND, wParam, lParam, nullptr))
        return TRUE;
    return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header)
        return FALSE;
    // The base offers WM_NOTIFY only to the sending control. A null header, or no taker, reports
    // FALSE so the default procedure answers.
    return ReflectLastMsg(header->hwndFrom, WM_NOTIFY, 0, lParam, pResult);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    LRESULT result = 0;
    // The helpers decode lParam and wParam only in the cases that call them.
    auto point = [&] { return CPoint(lParam); };
    auto flags = [&] { return static_cast<UINT>(wParam); };
    // The keyboard messages carry the repeat count in the low 16 bits of lParam and the flags in
    // the next 16.
    auto key_count = [&] { return static_cast<UINT>(lParam & 0xFFFF); };
    auto key_flags = [&] { return static_cast<UINT>((static_cast<std::uintptr_t>(lParam) >> 16) & 0xFFFF); };
    switch (message) {
    case WM_CREATE:
        result = OnCreate(reinterpret_cast<CREATESTRUCT*>(lParam));
        break;
    case WM_DESTROY:
        OnDestroy();
        break;
    case WM_NCDESTROY:
        OnNcDestroy();
        break;
    case WM_PAINT:
        OnPaint();
        break;
    case WM_ERASEBKGND: {
        CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam));
        result = OnEraseBkgnd(dc);
        break;
    }
    case WM_SIZE:
        // Width and height are taken as signed 16-bit halves of lParam.
        OnSize(flags(), static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam))),
            static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam))));
        break;
    case WM_MOVE:
        OnMove(point().x, point().y);
        break;
    case WM_GETMINMAXINFO:
        OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
        break;
    case WM_WINDOWPOSCHANGING:
        OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lParam));
        break;
    case WM_WINDOWPOSCHANGED:
        OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam));
        break;
    case WM_SHOWWINDOW:
        OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
        break;
    case WM_ENABLE:
        OnEnable(static_cast<BOOL>(wParam));
        break;
    case WM_ACTIVATE:
        // FromHandle may create temporary wrappers for the other window, as it does in the later
        // cases that pass windows.
        OnActivate(LOWORD(wParam), FromHandle(reinterpret_cast<HWND>(lParam)), HIWORD(wParam));
        break;
    case WM_CLOSE:
        OnClose();
        break;
    case WM_TIMER:
        OnTimer(static_cast<UINT_PTR>(wParam));
        break;
    case WM_MOUSEMOVE:
        OnMouseMove(flags(), point());
        break;
    case WM_LBUTTONDOWN:
        OnLButtonDown(flags(), point());
        break;
    case WM_LBUTTONUP:
        OnLButtonUp(flags(), point());
        break;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(flags(), point());
        break;
    case WM_RBUTTONDOWN:
        OnRButtonDown(flags(), point());
        break;
    case WM_RBUTTONUP:
        OnRButtonUp(flags(), point());
        break;
    case WM_RBUTTONDBLCLK:
        OnRButtonDblClk(flags(), point());
        break;
    case WM_MBUTTONDOWN:
        OnMButtonDown(flags(), point());
        break;
    case WM_MBUTTONUP:
        OnMButtonUp(flags(), point());
        break;
    case WM_MOUSEWHEEL:
        result = OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), point());
        break;
    case WM_MOUSEHOVER:
        OnMouseHover(flags(), point());
        break;
    case WM_MOUSELEAVE:
        OnMouseLeave();
        break;
    case WM_CAPTURECHANGED:
        OnCaptureChanged(FromHandle(reinterpret_cast<HWND>(lParam)));
        break;
    case WM_CANCELMODE:
        OnCancelMode();
        break;
    case WM_SETCURSOR:
        result = OnSetCursor(FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(lParam), HIWORD(lParam));
        break;
    case WM_KEYDOWN:
        OnKeyDown(flags(), key_count(), key_flags());
        break;
    case WM_KEYUP:
        OnKeyUp(flags(), key_count(), key_flags());
        break;
    case WM_CHAR:
        OnChar(flags(), key_count(), key_flags());
        break;
    case WM_SYSKEYDOWN:
        OnSysKeyDown(flags(), key_count(), key_flags());
        break;
    case WM_SYSKEYUP:
        OnSysKeyUp(flags(), key_count(), key_flags());
        break;
    case WM_SETFOCUS:
        OnSetFocus(FromHandle(reinterpret_cast<HWND>(wParam)));
        break;
    case WM_KILLFOCUS:
        OnKillFocus(FromHandle(reinterpret_cast<HWND>(wParam)));
        break;
    case WM_GETDLGCODE:
        result = OnGetDlgCode();
        break;
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(wParam));
        break;
    case WM_HSCROLL:
    case WM_VSCROLL: {
        auto control = reinterpret_cast<HWND>(lParam);
        // When the control's reflected handler takes the scroll, it has already written the
        // result.
        if (control && ReflectLastMsg(control, message, wParam, lParam, pResult))
            return TRUE;
        UINT code = LOWORD(wParam);
        // All 32 bits: a seek slider's range can pass 65,535.
        UINT pos = static_cast<UINT>(platform::scroll_position(wParam));
        if (message == WM_HSCROLL)
            OnHScroll(code, pos, FromHandle(control));
        else
            OnVScroll(code, pos, FromHandle(control));
        break;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: {
        auto control = reinterpret_cast<HWND>(lParam);
        if (control && ReflectLastMsg(control, message, wParam, lParam, pResult))
            return TRUE;
        // The CTLCOLOR message numbers run in the same order as the CTLCOLOR_ kinds, so
        // WM_CTLCOLORSTATIC maps to CTLCOLOR_STATIC.
        UINT kind = message - WM_CTLCOLOREDIT + CTLCOLOR_EDIT;
        result = reinterpret_cast<LRESULT>(OnCtlColor(CDC::FromHandle(reinterpret_cast<HDC>(wParam)), FromHandle(control), kind));
        break;
    }
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        // A menu item has no window to reflect to, so owner-drawn menus go straight to OnDrawItem.
        if (item && item->CtlType != ODT_MENU && ReflectLastMsg(item->hwndItem, message, wParam, lParam, pResult))
            return TRUE;
        OnDrawItem(static_cast<int>(wParam), item);
        result = TRUE;
        break;
    }
    case WM_MEASUREITEM: {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        // WM_MEASUREITEM carries no window handle, so the control is found by its id among this
        // window's children.
        HWND control = item ? ::GetDlgItem(m_hWnd, static_cast<int>(item->CtlID)) : nullptr;
        if (control && ReflectLastMsg(control, message, wParam, lParam, pResult))
            return TRUE;
        OnMeasureItem(static_cast<int>(wParam), item);
        result = TRUE;
        break;
    }
    case WM_SYSCOMMAND:
        OnSysCommand(static_cast<UINT>(wParam), lParam);
        break;
    case WM_SETTINGCHANGE:
        OnSettingChange(static_cast<UINT>(wParam), reinterpret_cast<const wchar_t*>(lParam));
        break;
    case WM_COMMAND:
        // FALSE here makes WindowProc pass WM_COMMAND to the default procedure.
        if (!OnCommand(wParam, lParam))
            return FALSE;
        result = 0;
        break;
    case WM_NOTIFY: {
        LRESULT notify_result = 0;
        if (!OnNotify(wParam, lParam, &notify_result))
            return FALSE;
        result = notify_result;
        break;
    }
    default:
        return FALSE;
    }
    *pResult = result;
    return TRUE;
}

// ---- Handlers: the framework's default is the previous procedure ----------------

int CWnd::OnCreate(CREATESTRUCT*) { return static_cast<int>(Default()); }
// Each base handler calls Default, which reads the message being dispatched, so arguments a
// derived class passes to these base calls are ignored.
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() { Default(); }
void CWnd::OnPaint() { Default(); }
// Handlers with a result return whatever the previous procedure answered.
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnWindowPosChanging(WINDOWPOS*) { Default(); }
void CWnd::OnWindowPosChanged(WINDOWPOS*) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMButtonUp(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnMouseHover(UINT, CPoint) { Default(); }
void CWnd::OnMouseLeave() { Default(); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
void CWnd::OnCancelMode() { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
UINT CWnd::OnGetDlgCode() { return static_cast<UINT>(Default()); }
void CWnd::OnDropFiles(HDROP) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CWnd*) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CWnd*) { Default(); }
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
void CWnd::OnDrawItem(int, DRAWITEMSTRUCT*) { Default(); }
void CWnd::OnMeasureItem(int, MEASUREITEMSTRUCT*) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnSettingChange(UINT, const wchar_t*) { Default(); }

// ---- Helpers ----------------------------------------------------------------------

CWnd* CWnd::GetParent() const
{
    // These helpers may return temporary wrappers, which become invalid after DeleteTempMap or a
    // prune.
    return FromHandle(::GetParent(m_hWnd));
}

CWnd* CWnd::GetOwner() const
{
    return FromHandle(::GetWindow(m_hWnd, GW_OWNER));
}

CWnd* CWnd::GetTopLevelParent() const
{
    return FromHandle(::GetAncestorRoot(m_hWnd));
}

CWnd* CWnd::GetDlgItem(int nID) const
{
    return FromHandle(::GetDlgItem(m_hWnd, nID));
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags)
{
    // A null pWndInsertAfter becomes a null handle, which is HWND_TOP.
    HWND after = pWndInsertAfter ? pWndInsertAfter->m_hWnd : nullptr;
    return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, nFlags);
}

// The rectangle is mapped as its two corner points.
void CWnd::ClientToScreen(RECT* r) const
{
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(r), 2);
}

void CWnd::ScreenToClient(RECT* r) const
{
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(r), 2);
}

void CWnd::CenterWindow(CWnd* pAlternateOwner)
{
    CRect area;
    // The window is centred on its parent's client area if it is a child, else on a visible owner,
    // else on the primary monitor's work area.
    HWND owner = pAlternateOwner ? pAlternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
    if (GetStyle() & WS_CHILD) {
        ::GetClientRect(::GetParent(m_hWnd), &area);
    } else if (owner && ::IsWindowVisible(owner)) {
        ::GetWindowRect(owner, &area);
    } else {
        MONITORINFO info;
        ::GetMonitorInfo(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &info);
        area = info.rcWork;
    }
    CRect mine;
    GetWindowRect(&mine);
    // For example, a 1000-pixel-wide area starting at 0 and a 400-pixel window give x = 300.
    int x = area.left + (area.Width() - mine.Width()) / 2;
    int y = area.top + (area.Height() - mine.Height()) / 2;
    if (!(GetStyle() & WS_CHILD)) {
        // Kept inside the work area of the monitor it lands on: an owner
        // partly off the screen leaves no part of the window out of reach.
        MONITORINFO info;
        ::GetMonitorInfo(::MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST), &info);
        const RECT& work = info.rcWork;
        // With a work area from 0 to 1920 and a 500-pixel window, x = 1700 is clamped to 1420. If
        // the window is wider than the work area, max keeps it at the left edge.
        x = std::clamp<int>(x, work.left, std::max<int>(work.left, work.right - mine.Width()));
        y = std::clamp<int>(y, work.top, std::max<int>(work.top, work.bottom - mine.Height()));
    }
    // Only the position changes. For a child, the client-area origin makes x and y relative to the
    // parent, as SetWindowPos expects.
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CDC* CWnd::GetDC()
{
    HDC dc = ::GetDC(m_hWnd);
    if (!dc)
        return nullptr;
    // The wrapper is heap-allocated; the caller must pass it to ReleaseDC, which frees it.
    auto* wrapper = new CWindowDCHandle;
    wrapper->Attach(dc);
    return wrapper;
}

int CWnd::ReleaseDC(CDC* pDC)
{
    if (!pDC)
        return 0;
    // The handle is taken off the wrapper before the wrapper is deleted, then released to the
    // window.
    HDC dc = pDC->Detach();
    delete pDC;
    return ::ReleaseDC(m_hWnd, dc);
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep)
{
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        ::SendMessage(child, message, wParam, lParam);
        if (bDeep) {
            // Going deeper needs a wrapper for each child, so FromHandle may create temporary ones
            // along the way.
            if (CWnd* c = FromHandle(child))
                c->SendMessageToDescendants(message, wParam, lParam, TRUE);
        }
    }
}

int CWnd::GetScrollPos(int nBar) const { return ::GetScrollPos(m_hWnd, nBar); }

int CWnd::GetScrollLimit(int nBar) const
{
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE;
    if (!::GetScrollInfo(m_hWnd, nBar, &info))
        return 0;
    // The last position a full page can start at: nMin 0, nMax 99 and nPage 10 give 90, and with
    // nPage 0 it is nMax. Sixty-four bits keep the subtraction from overflowing.
    std::int64_t limit = static_cast<std::int64_t>(info.nMax) - (info.nPage > 0 ? info.nPage - 1 : 0);
    // The limit is never below nMin, even when the page is larger than the range.
    return static_cast<int>(std::max<std::int64_t>(limit, info.nMin));
}
