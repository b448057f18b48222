// bench_app_start: how long the program takes to come up, on an Xvfb of our
// own (-displayfd) watched by an observer connection.
//
// Peer: exec until the top-level window is mapped (MapNotify on the root
// window), Rovana without a card against `mpv --idle=yes --force-window=immediate`:
// the cold (first) run, the median of 20 warm runs and the ratio (target <= 1.0).
// Rovana maps its loading window first and its main frame after the view's
// whole creation; both are reported, the frame is the figure.
// Floor: exec until the ready file, Rovana against app_start_floor, a program
// with the same libraries that maps the string library, loads the package
// and paints one frame-sized window (target <= 1.5x); and the same program
// made to load every shared library Rovana loads, which shows what loading
// them costs against what our own start-up adds.
#include "bench/child_process.h"
#include "bench/playback_support.h"
#include "bench/smoke.h"
#include "bench/table.h"
#include "bench/timing.h"
#include "platform/system/files.h"
#include "platform/system/process.h"
#include "recordings/DataDirStruct.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const int warm_runs = bench::measured_or_smoke(20, 1);
// Seconds a program may take to map its window before the run counts as failed.
constexpr double kMapTimeout = 30;

struct Timing {
    double first_map_ms = NAN; // any top-level window
    double frame_map_ms = NAN; // the window titled `title` (any when empty)
};

// The next MapNotify of a top-level window within `timeout` s; its window, or None.
Window next_map(Display* display, double timeout)
{
    const double end = bench::wall() + timeout;
    while (bench::wall() < end) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display))
                return event.xmap.window;
        }
        pollfd fd { ConnectionNumber(display), POLLIN, 0 };
        poll(&fd, 1, 10);
    }
    return None;
}

// The window's title, or under a window manager that of the window it frames.
std::string title_of(Display* display, Window window, int depth = 0)
{
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) && name)
        title = name;
    if (name)
        XFree(name);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (title.empty() && depth < 2 && XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && title.empty(); ++i)
            title = title_of(display, children[i], depth + 1);
    }
    if (children)
        XFree(children);
    return title;
}

// One start of `argv` until the window titled `title` maps; the child is stopped after.
Timing time_to_map(Display* display, const std::vector<std::string>& argv, const std::vector<std::string>& env,
    const std::string& title)
{
    XSync(display, True); // forget what earlier runs left
    Timing timing;
    bench::ChildProcess child;
    const double start = bench::wall();
    if (!child.start(argv, env))
        return timing;
    while (true) {
        Window window = next_map(display, kMapTimeout - (bench::wall() - start));
        if (window == None)
            break;
        const double ms = (bench::wall() - start) * 1000;
        if (std::isnan(timing.first_map_ms))
            timing.first_map_ms = ms;
        if (title.empty() || title_of(display, window) == title) {
            timing.frame_map_ms = ms;
            break;
        }
    }
    child.stop();
    return timing;
}

// Exec until `ready` exists; the child is stopped after. NaN when it never appears.
double time_to_ready(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& ready)
{
    std::error_code ec;
    fs::remove(ready, ec);
    bench::ChildProcess child;
    const double start = bench::wall();
    if (!child.start(argv, env))
        return NAN;
    double ms = NAN;
    if (bench::wait_for([&] { return fs::exists(ready) || !child.running(); }, kMapTimeout) && fs::exists(ready))
        ms = (bench::wall() - start) * 1000;
    child.stop();
    return ms;
}

struct Series {
    double cold = NAN;
    std::vector<double> warm;
};

template <class Run>
Series series(Run run)
{
    Series s;
    s.cold = run();
    for (int i = 0; i < warm_runs; ++i)
        s.warm.push_back(run());
    return s;
}

} // namespace

