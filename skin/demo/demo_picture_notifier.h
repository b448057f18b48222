// The skin demo's animated picture (the busy GIF, resource 327) and its
// pop-up notifier (skin 314) sliding out of the taskbar's edge, set up as the
// main view sets up its own.
#pragma once

#include "platform/window/cwnd.h"

#include <memory>

class CPictureEx;
class CTaskbarNotifier;

struct DemoPictureNotifier {
    DemoPictureNotifier();
    ~DemoPictureNotifier();
    std::unique_ptr<CPictureEx> picture;
    std::unique_ptr<CTaskbarNotifier> notifier;
};

// Where the picture goes in the frame's client area (the X11 test reads it).
constexpr int DEMO_PICTURE_X = 600, DEMO_PICTURE_Y = 4;

// Creates both over `frame`, starts the animation and shows the notice.
// Destroy the result before the frame.
std::unique_ptr<DemoPictureNotifier> ShowPictureAndNotifier(CWnd& frame);
