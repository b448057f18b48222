// What the rest of the program knows of the main view (CChildView) and the
// application object: the view's window handle, the screen and surface sizes,
// and the messages lower layers send the view. It lives below every area so
// that the player and the catalogue can address the view without including
// the application.
#pragma once

#include "platform/base/types.h"

#include <atomic>
#include <cstdint>

// Messages the main view handles.
constexpr UINT WM_SLIDESON_CLOSE = WM_USER + 5;      // 1029; a side panel closed; posted to the main frame, which leaves it
constexpr UINT WM_NOTIFIER_CLICKED = WM_USER + 123;  // 1147; from the pop-up notifier, both parameters 0
constexpr UINT WM_SET_LOADING_TEXT = WM_USER + 8977; // 10001; lParam: wide text for the loading dialog, valid during the call
constexpr UINT WM_OPEN_FOLDER = WM_USER + 8978;   // 10002; lParam: wide folder path, valid during the call
constexpr UINT WM_OPEN_RECFILE = WM_USER + 8979;  // 10003; lParam: wide file path, valid during the call
constexpr UINT WM_CONFIG_LOADED = WM_USER + 8980; // 10004
constexpr UINT WM_LIST_HEADER_MENU = WM_USER + 8981; // 10005; lParam: MakeHeaderPointParam(screen point)
constexpr UINT WM_LIST_SORT = WM_USER + 8982;        // 10006
constexpr UINT WM_PLAYER_RESET = WM_USER + 8983;  // 10007
// 10009; wParam 1: a read error, 2: the channel lParam found its file cut short
// since its open (it plays on to that end), 0: the card scan releases records.
constexpr UINT WM_PLAY_ERROR = WM_USER + 8985;
constexpr UINT WM_GRAPH_SEEK = WM_USER + 8986;    // 10010; lParam: the clicked point in ten-thousandths of the graph's plot width
constexpr UINT WM_TOGGLE_PLAY = WM_USER + 8987;   // 10011; the Space key was released
constexpr UINT WM_VOLUME_ARRIVED = WM_USER + 8988; // 10012; wParam: the new volume's drive letter
constexpr UINT WM_VOLUME_REMOVED = WM_USER + 8989; // 10013; wParam: the drive letter of the volume gone
constexpr UINT WM_REPAIR_MOVE_RECORD = WM_USER + 8990; // 10014; from a repair worker, sent; lParam: const RepairMoveRequest* (tools/RepairAviJob.h), valid during the call
constexpr UINT WM_REPAIR_STEP = WM_USER + 8994; // 10018; from a repair worker, sent; lParam: const RepairWaitStep* (app/RepairStarter.h), valid during the call

// WM_LIST_HEADER_MENU's point: x in the low 16 bits, y in the high 16 bits,
// each as a 16-bit two's complement; decode it signed, as screens left of or
// above the primary one have negative coordinates.
constexpr LPARAM MakeHeaderPointParam(POINT p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }
constexpr POINT DecodeHeaderPoint(LPARAM lParam)
{
    const auto v = static_cast<std::uintptr_t>(lParam);
    return POINT { static_cast<std::int16_t>(LOWORD(v)), static_cast<std::int16_t>(HIWORD(v)) };
}

// The main view's window; null before the frame creates it. Read by worker threads.
extern std::atomic<HWND> g_hMainView;
// The primary screen in pixels, stored by the application object at start-up
// (1920x1080 until then, and on the headless back end).
extern std::atomic<int> g_nScreenWidth;
extern std::atomic<int> g_nScreenHeight;
// The size of the player's video surface.
extern std::atomic<int> g_nSurfaceBaseWidth;
extern std::atomic<int> g_nSurfaceBaseHeight;
// The monitor that holds the main view (screen pixels), refreshed at every
// enlarge or return: its height, left and top edges and width. The left and
// top are the monitor's own (one above, below or left of the primary has a
// non-zero top or a negative left); 0 until the first refresh.
extern std::atomic<int> g_nMonitorHeight;
extern std::atomic<int> g_nMonitorLeft;
extern std::atomic<int> g_nMonitorTop;
extern std::atomic<int> g_nMonitorWidth;
// 1 while the rear picture is shown mirrored; the renderer reads it on its threads.
extern std::atomic<int> g_bFlipRear;

// Stores the primary screen's size from the display (application start-up).
void StoreScreenMetrics();

// Posts to the main view; does nothing (FALSE) while there is none or its
// window is gone. Any thread.
BOOL PostToMainView(UINT msg, WPARAM wParam, LPARAM lParam);
// Sends to the main view and returns its answer; 0 while there is none.
LRESULT SendToMainView(UINT msg, WPARAM wParam, LPARAM lParam);
