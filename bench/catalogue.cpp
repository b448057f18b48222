// Opening a card: ScanCardFolder then FillListCtrl(all, ascending) on a
// generated tree of 10,000 empty files (5,000 front/rear pairs), for both
// camera families, against `find ROOT -type f -printf '%s\n'` on the same
// tree in the same run. Also FillListCtrl alone on 5,000 records.
#include "bench/smoke.h"
#include "bench/timing.h"
#include "recordings/CameraModel.h"
#include "recordings/DataDirStruct.h"
#include "platform/system/process.h"
#include "platform/base/text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// In a measured run this is 5,000 front/rear pairs (10,000 files); a smoke run uses 20 pairs.
const int kPairs = bench::measured_or_smoke(5000, 20);
// For 5,000 pairs this puts the first 500 pairs in DriveEvent and 4,500 in Drive; a smoke run puts
// 2 in DriveEvent.
const int kEventPairs = kPairs / 10; // the rest go to "Drive"
const int kRuns = bench::measured_or_smoke(7, 1);

double Now()
{
    // Only differences of these values are used, so the epoch of the steady clock does not matter.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Touch(const fs::path& path)
{
    // O_TRUNC leaves every file empty, so the benchmark measures listing and parsing names, not
    // reading data.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        // Exits at once because a card with files missing would make every figure below
        // meaningless.
        std::exit(1);
    }
    ::close(fd);
}

void MakeCard(const fs::path& root, bool familyA)
{
    fs::create_directories(root / "Drive");
    fs::create_directories(root / "DriveEvent");
    for (int i = 0; i < kPairs; ++i) {
        bool event = i < kEventPairs;
        char name[64];
        // Pair i becomes the time of day i seconds after midnight, so i = 3661 gives 01_01_01;
        // names stay unique because 5,000 pairs never reach the next day (i / 86400 stays 0).
        int h = i / 3600 % 24, m = i / 60 % 60, s = i % 60;
        for (char channel : { 'F', 'R' }) {
            if (familyA)
                std::snprintf(name, sizeof name, "2021_03_%02d_%02d_%02d_%02d_%c_%s.mp4", 1 + i / 86400, h, m, s, channel,
                    event ? "even" : "norm");
            else
                std::snprintf(name, sizeof name, "2021_03_%02d_%02d_%02d_%02d_%c_%s.avi", 1 + i / 86400, h, m, s, channel,
                    event ? "E" : "N");
            // The front and rear files of a pair share every character of the name except the
            // channel letter.
            Touch(root / (event ? "DriveEvent" : "Drive") / name);
        }
    }
}

// The peer: find listing every file's size, its output read and dropped.
double RunFind(const fs::path& root)
{
    // Being static, run_peer is consulted once per process; when it declines, every call returns
    // 0.
    static const bool run = bench::run_peer("find");
    if (!run)
        return 0;
    double start = Now();
    std::string listing;
    // The sizes find prints are captured only so they do not reach our output; a non-zero exit
    // gives -1.
    if (platform::run_program({ "find", root.string(), "-type", "f", "-printf", "%s\\n" }, &listing) != 0)
        return -1;
    return Now() - start;
}

double RunOpen(const fs::path& root, size_t* rows)
{
    // The timed span covers constructing the catalogue and list, the scan and the fill, but not
    // reading the row count.
    double start = Now();
    DataDirStruct catalogue;
    CListCtrl list;
    std::wstring wroot = platform::from_utf8(root.string());
    if (catalogue.ScanCardFolder(wroot.c_str(), 0) != 1)
        return -1;
    catalogue.FillListCtrl(&list, REC_TYPE_ALL, 1);
    double elapsed = Now() - start;
    *rows = static_cast<size_t>(list.GetItemCount());
    return elapsed;
}

// Taking the vector by value leaves the caller's order alone; with 7 runs this is element 3 of the
// sorted copy, and with an even count it is the upper of the two middle values.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    bench::announce_smoke("bench_catalogue");
    const char* tmp = std::getenv("TMPDIR");
    // The process id in the name keeps two concurrent runs from sharing a tree; an unset or empty
    // TMPDIR falls back to /tmp.
    fs::path base = fs::path(tmp && *tmp ? tmp : "/tmp") / ("rovana-bench-catalogue-" + std::to_string(getpid()));
    int status = 0;
    for (int model : { CAMERA_MODEL_QUENDA, CAMERA_MODEL_WEXA }) {
        // The model must be set before MakeCard, since familyA decides whether the names are .mp4
        // with even/norm or .avi with E/N.
        SetCameraModel(model);
        bool familyA = IsNonWexaModel();
        fs::path root = base / (familyA ? "A" : "B");
        MakeCard(root, familyA);
        size_t rows = 0;
        RunFind(root);
        // These untimed runs fill the caches, so the timed runs below are all warm.
        RunOpen(root, &rows); // warm both
        std::vector<double> ours, peer;
        for (int i = 0; i < kRuns; ++i) {
            // Ours and find alternate within each round, so a change in machine load reaches both
            // series alike.
            ours.push_back(RunOpen(root, &rows));
            peer.push_back(RunFind(root));
        }
        double o = Median(ours), p = Median(peer);
        std::printf("open card, family %c, %d files, warm: ours %.2f ms (%zu rows), find %.2f ms, ratio %.2f\n",
            familyA ? 'A' : 'B', 2 * kPairs, o, rows, p, o / p);
        // A run that failed returns -1, which makes its median negative; the list must hold
        // exactly kPairs rows, one per front/rear pair.
        if (rows != static_cast<size_t>(kPairs) || o < 0 || p < 0)
            status = 1;
        // Dropping the page cache slows the whole machine: not for a smoke run.
        if (!bench::smoke() && bench::drop_page_cache()) {
            // The cache was dropped just before this, and is dropped again before find, so each
            // cold figure starts from empty caches.
            double co = RunOpen(root, &rows);
            bench::drop_page_cache();
            double cp = RunFind(root);
            std::printf("open card, family %c, cold: ours %.2f ms, find %.2f ms, ratio %.2f\n", familyA ? 'A' : 'B', co, cp, co / cp);
        } else {
            std::printf("open card, family %c, cold: not measured (caches cannot be dropped here)\n", familyA ? 'A' : 'B');
        }

        DataDirStruct catalogue;
        std::wstring wroot = platform::from_utf8(root.string());
        // A separate catalogue is scanned once, outside any timing, so the loop below times
        // FillListCtrl alone.
        catalogue.ScanCardFolder(wroot.c_str(), 0);
        CListCtrl list;
        std::vector<double> fills;
        for (int i = 0; i < kRuns; ++i) {
            double start = Now();
            catalogue.FillListCtrl(&list, REC_TYPE_ALL, 1);
            fills.push_back(Now() - start);
        }
        // The ratio is against a fixed 20 ms target, not against a peer measured in this run.
        std::printf("FillListCtrl, family %c, %zu records: ours %.2f ms, target 20 ms, ratio %.2f\n", familyA ? 'A' : 'B',
            catalogue.Records().size(), Median(fills), Median(fills) / 20.0);
    }
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing past the exit status.
    fs::remove_all(base, ec);
    return status;
}
