// The two video windows a benchmark starts the player with: the player makes
// its renderers for them (headless unless DISPLAY is set). A benchmark that
// does not look at the pictures installs a DroppedPictures output beside them.
#pragma once

#include "playback/picture_output.h"

namespace bench {

// Two hidden 960x540 top-level windows; false when either cannot be made.
bool make_video_windows(HWND (&windows)[2]);
void destroy_video_windows(HWND (&windows)[2]);

// A picture output that takes every picture and shows none.
class DroppedPictures : public PictureOutput {
public:
    PictureSurface surface() override { return {}; }
    HRESULT WriteFrame(int, RendererKind, int, BYTE*) override { return 0; }
    HRESULT PresentNext(int, RendererKind, int) override { return 0; }
    HRESULT RepresentCurrentFrame(int, RendererKind) override { return 0; }
};

} // namespace bench
