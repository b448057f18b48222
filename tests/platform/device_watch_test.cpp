// Volumes coming and going reach every top-level window as WM_DEVICECHANGE,
// on a fake machine whose mount table the test rewrites.
#include "platform/testing/headless.h"
#include "platform/window/device_watch.h"
#include "platform/window/window.h"

#include "tests/support/fake_volumes.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

using rovana::test::FakeMachine;

// What the windows were sent, as "<window>:+F" (arrival) or "<window>:-F" (removal).
std::vector<std::string> g_sent;
HWND g_windows[2] = {};

LRESULT device_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DEVICECHANGE) {
        const auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lParam);
        std::string entry = hwnd == g_windows[0] ? "a:" : "b:";
        entry += wParam == DBT_DEVICEARRIVAL ? '+' : wParam == DBT_DEVICEREMOVECOMPLETE ? '-' : '?';
        if (volume && volume->dbcv_devicetype == DBT_DEVTYP_VOLUME)
            entry += static_cast<char>(platform::letter_of_unit_mask(volume->dbcv_unitmask));
        g_sent.push_back(entry);
        return TRUE;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Puts the fake table in the system table's place for one test.
class WatchedTable {
public:
    explicit WatchedTable(const platform::VolumeRoots& roots, int change_fd = -1)
        : m_table(roots)
    {
        platform::set_watched_volumes(&m_table, change_fd);
    }
    ~WatchedTable() { platform::set_watched_volumes(nullptr); }

private:
    platform::VolumeTable m_table;
};

// A shown window and a hidden one: both hear of devices, the top one (the later) first.
void make_windows()
{
    WNDCLASS wc;
    wc.lpfnWndProc = device_proc;
    wc.lpszClassName = L"DeviceWatchTest";
    RegisterClass(&wc);
    g_windows[0] = CreateWindowEx(0, L"DeviceWatchTest", L"a", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    g_windows[1] = CreateWindowEx(0, L"DeviceWatchTest", L"b", WS_POPUP, 60, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
}

TEST(DeviceWatch, EachVolumeChangeReachesEveryTopLevelWindowBeforeTheCallReturns)
{
    platform::headless::Session session;
    make_windows();
    HWND child = CreateWindowEx(0, L"DeviceWatchTest", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, g_windows[0], nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);

    FakeMachine machine;
    // D and E are there before the watch starts: no news.
    machine.mount({ FakeMachine::root_line(), FakeMachine::proc_line(), FakeMachine::sdb1_line(), FakeMachine::sdc1_line() });
    WatchedTable watched(machine.roots());
    session.run_until_idle();
    g_sent.clear();

    const struct {
        const char* what;
        std::vector<std::string> mounts;
        std::vector<std::string> sent;
    } steps[] = {
        { "a third card reader arrives as F",
            { FakeMachine::root_line(), FakeMachine::proc_line(), FakeMachine::sdb1_line(), FakeMachine::sdc1_line(),
                FakeMachine::sdd1_line() },
            { "b:+F", "a:+F" } },
        { "a fixed disk's mount is no volume",
            { FakeMachine::root_line(), FakeMachine::proc_line(), FakeMachine::sdb1_line(), FakeMachine::sdc1_line(),
                FakeMachine::sdd1_line(), FakeMachine::emmc_line() },
            {} },
        { "one goes, another comes: the removal first",
            { FakeMachine::root_line(), FakeMachine::proc_line(), FakeMachine::sdc1_line(), FakeMachine::sdd1_line(),
                FakeMachine::sd_slot_line() },
            { "b:-D", "a:-D", "b:+D", "a:+D" } },
        { "nothing changed", {}, {} },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (!step.mounts.empty())
            machine.mount(step.mounts);
        g_sent.clear();
        int changes = platform::send_volume_changes();
        EXPECT_EQ(g_sent, step.sent) << "sent before the call returns";
        EXPECT_EQ(changes * 2, static_cast<int>(step.sent.size()));
        session.run_until_idle();
        EXPECT_EQ(g_sent, step.sent) << "and nothing more through the queue";
    }
    // The pump looks at the watched descriptor without sending anything by itself.
    g_sent.clear();
    EXPECT_FALSE(platform::check_volume_changes());
    EXPECT_GE(platform::volume_change_descriptor(), 0);
    EXPECT_TRUE(g_sent.empty());
    DestroyWindow(g_windows[0]);
    DestroyWindow(g_windows[1]);
}

TEST(DeviceWatch, ThePumpSendsTheChangesWhenTheDescriptorFires)
{
    platform::headless::Session session;
    make_windows();
    FakeMachine machine;
    machine.mount({ FakeMachine::root_line(), FakeMachine::sdb1_line(), FakeMachine::sdc1_line() });
    // The mount table reports a change as an error condition; a pipe whose
    // reader is gone reports one too (and keeps reporting it).
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    close(pipe_ends[0]);
    {
        WatchedTable watched(machine.roots(), pipe_ends[1]);
        EXPECT_EQ(platform::volume_change_descriptor(), pipe_ends[1]);
        machine.mount({ FakeMachine::root_line(), FakeMachine::sdb1_line(), FakeMachine::sdc1_line(), FakeMachine::sdd1_line() });
        g_sent.clear();
        session.run_until_idle();
        EXPECT_EQ(g_sent, (std::vector<std::string> { "b:+F", "a:+F" }));
        // A report without a change sends nothing, and the pump still comes to rest.
        g_sent.clear();
        session.run_until_idle();
        EXPECT_TRUE(g_sent.empty());
    }
    close(pipe_ends[1]);
    DestroyWindow(g_windows[0]);
    DestroyWindow(g_windows[1]);
}

} // namespace
