// Screen and monitors as the display reports them: system metrics, work
// areas, and which monitor holds a rectangle. Headless, the list is the
// configured one (one 1920x1080 monitor at 32 bits by default).
#pragma once

#include "platform/base/types.h"
#include "platform/display/monitor_description.h"

#include <vector>

namespace platform {

// The monitors of the running display; the primary one first.
std::vector<MonitorDescription> monitors();

} // namespace platform

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CXMIN = 28;
constexpr int SM_CYMIN = 29;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_CXMAXIMIZED = 61;
constexpr int SM_CYMAXIMIZED = 62;
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
constexpr int SM_CMONITORS = 80;

int GetSystemMetrics(int index);

constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD MONITORINFOF_PRIMARY = 1;

struct MONITORINFO {
    DWORD cbSize = sizeof(MONITORINFO);
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags = 0;
};

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);

constexpr UINT SPI_GETWORKAREA = 0x0030;
constexpr UINT SPI_GETWHEELSCROLLLINES = 0x0068;
constexpr UINT SPI_SETWHEELSCROLLLINES = 0x0069;
// As the lines per notch: a page per notch.
constexpr UINT WHEEL_PAGESCROLL = 0xFFFFFFFF;
// SPI_GETWORKAREA (the primary monitor's work area into a RECT), and the
// lines a wheel notch scrolls: SPI_GETWHEELSCROLLLINES into a UINT,
// SPI_SETWHEELSCROLLLINES from `param` (3 until set; for the process, not
// saved). User-interface thread.
BOOL SystemParametersInfo(UINT action, UINT param, void* out, UINT win_ini);

namespace platform {

// The rows a wheel turn of `delta` (WHEEL_DELTA a notch, positive away from
// the user) moves a view showing `page` rows, by the lines per notch the
// desktop sets: positive toward later rows.
int wheel_scroll_rows(int delta, int page);

} // namespace platform
