// The popup menu of the on-screen answerer (screen_user.h): a topmost window
// of its own ("#32768", unmanaged: override-redirect on X11) that holds the
// mouse while it is open. Hover highlights, a click or Enter picks, Up and
// Down move over the items (not the separators); Esc or a press outside the
// menu dismisses it. A disabled item shows grey and cannot be picked. Like a
// list box, the window answers LB_GETITEMRECT (an item's client rectangle),
// for whoever drives it without eyes.
// Private to platform/. User-interface thread only.
#pragma once

#include "platform/system/user_interaction.h"

namespace platform {

// Runs the menu until an item is picked (its id) or the menu is dismissed (0).
UINT show_popup_menu(const PopupMenuRequest& request);

// Where a menu of `size` asked at `point` lies: its top-left corner at the
// point, moved inside the work area of the monitor nearest the point.
RECT place_popup(POINT point, SIZE size);

} // namespace platform
