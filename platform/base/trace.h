// The program's diagnostic trace: its debugger trace and console lines.
// Quiet unless ROVANA_TRACE is set (then it goes to stderr); tests
// can capture it. The text is always data, never a format.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

using TraceSink = std::function<void(std::string_view line)>;

// Writes one trace line (a trailing newline is not required).
void trace(std::string_view text);
void trace(std::wstring_view text);
// printf-style trace for fixed formats of the program's own.
void tracef(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Installs a sink that receives every line while it is installed, whether or
// not ROVANA_TRACE is set. Passing an empty function removes it.
void set_trace_sink(TraceSink sink);

// Captures trace lines for the lifetime of the object (tests).
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;
    std::string text() const;
    bool contains(std::string_view needle) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace platform
