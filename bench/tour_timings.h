// The program's own timings on a display: Rovana started under an Xvfb of
// its own with its tour in timing mode (ROVANA_TOUR_TIMINGS, see
// app/program/Tour.h) on a card, and what the tour wrote read back. The
// program runs on its own settings folder and single-instance lock.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct TourTimings {
    // By name, the values in ms; empty when the run failed.
    std::map<std::string, std::vector<double>> values;
    std::string error; // why it failed
    std::string manager; // the window manager it ran under ("openbox", "no window manager")
    // The longest value of `name`; NaN when none.
    double longest(const std::string& name) const;
    // The values of `name` (none when it was not written).
    std::vector<double> all(const std::string& name) const;
};

// How the tour runs: under a `width` x `height` Xvfb of its own, or without
// a display (0 x 0); `use_seconds` of use, and `cpu_seconds` of the first
// row playing and as many paused while its CPU is read (0: not read).
struct TourRun {
    int width = 0, height = 0;
    double use_seconds = 0;
    double cpu_seconds = 0;
};

// Runs the tour of the program in `app_dir` on `card` as `run` says; `work`
// holds its files.
TourTimings run_tour(const std::filesystem::path& app_dir, const std::filesystem::path& card, const TourRun& run,
    const std::filesystem::path& work);
// The same under a `width` x `height` Xvfb with `use_seconds` of use.
TourTimings run_tour_on_xvfb(const std::filesystem::path& app_dir, const std::filesystem::path& card, int width,
    int height, double use_seconds, const std::filesystem::path& work);

} // namespace bench
