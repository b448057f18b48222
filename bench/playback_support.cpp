/*
 * Helpers for the playback benchmark: environment and clock readings, NaN-skipping statistics,
 * fixture recordings made by the ffmpeg CLI, /proc status parsing, a pair of ffplay processes
 * measured for CPU, memory and A-V drift, ffprobe packet sizes, and a private Xvfb display with an
 * optional openbox. External programs run either to completion through platform::run_program,
 * whose captured output is parsed here, or as ChildProcess instances that are started, sampled
 * while alive and then waited on. Failed readings are carried as NaN so that percentile and mean
 * can drop them. Scratch files in the temporary folder are named after the process id, so
 * concurrent benchmark processes do not share them.
 */
#include "bench/playback_support.h"

#include "bench/child_process.h"
#include "platform/system/process.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bench {

int env_int(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    // Zero, negative, non-numeric or unset values all give the fallback, e.g. "8" gives 8 but "0"
    // or "abc" gives `fallback`.
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

double cpu_seconds(int who)
{
    rusage u {};
    getrusage(who, &u);
    // Seconds and microseconds are summed separately, e.g. 1 s 600000 us user plus 2 s 500000 us
    // system gives 3 + 1.1 = 4.1.
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The steady clock's epoch is arbitrary, so only differences between two readings mean anything.
double wall() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

double percentile(std::vector<double> v, double p)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    // The index is floor(p * size) clamped to the last element: with four values p = 0.5 picks
    // index 2, the upper of the two middle ones, and p = 1.0 gives 4, clamped to 3, the maximum.
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

bool make_fixture(const fs::path& path, bool front, int seconds, int height)
{
    // An existing file counts as a finished fixture; the write-then-rename below keeps an
    // interrupted encode from leaving one under this name.
    if (fs::exists(path))
        return true;
    std::string d = std::to_string(seconds);
    // Integer division, e.g. 1080 gives 1920 and 720 gives 1280.
    std::string size = std::to_string(height * 16 / 9) + "x" + std::to_string(height);
    std::string video = "testsrc2=s=" + size + ":r=30:d=" + d + (front ? "" : ",hflip")
        + ",noise=alls=12:allf=t+u,drawbox=c=white:t=fill:enable='lt(mod(t\\,1)\\,0.03)'";
    std::vector<std::string> argv = { "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", video };
    if (front)
        argv.insert(argv.end(), { "-f", "lavfi", "-i",
            "aevalsrc=exprs='if(lt(mod(t\\,1)\\,0.05)\\,sin(2*PI*1000*t)\\,0)|if(lt(mod(t\\,1)\\,0.05)\\,sin(2*PI*1000*t)\\,0)':s=48000:d=" + d,
            "-c:a", "aac" });
    fs::path partial = path;
    // The extra ".mp4" keeps an extension from which ffmpeg picks the MP4 muxer for the temporary
    // name.
    partial += ".partial.mp4";
    // -g 30 at 30 fps puts a keyframe at each second.
    argv.insert(argv.end(), { "-c:v", "libx264", "-profile:v", "high", "-pix_fmt", "yuv420p", "-preset", "medium", "-bf",
        "2", "-g", "30", "-b:v", "12M", "-maxrate", "12M", "-bufsize", "24M", partial.string() });
    std::printf("making %s ...\n", path.filename().c_str());
    std::fflush(stdout);
    // A nonzero exit leaves `path` absent, so the next call tries again.
    if (platform::run_program(argv) != 0)
        return false;
    fs::rename(partial, path);
    return true;
}

double status_mb(const fs::path& file, const char* key)
{
    std::ifstream status(file);
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::strtod(line.c_str() + std::strlen(key), nullptr) / 1024.0;
    return NAN;
}

double mean(const std::vector<double>& v)
{
    double sum = 0;
    size_t n = 0;
    for (double x : v)
        if (!std::isnan(x)) {
            sum += x;
            ++n;
        }
    return n ? sum / static_cast<double>(n) : NAN;
}

namespace {

// |A-V| in ms of ffplay's status lines ("  12.34 A-V: -0.003 fd= ...", ended
// by '\r') whose clock lies within [from, to].
std::vector<double> ffplay_av_ms(const fs::path& stats, double from, double to)
{
    std::ifstream in(stats);
    // The whole file is read at once because ffplay ends its status lines with '\r' rather than a
    // newline.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> av;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // A last line without terminator is still parsed, and `at` jumps to the end to stop the
        // loop.
        at = end == std::string::npos ? text.size() : end + 1;
        double clock = 0, diff = 0;
        // Lines lacking both numbers, such as error messages, are dropped, as are readings outside
        // the window.
        if (std::sscanf(line.c_str(), "%lf A-V:%lf", &clock, &diff) == 2 && clock >= from && clock <= to)
            av.push_back(std::fabs(diff) * 1e3);
    }
    return av;
}

} // namespace

FfplayFigures run_ffplay_pair(const fs::path& front, const fs::path& rear, double seconds, const FfplayOptions& options)
{
    FfplayFigures figures;
    fs::path stats = fs::temp_directory_path() / ("rovana-bench-ffplay-" + std::to_string(getpid()) + ".txt");
    std::vector<std::string> env = { "SDL_AUDIODRIVER=dummy" };
    if (options.display.empty())
        env.push_back("SDL_VIDEODRIVER=dummy");
    else
        env.insert(env.end(), { "SDL_VIDEODRIVER=", "DISPLAY=" + options.display });
    ChildProcess players[2];
    for (int c = 0; c < 2; ++c) {
        std::vector<std::string> argv = { "ffplay", "-v", "quiet", "-autoexit", "-t", std::to_string(seconds) };
        if (options.width > 0)
            argv.insert(argv.end(), { "-x", std::to_string(options.width), "-y", std::to_string(options.height),
                                        "-left", std::to_string(c * options.width), "-top", "0" });
        if (c == 1 || !options.front_sound)
            argv.push_back("-an");
        else
            argv.push_back("-stats"); // the status line carries A-V only with sound
        argv.push_back((c == 0 ? front : rear).string());
        // Only the front receives the stats path, which ffplay_av_ms reads afterwards; a failed
        // start returns the figures at their NaN defaults.
        if (!players[c].start(argv, env, {}, c == 0 ? stats : fs::path()))
            return figures;
    }
    double start = wall();
    sleep_s(1.0);
    double cpu0 = players[0].cpu_seconds() + players[1].cpu_seconds();
    double t0 = wall();
    // Sampled just before the end: an ended process has no /proc entry.
    sleep_s(std::max(0.0, seconds - 1.5));
    double cpu1 = players[0].cpu_seconds() + players[1].cpu_seconds();
    double t1 = wall();
    for (int c = 0; c < 2; ++c)
        figures.peak_rss_mb[c] = players[c].peak_rss_mb();
    // The front gets until 30 s past its play length, counted from start; the rear, playing the
    // same length, only 5 s more.
    bool ended = players[0].wait(seconds + 30 - (wall() - start)) && players[1].wait(5);
    // The CPU rate is kept only when both exited with 0 and the window has positive length.
    if (ended && players[0].exit_code() == 0 && players[1].exit_code() == 0 && t1 > t0) {
        figures.cpu_per_second = (cpu1 - cpu0) / (t1 - t0);
        for (int c = 0; c < 2; ++c)
            figures.peak_rss_mb[c] = std::max(figures.peak_rss_mb[c], players[c].max_rss_mb());
    }
    if (options.front_sound)
        figures.av_ms = ffplay_av_ms(stats, options.av_from, options.av_to);
    std::error_code ec;
    // The error_code form keeps a missing file from throwing.
    fs::remove(stats, ec);
    return figures;
}

double largest_packet_mib(const fs::path& file)
{
    // The video packets: a picture is far larger than any piece of sound.
    std::string sizes;
    if (platform::run_program({ "ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=size", "-of",
                                  "csv=p=0", file.string() },
            &sizes)
        != 0)
        return NAN;
    long largest = 0;
    std::istringstream lines(sizes);
    // Extraction stops at the first token that is not a number.
    for (long size = 0; lines >> size;)
        largest = std::max(largest, size);
    // E.g. 1572864 bytes gives 1.5 MiB; no packets give NaN.
    return largest > 0 ? static_cast<double>(largest) / (1024.0 * 1024.0) : NAN;
}

std::string queue_target(const fs::path& file)
{
    char text[64];
    std::snprintf(text, sizeof text, "<= %.2f (15 + largest packet)", 15.0 + largest_packet_mib(file));
    return text;
}

std::string start_xvfb(XDesktop& desktop, int width, int height)
{
    ChildProcess& xvfb = desktop.xvfb;
    // Xvfb picks a free display itself and writes its number once it listens.
    fs::path number = fs::temp_directory_path() / ("rovana-bench-xvfb-" + std::to_string(getpid()) + ".txt");
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd 1 writes the display number to standard output, which is read back from `number`
    // below.
    if (!xvfb.start({ "Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp" }, {}, number))
        return {};
    std::string display;
    wait_for([&] {
        std::ifstream in(number);
        std::string text;
        // The !eof test means getline stopped at a newline, so a partly written number is not
        // taken.
        if (std::getline(in, text) && !in.eof() && !text.empty())
            display = ":" + text;
        return !display.empty() || !xvfb.running();
    }, 10);
    std::error_code ec;
    fs::remove(number, ec);
    // Without a display, Xvfb is stopped and the empty name returned.
    if (display.empty()) {
        xvfb.stop();
        return display;
    }
    // The manager is ready once it names its check window on the root (EWMH).
    if (platform::program_available("openbox") && platform::program_available("xprop")
        && desktop.manager.start({ "openbox" }, { "DISPLAY=" + display })) {
        const bool ready = wait_for([&] {
            std::string root;
            platform::run_program({ "xprop", "-display", display, "-root", "_NET_SUPPORTING_WM_CHECK" }, &root);
            return root.find("window id") != std::string::npos || !desktop.manager.running();
        }, 10);
        // On timeout or exit the manager is stopped, yet the display is still returned.
        if (ready && desktop.manager.running())
            desktop.manager_name = "openbox";
        else
            desktop.manager.stop();
    }
    return display;
}

bool wait_for(const std::function<bool()>& done, double timeout)
{
    // `done` is checked before the deadline, so it runs at least once even with a zero timeout,
    // and success on the last check still returns true.
    double end = wall() + timeout;
    while (!done()) {
        if (wall() > end)
            return false;
        sleep_s(0.001);
    }
    return true;
}

} // namespace bench
