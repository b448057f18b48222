// The built-in tour: a fixed script over the running program that saves a
// screenshot of the main frame after each step ("01-start.png", ...) into a
// folder, on whichever back end runs. Later work adds its steps here.
// With a card it plays the first row, captures, prints and copies it (into
// "<folder>/10-copy/"). ROVANA_TOUR_TIMINGS=FILE adds a timing mode for the
// benchmarks: the double click to both channels' first pictures, the pump's
// turns while enlarging and returning, and over ROVANA_TOUR_USE_SECONDS
// (60) of use, written to FILE a line each ("name ms ms ...").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class CZorvikViewerApp;

// Runs the steps; the names of the files written, in order. An empty list
// means a screenshot could not be written (said on stderr).
std::vector<std::string> RunTour(CZorvikViewerApp& app, const std::filesystem::path& folder);
