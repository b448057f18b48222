// Faults a writer must survive, made in a child process so that the test
// process itself is never limited or killed: a disk that fills after a given
// number of bytes (RLIMIT_FSIZE with SIGXFSZ ignored, so the write that passes
// the limit fails with EFBIG), a disk full for some files only (ENOSPC
// injected) and a kill at an arbitrary instant (SIGKILL).
// The body runs in the forked child; it must not rely on threads of the test
// process. Tests then check what the fault left with the files' own readers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace rovana::test {

// Runs `body` in a child whose files may not grow past `limit` bytes. True
// when the child exited with body's true; false when body returned false or
// the child died.
bool InChildWithFileLimit(std::uint64_t limit, const std::function<bool()>& body);

// A fault on the files whose path `applies` accepts, for a disk that fills
// for one file and not another (a file-size limit reaches every file alike):
// a write or an allocation (write, pwrite, posix_fallocate) that would make
// such a file longer than `room` bytes fails with ENOSPC. With `ends`, the
// child ends instead, as a kill would, at its first write to such a file;
// with `stops`, it stops there (SIGSTOP, as at a debugger's breakpoint) until
// the test lets it go on (ChildProcess).
struct WriteFault {
    std::function<bool(const std::string& path)> applies;
    std::uint64_t room = 0;
    bool ends = false;
    bool stops = false;
};

// Runs `body` in a child with the fault; true as InChildWithFileLimit.
bool InChildWithWriteFault(const WriteFault& fault, const std::function<bool()>& body);

// A file system that refuses RENAME_NOREPLACE (renameat2 with it fails with
// EINVAL, as ntfs-3g's does), with another program at work beside it:
// `before` is called with the new name of each rename or hard link the
// child makes, a moment before it is made.
struct RenameFault {
    std::function<void(const std::string& newName)> before;
};

// Runs `body` in a child with the fault; true as InChildWithFileLimit.
bool InChildWithRenameFault(const RenameFault& fault, const std::function<bool()>& body);

// A child running `body` with a write fault, held at a gate until Start
// (so that two children can start together), which sends back the text its
// body returns (an error's description, say). The test controls it: waits
// until it stops at a `stops` fault, lets it go on, reaps it. A child still
// there when the object goes is killed and reaped.
class ChildProcess {
public:
    ChildProcess(const WriteFault& fault, const std::function<std::string()>& body);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    void Start();
    // True when it stopped at the fault within `limit`; false when it ended first or did not stop in time.
    bool WaitStopped(std::chrono::milliseconds limit);
    // Lets a stopped child go on and waits for its end within `limit` (it is
    // killed past it): the text its body returned, none when it did not end
    // of itself or its body failed to return.
    std::optional<std::string> Finish(std::chrono::milliseconds limit);

private:
    pid_t m_pid = -1;
    int m_gate = -1;   // the write end of the gate's pipe
    int m_answer = -1; // the read end of the answer's pipe
    bool m_reaped = false;
    int m_status = 0;
};

struct KillOutcome {
    bool killed = false;   // SIGKILL reached the child before it finished
    bool succeeded = false; // the child finished and body returned true
};

// Runs `body` in a child and sends it SIGKILL `delay` after the fork (at once
// when zero). A body that finishes first is reported as not killed.
KillOutcome InChildKilledAfter(std::chrono::microseconds delay, const std::function<bool()>& body);

// Runs `body` in a child and kills it when it has not ended within `limit`:
// a body that may hang (an open that waits for a FIFO's writer) fails the
// test instead of holding it. Killed or not, as InChildKilledAfter tells.
KillOutcome InChildWithin(std::chrono::milliseconds limit, const std::function<bool()>& body);

// How long `body` takes in a child, to spread kill instants over it. The
// child's own run, so that a body that changes files runs once in the parent's
// absence too.
std::chrono::microseconds TimeInChild(const std::function<bool()>& body);

// Runs `body` `runs` times, each in a child killed at its own instant: the
// instants are spread evenly over the body's own run time (TimeInChild) and
// a little past it (the quickest of three), so that some runs end before the kill. `after` checks
// what each run left (it may put the files back for the next run) and
// `prepare` readies them before each run. The number of runs killed.
int KillAtSpreadInstants(int runs, const std::function<void()>& prepare, const std::function<bool()>& body,
    const std::function<void(const KillOutcome&)>& after);

} // namespace rovana::test
