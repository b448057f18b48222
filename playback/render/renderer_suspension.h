// The suspension of the channels' renderers while they are made again after a
// lost device. Before any call on channel c's renderers (write, present,
// re-present, overlays, capture, source rectangle) the caller looks at
// renderer_suspended[c]: at 1 the call is skipped and suspend_ack[c] becomes
// 1, else suspend_ack[c] becomes 0 and the call is made. The renderer set
// suspends and resumes; the player also sets suspend_ack to 1 where a channel
// stops using its renderers (start, pause, close). Any thread.
#pragma once

#include <atomic>

// 1: the channel must not touch its renderers.
extern std::atomic<int> renderer_suspended[2];
// 1: the channel is known not to be using its renderers (closed, or its last
// attempt found them suspended); 0 right before a renderer call.
extern std::atomic<int> suspend_ack[2];
