#include "platform/system/single_instance.h"

#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using platform::SingleInstance;
using Start = SingleInstance::Start;
using rovana::test::TempDir;

namespace {

// A forked child that runs `body` and exits with its result. It writes one
// byte to the pipe when `ready()` is called, so the parent knows it holds the lock.
class Child {
public:
    explicit Child(std::function<int(const std::function<void()>& ready)> body)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            int write_end = fds[1];
            int code = body([write_end] { (void)!write(write_end, "r", 1); });
            _exit(code);
        }
        close(fds[1]);
        m_ready = fds[0];
    }
    ~Child()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            wait();
        }
        if (m_ready >= 0)
            close(m_ready);
    }
    bool wait_ready()
    {
        pollfd p { m_ready, POLLIN, 0 };
        char byte;
        return poll(&p, 1, 10000) == 1 && read(m_ready, &byte, 1) == 1;
    }
    // The exit code, or -signal when killed.
    int wait()
    {
        int status = 0;
        if (m_pid <= 0 || waitpid(m_pid, &status, 0) != m_pid)
            return -1000;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    void kill_now() { kill(m_pid, SIGKILL); }

private:
    pid_t m_pid = -1;
    int m_ready = -1;
};

// The body of a child that becomes the first copy in `folder` (serving
// `on_raise` when given), tells the parent, then returns what `rest` returns.
std::function<int(const std::function<void()>&)> as_first_copy(
    std::wstring folder, std::function<void()> on_raise, std::function<int(SingleInstance&)> rest)
{
    return [=](const std::function<void()>& ready) {
        SingleInstance instance(folder);
        if (instance.start() != Start::first)
            return 2;
        if (on_raise && !instance.listen(on_raise))
            return 3;
        ready();
        return rest(instance);
    };
}

} // namespace

TEST(SingleInstance, SecondStartAsksTheFirstToRaiseItsWindow)
{
    TempDir dir;
    std::wstring folder = platform::from_native(dir.path());
    // The first copy runs in the child; it exits 0 once asked to raise its window.
    static std::atomic<bool> raised { false };
    Child first(as_first_copy(folder, [] { raised = true; }, [](SingleInstance& instance) {
        for (int i = 0; i < 1000 && !raised; ++i)
            usleep(10000);
        instance.stop();
        return raised ? 0 : 4;
    }));
    ASSERT_TRUE(first.wait_ready());
    SingleInstance second(folder);
    EXPECT_EQ(second.start(), Start::raised_other);
    EXPECT_FALSE(second.is_first());
    EXPECT_EQ(first.wait(), 0);
}

TEST(SingleInstance, KilledFirstCopyLeavesNoStaleLock)
{
    TempDir dir;
    std::wstring folder = platform::from_native(dir.path());
    Child first(as_first_copy(folder, nullptr, [](SingleInstance&) {
        pause();
        return 0;
    }));
    ASSERT_TRUE(first.wait_ready());
    first.kill_now();
    EXPECT_EQ(first.wait(), -SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(dir / "Rovana.sock")) << "the killed copy left its socket behind";

    SingleInstance next(folder);
    EXPECT_EQ(next.start(), Start::first);
    std::atomic<int> requests { 0 };
    ASSERT_TRUE(next.listen([&] { ++requests; }));
    // The stale socket was replaced: a third start reaches this one.
    SingleInstance third(folder);
    EXPECT_EQ(third.start(), Start::raised_other);
    EXPECT_EQ(requests.load(), 1);
    next.stop();
}

TEST(SingleInstance, FirstCopyNotListeningYetLetsTheSecondStart)
{
    TempDir dir;
    std::wstring folder = platform::from_native(dir.path());
    SingleInstance first(folder);
    ASSERT_EQ(first.start(), Start::first);
    SingleInstance second(folder);
    EXPECT_EQ(second.start(50), Start::other_unreachable);
}

// The umask is the whole process's: while the first copy binds its socket, a
// file another thread makes must still get its usual mode. The socket itself
// is the user's alone, and no private folder is left behind.
TEST(SingleInstance, BindingLeavesOtherThreadsFileModesAlone)
{
    TempDir dir;
    const std::wstring folder = platform::from_native(dir.path());
    const mode_t mask = umask(022);
    umask(mask);
    const mode_t expected = 0666 & ~mask;
    std::atomic<bool> stop { false };
    std::atomic<int> wrong { 0 };
    TempDir other;
    std::thread maker([&] {
        const std::string probe = (other / "probe").string();
        while (!stop) {
            int fd = open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            struct stat st {};
            if (fd >= 0 && fstat(fd, &st) == 0 && (st.st_mode & 0777) != expected)
                ++wrong;
            if (fd >= 0)
                close(fd);
            unlink(probe.c_str());
        }
    });
    bool served = true;
    for (int i = 0; i < 300 && wrong == 0 && served; ++i) {
        SingleInstance instance(folder, L"Probe");
        struct stat st {};
        served = instance.start() == Start::first && stat((dir / "Probe.sock").c_str(), &st) == 0
            && S_ISSOCK(st.st_mode) && (st.st_mode & 0777) == 0600;
    }
    stop = true;
    maker.join();
    EXPECT_TRUE(served) << "the first copy serves an owner-only socket";
    EXPECT_EQ(wrong.load(), 0) << "files made during a bind got another mode than " << std::oct << expected;
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string> { "Probe.lock" }));
}

TEST(SingleInstance, UnusableFolderFailsSoftly)
{
    TempDir dir;
    SingleInstance instance(platform::from_native(dir / "missing"));
    EXPECT_EQ(instance.start(), Start::failed);
    EXPECT_FALSE(instance.listen([] {}));
}
