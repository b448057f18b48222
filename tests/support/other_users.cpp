/*
 * Two ways of letting file permissions bind a test. InChildAs forks a child, and BecomeUser moves
 * that child into a folder and makes it another user for good; CanActAs and PlainUser try that
 * path with a body that only checks the ids. WithoutFileCapabilities clears three capabilities
 * from the calling thread's effective set and puts the saved set back when it goes.
 */
#include "tests/support/other_users.h"

#include <cerrno>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rovana::test {

bool CanActAs(uid_t uid)
{
    // Real and effective ids must both match, so a child that changed only one of them counts as
    // unable.
    return InChildAs(uid, "/", [uid] { return ::getuid() == uid && ::geteuid() == uid; });
}

bool CanActAsOtherUsers() { return CanActAs(kFirstUser) && CanActAs(kSecondUser); }

uid_t PlainUser() { return CanActAs(kNobody) ? kNobody : ::geteuid(); }

namespace {

// The raw calls act on the calling thread alone.
bool thread_capabilities(__user_cap_data_struct (&data)[2], bool set)
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    // Version 3 takes two data words, hence the two-element arrays; pid 0 names the calling
    // thread.
    return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

} // namespace

WithoutFileCapabilities::WithoutFileCapabilities()
{
    __user_cap_data_struct data[2] {};
    if (!thread_capabilities(data, false))
        return;
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    // cap / 32 picks the word and cap % 32 the bit; only the effective set is cleared, and the
    // permitted set is kept so the destructor can raise them again.
    for (int cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
        data[cap / 32].effective &= ~(1u << (cap % 32));
    m_dropped = thread_capabilities(data, true);
}

WithoutFileCapabilities::~WithoutFileCapabilities()
{
    __user_cap_data_struct data[2] {};
    if (!m_dropped || !thread_capabilities(data, false))
        return;
    data[0].effective = m_effective[0];
    data[1].effective = m_effective[1];
    thread_capabilities(data, true);
}

bool BecomeUser(uid_t uid, const fs::path& folder)
{
    if (::chdir(folder.c_str()) != 0)
        return false;
    // The test's own user only enters the folder; any other id must also pass a final setuid(0)
    // that fails, which shows root cannot be regained.
    if (uid == ::geteuid())
        return true;
    // The group and the supplementary groups first: once the user id is
    // dropped, they can no longer be.
    return ::setgroups(0, nullptr) == 0 && ::setgid(static_cast<gid_t>(uid)) == 0 && ::setuid(uid) == 0 &&
           ::setuid(0) != 0;
}

bool InChildAs(uid_t uid, const fs::path& folder, const std::function<bool()>& body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    // Here exit status 0 means success; _exit skips the parent's atexit handlers and static
    // destructors in the child.
    if (pid == 0)
        _exit(BecomeUser(uid, folder) && body() ? 0 : 1);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void GiveTo(const fs::path& path, uid_t uid)
{
    ::lchown(path.c_str(), uid, static_cast<gid_t>(uid));
    // symlink_status keeps a link to a folder from being walked, and lchown changes links
    // themselves.
    if (fs::is_directory(fs::symlink_status(path)))
        for (const auto& entry : fs::recursive_directory_iterator(path))
            ::lchown(entry.path().c_str(), uid, static_cast<gid_t>(uid));
}

} // namespace rovana::test
