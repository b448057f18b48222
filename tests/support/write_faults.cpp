/*
 * Makes a writer's failures happen in forked children: a file-size limit, ENOSPC or an end or stop
 * at writes to chosen files, renames that refuse RENAME_NOREPLACE, and SIGKILL at a set or spread
 * instant. The faults reach the program through its own definitions of write, pwrite,
 * posix_fallocate, renameat2, renameat and linkat, which read g_fault and g_renameFault. Only a
 * child sets these, after the fork, so in the test process every call passes straight on. Children
 * report body's true as exit status 1, which ExitedWithSuccess reads. ChildProcess adds two pipes:
 * one holds the child until Start and one carries its body's text back.
 */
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
// The fault of InChildWithRenameFault, likewise.
const RenameFault* g_renameFault = nullptr;
// A `stops` fault stops the child once.
bool g_stopped = false;

// Whether a write or an allocation of `fd` up to `end` meets the fault: the
// child ends there, or the call is to fail with ENOSPC (true).
bool Refused(int fd, std::uint64_t end)
{
    // Only regular files can meet a fault, so pipes, sockets and terminals pass, as does a failed
    // fstat.
    struct stat st {};
    if (!g_fault || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // A stop happens once per child; after it every write passes, the stopping one included.
    if (g_fault->stops && g_stopped)
        return false;
    // An ENOSPC fault passes any write whose end stays within `room` or within the current size.
    // With room 100 and a 50-byte file, 60 bytes at offset 50 end at 110 and go on to the path
    // check, while 100 bytes at offset 0 of a 200-byte file pass. With `ends` or `stops` the size
    // plays no part.
    if (!g_fault->ends && !g_fault->stops && (end <= g_fault->room || end <= static_cast<std::uint64_t>(st.st_size)))
        return false;
    // The path comes from the descriptor's /proc/self/fd link; readlink writes no terminator, so
    // one byte is kept for it.
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    // A link that cannot be read lets the write through.
    if (n <= 0)
        return false;
    path[n] = '\0';
    if (!g_fault->applies(path))
        return false;
    // Status 0, which ExitedWithSuccess and Finish read as body's false.
    if (g_fault->ends)
        _exit(0);
    if (g_fault->stops) {
        // The write that stopped carries on once the test sends SIGCONT.
        if (!g_stopped) {
            g_stopped = true;
            ::raise(SIGSTOP);
        }
        return false;
    }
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
    // The end is the current offset plus count; lseek fails on pipes and sockets, whose writes
    // then pass unchecked, and empty writes are never checked.
    if (rovana::test::g_fault && count > 0) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= 0 && rovana::test::Refused(fd, static_cast<std::uint64_t>(at) + count)) {
            errno = ENOSPC;
            return -1;
        }
    }
    using Call = ssize_t (*)(int, const void*, size_t);
    // Looked up once, on the first call, as the next definition after this one; when none is found
    // the raw system call stands in.
    static const auto next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "write"));
    return next ? next(fd, buffer, count) : ::syscall(SYS_write, fd, buffer, count);
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset)
{
    // pwrite's own offset gives the end; the file position plays no part.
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
    // The refusal is the return value, not errno, as posix_fallocate reports its errors.
    if (rovana::test::g_fault && length > 0 &&
        rovana::test::Refused(fd, static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(length)))
        return ENOSPC;
    using Call = int (*)(int, off_t, off_t);
    static const auto next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "posix_fallocate"));
    // With no next definition the call reports ENOSYS instead of allocating.
    return next ? next(fd, offset, length) : ENOSYS;
}

extern "C" int renameat2(int oldFolder, const char* oldName, int newFolder, const char* newName, unsigned flags)
{
    // While a rename fault is set, any call with RENAME_NOREPLACE fails, whatever the names; calls
    // without that flag go through.
    if (rovana::test::g_renameFault && (flags & RENAME_NOREPLACE)) {
        errno = EINVAL;
        return -1;
    }
    using Call = int (*)(int, const char*, int, const char*, unsigned);
    static const auto next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "renameat2"));
    return next ? next(oldFolder, oldName, newFolder, newName, flags)
                : static_cast<int>(::syscall(SYS_renameat2, oldFolder, oldName, newFolder, newName, flags));
}

