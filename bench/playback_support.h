// Shared pieces of the playback benchmark: the fixture pair, clocks, CPU
// readings and percentiles, and the ffplay peer.
#pragma once

#include "bench/child_process.h"
#include "bench/table.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bench {


// An environment value above zero, else `fallback`.
int env_int(const char* name, int fallback);
// CPU seconds (user + system) of RUSAGE_SELF or RUSAGE_CHILDREN.
double cpu_seconds(int who);
// Monotonic seconds.
double wall();
void sleep_s(double s);
// The p-quantile (0..1) of `v`, NaNs (failed readings) left out; NaN when none is left.
double percentile(std::vector<double> v, double p);
// The 30 fps H.264 High bench recording, 16:9 at `height` (1080) lines and
// `seconds` long, made with ffmpeg unless it exists: testsrc2 with temporal
// noise and a white flash at each whole second; the front (mirrored: the rear)
// carries AAC 48 kHz stereo with a 50 ms 1 kHz beep at each whole second.
bool make_fixture(const std::filesystem::path& path, bool front, int seconds, int height = 1080);
// Polls `done` every millisecond; false after `timeout` seconds.
bool wait_for(const std::function<bool()>& done, double timeout);
// The value (kB) of a "Key: N kB" line of a /proc status file, in MB; NaN when absent.
double status_mb(const std::filesystem::path& file, const char* key);

// How the two ffplay processes play the pair.
struct FfplayOptions {
    bool front_sound = false;  // the front with sound (SDL's dummy audio driver), the rear always without
    std::string display;       // X display (e.g. ":7"); empty: SDL's dummy video driver
    int width = 0, height = 0; // each window; 0: the picture's size
    double av_from = 5, av_to = 55; // s of the front's clock whose "A-V" readings count
};
struct FfplayFigures {
    double cpu_per_second = NAN;          // both processes, between 1 s in and the end
    double peak_rss_mb[2] = { NAN, NAN }; // front, rear
    std::vector<double> av_ms;            // |A-V| of the front's -stats lines in the window
};
// Two ffplay processes playing `seconds` of the pair; NaN figures on failure.
FfplayFigures run_ffplay_pair(const std::filesystem::path& front, const std::filesystem::path& rear, double seconds,
    const FfplayOptions& options);

// The largest packet of `file` in MiB, from ffprobe; NaN when it cannot say.
double largest_packet_mib(const std::filesystem::path& file);
// The target of a channel's queued packets: reading stops once they pass 15
// MiB, so at most one packet more, e.g. "<= 15.36 (15 + largest packet)".
std::string queue_target(const std::filesystem::path& file);

// An X server of a benchmark's own and the window manager on it: openbox
// where it is installed (a user's desktop has a manager), else none.
struct XDesktop {
    ChildProcess xvfb;
    ChildProcess manager;
    // What the tables say ran: "openbox" or "no window manager".
    std::string manager_name = "no window manager";
};

// Starts Xvfb on a free display with one screen of `width` x `height`, and
// openbox on it where installed, ready once it holds the root; the display
// name (":N"), empty when Xvfb did not start. The desktop stops both when it goes.
std::string start_xvfb(XDesktop& desktop, int width, int height);

// The mean of `v`, NaNs left out; NaN when none is left.
double mean(const std::vector<double>& v);

} // namespace bench
