// mpv as the benchmark's second peer: one process playing the front with the
// rear as an external file, both stacked side by side
// (`--lavfi-complex=[vid1][vid2]hstack[vo]`), driven over its JSON IPC socket.
#pragma once

#include "bench/child_process.h"

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class MpvPeer {
public:
    struct Options {
        bool audio = false;          // the front's sound, through SDL's dummy driver
        std::string vo = "null";     // "null" or "x11"
        std::string geometry;        // e.g. "1920x540" (the stacked pair), empty: mpv's choice
        double speed = 1.0;
        double length = 0;           // s to play (--length), 0: all
        bool idle = false;           // start without a file; loadfile() opens it
        std::vector<std::string> env; // added to the child's environment ("DISPLAY=:5")
    };

    MpvPeer() = default;
    MpvPeer(const MpvPeer&) = delete;
    MpvPeer& operator=(const MpvPeer&) = delete;
    ~MpvPeer();

    // Starts mpv on the pair and connects to its socket. false (with the reason
    // on stderr) when either fails.
    bool start(const std::filesystem::path& front, const std::filesystem::path& rear, const Options& options);
    // Sends a command (the JSON array, e.g. `["seek",12.5,"absolute-percent"]`)
    // and waits for its reply: the reply's "data" as text ("" when it has none),
    // nullopt on an error reply, a closed socket or after `timeout` s.
    std::optional<std::string> command(const std::string& args, double timeout = 5.0);
    // A numeric property; NaN when unavailable.
    double get_number(const std::string& property);
    // Forgets the events received so far.
    void clear_events();
    // Waits for the event (e.g. "playback-restart"); the wall() time it arrived, NaN after `timeout` s.
    double wait_event(const std::string& name, double timeout);
    // Opens the pair again in the running player (the front; the rear comes
    // with --external-file). Its wall() time of sending, NaN when refused.
    double loadfile();
    // Quits (over the socket, then by signal) and reaps the process.
    void stop();
    ChildProcess& process() { return m_process; }

private:
    // Reads what the socket has, waiting up to `timeout` s for something; false when closed.
    bool read_some(double timeout);
    // The next complete line received, if any.
    std::optional<std::string> next_line();
    // Files each line waiting: replies by request id, events in m_events.
    void take_lines();

    ChildProcess m_process;
    std::filesystem::path m_socket;
    std::filesystem::path m_front;
    int m_fd = -1;
    int m_next_request = 1;
    std::string m_buffer;
    struct Event {
        std::string name;
        double at;
    };
    std::deque<Event> m_events;
    struct Reply {
        int request;
        std::optional<std::string> data;
    };
    std::deque<Reply> m_replies;
};

} // namespace bench
