// The host program: plays a front/rear pair in two video windows side by side,
// with the front's sound, the way the main view will.
//
//     two_channel_demo [FILE_F_.mp4 | FOLDER] [--script] [--shots DIR] [--size WxH]
//                      [--bench LOG [--play S] [--seeks F,F,...]]
//
// Keys: Space play/pause, S step, Left/Right seek -/+10 s, 1-7 speed 1/4x..4x,
// +/- volume, F mirror the rear, C capture both pictures (capture-front.png,
// capture-rear.png in the current folder), Esc restore an enlarged channel. Double-click
// a picture to enlarge it; drag on the front to magnify in the rear window.
// Without a display (or with --script) it runs a scripted tour instead, writes
// a screenshot after each step and prints the folder. Without a file it makes
// a sample pair with the ffmpeg command-line tool. --bench plays the pair for
// the playback benchmark: S seconds at 1x (56), 4x, a seek to each fraction, a
// zoom, a renderer re-creation and close, and writes what it saw to LOG.
#include "playback/demo/BenchRun.h"
#include "playback/demo/DemoView.h"

#include "platform/files.h"
#include "platform/headless.h"
#include "platform/process.h"
#include "platform/pump.h"
#include "platform/window_system.h"
#include "playback/player.h"
#include "playback/video_state.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs a program without a shell; true when it exits with 0.
bool run(const std::vector<std::string>& argv) { return platform::run_program(argv) == 0; }

// A 20 s sample pair: a moving test picture with a beep each second (front)
// and a second test picture (rear).
fs::path make_sample_pair(const fs::path& folder)
{
    fs::path front = folder / "20240101_120000_N_F_.mp4";
    fs::path rear = folder / "20240101_120000_N_R_.mp4";
    bool ok = run({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=20", "-f",
                  "lavfi", "-i", "aevalsrc=0.4*sin(2*PI*880*t)*lt(mod(t\\,1)\\,0.1)|0.4*sin(2*PI*880*t)*lt(mod(t\\,1)\\,0.1):s=48000:d=20",
                  "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "30", "-c:a", "aac",
                  front.string() })
        && run({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "smptebars=s=640x360:r=30:d=20", "-c:v",
            "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "30", rear.string() });
    return ok ? front : fs::path();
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

class ScriptedTour {
public:
    ScriptedTour(DemoView& view, fs::path shots)
        : m_view(view)
        , m_shots(std::move(shots))
    {
    }
    // After the step settled: a busy machine may take a while to bring the
    // pictures, so wait (up to 5 s) until both halves of the window show one.
    void shot(const std::string& step)
    {
        pump_for(300);
        platform::headless::Image image = platform::headless::capture_window(m_view.m_hWnd);
        for (int waited = 0; waited < 5000 && !(shows_picture(image, 0) && shows_picture(image, 1)); waited += 100) {
            pump_for(100);
            image = platform::headless::capture_window(m_view.m_hWnd);
        }
        char name[64];
        std::snprintf(name, sizeof name, "%02d-%s.png", ++m_count, step.c_str());
        if (!platform::headless::save_png(image, m_shots / name))
            std::fprintf(stderr, "two_channel_demo: cannot write %s\n", (m_shots / name).c_str());
    }
    void run()
    {
        pump_for(1500);
        shot("play");
        m_view.TogglePause();
        shot("pause");
        m_view.Step();
        shot("step");
        m_view.TogglePause();
        m_view.SeekFraction(0.5);
        pump_for(1000);
        shot("seek-50");
        m_view.SetSpeedStep(SPEED_NORMAL + 1);
        pump_for(1000);
        shot("speed-2x");
        m_view.SetSpeedStep(SPEED_NORMAL);
        HWND front = m_view.video_window(0).m_hWnd;
        ::SendMessage(front, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 40));
        ::SendMessage(front, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(160, 100));
        ::SendMessage(front, WM_LBUTTONUP, 0, MAKELPARAM(200, 130));
        shot("zoom");
        ::SendMessage(front, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(100, 100));
        ::SendMessage(front, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(100, 100));
        shot("enlarged");
        ::SendMessage(front, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(100, 100));
        shot("restored");
        if (m_view.CaptureBoth(platform::from_native(m_shots)) != 2)
            std::fprintf(stderr, "two_channel_demo: the captures were not written\n");
    }

private:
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

} // namespace

int main(int argc, char** argv)
{
    std::string input;
    bool script = false;
    fs::path shots;
    int width = 480, height = 270;
    BenchPlan bench;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--script")
            script = true;
        else if (arg == "--shots" && i + 1 < argc)
            shots = argv[++i];
        else if (arg == "--size" && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &width, &height);
        else if (arg == "--bench" && i + 1 < argc)
            bench.log = argv[++i];
        else if (arg == "--play" && i + 1 < argc)
            bench.play_seconds = std::atof(argv[++i]);
        else if (arg == "--seeks" && i + 1 < argc) {
            if (!parse_fractions(argv[++i], bench.seeks)) {
                std::fprintf(stderr, "two_channel_demo: --seeks takes fractions from 0 to 1, separated by commas\n");
                return 2;
            }
        } else
            input = arg;
    }
    if (!(bench.play_seconds > 0 && bench.play_seconds < 3600)) {
        std::fprintf(stderr, "two_channel_demo: --play takes seconds, more than 0\n");
        return 2;
    }
    if (width < 64 || height < 36 || width > 3840 || height > 2160) {
        std::fprintf(stderr, "two_channel_demo: --size must be between 64x36 and 3840x2160\n");
        return 2;
    }
    char temp_template[] = "/tmp/rovana-demo-XXXXXX";
    fs::path work = mkdtemp(temp_template) ? fs::path(temp_template) : fs::temp_directory_path();
    fs::path file;
    if (input.empty()) {
        std::printf("two_channel_demo: making a sample pair in %s\n", work.c_str());
        std::fflush(stdout);
        file = make_sample_pair(work);
    } else if (fs::is_directory(input)) {
        for (const auto& entry : fs::directory_iterator(input))
            if (entry.path().filename().string().find("_F_") != std::string::npos
                && (file.empty() || entry.path() < file))
                file = entry.path();
    } else {
        file = input;
    }
    if (file.empty()) {
        std::fprintf(stderr, "two_channel_demo: no recording to play\n");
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
        shots = work / "shots";
    fs::create_directories(shots);
    ScriptedTour(view, shots).run();
    view.DestroyWindow();
    std::printf("two_channel_demo: screenshots in %s\n", shots.c_str());
    return 0;
}
