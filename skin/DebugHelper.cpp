/*
 * Builds the trace line by appending the file, line, level and text between the markers, so the
 * text is only copied and never read as a format. Always returns 0.
 */
#include "skin/DebugHelper.h"

#include "platform/base/trace.h"

#include <string>

int DebugHelperTrace(const DebugHelperLoc& location, std::string_view text)
{
    std::string line;
    // A null file name leaves that field empty.
    line.append("$$@@").append(location.file ? location.file : "");
    line.append("(").append(std::to_string(location.line)).append(")$$@@");
    line.append(std::to_string(location.level)).append("$$@@").append(text);
    platform::trace(line);
    return 0;
}