int main()
{
    bench::announce_smoke("bench_app_start");
    bench::Table table;
    const fs::path app = ROVANA_APP_FOLDER;
    // Rovana reads its package from the working directory.
    if (chdir(app.c_str()) != 0) {
        std::fprintf(stderr, "bench_app_start: cannot enter %s\n", app.c_str());
        return 1;
    }
    if (!bench::run_peer("Xvfb")) {
        table.print();
        return 0;
    }
    bench::XDesktop desktop;
    const std::string display_name = bench::start_xvfb(desktop, 1920, 1080);
    Display* display = display_name.empty() ? nullptr : XOpenDisplay(display_name.c_str());
    if (!display) {
        std::fprintf(stderr, "bench_app_start: Xvfb did not start\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const fs::path scratch = fs::temp_directory_path() / ("rovana-bench-app-start-" + std::to_string(getpid()));
    fs::create_directories(scratch / "runtime");
    fs::create_directories(scratch / "config");
    const std::vector<std::string> env = { "DISPLAY=" + display_name, "XDG_RUNTIME_DIR=" + (scratch / "runtime").string(),
        "ROVANA_CONFIG_HOME=" + (scratch / "config").string(), "SDL_AUDIODRIVER=dummy" };

    Series frame_series, first_series;
    const Series rovana = series([&] {
        Timing t = time_to_map(display, { (app / "Rovana").string() }, env, "Rovana");
        first_series.warm.push_back(t.first_map_ms);
        return t.frame_map_ms;
    });
    first_series.cold = first_series.warm.front();
    first_series.warm.erase(first_series.warm.begin());
    Series mpv;
    if (bench::run_peer("mpv"))
        mpv = series([&] {
            return time_to_map(display, { "mpv", "--idle=yes", "--force-window=immediate" }, env, "").frame_map_ms;
        });
    table.add("exec -> main window mapped, cold (ms)", rovana.cold, mpv.cold, "ratio <= 1.0");
    table.add("exec -> main window mapped, median of warm (ms)", bench::median(rovana.warm), bench::median(mpv.warm), "ratio <= 1.0");
    table.add("exec -> loading window mapped, median of warm (ms)", bench::median(first_series.warm), NAN, "");

    const fs::path ready = scratch / "ready";
    const Series ours = series([&] {
        return time_to_ready({ (app / "Rovana").string(), "--ready-file", ready.string() }, env, ready);
    });
    const Series floor = series([&] {
        return time_to_ready({ ROVANA_FLOOR_PROGRAM, ready.string() }, env, ready);
    });
    const Series linked_floor = series([&] {
        return time_to_ready({ ROVANA_LINKED_FLOOR_PROGRAM, ready.string() }, env, ready);
    });
    table.add("exec -> first paint on screen, median (ms)", bench::median(ours.warm), bench::median(floor.warm), "ratio <= 1.5 (floor)");
    table.add("  the same (vs the floor loading Rovana's libraries)", bench::median(ours.warm), bench::median(linked_floor.warm),
        "what our own start adds");
    table.note("on a 1920x1080 Xvfb with " + desktop.manager_name);
    table.note("peer of the first-paint row: app_start_floor (string library, package, one frame-sized window painted)");
    table.note("the second peer: the same program loading every shared library Rovana loads (FFmpeg's pull in most of them)");

    // A card given at start is opened before the first paint: what it adds to
    // the start against the catalogue's scan of it alone.
    const int recordings = bench::measured_or_smoke(5000, 50);
    const fs::path card = scratch / "card";
    if (platform::run_program({ ROVANA_SAMPLE_CARD_TOOL, "--recordings", std::to_string(recordings), card.string() }) == 0) {
        const Series with_card = series([&] {
            return time_to_ready({ (app / "Rovana").string(), "--ready-file", ready.string(), card.string() }, env, ready);
        });
        const Series scan = series([&] {
            DataDirStruct catalogue;
            const auto start = std::chrono::steady_clock::now();
            const bool scanned = catalogue.ScanCardFolder(platform::from_native(card).c_str(), 0) == 1;
            return scanned ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() : NAN;
        });
        table.add("exec -> first paint with a " + std::to_string(recordings) + "-recording card, median (ms)",
            bench::median(with_card.warm), bench::median(ours.warm), "(peer: without a card)");
        table.add("what the card adds to the start, median (ms)", bench::median(with_card.warm) - bench::median(ours.warm),
            bench::median(scan.warm), "(peer: the catalogue's scan alone)");
    } else {
        std::fprintf(stderr, "bench_app_start: the sample card tool failed\n");
    }
    table.print();
    XCloseDisplay(display);
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
