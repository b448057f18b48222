// The video windows' player in the program: each call goes to the player's
// presentation operations (player.h), which reach the renderer set.
#pragma once

#include "playback/VideoWindowPlayer.h"

class PresentationPlayer : public VideoWindowPlayer {
public:
    int IsDisplayEnabled(VideoState* is) override;
    int SetDisplayEnabled(VideoState* is, int on) override;
    int GetDisplayChannel() override;
    void RequestRedraw(VideoState* is, int with_zoom) override;
    void ZoomSelect(VideoState* is, int mode, int x1, int y1, int x2, int y2) override;
    void ZoomTrack(VideoState* is, int x1, int y1, int x2, int y2) override;
};

// The one the program's video windows share.
VideoWindowPlayer& presentation_player();
