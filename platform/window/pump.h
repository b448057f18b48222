// Driving the user-interface thread's messages: the program's main loop, and
// the calls a test uses instead of a loop.
#pragma once

#include "platform/base/messages.h"

#include <cstdint>

namespace platform {

// Handles one message the way the main loop does: the PreTranslateMessage
// chain from the target up to its top-level window, then TranslateMessage
// and DispatchMessage.
void process_message(MSG& msg);

// The main loop: runs until WM_QUIT and returns its exit code.
int run_message_loop();

// Handles every message that is ready now (sent, posted, input, paints and
// timers already due), until none is left. Does not move the clock.
// Returns the number of messages handled. A WM_QUIT met on the way stops it
// and stays visible through quit_requested().
int run_until_idle();

// Moves the installed VirtualClock forward by `ms`, stopping at every timer
// due on the way (in due order) and draining the queue at each stop. With the
// real clock it sleeps and drains.
void advance(std::uint64_t ms);

// Whether a WM_QUIT has been taken by run_until_idle, and its exit code.
bool quit_requested();
int quit_exit_code();

} // namespace platform
