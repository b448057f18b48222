/*
 * Sends each trace line to every live TraceCapture and, when ROVANA_TRACE is set to something
 * other than empty or "0", to stderr, adding a newline if the line lacks one. One mutex guards the
 * list of captures and their texts, so a line appears in every capture whole even when several
 * threads trace at once. Wide text is converted with to_utf8 and formatted lines come from
 * vformat, both before the lock is taken.
 */
#include "platform/base/trace.h"

#include "platform/base/text.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform {

namespace {
// Guards the captures and their texts; a line reaches every capture at once.
std::mutex g_trace_mutex;
// Each pointer is a string owned by a TraceCapture; its constructor adds it and its destructor
// removes it.
std::vector<std::string*> g_captures;

bool trace_to_stderr()
{
    // The variable is read once, on the first trace; later changes to it have no effect.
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
        for (std::string* capture : g_captures) {
            capture->append(text);
            if (text.empty() || text.back() != '\n')
                *capture += '\n';
        }
        if (trace_to_stderr()) {
            std::fwrite(text.data(), 1, text.size(), stderr);
            if (text.empty() || text.back() != '\n')
                std::fputc('\n', stderr);
        }
    }
    // Writing to stderr, or appending, may change errno, so the caller's value is put back.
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

TraceCapture::TraceCapture()
    : m_text(std::make_unique<std::string>())
{
    std::lock_guard lock(g_trace_mutex);
    g_captures.push_back(m_text.get());
}

TraceCapture::~TraceCapture()
{
    std::lock_guard lock(g_trace_mutex);
    // A capture is found by the address of its string, which its unique_ptr keeps fixed for the
    // capture's whole life.
    std::erase(g_captures, m_text.get());
}

std::string TraceCapture::text() const
{
    std::lock_guard lock(g_trace_mutex);
    // The copy is taken under the lock, so the caller gets a snapshot that other threads cannot
    // change.
    return *m_text;
}

bool TraceCapture::contains(std::string_view needle) const { return text().find(needle) != std::string::npos; }

} // namespace platform
