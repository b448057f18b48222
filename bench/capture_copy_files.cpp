// The capture menu's file work against its floors: the copy of a recording's
// pair of files (2 x 512 MiB of random bytes, cached in the build folder,
// warm) to another folder against `cp` of the same files, with the longest
// pass of the window's message pump while the copy runs; and one password
// check at the stored iteration count against python3's hashlib.
#include "app/FileCopyJob.h"
#include "app/PasswordDlg.h"
#include "bench/smoke.h"
#include "bench/table.h"
#include "bench/timing.h"
#include "platform/base/text.h"
#include "platform/system/files.h"
#include "platform/system/process.h"
#include "platform/testing/headless.h"
#include "platform/window/window.h"
#include "tests/support/fixtures.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

const size_t kFileBytes = bench::measured_or_smoke(size_t { 512 } << 20, size_t { 4 } << 20);
const int kRuns = bench::measured_or_smoke(3, 1);
constexpr UINT kProgress = WM_USER + 1;
constexpr UINT kDone = WM_USER + 2;

// Random bytes (incompressible, no holes), made once per size in the fixture cache.
fs::path RandomFile(const std::string& name)
{
    const fs::path path = rovana::test::fixture_cache() / (name + "-" + std::to_string(kFileBytes >> 20) + "MiB.bin");
    std::error_code error;
    if (fs::exists(path, error) && fs::file_size(path, error) == kFileBytes)
        return path;
    fs::create_directories(path.parent_path(), error);
    const fs::path part = path.string() + ".part";
    FILE* file = std::fopen(part.c_str(), "wb");
    if (!file)
        return {};
    std::mt19937_64 random(std::hash<std::string>()(name));
    std::vector<uint64_t> block((size_t { 8 } << 20) / sizeof(uint64_t));
    bool ok = true;
    for (size_t written = 0; ok && written < kFileBytes; written += block.size() * sizeof(uint64_t)) {
        for (uint64_t& word : block)
            word = random();
        const size_t count = std::min(block.size() * sizeof(uint64_t), kFileBytes - written);
        ok = std::fwrite(block.data(), 1, count, file) == count;
    }
    ok = std::fclose(file) == 0 && ok;
    if (!ok || (fs::rename(part, path, error), error))
        return {};
    return path;
}

struct CopyRun {
    double ms = NAN;
    double longestStallMs = 0;
    bool ok = false;
};

// The copy as the view runs it: the worker posts its progress to a window
// whose pump this thread keeps turning; the longest single pass is the stall.
CopyRun CopyPair(HWND window, const std::vector<FileCopyJob::File>& files)
{
    using Clock = std::chrono::steady_clock;
    CopyRun run;
    const auto start = Clock::now();
    FileCopyJob job(files, window, kProgress, kDone);
    bool done = false;
    while (!done) {
        const auto pass = Clock::now();
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            done = done || msg.message == kDone;
            platform::process_message(msg);
        }
        run.longestStallMs = std::max(run.longestStallMs, std::chrono::duration<double, std::milli>(Clock::now() - pass).count());
        if (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    job.Join();
    run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    run.ok = job.Succeeded();
    return run;
}

// python3's own time for one derivation (its start-up left out).
double PythonCheckMs(uint32_t iterations)
{
    std::string out;
    const std::string script = "import hashlib,time; t=time.perf_counter(); "
                               "hashlib.pbkdf2_hmac('sha256', b'correct horse', bytes(16), "
        + std::to_string(iterations) + "); print((time.perf_counter()-t)*1000)";
    if (platform::run_program({ "python3", "-c", script }, &out) != 0)
        return NAN;
    return std::atof(out.c_str());
}

} // namespace

void CopyRows(bench::Table& table)
{
    const fs::path front = RandomFile("bench-copy-front"), rear = RandomFile("bench-copy-rear");
    if (front.empty() || rear.empty()) {
        table.note("copy: the random pair could not be made in the fixture cache");
        return;
    }
    rovana::test::TempDir ours, peer;
    const std::vector<FileCopyJob::File> files = {
        { platform::from_native(front), platform::from_native(ours.path() / front.filename()) },
        { platform::from_native(rear), platform::from_native(ours.path() / rear.filename()) },
    };

    platform::headless::Session session;
    WNDCLASS wc {};
    wc.lpfnWndProc = &::DefWindowProc;
    wc.lpszClassName = L"BenchCopyWindow";
    RegisterClass(&wc);
    HWND window = CreateWindowEx(0, L"BenchCopyWindow", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);

    int failures = 0;
    double longestStall = 0;
    const double oursMs = bench::median_ms(kRuns, [&] {
        for (const auto& file : files)
            fs::remove(platform::native_path(file.target));
        const CopyRun run = CopyPair(window, files);
        failures += !run.ok;
        longestStall = std::max(longestStall, run.longestStallMs);
    });
    double peerMs = NAN;
    if (bench::run_peer("cp"))
        peerMs = bench::median_ms(kRuns, [&] {
            fs::remove(peer.path() / front.filename());
            fs::remove(peer.path() / rear.filename());
            failures += platform::run_program({ "cp", front.string(), rear.string(), peer.path().string() }) != 0;
        });
    // cp leaves the data in the page cache; ours syncs each file before it
    // takes the real name. The same durability costs cp a sync of both.
    double syncedPeerMs = NAN;
    if (bench::run_peer("cp") && bench::run_peer("sync"))
        syncedPeerMs = bench::median_ms(kRuns, [&] {
            const fs::path a = peer.path() / front.filename(), b = peer.path() / rear.filename();
            fs::remove(a);
            fs::remove(b);
            failures += platform::run_program({ "cp", front.string(), rear.string(), peer.path().string() }) != 0;
            failures += platform::run_program({ "sync", a.string(), b.string() }) != 0;
        });
    DestroyWindow(window);
    const std::string size = std::to_string(kFileBytes >> 20) + " MiB";
    table.add("copy of a 2 x " + size + " pair, warm, ms (vs cp)", oursMs, peerMs, "ratio <= 1.1");
    table.add("the same copy (vs cp, then sync of both files)", oursMs, syncedPeerMs, "ratio <= 1.1");
    table.add("longest UI stall during the copies, ms", longestStall, NAN, "<= 50 ms");
    if (failures)
        table.note("copy: " + std::to_string(failures) + " runs failed");

    const uint32_t iterations = bench::measured_or_smoke(PasswordDlg::kIterations, uint32_t { 1000 });
    const auto record = PasswordDlg::MakePasswordRecord(L"correct horse", iterations);
    const double checkMs = record ? bench::median_ms(kRuns, [&] { PasswordDlg::PasswordMatches(*record, L"correct horse"); })
                                  : NAN;
    const double pythonMs = bench::run_peer("python3") ? bench::median(
                                { PythonCheckMs(iterations), PythonCheckMs(iterations), PythonCheckMs(iterations) })
                                                       : NAN;
    table.add("password check, " + std::to_string(iterations) + " iterations, ms (vs python3 hashlib)", checkMs, pythonMs,
        "ratio <= 3, < 500 ms");
    table.note("copy and password: median of " + std::to_string(kRuns)
        + " runs after one warm-up; the copies go to a fresh folder each run");
}
