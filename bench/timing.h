// Medians of timed runs, the benchmarks' usual figure.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace bench {

// The median of `values` with NaN (a run that gave no figure) left out; NaN when none is left.
inline double median(std::vector<double> values)
{
    std::erase_if(values, [](double x) { return std::isnan(x); });
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs `run` once to warm caches, fonts and glyphs, then `repetitions`
// times: the median run in milliseconds.
template <class F>
double median_ms(int repetitions, F&& run)
{
    run();
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return median(std::move(times));
}

// The machine's load over the last minute, printed beside each figure: on a
// shared machine a ratio is read together with the load it was measured
// under. NaN where the kernel does not say.
inline double load_average()
{
    double load = NAN;
    return getloadavg(&load, 1) == 1 ? load : NAN;
}

// Drops the kernel's page, dentry and inode caches for a cold run; false
// where that is not allowed (no root, a container).
inline bool drop_page_cache()
{
    sync();
    FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w");
    if (!f)
        return false;
    bool ok = std::fputs("3\n", f) >= 0;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Drops one file's pages from the page cache, so that its next read comes
// from the disk; needs no privilege, unlike drop_page_cache.
inline void drop_from_cache(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

} // namespace bench
