// Files and folders dropped on a skinned window go to the main view: a folder
// as WM_OPEN_FOLDER, a regular file as WM_OPEN_RECFILE, sent one by one in
// drop order; a path whose status cannot be read, or anything else, is
// skipped. UI thread. The caller still owns the drop (DragFinish).
#pragma once

#include "platform/window/window.h"

void SendDroppedPathsToMainView(HDROP hDropInfo);
