#include "tests/support/other_users.h"

#include <cerrno>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rovana::test {

bool CanActAsOtherUsers()
{
    return ::geteuid() == 0 && InChildAs(kNobody, "/", [] { return ::geteuid() == kNobody; });
}

bool BecomeUser(uid_t uid, const fs::path& folder)
{
    if (::chdir(folder.c_str()) != 0)
        return false;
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
    if (fs::is_directory(fs::symlink_status(path)))
        for (const auto& entry : fs::recursive_directory_iterator(path))
            ::lchown(entry.path().c_str(), uid, static_cast<gid_t>(uid));
}

} // namespace rovana::test
