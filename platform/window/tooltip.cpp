/*
 * Implements the tool-tip window. Tools live in a vector, looked up by window and id. RelayEvent
 * follows the mouse messages of the tool windows and starts a one-shot timer when the pointer
 * reaches a tool. OnTimer then measures the text, places the tip on the pointer's monitor and
 * shows it, and hide drops both the pending and the shown tool. m_pending and m_shown point into
 * m_tools, so every call that adds or removes a tool hides first. Text given by string id is
 * looked up through the process-wide source only when the tip shows.
 */
#include "platform/window/tooltip.h"

#include "platform/gdi/gdi.h"
#include "platform/window/monitor.h"
#include "platform/window/window_dc.h"

#include <algorithm>

namespace {

constexpr UINT_PTR SHOW_TIMER = 1;
// The tip sits this far below the pointer, clear of the cursor's shape.
constexpr int TIP_OFFSET_Y = 20;
constexpr int TIP_PADDING = 3;

const wchar_t* tooltip_class()
{
    // Registration runs once, on first use. Its result is not acted on, and the class name is
    // returned either way.
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpszClassName = L"tooltips_class32";
        return RegisterClass(&wc) != 0;
    }();
    (void)registered;
    return L"tooltips_class32";
}

platform::TooltipTextSource& text_source()
{
    static platform::TooltipTextSource source;
    return source;
}

} // namespace

// Replacing the source also changes the text of tools already added by id, since they keep only
// the id.
void platform::set_tooltip_text_source(TooltipTextSource source) { text_source() = std::move(source); }

BOOL CToolTipCtrl::Create(CWnd* pParentWnd, DWORD dwStyle)
{
    HWND owner = pParentWnd ? pParentWnd->m_hWnd : nullptr;
    // Created hidden and 0 x 0 at the origin; OnTimer sizes, places and shows it.
    return CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_UNMANAGED, tooltip_class(), L"", WS_POPUP | dwStyle, 0, 0, 0, 0, owner, nullptr);
}

CToolTipCtrl::Tool* CToolTipCtrl::find(HWND window, UINT_PTR id)
{
    for (auto& tool : m_tools)
        if (tool.window == window && tool.id == id)
            return &tool;
    return nullptr;
}

const CToolTipCtrl::Tool* CToolTipCtrl::find(HWND window, UINT_PTR id) const
{
    // The const overload reuses the search of the non-const one.
    return const_cast<CToolTipCtrl*>(this)->find(window, id);
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, const wchar_t* text, const RECT* rect, UINT_PTR nIDTool)
{
    if (!pWnd || !::IsWindow(pWnd->m_hWnd))
        return FALSE;
    // Adding a tool can grow the vector and move its elements. Hiding first clears m_pending and
    // m_shown, so neither points into old storage.
    hide();
    // Adding the same window and id again replaces that tool's fields instead of adding a second
    // entry.
    Tool* tool = find(pWnd->m_hWnd, nIDTool);
    if (!tool) {
        m_tools.push_back(Tool {});
        tool = &m_tools.back();
    }
    tool->window = pWnd->m_hWnd;
    tool->id = nIDTool;
    tool->whole_window = rect == nullptr;
    tool->rect = rect ? *rect : RECT {};
    tool->text = text ? text : L"";
    tool->text_id = 0;
    return TRUE;
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, UINT nIDText, const RECT* rect, UINT_PTR nIDTool)
{
    if (!AddTool(pWnd, L"", rect, nIDTool))
        return FALSE;
    // Cannot be null here: the AddTool just above succeeded for this window and id.
    find(pWnd->m_hWnd, nIDTool)->text_id = nIDText;
    return TRUE;
}

void CToolTipCtrl::DelTool(CWnd* pWnd, UINT_PTR nIDTool)
{
    if (!pWnd)
        return;
    hide();
    std::erase_if(m_tools, [&](const Tool& t) { return t.window == pWnd->m_hWnd && t.id == nIDTool; });
}

std::wstring CToolTipCtrl::GetText(CWnd* pWnd, UINT_PTR nIDTool) const
{
    const Tool* tool = pWnd ? find(pWnd->m_hWnd, nIDTool) : nullptr;
    if (!tool)
        return std::wstring();
    // With a source installed, the id's text wins over any stored text. Without one, the stored
    // text is returned, which is empty for a tool added by id.
    if (tool->text_id && text_source())
        return text_source()(tool->text_id);
    return tool->text;
}

UINT CToolTipCtrl::GetTextId(CWnd* pWnd, UINT_PTR nIDTool) const
{
    const Tool* tool = pWnd ? find(pWnd->m_hWnd, nIDTool) : nullptr;
    return tool ? tool->text_id : 0;
}

void CToolTipCtrl::UpdateTipText(const wchar_t* text, CWnd* pWnd, UINT_PTR nIDTool)
{
    Tool* tool = pWnd ? find(pWnd->m_hWnd, nIDTool) : nullptr;
    if (!tool)
        return;
    tool->text = text ? text : L"";
    tool->text_id = 0;
    // A tip already showing changes at once. A tool still pending picks up the new text when its
    // timer fires, because OnTimer reads the text then.
    if (m_shown == tool) {
        SetWindowText(tool->text);
        Invalidate();
    }
}

void CToolTipCtrl::Activate(BOOL bActivate)
{
    m_active = bActivate != FALSE;
    if (!m_active)
        hide();
}

