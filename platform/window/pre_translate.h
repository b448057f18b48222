// The PreTranslateMessage chain of the framework's windows, as the pump calls
// it: TRUE when a window on the way from the target up to its top-level
// window consumed the message. Messages for windows without a CWnd pass.
#pragma once

#include "platform/base/messages.h"

namespace platform {

bool pre_translate_message(MSG& msg);
// Forgets a WM_QUIT seen by run_until_idle (a test's clean start).
void forget_quit();

} // namespace platform
