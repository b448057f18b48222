// The built-in tour: a fixed script over the running program that saves a
// screenshot of the main frame after each step ("01-start.png", ...) into a
// folder, on whichever back end runs. Later work adds its steps here.
// With a card it plays the first row, captures, prints and copies it (into
// "<folder>/10-copy/"). ROVANA_TOUR_TIMINGS=FILE adds a timing mode for the
// benchmarks: the double click to both channels' first pictures, the pump's
// turns while enlarging and returning, and over ROVANA_TOUR_USE_SECONDS
// (60) of use, written to FILE a line each ("name ms ms ..."); with
// ROVANA_TOUR_CPU_SECONDS=S also the process's CPU (% of a core) over S s of
// the first row playing and S s paused ("playing_cpu_percent",
// "paused_cpu_percent").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class CZorvikViewerApp;

struct TourResult {
    std::vector<std::string> shots; // the files written, in order
    // A step did not do what it shows (a screenshot not written, nothing
    // played, a question nobody expected, a copy that did not end); each is
    // said on stderr as it happens.
    bool failed = false;
};

// Runs the steps. A step that cannot run on what was opened (no row to
// play) is left out, which is no failure.
TourResult RunTour(CZorvikViewerApp& app, const std::filesystem::path& folder);