const CToolTipCtrl::Tool* CToolTipCtrl::tool_at(HWND window, POINT client) const
{
    // The first matching tool, in order added, wins. A whole-window tool matches at any point and
    // so hides later rectangle tools of the same window. A rectangle includes its left and top
    // edges but not its right and bottom.
    for (const auto& tool : m_tools) {
        if (tool.window != window)
            continue;
        if (tool.whole_window)
            return &tool;
        const RECT& r = tool.rect;
        if (client.x >= r.left && client.x < r.right && client.y >= r.top && client.y < r.bottom)
            return &tool;
    }
    return nullptr;
}

void CToolTipCtrl::hide()
{
    if (m_hWnd) {
        // The timer belongs to the tip's own window, so it exists only once that window does.
        KillTimer(SHOW_TIMER);
        if (m_shown)
            ShowWindow(SW_HIDE);
    }
    m_pending = nullptr;
    m_shown = nullptr;
}

void CToolTipCtrl::RelayEvent(MSG* pMsg)
{
    if (!pMsg || !m_hWnd || !m_active)
        return;
    switch (pMsg->message) {
    case WM_MOUSEMOVE: {
        // The coordinates are read as signed 16-bit values, so points left of or above the client
        // area stay negative.
        POINT p { static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(pMsg->lParam))),
            static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(pMsg->lParam))) };
        const Tool* tool = tool_at(pMsg->hwnd, p);
        // Still on the tool shown or pending, or still off every tool.
        if (tool ? tool == m_shown || tool == m_pending : !m_shown && !m_pending)
            return;
        hide();
        if (tool) {
            // Reaching a different tool restarts the full delay. Moving within the tool already
            // shown or pending does not restart it.
            m_pending = tool;
            SetTimer(SHOW_TIMER, m_delay_ms);
        }
        return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_MOUSELEAVE:
        // After a click the next move, even on the same tool, starts the delay again, because
        // nothing is pending or shown any more.
        hide();
        return;
    default:
        return;
    }
}

void CToolTipCtrl::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != SHOW_TIMER)
        return;
    // One-shot: each pending tool gets at most one showing from its timer.
    KillTimer(SHOW_TIMER);
    const Tool* tool = m_pending;
    m_pending = nullptr;
    // Nor over a minimized window (the pointer still rests where it was).
    if (!tool || !::IsWindowVisible(tool->window) || ::IsIconic(::GetAncestorRoot(tool->window)))
        return;
    std::wstring text = tool->text;
    if (tool->text_id)
        text = text_source() ? text_source()(tool->text_id) : std::wstring();
    if (text.empty())
        return;
    // Size the tip to its text, at most the maximum width. Measured off the
    // screen: the tip's own window has no surface to draw on before its
    // first showing (0 x 0), where a measure came back empty.
    RECT measure { 0, 0, m_max_width, 0 };
    // DT_CALCRECT keeps the width within m_max_width, wrapping at words, and sets the height the
    // text needs.
    if (HDC dc = CreateCompatibleDC(nullptr)) {
        HGDIOBJ old = SelectObject(dc, CreatePointFont(80, L"MS Shell Dlg"));
        DrawText(dc, text.c_str(), static_cast<int>(text.size()), &measure, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        // SelectObject hands back the created font, so deleting its result frees that font.
        DeleteObject(SelectObject(dc, old));
        DeleteDC(dc);
    }
    POINT cursor;
    GetCursorPos(&cursor);
    // Example: text measuring 120 x 26 gives a 126 x 32 tip, with 3 pixels of padding on each
    // side.
    const int width = measure.right + 2 * TIP_PADDING;
    const int height = measure.bottom + 2 * TIP_PADDING;
    // Wholly on the pointer's monitor: pulled in from its right edge (a
    // maximised window's title buttons), above the pointer near its bottom.
    MONITORINFO monitor;
    GetMonitorInfo(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& screen = monitor.rcMonitor;
    // Example: on a monitor whose right edge is 1920, a 126-wide tip at cursor x 1850 moves left
    // to x 1794.
    int x = std::max<int>(screen.left, std::min<int>(cursor.x, screen.right - width));
    int y = cursor.y + TIP_OFFSET_Y;
    if (y + height > screen.bottom)
        y = std::max<int>(screen.top, cursor.y - height);
    SetWindowText(text);
    // Set before SetWindowPos shows the window, so GetShownText reports the text while the tip is
    // on screen.
    m_shown = tool;
    SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CToolTipCtrl::OnPaint()
{
    CPaintDC dc(m_hWnd);
    CRect r;
    GetClientRect(&r);
    // Painted with the system's info colours, using the same font and flags as the measurement so
    // the text wraps at the same places.
    dc.FillSolidRect(&r, GetSysColor(COLOR_INFOBK));
    HBRUSH frame = GetSysColorBrush(COLOR_INFOTEXT);
    FrameRect(dc, &r, frame);
    HFONT font = CreatePointFont(80, L"MS Shell Dlg");
    HGDIOBJ old = SelectObject(dc, font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(COLOR_INFOTEXT));
    r.DeflateRect(TIP_PADDING, TIP_PADDING);
    dc.DrawText(GetWindowText(), &r, DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(font);
}

std::wstring CToolTipCtrl::GetShownText() const
{
    return m_shown ? GetWindowText() : std::wstring();
}
