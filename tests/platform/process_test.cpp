#include "platform/system/process.h"

#include "tests/support/fixtures.h"

#include <chrono>
#include <atomic>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using platform::RunOptions;
using platform::run_program;
using rovana::test::TempDir;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(RunProgram, OptionsAndExitStatus)
{
    TempDir dir;
    RunOptions options;
    options.working_folder = dir.path().string();
    options.output_file = (dir / "log").string();
    // Arguments reach the program as they are; the output file takes both streams.
    auto result = run_program({ "sh", "-c", "pwd; printf '%s\\n' \"$1\" >&2; exit 7", "sh", "a$(touch x)\"b`c`;" }, options);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exit_code, 7);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(rovana::test::read_file(dir / "log"), dir.path().string() + "\na$(touch x)\"b`c`;\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));

    // A program named exactly: never looked up in PATH.
    RunOptions exact;
    exact.search_path = false;
    EXPECT_FALSE(run_program({ "sh", "-c", "exit 0" }, exact).started);
    EXPECT_EQ(run_program({ "/bin/sh", "-c", "exit 3" }, exact).exit_code, 3);
    std::string out;
    EXPECT_EQ(run_program({ "/bin/sh", "-c", "echo hi" }, exact, &out).exit_code, 0);
    EXPECT_EQ(out, "hi\n");
    EXPECT_EQ(run_program({ "sh", "-c", "kill -9 $$" }), -1) << "a signal is no exit code";
}

TEST(RunProgram, TimeOutEndsAndReapsTheProgram)
{
    RunOptions options;
    options.timeout = 200ms;
    auto start = std::chrono::steady_clock::now();
    auto result = run_program({ "sleep", "30" }, options);
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(result.exit_code, -1);
    EXPECT_LT(secondsSince(start), 10.0);

    // One that ignores SIGTERM gets SIGKILL two seconds later. It ignores it
    // from its first instruction (exec keeps an ignored signal ignored): a
    // program that set a trap itself could be signalled before it got there.
    const auto previous = std::signal(SIGTERM, SIG_IGN);
    start = std::chrono::steady_clock::now();
    result = run_program({ "sleep", "60" }, options);
    std::signal(SIGTERM, previous);
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_GE(secondsSince(start), 2.0);
    EXPECT_LT(secondsSince(start), 30.0);

    options.timeout = 20s;
    EXPECT_EQ(run_program({ "true" }, options).exit_code, 0);
}

// The program closing stops a running converter: the cancel flag ends the
// program as a time-out does, with or without a time-out of its own.
TEST(RunProgram, ACancelFlagStopsTheProgram)
{
    for (auto timeout : { 0ms, 60000ms }) {
        std::atomic<bool> cancel { false };
        RunOptions options;
        options.timeout = timeout;
        options.cancel = &cancel;
        std::thread closer([&] {
            std::this_thread::sleep_for(200ms);
            cancel = true;
        });
        const auto start = std::chrono::steady_clock::now();
        auto result = run_program({ "sleep", "30" }, options);
        closer.join();
        EXPECT_TRUE(result.cancelled);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.signal, SIGTERM);
        EXPECT_LT(secondsSince(start), 10.0);
    }
    // Never set: the program runs to its end.
    std::atomic<bool> never { false };
    RunOptions options;
    options.cancel = &never;
    auto result = run_program({ "sh", "-c", "sleep 0.3; exit 4" }, options);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.exit_code, 4);
}

} // namespace

namespace {

// Whether the process `pid` has ended (gone, or a zombie nobody reaped yet).
bool ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

} // namespace

// A program whose starter is killed dies with it: a viewer killed during a
// repair leaves no converter running on.
TEST(RunProgram, TheProgramDiesWithTheProcessThatStartedIt)
{
    TempDir dir;
    const std::filesystem::path pidFile = dir / "pid";
    const pid_t starter = fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        RunOptions options;
        options.working_folder = dir.path().string();
        run_program({ "sh", "-c", "echo $$ > pid.tmp && mv pid.tmp pid && exec sleep 60" }, options);
        _exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(pidFile) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    kill(starter, SIGKILL);
    waitpid(starter, nullptr, 0);
    ASSERT_TRUE(std::filesystem::exists(pidFile));
    const pid_t program = std::stoi(rovana::test::read_file(pidFile));
    while (!ended(program) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(ended(program));
    if (!ended(program))
        kill(program, SIGKILL);
}
