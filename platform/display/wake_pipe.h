// The self-pipe a display wait polls so that a wake ends it: another
// thread's post or invalidation, or the user-interface thread's own between
// its checks and its wait. A wake already in the pipe and not yet drained is
// not written again, so a burst of wakes costs one write. wake: any thread;
// drain: the waiting (user-interface) thread.
#pragma once

#include <atomic>

namespace platform {

class WakePipe {
public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    // The end to poll for POLLIN; -1 when the pipe could not be made.
    int read_end() const { return m_fds[0]; }
    void wake();
    // After a poll saw the pipe readable.
    void drain();

private:
    int m_fds[2] = { -1, -1 };
    // A byte is in the pipe or on its way: set before the write, cleared
    // after the pipe is read empty, so a set flag always has its byte coming.
    std::atomic<bool> m_written { false };
};

} // namespace platform
