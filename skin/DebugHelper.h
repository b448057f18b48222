// The skinned controls' diagnostic lines. They go to the program's trace
// (platform/base/trace.h) as data: the caller's text is never used as a format,
// and no other program's window is looked for or sent anything.
#pragma once

#include <string_view>

struct DebugHelperLoc {
    const char* file = "";
    int line = 0;
    int level = 0;
};

// Writes "$$@@<file>(<line>)$$@@<level>$$@@<text>" to the trace. Returns 0.
int DebugHelperTrace(const DebugHelperLoc& location, std::string_view text);
