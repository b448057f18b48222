// Formatting speed: FormatFat32Volume on a fresh sparse 64 GB card image
// (124,735,488 sectors, 64 sectors per cluster) reached through a drive
// letter, timed to the end of its fsync, against mkfs.fat -F 32 -s 64 on an
// identical fresh image in the same run. Median of 5 each, and the number of
// progress calls one format makes.
#include "bench/smoke.h"
#include "bench/table.h"
#include "bench/timing.h"
#include "platform/system/process.h"
#include "platform/system/volumes.h"
#include "tools/Fat32Format.h"
#include "tools/ImageCardMachine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// 124,735,488 sectors of 512 bytes is 63,864,569,856 bytes; a smoke run uses 4,505,600 sectors
// (2,306,867,200 bytes).
const uint64_t kSectors = bench::measured_or_smoke<uint64_t>(124735488, 4505600);
const int kRounds = bench::measured_or_smoke(5, 1);

void fresh_image(const fs::path& image)
{
    // Each round starts from a new file, resized with zeros rather than written, so neither tool
    // sees the other's result.
    fs::remove(image);
    { std::ofstream create(image, std::ios::binary); }
    fs::resize_file(image, kSectors * 512);
}

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A global counter, because the callback is a plain function; it is reset before each format.
int progress_calls;
void count_progress(void*, int) { ++progress_calls; }

} // namespace

int main()
{
    bench::announce_smoke("bench_format");
    const char* tmp = std::getenv("TMPDIR");
    fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / ("rovana-bench-format-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path image = dir / "card.img";

    std::vector<double> ours, peer;
    int calls = 0;
    bool failed = false;
    for (int round = 0; round < kRounds; ++round) {
        fresh_image(image);
        {
            tools::ImageCardMachine machine(image.string());
            platform::VolumeTable table(machine.roots());
            platform::ScopedSystemVolumeTable scoped(table);
            tools::FormatHooks hooks;
            // The unmount hook only returns 0, so the format proceeds on the image without any
            // real unmount.
            hooks.unmount = [](const std::string&) { return 0; };
            tools::ScopedFormatHooks scoped_hooks(hooks);
            // Only this variable's address is passed as the format's context.
            static int context;
            progress_calls = 0;
            auto start = Clock::now();
            // An empty returned text means success; any text counts as a failure.
            std::wstring text = tools::FormatFat32Volume(&context, tools::ImageCardMachine::letter, 64, count_progress);
            ours.push_back(ms_since(start));
            // Only the last round's count is reported.
            calls = progress_calls;
            if (!text.empty()) {
                std::fprintf(stderr, "bench_format: the format failed\n");
                failed = true;
            }
        }
        // Without the peer, `peer` stays empty and the table shows NAN for it.
        if (bench::run_peer("mkfs.fat")) {
            fresh_image(image);
            auto start = Clock::now();
            // The peer's time includes starting the mkfs.fat process.
            int code = platform::run_program({ "mkfs.fat", "-F", "32", "-s", "64", image.string() });
            peer.push_back(ms_since(start));
            if (code != 0) {
                std::fprintf(stderr, "bench_format: mkfs.fat failed (%d)\n", code);
                failed = true;
            }
        }
    }
    // Removed before printing, so the image's space is freed even when the table reports a
    // failure.
    fs::remove_all(dir);

    bench::Table table;
    table.add("format 64 GB image, spc 64 (ms)", bench::median(ours),
        peer.empty() ? NAN : bench::median(peer), "ratio < 1.0, aim <= 0.5");
    // A count, not a time, with no peer; its stated limit is at most 101 calls.
    table.add("progress calls of one format", calls, NAN, "<= 101");
    table.note("peer: mkfs.fat -F 32 -s 64 on an identical fresh sparse image, same run");
    table.print();
    return failed ? 1 : 0;
}
