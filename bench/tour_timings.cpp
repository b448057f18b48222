/*
 * Runs the program's tour and reads back what it timed. run_tour makes the shots, runtime and
 * config folders under `work` and, for a nonzero size, starts its own Xvfb. It then starts the
 * program through sh with an environment that points its settings, prints and timings file into
 * `work`, and waits for it within a deadline. Once it exits with 0, the timings file is parsed
 * into TourTimings::values, which longest and all then query by name. Every failure path fills
 * `error` and returns with `values` left empty.
 */
#include "bench/tour_timings.h"

#include "bench/child_process.h"
#include "bench/playback_support.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace bench {

namespace {

// The tour's own steps (dialogs answered at 300 ms, the copy, the prints)
// beside the stretch of use; loose for a busy machine.
constexpr double kTourSeconds = 120;

// The last 400 characters of a file, used for error messages; a missing file gives an empty
// string.
std::string tail_of(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return all.size() > 400 ? all.substr(all.size() - 400) : all;
}

// Each line is a name followed by numbers; words from_chars cannot parse are skipped, so "open
// 12.5 x 30" gives open = {12.5, 30}. A repeated name appends to the same vector. A line with only
// a name still creates an empty entry, for which longest returns NaN.
std::map<std::string, std::vector<double>> read_timings(const fs::path& file)
{
    std::map<std::string, std::vector<double>> values;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, word;
        if (!(words >> name))
            continue;
        std::vector<double>& into = values[name];
        while (words >> word) {
            double value = NAN;
            if (std::from_chars(word.data(), word.data() + word.size(), value).ec == std::errc())
                into.push_back(value);
        }
    }
    return values;
}

} // namespace

double TourTimings::longest(const std::string& name) const
{
    const auto found = values.find(name);
    if (found == values.end() || found->second.empty())
        return NAN;
    return *std::max_element(found->second.begin(), found->second.end());
}

std::vector<double> TourTimings::all(const std::string& name) const
{
    const auto found = values.find(name);
    return found == values.end() ? std::vector<double> {} : found->second;
}

TourTimings run_tour_on_xvfb(const fs::path& app_dir, const fs::path& card, int width, int height, double use_seconds,
    const fs::path& work)
{
    // cpu_seconds 0: the CPU-reading phase is not run.
    return run_tour(app_dir, card, TourRun { width, height, use_seconds, 0 }, work);
}

TourTimings run_tour(const fs::path& app_dir, const fs::path& card, const TourRun& run, const fs::path& work)
{
    TourTimings result;
    std::error_code ec;
    for (const char* folder : { "shots", "runtime", "config" })
        fs::create_directories(work / folder, ec);
    ::chmod((work / "runtime").c_str(), 0700);
    XDesktop desktop;
    // Without a display the program plays its sound into SDL's silent driver, as with one here.
    std::string display;
    // With a width or height of 0 no Xvfb is started, and DISPLAY is passed empty.
    if (run.width > 0 && run.height > 0) {
        display = start_xvfb(desktop, run.width, run.height);
        result.manager = desktop.manager_name;
        if (display.empty()) {
            result.error = "Xvfb did not start";
            return result;
        }
    }
    const fs::path timings = work / "timings.txt";
    // A timings file left by an earlier run is removed, so its values are never read as this
    // run's.
    fs::remove(timings, ec);
    // Seconds are formatted in fixed notation with one decimal, for example 30 as "30.0".
    const auto text = [](double value) {
        char number[32];
        const auto end = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, 1);
        return std::string(number, end.ptr);
    };
    std::vector<std::string> env = { "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=", "XDG_RUNTIME_DIR=" + (work / "runtime").string(),
        "ROVANA_CONFIG_HOME=" + (work / "config").string(), "ROVANA_PRINT_DIR=" + (work / "shots").string(),
        "ROVANA_TOUR_TIMINGS=" + timings.string(), "ROVANA_TOUR_USE_SECONDS=" + text(run.use_seconds),
        "ROVANA_TOUR_CPU_SECONDS=" + text(run.cpu_seconds) };
    env.push_back(display.empty() ? "DISPLAY=" : "DISPLAY=" + display);
    ChildProcess program;
    // The paths go in as positional arguments ($1 to $3, with "sh" as $0), so spaces in them are
    // not split by the shell.
    const bool started = program.start(
        { "sh", "-c", "cd \"$1\" && exec ./Rovana --tour \"$2\" \"$3\"", "sh", app_dir.string(), (work / "shots").string(),
            card.string() },
        env, work / "out.txt", work / "err.txt");
    // Deadline: use_seconds + 2 x cpu_seconds + 120 s, for example 10 s of use and 5 s of CPU give
    // 140 s. A start failure or a timeout stops the child.
    if (!started || !program.wait(run.use_seconds + 2 * run.cpu_seconds + kTourSeconds)) {
        program.stop();
        result.error = started ? "the tour did not end in time" : "Rovana did not start";
        return result;
    }
    if (program.exit_code() != 0) {
        result.error = "the tour ended with " + std::to_string(program.exit_code()) + ": " + tail_of(work / "err.txt");
        return result;
    }
    result.values = read_timings(timings);
    // An exit code of 0 alone is not success: with no timings read, the run counts as failed.
    if (result.values.empty())
        result.error = "the tour wrote no timings: " + tail_of(work / "err.txt");
    return result;
}

} // namespace bench
