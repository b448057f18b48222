/*
 * Keeps the scroll state of each window's bars in one map, keyed by window and bar, in the shape
 * of the Win32 scroll calls. Each call finds its entry through bar_of, writes the fields its
 * arguments name, then runs clamp, so a stored state always has max at least min, a page no larger
 * than the range and a position inside it. Entries are made on first use and erased when a call
 * meets a window that has gone. Nothing is drawn here: the calls only store and report numbers.
 */
#include "platform/window/scroll_info.h"

#include "platform/window/window.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

namespace {

// A bar nobody has set yet reads as range 0..100, no page and position 0.
struct BarState {
    int min = 0;
    int max = 100;
    UINT page = 0;
    int pos = 0;
    // The track position is stored and returned as given; clamp does not touch it.
    int track = 0;
};

// (window, bar) -> state; entries of windows that have gone are dropped when met.
std::map<std::pair<HWND, int>, BarState>& bars()
{
    static std::map<std::pair<HWND, int>, BarState> map;
    return map;
}

// SB_BOTH is not one bar and is refused like any other value. A refused call also erases any entry
// under that key, so dead windows do not stay in the map.
BarState* bar_of(HWND hwnd, int bar)
{
    if (!IsWindow(hwnd) || (bar != SB_HORZ && bar != SB_VERT && bar != SB_CTL)) {
        bars().erase({ hwnd, bar });
        return nullptr;
    }
    return &bars()[{ hwnd, bar }];
}

// The largest position: max - page + 1 with a page, max without; never below min.
// 64-bit, so that extreme ranges do not overflow.
int top_position(const BarState& s)
{
    // Example: min 0, max 99, page 10 gives 99 - 10 + 1 = 90, so the last page shows positions
    // 90..99.
    std::int64_t top = s.page ? static_cast<std::int64_t>(s.max) - s.page + 1 : s.max;
    return static_cast<int>(std::max<std::int64_t>(top, s.min));
}

void clamp(BarState& s)
{
    // A reversed range collapses to the single position min.
    if (s.max < s.min)
        s.max = s.min;
    // The span counts positions. For range 0..9 with page 50, the span is 10, so the page is cut
    // to 10 and the top position becomes 0.
    std::int64_t span = static_cast<std::int64_t>(s.max) - s.min + 1;
    if (static_cast<std::int64_t>(s.page) > span)
        s.page = static_cast<UINT>(span);
    s.pos = std::clamp(s.pos, s.min, top_position(s));
}

} // namespace

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL)
{
    BarState* s = bar_of(hwnd, bar);
    if (!s || !info)
        return 0;
    if (info->fMask & SIF_RANGE) {
        s->min = info->nMin;
        s->max = info->nMax;
    }
    if (info->fMask & SIF_PAGE)
        s->page = info->nPage;
    if (info->fMask & SIF_POS)
        s->pos = info->nPos;
    if (info->fMask & SIF_TRACKPOS)
        s->track = info->nTrackPos;
    clamp(*s);
    // The value returned is the position after clamping. Asking for 500 on range 0..99 with page
    // 10 stores and returns 90.
    return s->pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info)
{
    BarState* s = bar_of(hwnd, bar);
    if (!s || !info)
        return FALSE;
    if (info->fMask & SIF_RANGE) {
        info->nMin = s->min;
        info->nMax = s->max;
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = s->page;
    if (info->fMask & SIF_POS)
        info->nPos = s->pos;
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = s->track;
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL)
{
    BarState* s = bar_of(hwnd, bar);
    if (!s)
        return 0;
    // The previous position is one that clamp has already kept in range, not the raw value asked
    // for earlier.
    int previous = s->pos;
    s->pos = pos;
    clamp(*s);
    return previous;
}

int GetScrollPos(HWND hwnd, int bar)
{
    BarState* s = bar_of(hwnd, bar);
    return s ? s->pos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL)
{
    BarState* s = bar_of(hwnd, bar);
    if (!s)
        return FALSE;
    s->min = min;
    s->max = max;
    clamp(*s);
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* min, int* max)
{
    BarState* s = bar_of(hwnd, bar);
    if (!s)
        return FALSE;
    if (min)
        *min = s->min;
    if (max)
        *max = s->max;
    return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int, BOOL)
{
    // Only reports whether the window exists; no visibility is stored.
    return IsWindow(hwnd);
}
