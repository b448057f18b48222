// What the skinned-control tests share: the generated package loaded once,
// its inventory with the flat state colours, a host window that records what
// the controls tell it, and pixel reading of what a window shows.
#pragma once

#include "platform/testing/headless.h"
#include "platform/window/cwnd.h"
#include "res/SkinInventory.h"
#include "skin/ResStorage.h"

#include <string>
#include <vector>

namespace rovana::test {

// The package the build generated, loaded once (the Wexa family), and the
// program's pictures installed in the compiled-in table.
ResStorage& skin_store();
const std::vector<res::InventoryComponent>& skin_inventory();
const res::InventoryComponent& skin_component(DWORD id);
// The flat colour of a component's image role at its probe point.
COLORREF skin_colour(DWORD id, const std::string& role);

// Above 0 while a Traced control handles a message: what the host is told
// then was sent by the control; otherwise it was posted.
extern int g_inside_control;
template <class T>
class Traced : public T {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        ++g_inside_control;
        const LRESULT result = T::WindowProc(message, wParam, lParam);
        --g_inside_control;
        return result;
    }
};

// Puts a background window below its siblings (windows join their parent's
// children at the bottom, so the panel made first would cover its controls).
void to_bottom(HWND hwnd);

// The COLORREF a window shows at a client point.
COLORREF shown_at(HWND hwnd, int x, int y);

// A plain top-level window standing in for a dialog: it records the
// commands, scrolls and mouse messages its controls send or post.
class CHostWnd : public CWnd {
public:
    struct Note {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool sent;             // told while a Traced control handled a message (sent), else posted
        std::uint64_t time_ms; // on the session's clock
    };
    // Creates it at (0, 0) of the screen, visible.
    explicit CHostWnd(int width = 400, int height = 300);
    std::vector<Note> notes;
    // Called for every WM_COMMAND after it is noted.
    std::function<void()> on_command;
    std::vector<Note> of(UINT message) const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

} // namespace rovana::test
