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
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

// Opens `file` (or /dev/null) as descriptor `fd` in the child.
void redirect(int fd, const std::filesystem::path& file)
{
    int opened = file.empty() ? ::open("/dev/null", O_WRONLY) : ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (opened >= 0) {
        dup2(opened, fd);
        close(opened);
    }
}

} // namespace

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
    const std::filesystem::path& out, const std::filesystem::path& err)
{
    stop();
    if (argv.empty())
        return false;
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // The child of a process whose player threads may run: glibc keeps
        // malloc usable after fork, and nothing else here takes a lock.
        for (const std::string& entry : env) {
            size_t eq = entry.find('=');
            if (eq == std::string::npos)
                continue;
            std::string name = entry.substr(0, eq), value = entry.substr(eq + 1);
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        int null_in = ::open("/dev/null", O_RDONLY);
        if (null_in >= 0)
            dup2(null_in, 0);
        redirect(1, out);
        redirect(2, err);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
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
    if (r == 0)
        return false;
    if (r == m_pid) {
        m_exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_total_cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        m_max_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB
    }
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
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields 3.. after the name: utime is the 14th field of the line, stime the 15th.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::strtod(field.c_str(), nullptr);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ChildProcess::peak_rss_mb() const
{
    return m_pid > 0 ? status_mb("/proc/" + std::to_string(m_pid) + "/status", "VmHWM:") : NAN;
}

bool ChildProcess::wait(double timeout)
{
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
        reap(0);
    }
}

} // namespace bench
