// A program the benchmark runs beside itself (a peer player, the host program,
// Xvfb): started without a shell, its output sent to files, and stopped and
// reaped by its owner. The figures of a running child come from /proc; those
// of an ended one from its rusage.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Stops a child still running.
    ~ChildProcess();

    // Starts `argv` (argv[0] looked up in PATH) with `env` ("NAME=value",
    // "NAME=" removes NAME) added to ours. Standard output and error go to the
    // files named, or to /dev/null when empty. false when it could not start.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
        const std::filesystem::path& out = {}, const std::filesystem::path& err = {});
    bool running();
    pid_t pid() const { return m_pid; }
    // CPU seconds (user + system, all threads) so far; NaN when not running.
    double cpu_seconds() const;
    // Peak resident set (VmHWM) so far in MB; NaN when not running.
    double peak_rss_mb() const;
    // Waits up to `timeout` s for the exit; true when it has ended.
    bool wait(double timeout);
    // SIGTERM, then SIGKILL after two seconds; reaps it.
    void stop();
    // After the end: the exit code (-1 when killed by a signal), total CPU seconds and peak RSS (MB).
    int exit_code() const { return m_exit_code; }
    double total_cpu_seconds() const { return m_total_cpu; }
    double max_rss_mb() const { return m_max_rss_mb; }

private:
    bool reap(int options);
    pid_t m_pid = -1;
    int m_exit_code = -1;
    double m_total_cpu = 0;
    double m_max_rss_mb = 0;
};

} // namespace bench
