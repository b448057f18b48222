// The program's diagnostic trace: its debugger trace and console lines.
// Quiet unless ROVANA_TRACE is set (then it goes to stderr); tests
// can capture it. The text is always data, never a format.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Writes one trace line (a trailing newline is not required).
void trace(std::string_view text);
void trace(std::wstring_view text);
// printf-style trace for fixed formats of the program's own.
void tracef(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Captures every trace line, whether or not ROVANA_TRACE is set, for the
// lifetime of the object (tests). Captures may overlap: each one alive gets
// every line written while it lives, from any thread.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;
    std::string text() const;
    bool contains(std::string_view needle) const;

private:
    // Where the lines go; its address is the capture's entry among the live ones.
    std::unique_ptr<std::string> m_text;
};

} // namespace platform
