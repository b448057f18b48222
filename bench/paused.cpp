// The running program's CPU, paused against playing: Rovana --tour in its
// timing mode (real player, its own message loop waiting as in any run)
// plays the first row of the long sample card (the 3-minute pair) for 20 s
// and then stays paused for 20 s, reading its own CPU over each; headless and
// under its own 1920x1080 Xvfb. The peer for playing: two ffplay processes on
// the same pair (the front with sound into SDL's silent driver, as ours), on
// no display and on an Xvfb of the same size.
#include "bench/child_process.h"
#include "bench/playback_support.h"
#include "bench/smoke.h"
#include "bench/table.h"
#include "bench/tour_timings.h"
#include "platform/system/process.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace bench;

namespace {

const double kSeconds = measured_or_smoke(20.0, 2.0);

// Two ffplay on the pair for kSeconds: their CPU in % of one core; NaN on failure.
double ffplay_percent(const fs::path& front, const fs::path& rear, int width, int height)
{
    FfplayOptions options;
    options.front_sound = true;
    XDesktop desktop;
    if (width > 0) {
        options.display = start_xvfb(desktop, width, height);
        if (options.display.empty())
            return NAN;
        options.width = width / 2;
        options.height = height / 2;
    }
    return run_ffplay_pair(front, rear, kSeconds, options).cpu_per_second * 100;
}

} // namespace

int main()
{
    announce_smoke("bench_paused");
    const char* tmp = std::getenv("TMPDIR");
    const fs::path base = fs::path(tmp && *tmp ? tmp : "/tmp") / ("rovana-bench-paused-" + std::to_string(getpid()));
    fs::create_directories(base);
    const fs::path card = base / "card";
    const char* stem = smoke() ? "2024_01_02_08_00_00" : "2024_01_03_09_00_00";
    if (platform::run_program({ ROVANA_SAMPLE_CARD_TOOL, smoke() ? "--short" : "--long", card.string() }) != 0) {
        std::fprintf(stderr, "bench_paused: rovana_sample_card could not make the card\n");
        return 1;
    }
    const fs::path front = card / "Drive" / (std::string(stem) + "_F_N.avi");
    const fs::path rear = card / "Drive" / (std::string(stem) + "_R_N.avi");

    Table table;
    int status = 0;
    struct Display {
        const char* name;
        int width, height;
        const char* peer; // the program the run needs
    };
    for (const Display& d : { Display { "headless", 0, 0, "ffplay" }, Display { "Xvfb", 1920, 1080, "Xvfb" } }) {
        if (!run_peer(d.peer))
            continue;
        const TourTimings run = run_tour(ROVANA_APP_DIR, card, TourRun { d.width, d.height, 0, kSeconds }, base / d.name);
        if (!run.error.empty()) {
            std::fprintf(stderr, "bench_paused: the tour, %s: %s\n", d.name, run.error.c_str());
            status = 1;
        }
        const double playing = run.longest("playing_cpu_percent");
        const double paused = run.longest("paused_cpu_percent");
        const double ffplay = run_peer("ffplay") ? ffplay_percent(front, rear, d.width, d.height) : NAN;
        const std::string where = std::string(", ") + d.name + (d.width > 0 ? " (" + run.manager + ")" : "");
        table.add("CPU paused, % of one core (vs ours playing)" + where, paused, playing, "< 1");
        table.add("CPU playing, % of one core (vs two ffplay)" + where, playing, ffplay, "ratio <= 1.0");
        if (std::isnan(playing) || std::isnan(paused))
            status = 1;
    }
    table.note("the long sample pair (3 min, 320x180 MJPEG at 10 pictures a second, with sound); " + std::to_string(static_cast<int>(kSeconds))
        + " s playing, then as long paused, in the program's own message loop");
    table.note("the machine is shared: CPU figures move with its load");
    table.print();
    std::error_code ec;
    fs::remove_all(base, ec);
    return status;
}
