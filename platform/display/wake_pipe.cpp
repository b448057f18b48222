/*
 * Owns a non-blocking pipe: wake writes one byte unless one is pending, and drain reads it empty
 * and clears the flag.
 */
#include "platform/display/wake_pipe.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

WakePipe::WakePipe()
{
    // On failure both ends stay -1: wake writes nothing and read_end reports no pipe.
    if (pipe2(m_fds, O_NONBLOCK | O_CLOEXEC) != 0)
        m_fds[0] = m_fds[1] = -1;
}

WakePipe::~WakePipe()
{
    if (m_fds[0] >= 0) {
        close(m_fds[0]);
        close(m_fds[1]);
    }
}

void WakePipe::wake()
{
    if (m_fds[1] < 0 || m_written.exchange(true))
        return;
    char byte = 1;
    [[maybe_unused]] ssize_t written = write(m_fds[1], &byte, 1);
}

void WakePipe::drain()
{
    char bytes[64];
    while (read(m_fds[0], bytes, sizeof bytes) > 0) {
    }
    m_written = false;
}

} // namespace platform
