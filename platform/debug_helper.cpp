/*
 * Joins the file (empty when null), line, level and text with a fixed marker into one line for
 * platform::trace; returns 0.
 */
#include "platform/debug_helper.h"

#include "platform/trace.h"

#include <string>

int DebugHelperTrace(const DebugHelperLoc& location, std::string_view text)
{
    std::string line = "$$@@";
    line += location.file ? location.file : "";
    line += "(" + std::to_string(location.line) + ")$$@@" + std::to_string(location.level) + "$$@@";
    line += text;
    platform::trace(line);
    return 0;
}
