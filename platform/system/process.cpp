#include "platform/system/process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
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

// `program` as execvp would find it in PATH; false when no folder of PATH holds it.
bool find_in_path(std::string& program)
{
    if (program.find('/') != std::string::npos)
        return true;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        std::string candidate = end > start ? folders.substr(start, end - start) : ".";
        candidate += "/" + program;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            program = candidate;
            return true;
        }
        if (end == folders.size())
            return false;
        start = end + 1;
    }
}

// Everything the child needs between vfork and exec, made by the parent.
struct ChildPlan {
    const char* program = nullptr; // a path: never looked up in the child
    char* const* argv = nullptr;
    const char* output_file = nullptr; // standard output and error; null: /dev/null
    int pipe_write = -1;               // when set, standard output goes here
    const char* working_folder = nullptr;
    pid_t parent = 0;
    sigset_t parent_mask {};
    // The errno of the step that failed in the child; 0 when it exec'd.
    volatile int error = 0;
};

// Puts `fd` at `target` without close-on-exec; false (errno set) on failure.
bool place_descriptor(int fd, int target)
{
    if (fd < 0)
        return false;
    if (fd == target)
        return fcntl(fd, F_SETFD, 0) == 0;
    return dup2(fd, target) == target;
}

// The child of vfork: it runs on our memory until execve, so it only makes
// system calls, and writes nothing of ours but plan.error.
[[noreturn]] void become_program(ChildPlan& plan)
{
    // Our handlers are not the program's: those we installed go back to the
    // default (ignored signals stay ignored, as exec keeps them).
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN) {
            struct sigaction restored {};
            restored.sa_handler = SIG_DFL;
            sigaction(sig, &restored, nullptr);
        }
    }
    // The program dies with the thread that waits for it (SIGKILL), so a
    // killed program leaves no converter running. When that thread died
    // before this line, the signal will never come: give up at once.
    bool ok = prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == plan.parent;
    ok = ok && place_descriptor(open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
    if (ok && plan.output_file) {
        ok = place_descriptor(open(plan.output_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), 1)
            && dup2(1, 2) == 2;
    } else if (ok) {
        ok = place_descriptor(open("/dev/null", O_WRONLY | O_CLOEXEC), 1)
            && place_descriptor(open("/dev/null", O_WRONLY | O_CLOEXEC), 2);
    }
    if (ok && plan.pipe_write >= 0)
        ok = dup2(plan.pipe_write, 1) == 1;
    if (ok && plan.working_folder)
        ok = chdir(plan.working_folder) == 0;
    if (ok) {
        sigprocmask(SIG_SETMASK, &plan.parent_mask, nullptr);
        execve(plan.program, plan.argv, environ);
    }
    plan.error = errno ? errno : ECHILD;
    _exit(127);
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
    std::string program = argv[0];
    if (options.search_path && !find_in_path(program)) {
        if (output) {
            close(pipe_fds[0]);
            close(pipe_fds[1]);
        }
        return result;
    }
    ChildPlan plan;
    plan.program = program.c_str();
    plan.argv = args.data();
    plan.output_file = options.output_file.empty() ? nullptr : options.output_file.c_str();
    plan.pipe_write = output ? pipe_fds[1] : -1;
    plan.working_folder = options.working_folder.empty() ? nullptr : options.working_folder.c_str();
    plan.parent = getpid();
    // No signal may reach a handler of ours in the child, which shares our
    // memory until it execs: every signal waits until the child resets them.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &plan.parent_mask);
    const pid_t pid = vfork();
    if (pid == 0)
        become_program(plan);
    pthread_sigmask(SIG_SETMASK, &plan.parent_mask, nullptr);
    if (output)
        close(pipe_fds[1]);
    int pipe_fd = output ? pipe_fds[0] : -1;
    // vfork returns once the child has exec'd or given up: its error is known now.
    if (pid > 0 && plan.error != 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (pid < 0 || plan.error != 0) {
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
