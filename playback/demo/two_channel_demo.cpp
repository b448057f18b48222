// The host program: plays a front/rear pair in two video windows side by side,
// with the front's sound, through the player alone, without the main view; the
// playback benchmark drives it.
//
//     two_channel_demo [FILE_F_.mp4 | FOLDER] [--script] [--shots DIR] [--size WxH]
//                      [--bench LOG [--play S] [--seeks F,F,...] [--fast S] [--after-seek S]]
//     two_channel_demo --help
//
// Keys: Space play/pause, S step, Left/Right seek -/+10 s, 1-7 speed 1/4x..4x,
// +/- volume, F mirror the rear, C capture both pictures (capture-front.png,
// capture-rear.png in the current folder), Esc restore an enlarged channel, Q
// (or Ctrl+Q, Ctrl+W) quit. Double-click a picture to enlarge it; drag on the
// front to magnify in the rear window. Without a display (or with --script) it
// runs a scripted tour instead, writes a screenshot after each step (in DIR,
// else the cache folder's "shots") and prints the folder; a step whose
// pictures are not there ends the tour with exit code 1. Without a file it
// plays a sample pair that the ffmpeg command-line tool makes once into the
// cache folder; it leaves no temporary files. --bench plays the pair for the
// playback benchmark: S seconds at 1x (56), 4x (--fast, 4 s), a seek to each
// fraction (each played --after-seek, 1.5 s), a zoom, a renderer re-creation
// and close, and writes what it saw to LOG.
#include "playback/demo/BenchRun.h"
#include "playback/demo/DemoView.h"

#include "platform/base/text.h"
#include "platform/system/files.h"
#include "platform/system/process.h"
#include "platform/testing/headless.h"
#include "platform/window/pump.h"
#include "platform/window/window_system.h"
#include "playback/player.h"
#include "playback/video_state.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A SIGINT or SIGTERM that came while a sample file was being made; the
// program ends by it once ffmpeg (which gets Ctrl+C too) has ended and the
// file is gone. Main thread only.
volatile std::sig_atomic_t g_signal_while_making = 0;

void note_signal(int sig) { g_signal_while_making = sig; }

// Makes `target` with the ffmpeg tool (`args`, then the output file) under a
// temporary name beside it, exclusive and mode 0600, renamed into place when
// complete: neither a failure nor Ctrl+C leaves half a sample behind.
bool make_sample_file(const fs::path& target, const std::vector<std::string>& args)
{
    auto partial = platform::create_temp_file(platform::from_native(target.parent_path()), L".sample-", L".mp4");
    if (!partial)
        return false;
    partial->fd.reset();
    const fs::path partial_path = platform::native_path(partial->path);
    // Until ffmpeg has ended: removed earlier, the file could be made again
    // by an ffmpeg still opening its output.
    struct sigaction action {}, old_int {}, old_term {};
    action.sa_handler = note_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &old_int);
    sigaction(SIGTERM, &action, &old_term);

    std::vector<std::string> argv = { "ffmpeg", "-nostdin", "-v", "error", "-y" };
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(partial_path.string());
    // ffmpeg writes into the existing file, so it keeps its mode.
    const bool ok = platform::run_program(argv) == 0 && ::rename(partial_path.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(partial_path.c_str());
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    if (int sig = g_signal_while_making)
        std::raise(sig);
    return ok;
}

// Partial samples of a maker that was killed outright (SIGKILL, power
// loss). One being made by another copy right now is younger than this.
void remove_abandoned_samples(const fs::path& folder)
{
    constexpr auto abandoned_after = std::chrono::minutes(10);
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(".sample-") || !name.ends_with(".mp4") || !entry.is_regular_file(ec))
            continue;
        const auto written = entry.last_write_time(ec);
        if (!ec && fs::file_time_type::clock::now() - written > abandoned_after)
            fs::remove(entry.path(), ec);
    }
}