extern "C" int renameat(int oldFolder, const char* oldName, int newFolder, const char* newName)
{
    // The hook gets newName as passed, which may be relative to newFolder.
    if (rovana::test::g_renameFault && rovana::test::g_renameFault->before)
        rovana::test::g_renameFault->before(newName);
    using Call = int (*)(int, const char*, int, const char*);
    static const auto next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "renameat"));
    // The fallback is renameat2 with no flags, which acts as renameat.
    return next ? next(oldFolder, oldName, newFolder, newName)
                : static_cast<int>(::syscall(SYS_renameat2, oldFolder, oldName, newFolder, newName, 0));
}

extern "C" int linkat(int oldFolder, const char* oldName, int newFolder, const char* newName, int flags)
{
    // Hard links get the same hook as renames.
    if (rovana::test::g_renameFault && rovana::test::g_renameFault->before)
        rovana::test::g_renameFault->before(newName);
    using Call = int (*)(int, const char*, int, const char*, int);
    static const auto next = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "linkat"));
    return next ? next(oldFolder, oldName, newFolder, newName, flags)
                : static_cast<int>(::syscall(SYS_linkat, oldFolder, oldName, newFolder, newName, flags));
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
    // killed is true only when SIGKILL ended the child, so one that exited first reports not
    // killed.
    if (killed)
        *killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    // Status 1 stands for body's true; any other status or a death by signal counts as false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// Runs `body` in a child that `prepare` has set up first; true when it returned true.
bool InPreparedChild(const std::function<void()>& prepare, const std::function<bool()>& body)
{
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // prepare runs in the child alone, so limits and fault pointers never reach the test
        // process.
        prepare();
        _exit(body() ? 1 : 0);
    }
    return ExitedWithSuccess(pid);
}

} // namespace

bool InChildWithFileLimit(std::uint64_t limit, const std::function<bool()>& body)
{
    return InPreparedChild(
        [limit] {
            // With SIGXFSZ ignored, the write that passes the limit fails with EFBIG instead of
            // ending the child; soft and hard limits are both set to it.
            signal(SIGXFSZ, SIG_IGN);
            rlimit rl { rlim_t(limit), rlim_t(limit) };
            setrlimit(RLIMIT_FSIZE, &rl);
        },
        body);
}

bool InChildWithWriteFault(const WriteFault& fault, const std::function<bool()>& body)
{
    // The pointer aims at the child's copy of the caller's fault, which stays in place until the
    // child's _exit.
    return InPreparedChild([&fault] { g_fault = &fault; }, body);
}

bool InChildWithRenameFault(const RenameFault& fault, const std::function<bool()>& body)
{
    return InPreparedChild([&fault] { g_renameFault = &fault; }, body);
}

ChildProcess::ChildProcess(const WriteFault& fault, const std::function<std::string()>& body)
{
    // gate holds the child until Start writes a byte; answer carries body's text back. Both are
    // close-on-exec, so a program the body starts inherits neither.
    int gate[2], answer[2];
    if (::pipe2(gate, O_CLOEXEC) != 0)
        return;
    if (::pipe2(answer, O_CLOEXEC) != 0) {
        ::close(gate[0]);
        ::close(gate[1]);
        return;
    }
    // When fork fails, m_pid stays negative and the parent closes all four ends below.
    m_pid = fork();
    if (m_pid == 0) {
        ::close(gate[1]);
        ::close(answer[0]);
        char go = 0;
        // A gate closed with no byte sent, as when the object goes before Start, ends the child
        // with status 2 before body runs.
        if (::read(gate[0], &go, 1) != 1)
            _exit(2);
        g_fault = &fault;
        const std::string text = body();
        // Cleared before the answer is written, so the answer's own writes skip the fault check.
        g_fault = nullptr;
        size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n = ::write(answer[1], text.data() + sent, text.size() - sent);
            if (n <= 0)
                _exit(2);
            sent += static_cast<size_t>(n);
        }
        // Status 1 only once the whole text is in the pipe; a failed write ends with 2.
        _exit(1);
    }
    ::close(gate[0]);
    ::close(answer[1]);
    m_gate = gate[1];
    m_answer = answer[0];
    if (m_pid < 0) {
        ::close(m_gate);
        ::close(m_answer);
        m_gate = m_answer = -1;
    }
}

