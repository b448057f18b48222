// The player's presentation operations a video window calls. The program
// gives every window the one that forwards to the renderer set
// (presentation_player(), PresentationPlayer.h); tests give a recording one, so that the window's
// behaviour is checked without renderers.
#pragma once

struct VideoState;

class VideoWindowPlayer {
public:
    virtual ~VideoWindowPlayer() = default;
    virtual int IsDisplayEnabled(VideoState* is) = 0;
    virtual int SetDisplayEnabled(VideoState* is, int on) = 0;
    // The channel shown enlarged (0 or 1), 0xFFFF when none.
    virtual int GetDisplayChannel() = 0;
    virtual void RequestRedraw(VideoState* is, int with_zoom) = 0;
    virtual void ZoomSelect(VideoState* is, int mode, int x1, int y1, int x2, int y2) = 0;
    virtual void ZoomTrack(VideoState* is, int x1, int y1, int x2, int y2) = 0;
};
