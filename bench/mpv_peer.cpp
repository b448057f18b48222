/*
 * Drives an mpv child over its JSON IPC Unix socket, one JSON object per line each way. start
 * launches mpv and retries connecting until the socket appears; command sends a line tagged with a
 * fresh request_id and reads until the reply with that id arrives. read_some appends received
 * bytes to m_buffer, and take_lines files each complete line as an event, stamped with its wall()
 * arrival time, or as a reply. Whatever arrives while waiting for something else stays queued for
 * later waits. stop quits over the socket, stops the child, clears every queue and removes the
 * socket file.
 */
#include "bench/mpv_peer.h"

#include "bench/playback_support.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bench {

namespace {

// Seconds mpv has to create its socket.
constexpr double MPV_START_TIMEOUT = 10.0;

// `text` as a JSON string literal.
std::string json_string(const std::string& text)
{
    // Escapes only quotes and backslashes, so the path `a\b` becomes `"a\\b"`.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// The raw value of a top-level field of one of mpv's one-line JSON objects:
// a string without its quotes, anything else as written. nullopt when absent.
std::optional<std::string> json_field(const std::string& line, const std::string& name)
{
    // The first occurrence of `"name":` anywhere in the line is used, and no space is allowed
    // between the colon and the value.
    std::string key = "\"" + name + "\":";
    size_t at = line.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    size_t i = at + key.size();
    // An escaped character is kept as its second byte: `\"` yields `"` and `\n` yields `n`.
    if (i < line.size() && line[i] == '"') {
        std::string value;
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size())
                ++i;
            value += line[i];
        }
        return value;
    }
    // A non-string value runs to the first comma or closing brace outside brackets:
    // `{"data":[1,2],"error":"success"}` gives `[1,2]`, and `{"data":12.5}` gives `12.5`.
    int depth = 0;
    size_t start = i;
    for (; i < line.size(); ++i) {
        char c = line[i];
        if (c == '[' || c == '{')
            ++depth;
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
        else if ((c == ',' || c == '}') && depth == 0)
            break;
    }
    return line.substr(start, i - start);
}

} // namespace

MpvPeer::~MpvPeer() { stop(); }

bool MpvPeer::start(const fs::path& front, const fs::path& rear, const Options& options)
{
    // Stopping first means a second start leaves no earlier child or socket behind.
    stop();
    m_front = front;
    m_socket = fs::temp_directory_path() / ("rovana-bench-mpv-" + std::to_string(getpid()) + ".sock");
    // Removing a leftover socket file keeps connect from reaching a stale path before mpv creates
    // its own.
    fs::remove(m_socket);
    std::vector<std::string> argv = { "mpv", "--no-config", "--really-quiet", "--no-terminal", "--keep-open=no",
        "--vo=" + options.vo, "--input-ipc-server=" + m_socket.string(), "--external-file=" + rear.string(),
        "--lavfi-complex=[vid1][vid2]hstack[vo]" };
    // Sound through SDL like every other player here (SDL_AUDIODRIVER=dummy below).
    argv.push_back(options.audio ? "--ao=sdl" : "--no-audio");
    if (!options.geometry.empty())
        argv.push_back("--geometry=" + options.geometry);
    if (options.speed != 1.0)
        argv.push_back("--speed=" + std::to_string(options.speed));
    if (options.length > 0)
        argv.push_back("--length=" + std::to_string(options.length));
    if (options.idle)
        argv.push_back("--idle=yes");
    else
        argv.push_back(front.string());
    std::vector<std::string> env = options.env;
    env.push_back("SDL_AUDIODRIVER=dummy");
    if (!m_process.start(argv, env)) {
        std::fprintf(stderr, "mpv: cannot start\n");
        return false;
    }
    // Retries every 20 ms and stops early if mpv exits before its socket accepts.
    double end = wall() + MPV_START_TIMEOUT;
    while (wall() < end && m_process.running()) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_socket.c_str());
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            m_fd = fd;
            return true;
        }
        if (fd >= 0)
            close(fd);
        sleep_s(0.02);
    }
    std::fprintf(stderr, "mpv: no IPC socket at %s\n", m_socket.c_str());
    stop();
    return false;
}