// The 20 s sample pair, kept in the cache folder and made only when missing: a
// moving test picture with a beep each second (front) and a second test
// picture (rear). The front's path; empty when the pair cannot be made.
fs::path sample_pair()
{
    const std::wstring folder = platform::path_join(platform::cache_folder(), L"sample");
    if (!platform::ensure_folder(folder)) {
        std::fprintf(stderr, "two_channel_demo: cannot create %s\n", platform::to_utf8(folder).c_str());
        return {};
    }
    const fs::path front = platform::native_path(folder) / "20240101_120000_N_F_.mp4";
    const fs::path rear = platform::native_path(folder) / "20240101_120000_N_R_.mp4";
    std::error_code ec;
    if (fs::exists(front, ec) && fs::exists(rear, ec))
        return front;
    remove_abandoned_samples(platform::native_path(folder));
    std::printf("two_channel_demo: making a sample pair in %s (once)\n", platform::to_utf8(folder).c_str());
    std::fflush(stdout);
    const std::vector<std::string> picture = { "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "30" };
    std::vector<std::string> front_args = { "-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=20", "-f", "lavfi", "-i",
        "aevalsrc=0.4*sin(2*PI*880*t)*lt(mod(t\\,1)\\,0.1)|0.4*sin(2*PI*880*t)*lt(mod(t\\,1)\\,0.1):s=48000:d=20",
        "-c:a", "aac" };
    front_args.insert(front_args.end(), picture.begin(), picture.end());
    std::vector<std::string> rear_args = { "-f", "lavfi", "-i", "smptebars=s=640x360:r=30:d=20" };
    rear_args.insert(rear_args.end(), picture.begin(), picture.end());
    if ((!fs::exists(front, ec) && !make_sample_file(front, front_args))
        || (!fs::exists(rear, ec) && !make_sample_file(rear, rear_args))) {
        std::fprintf(stderr, "two_channel_demo: the sample pair cannot be made (ffmpeg with libx264 needed)\n");
        return {};
    }
    return front;
}

// Why `file` cannot play as a recording: "no such file", "cannot be read
// (reason)", "not a recording (FFmpeg's reason)" or "no video stream"; empty
// when it can. The same open and stream look-up as the player's start.
std::string recording_problem(const fs::path& file)
{
    std::error_code ec;
    if (!fs::exists(file, ec))
        return "no such file";
    // The reason is ours to tell; FFmpeg's own log would say it again.
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* ic = nullptr;
    const std::string url = "file:" + file.string();
    int err = avformat_open_input(&ic, url.c_str(), nullptr, nullptr);
    if (err >= 0)
        err = avformat_find_stream_info(ic, nullptr);
    std::string problem;
    if (err < 0) {
        char reason[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(err, reason, sizeof reason);
        const bool unreadable = err == AVERROR(EACCES) || err == AVERROR(EPERM) || err == AVERROR(EISDIR);
        problem = std::string(unreadable ? "cannot be read (" : "not a recording (") + reason + ")";
    } else if (av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) < 0) {
        problem = "no video stream";
    }
    avformat_close_input(&ic);
    return problem;
}

// Pumps the window's messages for `ms` of real time.
void pump_for(int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end && !platform::quit_requested()) {
        platform::run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Whether the left (0) or right (1) half of a screenshot holds a picture
// rather than one flat colour.
bool shows_picture(const platform::headless::Image& image, int half)
{
    const int left = half * image.width / 2, right = left + image.width / 2;
    const std::uint32_t first = image.pixel(left, 0);
    for (int y = 0; y < image.height; y += 4)
        for (int x = left; x < right; x += 4)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

// What a step's screenshot must show.
enum class Layout {
    side_by_side, // the front in the left half, the rear (or the zoom) in the right
    enlarged,     // the front alone over the whole window
};

// The scripted tour: each step, then a screenshot once both channels have
// shown a picture since it, then a check of what the window shows. A step
// whose pictures are not there fails the tour, which then ends.
class ScriptedTour {
public:
    ScriptedTour(DemoView& view, fs::path shots)
        : m_view(view)
        , m_shots(std::move(shots))
    {
    }
    // true when every step showed what it should.
    bool run()
    {
        pump_for(1500);
        if (!shot("play"))
            return false;
        m_view.TogglePause();
        if (!shot("pause", Layout::side_by_side, false))
            return false;
        m_view.Step();
        if (!shot("step", Layout::side_by_side, false))
            return false;
        m_view.TogglePause();
        m_view.SeekFraction(0.5);
        pump_for(1000);
        if (!shot("seek-50"))
            return false;
        m_view.SetSpeedStep(SPEED_NORMAL + 1);
        pump_for(1000);
        if (!shot("speed-2x"))
            return false;
        m_view.SetSpeedStep(SPEED_NORMAL);
        // Back to the first half, so that a slow machine still has pictures
        // to show and capture in the steps that follow.
        m_view.SeekFraction(0.25);
        pump_for(500);
        HWND front = m_view.video_window(0).m_hWnd;
        ::SendMessage(front, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 40));
        ::SendMessage(front, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(160, 100));
        ::SendMessage(front, WM_LBUTTONUP, 0, MAKELPARAM(200, 130));
        if (!shot("zoom"))
            return false;
        ::SendMessage(front, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(100, 100));
        ::SendMessage(front, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(100, 100));
        if (!shot("enlarged", Layout::enlarged))
            return false;
        ::SendMessage(front, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(100, 100));
        if (!shot("restored"))
            return false;
        if (m_view.CaptureBoth(platform::from_native(m_shots)) != 2)
            return failed("capture", "the captures were not written");
        return true;
    }

private:
    // Waits (up to 5 s: a busy machine may take a while) until each channel
    // has presented a picture since the step when `playing`, and both halves
    // of the window show one; writes the screenshot, then checks it.
    bool shot(const std::string& step, Layout layout = Layout::side_by_side, bool playing = true)
    {
        pump_for(300);
        double presented[2] = {};
        for (int c : { 0, 1 })
            if (VideoState* is = m_view.GetChannelState(c))
                presented[c] = is->frame_last_pts;
        platform::headless::Image image = platform::headless::capture_window(m_view.m_hWnd);
        auto settled = [&] {
            for (int c : { 0, 1 }) {
                VideoState* is = m_view.GetChannelState(c);
                if (!is || (playing && is->frame_last_pts == presented[c]))
                    return false;
            }
            return shows_picture(image, 0) && shows_picture(image, 1);
        };
        // A channel that stopped shows nothing more: no use waiting for it.
        auto stopped = [&] { return !m_view.GetChannelState(0) || !m_view.GetChannelState(1); };
        for (int waited = 0; waited < 5000 && !settled() && !stopped(); waited += 100) {
            pump_for(100);
            image = platform::headless::capture_window(m_view.m_hWnd);
        }
        char name[64];
        std::snprintf(name, sizeof name, "%02d-%s.png", ++m_count, step.c_str());
        if (!platform::headless::save_png(image, m_shots / name))
            return failed(step, "cannot write " + (m_shots / name).string());
        for (int c : { 0, 1 })
            if (!m_view.GetChannelState(c))
                return failed(step, c == 0 ? "the front stopped playing" : "the rear stopped playing");
        if (!shows_picture(image, 0) || !shows_picture(image, 1))
            return failed(step, std::string("no picture in the ") + (shows_picture(image, 0) ? "right" : "left") + " half");
        return layout == Layout::enlarged ? front_covers_window(step) : windows_side_by_side(step);
    }
    bool front_covers_window(const std::string& step)
    {
        CRect client, front;
        m_view.GetClientRect(&client);
        m_view.video_window(0).GetWindowRect(&front);
        m_view.ScreenToClient(&front);
        if (front != client || m_view.video_window(1).IsWindowVisible())
            return failed(step, "the front does not cover the window");
        return true;
    }
    bool windows_side_by_side(const std::string& step)
    {
        CRect client, front, rear;
        m_view.GetClientRect(&client);
        m_view.video_window(0).GetWindowRect(&front);
        m_view.video_window(1).GetWindowRect(&rear);
        m_view.ScreenToClient(&front);
        m_view.ScreenToClient(&rear);
        if (front.left != 0 || rear.left != front.right || rear.right != client.right
            || !m_view.video_window(1).IsWindowVisible())
            return failed(step, "the two pictures are not side by side");
        return true;
    }
    bool failed(const std::string& step, const std::string& why)
    {
        std::fprintf(stderr, "two_channel_demo: the tour's step \"%s\" failed: %s\n", step.c_str(), why.c_str());
        return false;
    }

    DemoView& m_view;
    fs::path m_shots;
    int m_count = 0;
};

// "0.1,0.5,0.25" as fractions; false on anything else.
bool parse_fractions(const std::string& text, std::vector<double>& fractions)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t comma = text.find(',', at);
        std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        char* end = nullptr;
        double f = std::strtod(item.c_str(), &end);
        if (item.empty() || *end != '\0' || !(f >= 0 && f <= 1))
            return false;
        fractions.push_back(f);
        at = comma == std::string::npos ? text.size() : comma + 1;
    }
    return true;
}

