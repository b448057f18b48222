/*
 * Tests the Windows-style thread API: timed event waits, manual and auto reset events, threads
 * created suspended or through _beginthreadex, handle misuse, and recursive critical sections.
 * Threads get their arguments through a void pointer to stack data, and each test waits for its
 * threads to finish before that data goes out of scope. A thread's return value is read back as
 * its exit code.
 */
#include "platform/system/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds since `since`; duration_cast truncates any part of a millisecond.
long elapsed_ms(Clock::time_point since)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Thread body shared by the suspend tests: it counts one run and exits with code 7.
DWORD count_and_return_7(void* p)
{
    static_cast<std::atomic<int>*>(p)->fetch_add(1);
    return 7;
}

} // namespace

TEST(Threads, TimedWaitsTimeOutNearTheAskedTime)
{
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    // The values 0, 20 and 60 ms cover an immediate timeout and two real waits.
    for (DWORD ms : { 0u, 20u, 60u }) {
        // Beside plain sleeps as long, taken in turn with the waits: a busy
        // machine holds both off the processor alike. The best wait comes
        // within a few milliseconds of the slowest sleep; more rounds are
        // taken only while it has not, as one quiet moment proves it.
        long best = -1, worst_sleep = static_cast<long>(ms);
        // For example, with ms = 20: a 31 ms wait and a 22 ms sleep leave best 31 > 27, so another
        // round runs; a 24 ms wait then gives best 24 <= 27 and ends the loop.
        for (int round = 0; round < 10 && (best < 0 || best > worst_sleep + 5); ++round) {
            auto start = Clock::now();
            EXPECT_EQ(WaitForSingleObject(event, ms), WAIT_TIMEOUT);
            long took = elapsed_ms(start);
            // A timed wait must never return before its time.
            EXPECT_GE(took, static_cast<long>(ms));
            best = best < 0 ? took : std::min(best, took);
            start = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            worst_sleep = std::max(worst_sleep, elapsed_ms(start));
        }
        EXPECT_LE(best, worst_sleep + 5) << ms;
    }
    EXPECT_TRUE(CloseHandle(event));
}

TEST(Threads, ManualAndAutoResetEvents)
{
    // The event is created already signalled, with manual reset.
    HANDLE manual = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0) << "manual reset stays signalled";
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    HANDLE automatic = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    EXPECT_TRUE(SetEvent(automatic));
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT) << "auto reset releases one wait";

    // A waiter on another thread wakes when the event is set.
    std::atomic<int> woke { 0 };
    // args lives on this stack, so the waiter must finish before the test returns, which the wait
    // with a 5000 ms limit checks.
    struct Args {
        HANDLE event;
        std::atomic<int>* woke;
    } args { automatic, &woke };
    HANDLE waiter = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* a = static_cast<Args*>(p);
            DWORD r = WaitForSingleObject(a->event, INFINITE);
            a->woke->store(1);
            return r;
        },
        &args, 0, nullptr);
    ASSERT_NE(waiter, nullptr);
    // The 30 ms timeout shows the waiter is still blocked before the event is set.
    EXPECT_EQ(WaitForSingleObject(waiter, 30), WAIT_TIMEOUT);
    EXPECT_EQ(woke.load(), 0);
    SetEvent(automatic);
    EXPECT_EQ(WaitForSingleObject(waiter, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(woke.load(), 1);
    DWORD code = 99;
    EXPECT_TRUE(GetExitCodeThread(waiter, &code));
    // The thread returned its own wait result, so its exit code is WAIT_OBJECT_0.
    EXPECT_EQ(code, WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(waiter));
    EXPECT_TRUE(CloseHandle(manual));
    EXPECT_TRUE(CloseHandle(automatic));
}

TEST(Threads, SuspendedThreadRunsOnlyAfterResume)
{
    std::atomic<int> runs { 0 };
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, count_and_return_7, &runs, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    // A thread created with CREATE_SUSPENDED has not run, so the wait times out and it still
    // reports STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
    EXPECT_EQ(runs.load(), 0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    // ResumeThread returns the previous suspend count, 1 here, and the thread then runs. Calling
    // it again on the finished thread returns 0.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(ResumeThread(thread), 0u);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(Threads, ClosingANeverResumedThreadEndsItWithoutRunning)
{
    std::atomic<int> runs { 0 };
    HANDLE thread = CreateThread(nullptr, 0, count_and_return_7, &runs, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    // Closing the only handle to a thread that was never resumed must not let it run.
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_EQ(runs.load(), 0);
}

TEST(Threads, RuntimeLibraryStart)
{
    std::atomic<int> runs { 0 };
    unsigned id = 0;
    auto handle = _beginthreadex(
        nullptr, 0,
        [](void* p) -> unsigned {
            static_cast<std::atomic<int>*>(p)->fetch_add(1);
            return 3;
        },
        &runs, CREATE_SUSPENDED, &id);
    // _beginthreadex returns an integer handle, and 0 means failure.
    ASSERT_NE(handle, 0u);
    HANDLE thread = reinterpret_cast<HANDLE>(handle);
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(runs.load(), 1);
    CloseHandle(thread);
}

TEST(Threads, BadHandlesFailCleanly)
{
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    EXPECT_TRUE(CloseHandle(event));
    // A second close of the same handle fails and sets ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(event));
    // ResumeThread on a handle that is closed and not a thread returns (DWORD)-1.
    EXPECT_EQ(ResumeThread(event), static_cast<DWORD>(-1));
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

TEST(Threads, CriticalSectionIsRecursiveAndExcludesOthers)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    // The owner enters a second time, so it must leave twice before another thread can enter.
    EXPECT_TRUE(TryEnterCriticalSection(&section)) << "the holder may enter again";
    struct Args {
        CRITICAL_SECTION* section;
        std::atomic<int> got { -1 };
    } args { &section };
    // Tries the section from a new thread, waits for it to end and returns what it got.
    auto try_from_other_thread = [&] {
        HANDLE t = CreateThread(
            nullptr, 0,
            [](void* p) -> DWORD {
                auto* a = static_cast<Args*>(p);
                BOOL got = TryEnterCriticalSection(a->section);
                // A thread that got the section leaves it again, so later tries do not find it
                // held.
                if (got)
                    LeaveCriticalSection(a->section);
                a->got = got;
                return 0;
            },
            &args, 0, nullptr);
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
        return args.got.load();
    };
    EXPECT_EQ(try_from_other_thread(), FALSE);
    LeaveCriticalSection(&section);
    EXPECT_EQ(try_from_other_thread(), FALSE) << "still held once";
    LeaveCriticalSection(&section);
    EXPECT_EQ(try_from_other_thread(), TRUE);
    {
        // While the lock object lives, the section is held and other threads are refused.
        platform::CriticalSectionLock lock(section);
        EXPECT_EQ(try_from_other_thread(), FALSE);
    }
    DeleteCriticalSection(&section);
}
