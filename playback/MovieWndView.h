// What a video window needs of the main view that owns it. CChildView
// implements it; the host program and the tests supply their own. Every call
// comes on the user-interface thread.
#pragma once

#include "platform/base/types.h"

class CWnd;
struct VideoState;

class MovieWndView {
public:
    virtual ~MovieWndView() = default;
    // The state the view keeps for channel 0 or 1 (null when closed or for any other channel).
    virtual VideoState* GetChannelState(int channel) = 0;
    // The "NumberOfChannel" setting: 2 when both channels are shown.
    virtual int GetNumberOfChannel() = 0;
    // Enlarges that channel's window to the whole monitor (1) or restores the
    // layout (0); stores the monitor's height in g_nMonitorHeight. Returns 1.
    virtual int ToggleFullScreen(int channel, int enlarge) = 0;
    // Invalidate the whole front or rear video window, with erase.
    virtual void RedrawFrontWnd() = 0;
    virtual void RedrawRearWnd() = 0;
    // The floating control bar, or null while the view has none.
    virtual CWnd* GetControlBar() = 0;
};