ChildProcess::~ChildProcess()
{
    // A child not yet reaped, stopped or running, is killed and reaped here; SIGKILL ends a
    // stopped child too.
    if (m_pid > 0 && !m_reaped) {
        kill(m_pid, SIGKILL);
        ExitedWithSuccess(m_pid);
    }
    if (m_gate >= 0)
        ::close(m_gate);
    if (m_answer >= 0)
        ::close(m_answer);
}

void ChildProcess::Start()
{
    const char go = 1;
    // The gate closes only once its byte went; otherwise it stays open for the destructor to
    // close.
    if (m_gate >= 0 && ::write(m_gate, &go, 1) == 1) {
        ::close(m_gate);
        m_gate = -1;
    }
}

bool ChildProcess::WaitStopped(std::chrono::milliseconds limit)
{
    if (m_pid <= 0 || m_reaped)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WUNTRACED makes waitpid report a stop as well as an end; WNOHANG lets the loop poll each
        // millisecond until the deadline.
        const pid_t done = waitpid(m_pid, &status, WNOHANG | WUNTRACED);
        if (done == m_pid && WIFSTOPPED(status))
            return true;
        // An end seen here can be collected only once, so its status is kept for Finish.
        if (done == m_pid) {
            m_reaped = true;
            m_status = status;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::optional<std::string> ChildProcess::Finish(std::chrono::milliseconds limit)
{
    if (m_pid <= 0)
        return std::nullopt;
    if (!m_reaped) {
        // SIGCONT resumes a child stopped at a `stops` fault and leaves a running one as it is.
        kill(m_pid, SIGCONT);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        pid_t done = 0;
        while ((done = waitpid(m_pid, &m_status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Past the deadline the child is killed and reaped, and no text is returned.
        if (done != m_pid) {
            kill(m_pid, SIGKILL);
            ExitedWithSuccess(m_pid);
            m_reaped = true;
            return std::nullopt;
        }
        m_reaped = true;
    }
    // Only status 1, the whole answer sent, yields text; an `ends` fault (status 0), a closed gate
    // (2) or a signal gives none.
    if (!WIFEXITED(m_status) || WEXITSTATUS(m_status) != 1)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t n;
    // The child has exited and the parent closed its own write end, so read stops at end of file.
    while ((n = ::read(m_answer, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

KillOutcome InChildKilledAfter(std::chrono::microseconds delay, const std::function<bool()>& body)
{
    pid_t pid = fork();
    if (pid < 0)
        return {};
    if (pid == 0)
        _exit(body() ? 1 : 0);
    // With zero delay the kill follows the fork at once, often before body begins.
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
        // A child that ended of itself within the limit leaves killed false.
        outcome.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 1;
        return outcome;
    }
    kill(pid, SIGKILL);
    outcome.succeeded = ExitedWithSuccess(pid, &outcome.killed);
    return outcome;
}

std::chrono::microseconds TimeInChild(const std::function<bool()>& body)
{
    // The clock starts before the fork and stops once the child is reaped, so fork and start-up
    // count; a failed fork gives zero.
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
        // Run 0 has zero delay and is killed at once; the last run's delay is span * (runs - 1) /
        // runs, just under span.
        const KillOutcome outcome = InChildKilledAfter(span * run / runs, body);
        // Counts only the runs that SIGKILL ended, not those that finished first.
        killed += outcome.killed;
        after(outcome);
    }
    return killed;
}

} // namespace rovana::test
