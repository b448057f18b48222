#include "platform/base/trace.h"

#include "platform/base/text.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {
std::mutex g_trace_mutex;
TraceSink g_sink;

bool trace_to_stderr()
{
    static const bool enabled = [] {
        const char* v = std::getenv("ROVANA_TRACE");
        return v && *v && std::string_view(v) != "0";
    }();
    return enabled;
}
} // namespace

void trace(std::string_view text)
{
    // Callers trace a failure before they report it by errno.
    const int saved_errno = errno;
    {
        std::lock_guard lock(g_trace_mutex);
        if (g_sink)
            g_sink(text);
        if (trace_to_stderr()) {
            std::fwrite(text.data(), 1, text.size(), stderr);
            if (text.empty() || text.back() != '\n')
                std::fputc('\n', stderr);
        }
    }
    errno = saved_errno;
}

void trace(std::wstring_view text) { trace(std::string_view(to_utf8(text))); }

void tracef(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string line = vformat(fmt, args);
    va_end(args);
    trace(std::string_view(line));
}

void set_trace_sink(TraceSink sink)
{
    std::lock_guard lock(g_trace_mutex);
    g_sink = std::move(sink);
}

struct TraceCapture::State {
    mutable std::mutex mutex;
    std::string text;
};

TraceCapture::TraceCapture()
    : m_state(std::make_shared<State>())
{
    set_trace_sink([state = m_state](std::string_view line) {
        std::lock_guard lock(state->mutex);
        state->text.append(line);
        if (line.empty() || line.back() != '\n')
            state->text += '\n';
    });
}

TraceCapture::~TraceCapture() { set_trace_sink({}); }

std::string TraceCapture::text() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->text;
}

bool TraceCapture::contains(std::string_view needle) const { return text().find(needle) != std::string::npos; }

} // namespace platform
