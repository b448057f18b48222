// The drag rectangle of a resize by the mouse. Windows programs draw it with
// XOR on the desktop; no display here lets a program draw over others, so the
// outline is a window of its own: a 1-pixel frame above every window that
// the pointer passes through. The geometry is a pure function.
// User-interface thread.
#pragma once

#include "platform/base/types.h"

namespace platform {

// The rectangle `window` with the edges named by the hit code (HTLEFT ...
// HTBOTTOMRIGHT) moved to `cursor`; other codes leave it as it is. A right
// edge left of the left edge becomes the left edge, a bottom above the top
// becomes the top.
RECT rubber_band_rect(const RECT& window, POINT cursor, int hit_code);

class RubberBand {
public:
    // The outline's colour; the drag rectangles of the program use this grey.
    static constexpr COLORREF COLOUR = 0x7D7D7D;

    RubberBand() = default;
    ~RubberBand();
    RubberBand(const RubberBand&) = delete;
    RubberBand& operator=(const RubberBand&) = delete;

    // Shows the outline at `screen` (moving it when shown already); an empty rectangle hides it.
    void show(const RECT& screen);
    void hide();
    bool visible() const { return m_hwnd != nullptr; }
    RECT rect() const { return m_rect; }

private:
    HWND m_hwnd = nullptr;
    RECT m_rect;
};

} // namespace platform
