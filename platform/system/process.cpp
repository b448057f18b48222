#include "platform/system/process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// How long a program asked to end by SIGTERM may take before SIGKILL.
constexpr int kGraceMilliseconds = 2000;
// How often a wait with a cancel flag looks at it.
constexpr int64_t kCancelPollMilliseconds = 100;

int64_t now_ms()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads `pipe_fd` into `output` until it ends and reaps the child, or
// returns at `deadline` (monotonic ms, -1: none). `exited` and `status` say
// whether and how the child was reaped; a reaped pid is never signalled again.
void wait_for(pid_t pid, int pidfd, int& pipe_fd, std::string* output, int64_t deadline, bool& exited, int& status)
{
    std::array<char, 4096> buf;
    for (;;) {
        if (!exited) {
            bool block = pipe_fd < 0 && pidfd < 0 && deadline < 0;
            pid_t done = waitpid(pid, &status, block ? 0 : WNOHANG);
            if (done == pid) {
                exited = true;
            } else if (done < 0 && errno != EINTR) {
                exited = true; // reaped elsewhere: nothing to wait for, nothing to report
                status = -1;
            }
        }
        if (exited && pipe_fd < 0)
            return;
        int wait_ms = -1;
        if (deadline >= 0) {
            int64_t left = deadline - now_ms();
            if (left <= 0)
                return;
            wait_ms = int(left);
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (pipe_fd >= 0)
            fds[count++] = { pipe_fd, POLLIN, 0 };
        if (!exited && pidfd >= 0)
            fds[count++] = { pidfd, POLLIN, 0 };
        if (!exited && pidfd < 0) // no descriptor says when it ends: look again shortly
            wait_ms = wait_ms < 0 ? 10 : std::min(wait_ms, 10);
        if (count == 0) {
            struct timespec pause { 0, long(wait_ms) * 1000 * 1000 };
            nanosleep(&pause, nullptr);
            continue;
        }
        if (poll(fds, count, wait_ms) > 0 && pipe_fd >= 0 && fds[0].revents) {
            ssize_t n = read(pipe_fd, buf.data(), buf.size());
            if (n > 0) {
                output->append(buf.data(), size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(pipe_fd);
                pipe_fd = -1;
            }
        }
    }
}

} // namespace

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options, std::string* output)
{
    RunResult result;
    if (argv.empty())
        return result;
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipe_fds[2] = { -1, -1 };
    if (output && pipe2(pipe_fds, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!options.output_file.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (output)
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    if (!options.working_folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.working_folder.c_str());

    pid_t pid = -1;
    int rc = options.search_path ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                                 : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output)
        close(pipe_fds[1]);
    int pipe_fd = output ? pipe_fds[0] : -1;
    if (rc != 0) {
        if (pipe_fd >= 0)
            close(pipe_fd);
        return result;
    }
    result.started = true;
    int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    bool exited = false;
    int64_t deadline = options.timeout.count() > 0 ? now_ms() + options.timeout.count() : -1;
    for (;;) {
        // With a cancel flag the wait wakes up now and then to look at it.
        int64_t until = deadline;
        if (options.cancel)
            until = deadline < 0 ? now_ms() + kCancelPollMilliseconds
                                 : std::min(deadline, now_ms() + kCancelPollMilliseconds);
        wait_for(pid, pidfd, pipe_fd, output, until, exited, status);
        if ((exited && pipe_fd < 0) || until < 0 || (deadline >= 0 && now_ms() >= deadline))
            break;
        if (!options.cancel || options.cancel->load()) {
            result.cancelled = options.cancel != nullptr;
            break;
        }
    }
    if ((deadline >= 0 || result.cancelled) && (!exited || pipe_fd >= 0)) {
        result.timed_out = !result.cancelled;
        if (!exited) {
            kill(pid, SIGTERM);
            wait_for(pid, pidfd, pipe_fd, output, now_ms() + kGraceMilliseconds, exited, status);
        }
        if (!exited) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    if (pipe_fd >= 0)
        close(pipe_fd);
    if (pidfd >= 0)
        close(pidfd);
    if (status == -1)
        return result;
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

int run_program(const std::vector<std::string>& argv, std::string* output)
{
    return run_program(argv, RunOptions {}, output).exit_code;
}

bool program_available(const std::string& program)
{
    // The name is an argument of the shell's own command, not part of its script.
    return run_program({ "sh", "-c", "command -v \"$1\" >/dev/null", "sh", program }) == 0;
}

} // namespace platform
