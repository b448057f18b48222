/*
 * Runs another program beside the benchmark. start launches it with posix_spawnp, with standard
 * input from /dev/null, its output sent to files, and our environment after the given changes.
 * running and wait poll reap with WNOHANG. Once the child has ended, reap stores its exit code,
 * CPU time and peak RSS from rusage and clears m_pid. While it still runs, cpu_seconds and
 * peak_rss_mb read /proc instead. stop sends SIGTERM, allows two seconds, then sends SIGKILL and
 * reaps, and start calls stop first, so one object holds at most one child.
 */
#include "bench/child_process.h"

#include "bench/playback_support.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

// Our environment with `changes` ("NAME=value"; "NAME=" removes NAME) applied.
std::vector<std::string> child_environment(const std::vector<std::string>& changes)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const std::string& change : changes) {
        // A change without '=' is ignored.
        size_t eq = change.find('=');
        if (eq == std::string::npos)
            continue;
        // The prefix keeps its '=', so "PATH=x" removes PATH but not a variable such as PATHX.
        const std::string prefix = change.substr(0, eq + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
        // "LANG=C" replaces LANG, while "LANG=" only removes it.
        if (eq + 1 < change.size())
            env.push_back(change);
    }
    return env;
}

std::vector<char*> pointers(const std::vector<std::string>& strings)
{
    std::vector<char*> p;
    for (const std::string& s : strings)
        p.push_back(const_cast<char*>(s.c_str()));
    p.push_back(nullptr);
    return p;
}

} // namespace

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
    const std::filesystem::path& out, const std::filesystem::path& err)
{
    stop();
    if (argv.empty())
        return false;
    // posix_spawn, not fork: a fork would mark every page of ours
    // copy-on-write, and our player threads would then pay a page fault per
    // page they next write (tens of milliseconds on a seek right after).
    std::fflush(stdout);
    std::fflush(stderr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // O_TRUNC gives each start fresh output files; an empty path sends the stream to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.empty() ? "/dev/null" : err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::vector<std::string> environment = child_environment(env);
    // `environment` is a named local so that envp's pointers outlive the spawn call.
    std::vector<char*> args = pointers(argv), envp = pointers(environment);
    pid_t pid = -1;
    // posix_spawnp searches PATH for args[0] and returns an error number rather than setting
    // errno.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    // The exit figures are reset only after a successful start.
    m_pid = pid;
    m_exit_code = -1;
    m_total_cpu = 0;
    m_max_rss_mb = 0;
    return true;
}

bool ChildProcess::reap(int options)
{
    if (m_pid <= 0)
        return true;
    int status = 0;
    rusage usage {};
    pid_t r = wait4(m_pid, &status, options, &usage);
    // With WNOHANG, 0 means the child is still running.
    if (r == 0)
        return false;
    if (r == m_pid) {
        m_exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // For example, user time 1 s + 500,000 µs and system time 0 s + 700,000 µs give 1 + 1.2 =
        // 2.2 s.
        m_total_cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        // For example, 204,800 KiB gives 200 MB.
        m_max_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB
    }
    // m_pid is cleared even when wait4 failed, so later calls treat the child as ended.
    m_pid = -1;
    return true;
}

bool ChildProcess::running() { return m_pid > 0 && !reap(WNOHANG); }

double ChildProcess::cpu_seconds() const
{
    if (m_pid <= 0)
        return NAN;
    std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold spaces: count fields after its closing one.
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return NAN;
    // Skipping ") " makes the first token field 3 of the line.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields 3.. after the name: utime is the 14th field of the line, stime the 15th.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::strtod(field.c_str(), nullptr);
    // For example, 250 + 50 ticks at 100 ticks per second gives 3.0 s.
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ChildProcess::peak_rss_mb() const
{
    return m_pid > 0 ? status_mb("/proc/" + std::to_string(m_pid) + "/status", "VmHWM:") : NAN;
}

bool ChildProcess::wait(double timeout)
{
    // Polls every 10 ms until the deadline; a timeout of 0 gives a single check.
    double end = wall() + timeout;
    while (m_pid > 0 && !reap(WNOHANG)) {
        if (wall() > end)
            return false;
        sleep_s(0.01);
    }
    return true;
}

void ChildProcess::stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    if (!wait(2.0)) {
        kill(m_pid, SIGKILL);
        // A blocking reap after SIGKILL leaves no zombie and records the exit figures.
        reap(0);
    }
}

} // namespace bench
