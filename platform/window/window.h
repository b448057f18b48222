// Windows and their messages: the Win32-shaped calls the program is written
// against. Handles are never reused during a run, so a stale handle is simply
// "not a window" and every call on it fails quietly (returns 0/FALSE).
//
// Threads: the thread that creates the first window is the user-interface
// thread. IsWindow, PostMessage, InvalidateRect, RedrawWindow and
// PostThreadMessage-like calls may come from any thread; SendMessage from
// another thread waits until the user-interface thread has handled it.
// Everything else belongs to the user-interface thread.
//
// Windows have no non-client area here: the window rectangle and the client
// rectangle have the same size (captions and borders of top-level windows
// are the display's business).
#pragma once

#include "platform/base/messages.h"
#include "platform/base/types.h"
#include "platform/base/window_styles.h"

#include <string>

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;
constexpr UINT CS_SAVEBITS = 0x0800;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

// SetWindowPos.
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;

struct WINDOWPOS {
    HWND hwnd = nullptr;
    HWND hwndInsertAfter = nullptr;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    UINT flags = 0;
};

// WM_NCCALCSIZE with wParam TRUE: rgrc[0] the window rectangle in, the client
// rectangle out (the same here: no window has a frame of its own).
struct NCCALCSIZE_PARAMS {
    RECT rgrc[3];
    WINDOWPOS* lppos = nullptr;
};

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = nullptr;
    int cy = 0;
    int cx = 0;
    int y = 0;
    int x = 0;
    LONG style = 0;
    const wchar_t* lpszName = nullptr;
    const wchar_t* lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    HINSTANCE hInstance = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    const wchar_t* lpszClassName = nullptr;
};

// GetWindow relations.
constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;

// GetWindowLongPtr indexes.
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;

// PeekMessage.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// RedrawWindow.
constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_INTERNALPAINT = 0x0002;
constexpr UINT RDW_ERASE = 0x0004;
constexpr UINT RDW_VALIDATE = 0x0008;
constexpr UINT RDW_NOINTERNALPAINT = 0x0010;
constexpr UINT RDW_NOERASE = 0x0020;
constexpr UINT RDW_NOCHILDREN = 0x0040;
constexpr UINT RDW_ALLCHILDREN = 0x0080;
constexpr UINT RDW_UPDATENOW = 0x0100;
constexpr UINT RDW_ERASENOW = 0x0200;
constexpr UINT RDW_FRAME = 0x0400;

// Classes and creation.
// Registers a window class; returns a non-zero atom, 0 when the name is taken or empty.
WORD RegisterClass(const WNDCLASS* wc);
BOOL GetClassInfo(HINSTANCE instance, const wchar_t* class_name, WNDCLASS* out);
// The class name of a window ("" for a stale handle).
std::wstring GetClassName(HWND hwnd);
// Creates a window of a registered class. For a child (WS_CHILD) the position
// is in the parent's client coordinates and `menu` is the control id. Sends
// WM_NCCREATE, WM_CREATE (-1 destroys the window and the call returns 0),
// then WM_SIZE and WM_MOVE; WS_VISIBLE shows it.
HWND CreateWindowEx(DWORD ex_style, const wchar_t* class_name, const wchar_t* window_name, DWORD style, int x, int y,
    int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Destroys the window, its owned windows and its children (children first).
// The window receives WM_DESTROY before its children, WM_NCDESTROY after them.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Messages. A destroyed or unknown handle gives 0 / FALSE and nothing else.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts to the user-interface thread's queue without a window (hwnd of the MSG is 0).
BOOL PostThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exit_code);
// Waits for a message (sent messages are handled inside). FALSE on WM_QUIT.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT min, UINT max);
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove);
// Posts WM_CHAR for a WM_KEYDOWN of a key that types a character (with
// Control, a letter's control character: Ctrl+A 0x01).
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
BOOL InSendMessage();

