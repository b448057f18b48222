// The replay driver: feeds every file of the folders (or the files) on its
// command line to a fuzz target's LLVMFuzzerTestOneInput, once each, without
// mutation. Linked into the ordinary build, so CI replays the seeds and the
// regressions under its own sanitizers with no second compiler.
//
// The limits match those scripts/fuzz gives libFuzzer: an input that runs
// longer than the timeout, or takes more than the memory limit in total or
// (ASan builds) in one allocation, fails. Names starting with '.' are skipped
// (placeholders that keep empty folders in git).
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

// Read by ASan at start-up, before ASAN_OPTIONS: one allocation over the
// memory limit is reported as an error, as libFuzzer's -malloc_limit_mb does.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options()
{
    return "max_allocation_size_mb=2048";
}

namespace {

namespace fs = std::filesystem;

// Seconds one input may take (ROVANA_FUZZ_TIMEOUT overrides it). Generous
// beside scripts/fuzz's 5 s: CI runs the sanitizer build on a busy two-core
// machine, and every seed takes milliseconds.
constexpr int kDefaultTimeoutSeconds = 20;
// The memory limit (MiB) of scripts/fuzz for the whole process (for one
// allocation: __asan_default_options).
constexpr std::size_t kMemoryLimitMb = 2048;
constexpr auto kWatchInterval = std::chrono::milliseconds(50);

std::atomic<const char*> g_current { nullptr };
std::atomic<long long> g_started_ms { 0 };

long long now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One line on stderr in one write(), so it is not mixed with what the target prints.
void report(const char* what, const char* detail)
{
    const char* name = g_current.load();
    std::string line = std::string("fuzz replay: ") + what + (detail ? detail : "") + " on " + (name ? name : "?")
        + "\n";
    ssize_t ignored = ::write(2, line.data(), line.size());
    (void)ignored;
}

std::size_t resident_mb()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) >> 20;
}

void watch(int timeout_seconds, std::atomic<bool>& done)
{
    while (!done.load()) {
        std::this_thread::sleep_for(kWatchInterval);
        const long long started = g_started_ms.load();
        if (started && now_ms() - started > timeout_seconds * 1000LL) {
            report("timeout of ", (std::to_string(timeout_seconds) + " s").c_str());
            ::_exit(1);
        }
        if (std::size_t mb = resident_mb(); mb > kMemoryLimitMb) {
            report("memory over the limit: ", (std::to_string(mb) + " MiB").c_str());
            ::_exit(1);
        }
    }
}

std::vector<fs::path> inputs_of(const std::vector<std::string>& arguments)
{
    std::vector<fs::path> inputs;
    for (const std::string& argument : arguments) {
        std::error_code ec;
        if (fs::is_directory(argument, ec)) {
            std::vector<fs::path> found;
            for (const auto& entry : fs::recursive_directory_iterator(argument, ec))
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                    found.push_back(entry.path());
            std::sort(found.begin(), found.end());
            inputs.insert(inputs.end(), found.begin(), found.end());
        } else if (fs::is_regular_file(argument, ec)) {
            inputs.emplace_back(argument);
        } else {
            std::fprintf(stderr, "fuzz replay: %s: no such file or folder\n", argument.c_str());
            std::exit(2);
        }
    }
    return inputs;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER_OR_FILE...\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    int timeout = kDefaultTimeoutSeconds;
    if (const char* text = std::getenv("ROVANA_FUZZ_TIMEOUT"); text && std::atoi(text) > 0)
        timeout = std::atoi(text);
    fuzz::scratch();
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);

    const std::vector<fs::path> inputs = inputs_of(arguments);
    std::atomic<bool> done { false };
    std::thread watchdog(watch, timeout, std::ref(done));
    const auto start = std::chrono::steady_clock::now();
    for (const fs::path& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "fuzz replay: cannot read %s\n", path.c_str());
            done = true;
            watchdog.join();
            return 2;
        }
        // A buffer of exactly the input's size, so that the sanitizers see a read past its end.
        std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[std::max<std::size_t>(bytes.size(), 1)]);
        std::memcpy(data.get(), bytes.data(), bytes.size());
        const std::string name = path.string();
        g_current = name.c_str();
        g_started_ms = now_ms();
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
        g_started_ms = 0;
        g_current = nullptr;
    }
    done = true;
    watchdog.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("fuzz replay: %zu inputs in %.2f s\n", inputs.size(), seconds);
    return 0;
}