bool MpvPeer::read_some(double timeout)
{
    if (m_fd < 0)
        return false;
    pollfd p { m_fd, POLLIN, 0 };
    // A negative timeout becomes an immediate poll; fractions of a millisecond are dropped.
    int ready = poll(&p, 1, static_cast<int>(std::max(0.0, timeout) * 1000));
    // A timeout or an interrupted poll counts as still open, so callers check their own deadline
    // again; any other poll error counts as closed.
    if (ready <= 0)
        return ready == 0 || errno == EINTR;
    char chunk[4096];
    ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
    // Zero bytes means mpv closed the socket; m_fd becomes -1, so later commands return nullopt at
    // once.
    if (n <= 0) {
        close(m_fd);
        m_fd = -1;
        return false;
    }
    m_buffer.append(chunk, static_cast<size_t>(n));
    take_lines();
    return true;
}

std::optional<std::string> MpvPeer::next_line()
{
    size_t end = m_buffer.find('\n');
    if (end == std::string::npos)
        return std::nullopt;
    std::string line = m_buffer.substr(0, end);
    m_buffer.erase(0, end + 1);
    return line;
}

void MpvPeer::take_lines()
{
    while (auto line = next_line()) {
        if (auto event = json_field(*line, "event")) {
            m_events.push_back({ *event, wall() });
            continue;
        }
        auto request = json_field(*line, "request_id");
        if (!request)
            continue;
        std::optional<std::string> data;
        // Only a "success" reply carries data ("" when it has no data field); any other reply is
        // stored with nullopt, which command returns.
        if (json_field(*line, "error").value_or("") == "success")
            data = json_field(*line, "data").value_or("");
        m_replies.push_back({ std::atoi(request->c_str()), data });
    }
}

std::optional<std::string> MpvPeer::command(const std::string& args, double timeout)
{
    if (m_fd < 0)
        return std::nullopt;
    // Ids start at 1 and only increase, so a late reply to an earlier timed-out request cannot
    // match.
    int request = m_next_request++;
    std::string text = "{\"command\":" + args + ",\"request_id\":" + std::to_string(request) + "}\n";
    // MSG_NOSIGNAL turns a write to a closed socket into an error instead of SIGPIPE.
    if (send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
        return std::nullopt;
    double end = wall() + timeout;
    for (;;) {
        // Replies to other requests stay queued for their own callers.
        for (auto it = m_replies.begin(); it != m_replies.end(); ++it)
            if (it->request == request) {
                auto data = it->data;
                m_replies.erase(it);
                return data;
            }
        double left = end - wall();
        if (left <= 0 || !read_some(left))
            return std::nullopt;
    }
}

double MpvPeer::get_number(const std::string& property)
{
    auto data = command("[\"get_property\"," + json_string(property) + "]");
    // A reply without data, or one such as `null` where strtod reads no number, gives NaN.
    if (!data || data->empty())
        return NAN;
    char* end = nullptr;
    double value = std::strtod(data->c_str(), &end);
    return end != data->c_str() ? value : NAN;
}

void MpvPeer::clear_events()
{
    pollfd p { m_fd, POLLIN, 0 };
    // Drains only what is already readable, without waiting, so stale events are dropped together
    // with the queue.
    while (m_fd >= 0 && poll(&p, 1, 0) > 0 && read_some(0)) {
    }
    m_events.clear();
}

double MpvPeer::wait_event(const std::string& name, double timeout)
{
    double end = wall() + timeout;
    for (;;) {
        // Events with other names are discarded while searching.
        while (!m_events.empty()) {
            Event event = m_events.front();
            m_events.pop_front();
            if (event.name == name)
                return event.at;
        }
        double left = end - wall();
        if (left <= 0 || !read_some(left))
            return NAN;
    }
}

double MpvPeer::loadfile()
{
    clear_events();
    // The time is taken before sending, so it also covers the command's round trip.
    double sent = wall();
    return command("[\"loadfile\"," + json_string(m_front.string()) + "]") ? sent : NAN;
}

void MpvPeer::stop()
{
    if (m_fd >= 0) {
        // The quit exchange may close the socket inside read_some, hence the second check.
        command("[\"quit\"]", 1.0);
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
        m_process.wait(3.0);
    }
    m_process.stop();
    m_buffer.clear();
    m_events.clear();
    m_replies.clear();
    if (!m_socket.empty()) {
        std::error_code ec;
        fs::remove(m_socket, ec);
    }
}

} // namespace bench
