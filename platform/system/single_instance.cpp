#include "platform/system/single_instance.h"

#include "platform/base/text.h"
#include "platform/base/trace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view raise_request = "raise\n";
constexpr std::string_view raise_answer = "ok\n";
// How long the first copy waits for a connected client to send its request.
constexpr int request_timeout_ms = 1000;

bool socket_address(const std::wstring& path, sockaddr_un& address)
{
    std::string native = to_utf8(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (native.size() >= sizeof address.sun_path) {
        trace("single instance: socket path too long: " + native);
        return false;
    }
    std::memcpy(address.sun_path, native.c_str(), native.size() + 1);
    return true;
}

// Reads until `expected` arrived, the peer closed, or the time ran out.
bool read_expected(int fd, std::string_view expected, int timeout_ms)
{
    std::string got;
    while (got.size() < expected.size()) {
        pollfd p { fd, POLLIN, 0 };
        int ready = ::poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[16];
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, expected.size() - got.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got == expected;
}

} // namespace

SingleInstance::SingleInstance(std::wstring folder, std::wstring name)
    : m_folder(std::move(folder))
    , m_lock_path(path_join(m_folder, name + L".lock"))
    , m_socket_path(path_join(m_folder, name + L".sock"))
{
}

SingleInstance::~SingleInstance()
{
    stop();
    if (m_socket) {
        m_socket.reset();
        ::unlink(native_path(m_socket_path).c_str());
    }
    // The lock file stays: removing it would let two starts lock different files.
}

SingleInstance::Start SingleInstance::start(DWORD answer_timeout_ms)
{
    if (m_lock_held)
        return Start::first;
    m_lock.reset(::open(native_path(m_lock_path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m_lock) {
        trace("single instance: cannot open " + to_utf8(m_lock_path) + ": " + std::strerror(errno));
        return Start::failed;
    }
    if (::flock(m_lock.get(), LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        m_lock.reset();
        if (err != EWOULDBLOCK) {
            trace("single instance: cannot lock " + to_utf8(m_lock_path) + ": " + std::strerror(err));
            return Start::failed;
        }
        return ask_first_copy(answer_timeout_ms);
    }
    m_lock_held = true;
    // Record who holds it, for a person looking at the folder.
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(m_lock.get(), 0) == 0)
        (void)!::pwrite(m_lock.get(), pid.data(), pid.size(), 0);
    bind_socket();
    return Start::first;
}

bool SingleInstance::bind_socket()
{
    sockaddr_un address;
    if (!socket_address(m_socket_path, address))
        return false;
    // The socket is bound in a private 0700 folder beside its place, made
    // owner-only there and then renamed into place: it is never reachable with
    // a wider mode, and the umask, which is the whole process's (another
    // thread's new file would get ours), is left alone.
    // "/.XXXXXX/s" is shorter than "/Rovana.sock": whatever fits the socket
    // address at its place fits it here too.
    std::string private_folder = to_utf8(path_join(m_folder, L".XXXXXX"));
    if (!::mkdtemp(private_folder.data())) {
        trace("single instance: cannot make a private folder in " + to_utf8(m_folder) + ": " + std::strerror(errno));
        return false;
    }
    sockaddr_un bound_address;
    if (!socket_address(from_utf8(private_folder + "/s"), bound_address)) {
        ::rmdir(private_folder.c_str());
        return false;
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const char* failed = nullptr;
    if (!fd)
        failed = "socket";
    else if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&bound_address), sizeof bound_address) != 0)
        failed = "bind";
    else if (::chmod(bound_address.sun_path, 0600) != 0)
        failed = "chmod";
    else if (::listen(fd.get(), 4) != 0)
        failed = "listen";
    // We hold the lock, so a socket file at the place belongs to a copy that died: replace it.
    else if (::rename(bound_address.sun_path, address.sun_path) != 0)
        failed = "rename";
    int err = errno;
    if (failed)
        ::unlink(bound_address.sun_path);
    ::rmdir(private_folder.c_str());
    if (failed) {
        trace("single instance: cannot serve " + to_utf8(m_socket_path) + ": " + failed + ": " + std::strerror(err));
        return false;
    }
    m_socket = std::move(fd);
    return true;
}

SingleInstance::Start SingleInstance::ask_first_copy(DWORD answer_timeout_ms)
{
    sockaddr_un address;
    if (!socket_address(m_socket_path, address))
        return Start::other_unreachable;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        trace(std::string("single instance: the running copy does not listen: ") + std::strerror(errno));
        return Start::other_unreachable;
    }
    if (!write_all(fd.get(), raise_request)
        || !read_expected(fd.get(), raise_answer, static_cast<int>(std::min<DWORD>(answer_timeout_ms, 60000)))) {
        trace("single instance: the running copy did not answer");
        return Start::other_unreachable;
    }
    return Start::raised_other;
}

bool SingleInstance::listen(std::function<void()> on_raise)
{
    if (!m_socket || m_listener.joinable())
        return false;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        trace(std::string("single instance: pipe: ") + std::strerror(errno));
        return false;
    }
    m_wake_read.reset(pipe_fds[0]);
    m_wake_write.reset(pipe_fds[1]);
    m_on_raise = std::move(on_raise);
    m_listener = std::thread([this] { serve(); });
    return true;
}

void SingleInstance::stop()
{
    if (!m_listener.joinable())
        return;
    char byte = 0;
    while (::write(m_wake_write.get(), &byte, 1) < 0 && errno == EINTR) {
    }
    m_listener.join();
    m_wake_read.reset();
    m_wake_write.reset();
}

// The listener thread: accepts requests until stop() writes to the wake pipe.
void SingleInstance::serve()
{
    for (;;) {
        pollfd fds[2] = { { m_socket.get(), POLLIN, 0 }, { m_wake_read.get(), POLLIN, 0 } };
        int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        UniqueFd connection(::accept4(m_socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection)
            answer(connection.get());
    }
}

void SingleInstance::answer(int connection)
{
    ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
        trace("single instance: request from another user ignored");
        return;
    }
    if (!read_expected(connection, raise_request, request_timeout_ms))
        return;
    if (m_on_raise)
        m_on_raise();
    write_all(connection, raise_answer);
}

} // namespace platform
