// The main view's sizing arithmetic, apart from any window: where a one-channel
// picture goes in the video area, and the rules a frame resize by the border
// ends with. Rectangles in screen pixels; pure functions, any thread.
#pragma once

#include "platform/base/types.h"

namespace view_geometry {

// The 16:9 factor in single precision: the one-channel picture's sizes are
// truncated from float products, so 500 rows give 888 columns, not 889.
inline constexpr float kWideAspect = 1.7777778f;

// The picture's rectangle inside a video area of `width` x `height` whose
// top-left is (left, top): as wide as 16:9 allows at full height, else full
// width and centred vertically; centred horizontally either way.
inline RECT FitWidePicture(int left, int top, int width, int height)
{
    int w = static_cast<int>(static_cast<float>(height) * kWideAspect);
    int h = height;
    int y = top;
    if (width < w) {
        w = width;
        h = static_cast<int>(static_cast<float>(width) / kWideAspect);
        y = (height - h) / 2 + top;
    }
    const int x = left + (width - w) / 2;
    return RECT { x, y, x + w, y + h };
}

// Sizing hit codes of a border drag.
inline constexpr int kHitRight = 11, kHitTopRight = 14, kHitBottom = 15, kHitBottomLeft = 16, kHitBottomRight = 17;

// A dragged frame no smaller than the skin: the edge that was dragged gives
// way, the other stays where it is.
inline RECT ApplyMinimumSize(RECT r, int hitCode, SIZE skin)
{
    if (r.right - r.left < skin.cx) {
        if (hitCode == kHitRight || hitCode == kHitBottomRight || hitCode == kHitTopRight)
            r.right = r.left + skin.cx;
        else
            r.left = r.right - skin.cx;
    }
    if (r.bottom - r.top < skin.cy) {
        if (hitCode == kHitBottom || hitCode == kHitBottomLeft || hitCode == kHitBottomRight)
            r.bottom = r.top + skin.cy;
        else
            r.top = r.bottom - skin.cy;
    }
    return r;
}

// A dragged frame grown so that the two video windows get the same even
// width and the video area an even height: `fixedWidth` is what the borders
// and the divider take across, `fixedHeight` what the title and control
// panel take down.
inline RECT ApplyEvenSize(RECT r, int fixedWidth, int fixedHeight)
{
    const int v = r.right - r.left - fixedWidth;
    if (v % 2 != 0)
        r.right += 1;
    else if ((v / 2) % 2 != 0)
        r.right += 2;
    const int u = r.bottom - r.top - fixedHeight;
    if (u % 2 > 0)
        r.bottom += 1;
    return r;
}

} // namespace view_geometry
