// Acting as another user in a test that runs as root, as CI does: a forked
// child drops its privileges for good, so that permissions and ownership bind
// it as they bind a user. Tests that need it skip only where a child cannot
// become the user they need (no privilege to change ids, or the ids are not
// mapped here).
#pragma once

#include <filesystem>
#include <functional>
#include <sys/types.h>

namespace rovana::test {

// Ids that need no account: nobody's, and two plain users'.
inline constexpr uid_t kNobody = 65534;
inline constexpr uid_t kFirstUser = 1001;
inline constexpr uid_t kSecondUser = 1002;

// True when a forked child of this process can become `uid` for good (the
// test's own user always); CanActAsOtherUsers asks it of both plain users.
bool CanActAs(uid_t uid);
bool CanActAsOtherUsers();

// The user a test acts as where permissions must bind it: nobody's where a
// child can become it, else the test's own.
uid_t PlainUser();

// For its lifetime the calling thread, root or not, loses the capabilities
// that take it past file permissions and ownership (capabilities are a
// thread's own), so that a file's mode binds it as it binds the file's owner.
// For tests that drive the program in-process, where a forked child would
// inherit its windows and its session's locks but none of their threads.
class WithoutFileCapabilities {
public:
    WithoutFileCapabilities();
    ~WithoutFileCapabilities();
    WithoutFileCapabilities(const WithoutFileCapabilities&) = delete;
    WithoutFileCapabilities& operator=(const WithoutFileCapabilities&) = delete;
    bool dropped() const { return m_dropped; }

private:
    unsigned m_effective[2] {};
    bool m_dropped = false;
};

// In a forked child only: enters `folder`, then becomes `uid` for good (its
// group the same id, no supplementary groups; the test's own user needs no
// change). Paths are then taken relative to `folder`: the test's temp folder
// lies in folders only the test's own user may enter. False when it cannot.
bool BecomeUser(uid_t uid, const std::filesystem::path& folder);

// Runs `body` in a forked child that became `uid` in `folder`, as above; true
// when the child could and `body` returned true. The test must be root unless
// `uid` is its own user.
bool InChildAs(uid_t uid, const std::filesystem::path& folder, const std::function<bool()>& body);

// `path` and everything in it become `uid`'s (group the same id); the test
// must be root.
void GiveTo(const std::filesystem::path& path, uid_t uid);

} // namespace rovana::test
