#include "tests/support/write_faults.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace rovana::test {

namespace {

// The fault of InChildWithWriteFault, set in its child only.
const WriteFault* g_fault = nullptr;

// Whether a write or an allocation of `fd` up to `end` meets the fault: the
// child ends there, or the call is to fail with ENOSPC (true).
bool Refused(int fd, std::uint64_t end)
{
    struct stat st {};
    if (!g_fault || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (!g_fault->ends && (end <= g_fault->room || end <= static_cast<std::uint64_t>(st.st_size)))
        return false;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = '\0';
    if (!g_fault->applies(path))
        return false;
    if (g_fault->ends)
        _exit(0);
    return true;
}

} // namespace

} // namespace rovana::test

// The calls a writer reaches its files through, seen before the C library's
// (a definition in the program comes first); without a fault they go on to
// the next definition, a sanitizer's own where there is one, so that it still
// sees every write.
extern "C" ssize_t write(int fd, const void* buffer, size_t count)
{
    if (rovana::test::g_fault && count > 0) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= 0 && rovana::test::Refused(fd, static_cast<std::uint64_t>(at) + count)) {
            errno = ENOSPC;
            return -1;
        }
    }
    using Call = ssize_t (*)(int, const void*, size_t);
    static const auto next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "write"));
    return next ? next(fd, buffer, count) : ::syscall(SYS_write, fd, buffer, count);
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset)
{
    if (rovana::test::g_fault && count > 0 && rovana::test::Refused(fd, static_cast<std::uint64_t>(offset) + count)) {
        errno = ENOSPC;
        return -1;
    }
    using Call = ssize_t (*)(int, const void*, size_t, off_t);
    static const auto next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "pwrite"));
    return next ? next(fd, buffer, count, offset) : ::syscall(SYS_pwrite64, fd, buffer, count, offset);
}

extern "C" int posix_fallocate(int fd, off_t offset, off_t length)
{
    if (rovana::test::g_fault && length > 0 &&
        rovana::test::Refused(fd, static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(length)))
        return ENOSPC;
    using Call = int (*)(int, off_t, off_t);
    static const auto next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "posix_fallocate"));
    return next ? next(fd, offset, length) : ENOSYS;
}

namespace rovana::test {

namespace {

// Waits for the child; true when it exited with status 1 (body's true).
bool ExitedWithSuccess(pid_t pid, bool* killed = nullptr)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    if (killed)
        *killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

} // namespace

bool InChildWithFileLimit(std::uint64_t limit, const std::function<bool()>& body)
{
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit rl { rlim_t(limit), rlim_t(limit) };
        setrlimit(RLIMIT_FSIZE, &rl);
        _exit(body() ? 1 : 0);
    }
    return ExitedWithSuccess(pid);
}

bool InChildWithWriteFault(const WriteFault& fault, const std::function<bool()>& body)
{
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        g_fault = &fault;
        _exit(body() ? 1 : 0);
    }
    return ExitedWithSuccess(pid);
}

KillOutcome InChildKilledAfter(std::chrono::microseconds delay, const std::function<bool()>& body)
{
    pid_t pid = fork();
    if (pid < 0)
        return {};
    if (pid == 0)
        _exit(body() ? 1 : 0);
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);
    // A child that already ended is a zombie until reaped, so its pid cannot
    // have been reused by the time of this kill.
    kill(pid, SIGKILL);
    KillOutcome outcome;
    outcome.succeeded = ExitedWithSuccess(pid, &outcome.killed);
    return outcome;
}

KillOutcome InChildWithin(std::chrono::milliseconds limit, const std::function<bool()>& body)
{
    pid_t pid = fork();
    if (pid < 0)
        return {};
    if (pid == 0)
        _exit(body() ? 1 : 0);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    KillOutcome outcome;
    if (done == pid) {
        outcome.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 1;
        return outcome;
    }
    kill(pid, SIGKILL);
    outcome.succeeded = ExitedWithSuccess(pid, &outcome.killed);
    return outcome;
}

std::chrono::microseconds TimeInChild(const std::function<bool()>& body)
{
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0)
        return {};
    if (pid == 0)
        _exit(body() ? 1 : 0);
    ExitedWithSuccess(pid);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

int KillAtSpreadInstants(int runs, const std::function<void()>& prepare, const std::function<bool()>& body,
    const std::function<void(const KillOutcome&)>& after)
{
    // The quickest of a few runs: one slowed by a busy machine would push
    // every kill past the end of the work (and make the sweep slow).
    std::chrono::microseconds quickest = std::chrono::microseconds::max();
    for (int sample = 0; sample < 3; ++sample) {
        prepare();
        quickest = std::min(quickest, TimeInChild(body));
    }
    // A tenth past it, so that the last runs finish whole.
    const auto span = quickest * 11 / 10;
    int killed = 0;
    for (int run = 0; run < runs; ++run) {
        prepare();
        const KillOutcome outcome = InChildKilledAfter(span * run / runs, body);
        killed += outcome.killed;
        after(outcome);
    }
    return killed;
}

} // namespace rovana::test
