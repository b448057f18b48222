// The skin demo's playlist: the skinned list with its header and both bars,
// Korean and English rows, one row playing and two selected. Where it sits
// in the frame is fixed here (the X11 test probes it).
#pragma once

#include "platform/window/cwnd.h"
#include "skin/ResStorage.h"

#include <memory>

class DemoPlaylist;
struct DemoPlaylistDeleter {
    void operator()(DemoPlaylist* playlist) const;
};
using DemoPlaylistPtr = std::unique_ptr<DemoPlaylist, DemoPlaylistDeleter>;

// The playlist's rectangle in the frame's client coordinates, bars included.
constexpr RECT DEMO_PLAYLIST_RECT { 440, 114, 690, 374 };
// Builds it in `frame`; the frame keeps the object as long as its window.
DemoPlaylistPtr BuildDemoPlaylist(ResStorage& store, CWnd* frame);

// The demo's row states, for the screenshot check: the playing row, the selected rows.
constexpr int DEMO_PLAYING_ROW = 1;
constexpr int DEMO_SELECTED_ROWS[2] = { 3, 4 };
