#include "tests/support/write_faults.h"

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
