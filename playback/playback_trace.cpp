/*
 * Keeps the trace sink in an atomic pointer that any thread may read; null means no tracing.
 */
#include "playback/playback_trace.h"

#include <atomic>

namespace {
std::atomic<PlaybackTrace*> g_trace { nullptr };
} // namespace

void set_playback_trace(PlaybackTrace* trace) { g_trace = trace; }

PlaybackTrace* playback_trace() { return g_trace.load(); }
