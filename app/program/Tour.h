// The built-in tour: a fixed script over the running program that saves a
// screenshot of the main frame after each step ("01-start.png", ...) into a
// folder, on whichever back end runs. Later work adds its steps here.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class CZorvikViewerApp;

// Runs the steps; the names of the files written, in order. An empty list
// means a screenshot could not be written (said on stderr).
std::vector<std::string> RunTour(CZorvikViewerApp& app, const std::filesystem::path& folder);