// Tree.
HWND GetParent(HWND hwnd);
HWND SetParent(HWND hwnd, HWND new_parent);
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetTopWindow(HWND hwnd);
HWND GetDesktopWindow();
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
// The top-level window that contains hwnd (GA_ROOT).
HWND GetAncestorRoot(HWND hwnd);
HWND FindWindow(const wchar_t* class_name, const wchar_t* window_name);

// Text, styles, data.
BOOL SetWindowText(HWND hwnd, const wchar_t* text);
std::wstring GetWindowText(HWND hwnd);
int GetWindowTextLength(HWND hwnd);
std::intptr_t GetWindowLongPtr(HWND hwnd, int index);
std::intptr_t SetWindowLongPtr(HWND hwnd, int index, std::intptr_t value);
DWORD GetStyle(HWND hwnd);
DWORD GetExStyle(HWND hwnd);
// Removes then adds style bits; SWP_* flags other than 0 apply SetWindowPos with them.
BOOL ModifyStyle(HWND hwnd, DWORD remove, DWORD add, UINT swp_flags = 0);
BOOL ModifyStyleEx(HWND hwnd, DWORD remove, DWORD add, UINT swp_flags = 0);

// Geometry. Rectangles and points are in screen coordinates unless said.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
// Maps points from one window's client coordinates to another's (0: the screen).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
// The deepest visible, enabled window under a screen point, honouring window regions.
HWND WindowFromPoint(POINT screen_point);
// The child of parent under a point in parent's client coordinates (the parent when none).
HWND ChildWindowFromPoint(HWND parent, POINT client_point);

// Window regions, in window coordinates. The window owns the region from
// then on and deletes it; it clips painting and hit testing.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);
// Copies the window's region into `region`; returns 0 (ERROR) when it has none.
int GetWindowRgn(HWND hwnd, HRGN region);

// Visibility and state.
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
// Brings the window's top-level window (its owned windows above it) in
// front and activates it; while it is disabled under a modal dialog or box
// of its own, that dialog takes the activation and the keyboard instead.
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
// The visible, enabled window that `owner` (disabled) hands the activation
// to: the highest one it owns, directly or through others; `owner` itself
// when it is enabled or owns none.
HWND GetLastActivePopup(HWND owner);
BOOL BringWindowToTop(HWND hwnd);

// Painting. Any thread may invalidate.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);
// Paints now: sends WM_ERASEBKGND/WM_PAINT to hwnd and its invalid children.
BOOL UpdateWindow(HWND hwnd);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);

// Timers: ids are per window; id 0 on a window gives a fresh id. Intervals
// below 10 ms are raised to 10 ms, as on Windows. WM_TIMER is made when the
// queue is otherwise empty and at most once per timer per pump pass.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, void* unused_timer_proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Mouse.
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);

constexpr DWORD TME_HOVER = 0x00000001;
constexpr DWORD TME_LEAVE = 0x00000002;
constexpr DWORD TME_CANCEL = 0x80000000;
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;
// Hover time of HOVER_DEFAULT, in milliseconds.
constexpr DWORD DEFAULT_HOVER_TIME_MS = 400;
struct TRACKMOUSEEVENT {
    DWORD cbSize = sizeof(TRACKMOUSEEVENT);
    DWORD dwFlags = 0;
    HWND hwndTrack = nullptr;
    DWORD dwHoverTime = HOVER_DEFAULT;
};
BOOL TrackMouseEvent(TRACKMOUSEEVENT* request);
// Double-click limits: two downs within this time and distance make a double click.
UINT GetDoubleClickTime();
constexpr int DOUBLE_CLICK_DISTANCE_PX = 4;

// Keyboard state as this layer last saw it (bit 0x8000 when down).
short GetKeyState(int vk);
short GetAsyncKeyState(int vk);

// Dropped files. WM_DROPFILES carries an HDROP in wParam; the receiver calls DragFinish.
void DragAcceptFiles(HWND hwnd, BOOL accept);
// index 0xFFFFFFFF: the number of files. Otherwise copies the path (truncated to
// size-1 characters and terminated) and returns its length without the terminator.
UINT DragQueryFile(HDROP drop, UINT index, wchar_t* buffer, UINT size);
void DragFinish(HDROP drop);
