// The user interface's steps in the program's trace: one line "ui: <step>"
// for each window the view makes and sets up, each panel it shows or hides,
// each command and message it handles ("ui: SensorDlg.Create(161)",
// "ui: Stop"), a line feed in a step written as "\n" so that each step
// stays one line. ROVANA_TRACE=1 shows them; tests read them with
// platform::TraceCapture. Nothing is kept. Any thread.
#pragma once

#include "platform/base/trace.h"

#include <string>
#include <string_view>

inline constexpr std::string_view kUiTracePrefix = "ui: ";

inline void TraceUiStep(std::string_view step)
{
    std::string line(kUiTracePrefix);
    for (char c : step)
        line += c == '\n' ? std::string_view("\\n") : std::string_view(&c, 1);
    platform::trace(line);
}
