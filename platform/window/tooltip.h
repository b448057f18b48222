// CToolTipCtrl: tools (a window, or a rectangle of one, with a text) kept and
// queryable; fed with RelayEvent, the tip shows as a small top-most window
// near the pointer after it rested on a tool for the delay, and hides on the
// next move off the tool or on a click.
// User-interface thread.
#pragma once

#include "platform/window/cwnd.h"

#include <functional>
#include <string>
#include <vector>

constexpr DWORD TTS_ALWAYSTIP = 0x01;
constexpr DWORD TTS_NOPREFIX = 0x02;
// Delay before a tip shows, in milliseconds (the system's initial delay).
constexpr UINT TOOLTIP_INITIAL_DELAY_MS = 500;

namespace platform {
// Where tools added by string id get their text: the program installs one
// over its string library at start-up. With none (or an empty function) such
// a tool's text is empty, so its tip never shows. UI thread.
using TooltipTextSource = std::function<std::wstring(UINT id)>;
void set_tooltip_text_source(TooltipTextSource source);
} // namespace platform

class CToolTipCtrl : public CWnd {
public:
    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = 0);
    // `rect` (the tool window's client coordinates) limits the tool to part
    // of the window; null: all of it.
    BOOL AddTool(CWnd* pWnd, const wchar_t* text, const RECT* rect = nullptr, UINT_PTR nIDTool = 0);
    // A tool whose text is a string-library id, kept as the id.
    BOOL AddTool(CWnd* pWnd, UINT nIDText, const RECT* rect = nullptr, UINT_PTR nIDTool = 0);
    void DelTool(CWnd* pWnd, UINT_PTR nIDTool = 0);
    int GetToolCount() const { return static_cast<int>(m_tools.size()); }
    // The tool's text ("" for none); for a tool given by string id, the text
    // source's text of that id, and the id by GetTextId.
    std::wstring GetText(CWnd* pWnd, UINT_PTR nIDTool = 0) const;
    UINT GetTextId(CWnd* pWnd, UINT_PTR nIDTool = 0) const;
    void UpdateTipText(const wchar_t* text, CWnd* pWnd, UINT_PTR nIDTool = 0);
    void Activate(BOOL bActivate);
    BOOL IsActive() const { return m_active; }
    void SetDelayTime(UINT ms) { m_delay_ms = ms; }
    void SetMaxTipWidth(int width) { m_max_width = width; }
    // Feed mouse messages of the tool windows (from PreTranslateMessage).
    void RelayEvent(MSG* pMsg);
    // The text shown now ("" while hidden).
    std::wstring GetShownText() const;

protected:
    void OnTimer(UINT_PTR nIDEvent) override;
    void OnPaint() override;

private:
    struct Tool {
        HWND window = nullptr;
        UINT_PTR id = 0;
        bool whole_window = true;
        RECT rect;
        std::wstring text;
        UINT text_id = 0;
    };
    Tool* find(HWND window, UINT_PTR id);
    const Tool* find(HWND window, UINT_PTR id) const;
    const Tool* tool_at(HWND window, POINT client) const;
    void hide();

    std::vector<Tool> m_tools;
    bool m_active = true;
    UINT m_delay_ms = TOOLTIP_INITIAL_DELAY_MS;
    int m_max_width = 300;
    const Tool* m_pending = nullptr;
    const Tool* m_shown = nullptr;
};