// "WxH" in decimal digits, nothing else.
bool parse_size(const std::string& text, int& width, int& height)
{
    const size_t x = text.find('x');
    const auto digits = [](const std::string& part) {
        return !part.empty() && part.size() <= 5 && part.find_first_not_of("0123456789") == std::string::npos;
    };
    if (x == std::string::npos || !digits(text.substr(0, x)) || !digits(text.substr(x + 1)))
        return false;
    width = std::stoi(text.substr(0, x));
    height = std::stoi(text.substr(x + 1));
    return true;
}

// Seconds, more than 0 and below an hour; false on anything else.
bool parse_seconds(const std::string& text, double& seconds)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value > 0 && value < 3600))
        return false;
    seconds = value;
    return true;
}

constexpr const char* kUsage = "usage: two_channel_demo [FILE_F_.mp4 | FOLDER] [--script] [--shots DIR] [--size WxH]\n"
                               "                        [--bench LOG [--play S] [--seeks F,F,...] [--fast S] [--after-seek S]]\n";

} // namespace

int main(int argc, char** argv)
{
    std::string input;
    bool given_input = false;
    bool script = false;
    fs::path shots;
    int width = 480, height = 270;
    BenchPlan bench;
    // The mistake named, then the usage: nothing is played.
    const auto refuse = [](const std::string& mistake) {
        std::fprintf(stderr, "two_channel_demo: %s\n%s", mistake.c_str(), kUsage);
        return 2;
    };
    const auto not_this = [](const char* option, const char* takes, const std::string& value) {
        return std::string(option) + " takes " + takes + ", not \"" + value + "\"";
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const bool valued = arg == "--shots" || arg == "--size" || arg == "--bench" || arg == "--play" || arg == "--fast"
            || arg == "--after-seek" || arg == "--seeks";
        if (valued && i + 1 >= argc)
            return refuse(arg + " needs a value");
        const std::string value = valued ? argv[++i] : "";
        if (arg == "--script") {
            script = true;
        } else if (arg == "--shots") {
            shots = value;
        } else if (arg == "--size") {
            if (!parse_size(value, width, height) || width < 64 || height < 36 || width > 3840 || height > 2160)
                return refuse(not_this("--size", "WxH from 64x36 to 3840x2160", value));
        } else if (arg == "--bench") {
            bench.log = value;
        } else if (arg == "--play" || arg == "--fast" || arg == "--after-seek") {
            double& seconds = arg == "--play" ? bench.play_seconds
                : arg == "--fast"             ? bench.fast_seconds
                                              : bench.seek_seconds;
            if (!parse_seconds(value, seconds))
                return refuse(not_this(arg.c_str(), "seconds, more than 0 and less than 3600", value));
        } else if (arg == "--seeks") {
            if (!parse_fractions(value, bench.seeks))
                return refuse(not_this("--seeks", "fractions from 0 to 1, separated by commas", value));
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg.starts_with("-")) {
            return refuse("unknown option " + arg);
        } else if (given_input) {
            return refuse("one FILE or FOLDER only, not also " + arg);
        } else {
            input = arg;
            given_input = true;
        }
    }
    fs::path file;
    std::error_code ec;
    if (input.empty()) {
        file = sample_pair();
        if (file.empty())
            return 1;
    } else if (fs::is_directory(input, ec)) {
        for (const auto& entry : fs::directory_iterator(input, ec))
            if (entry.path().filename().string().find("_F_") != std::string::npos
                && (file.empty() || entry.path() < file))
                file = entry.path();
    } else {
        file = input;
    }
    if (file.empty()) {
        std::fprintf(stderr, "two_channel_demo: no front recording (a name with _F_) in %s\n", input.c_str());
        return 1;
    }
    if (std::string problem = recording_problem(file); !problem.empty()) {
        std::fprintf(stderr, "two_channel_demo: cannot play %s: %s\n", file.c_str(), problem.c_str());
        return 1;
    }

    // A scripted, benchmark or display-less run needs no sound card.
    if (script || !bench.log.empty() || !std::getenv("DISPLAY"))
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    DemoView view;
    if (!view.CreateView(width, height)) {
        std::fprintf(stderr, "two_channel_demo: cannot create the window\n");
        return 1;
    }
    // The back end is chosen with the first window.
    script = script || platform::WindowSystem::instance().backend_name() == "headless";
    BenchRun run(view, bench);
    if (!bench.log.empty())
        run.start();
    if (!view.PlayRecFile(platform::from_native(fs::absolute(file)))) {
        std::fprintf(stderr, "two_channel_demo: cannot play %s\n", file.c_str());
        return 1;
    }
    if (!bench.log.empty()) {
        bool ok = run.run();
        view.DestroyWindow();
        return ok ? 0 : 1;
    }
    if (!script)
        return platform::run_message_loop();

    if (shots.empty())
        shots = platform::native_path(platform::cache_folder()) / "shots";
    if (!platform::ensure_folder(platform::from_native(shots))) {
        std::fprintf(stderr, "two_channel_demo: cannot create %s\n", shots.c_str());
        return 1;
    }
    const bool toured = ScriptedTour(view, shots).run();
    view.DestroyWindow();
    std::printf("two_channel_demo: screenshots in %s\n", shots.c_str());
    return toured ? 0 : 1;
}
