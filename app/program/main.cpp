// Rovana: the viewer. See app/CommandLine.h for the command line. Exit codes:
// 0 a normal run, a second copy that raised the first, or --help; 1 the
// string library, the resource package or the display failed, or a step of
// the tour failed; 2 a bad command line.
#include "app/CZorvikViewerApp.h"
#include "app/CommandLine.h"
#include "app/ConsoleAnswerer.h"
#include "app/program/Tour.h"
#include "platform/base/text.h"
#include "platform/system/files.h"
#include "platform/system/user_interaction.h"
#include "platform/window/pump.h"
#include "platform/window/window_system.h"
#include "res/ProgramResources.h"
#include "skin/BaseWnd.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdlib.h>

namespace fs = std::filesystem;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kOptions = "  FOLDER | FILE      a camera card, a folder of recordings or one recording to open\n"
                                 "  --tour DIR         run the built-in tour, a screenshot after each step into DIR\n"
                                 "  --ready-file FILE  write FILE once the first paint is on the screen\n"
                                 "  -h, --help         print this and end\n";

// A fresh folder for a tour nobody named; nullopt (said on stderr) when none can be made.
std::optional<fs::path> fresh_tour_folder()
{
    std::string pattern = (platform::native_path(platform::temp_folder()) / "rovana-tour-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "Rovana: cannot make a folder for the tour in %s\n", platform::to_utf8(platform::temp_folder()).c_str());
        return std::nullopt;
    }
    return fs::path(pattern);
}

void write_ready_file(const std::string& path)
{
    if (path.empty())
        return;
    std::ofstream file(path);
    if (!file)
        std::fprintf(stderr, "Rovana: cannot write %s\n", path.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const CommandLine line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    if (!line.mistake.empty()) {
        std::fprintf(stderr, "Rovana: %s\n%s\n", line.mistake.c_str(), kUsage);
        return kExitUsage;
    }
    if (line.help) {
        std::printf("%s\n%s", kUsage, kOptions);
        return 0;
    }
    // The back end is chosen once: the display when DISPLAY names one that opens.
    platform::WindowSystem& windows = platform::WindowSystem::instance();
    windows.backend();
    const bool headless = windows.backend_name() == "headless";
    if (const char* display = std::getenv("DISPLAY"); display && *display && headless) {
        std::fprintf(stderr, "Rovana: cannot open the display %s\n", display);
        return kExitFailure;
    }
    // Nobody answers a box without a display, nor while the tour runs on one:
    // there each box is said on stderr and answered as a user who declines.
    // The tour's own questions go to the on-screen windows all the same.
    ConsoleAnswerer console;
    if (headless || line.tour)
        platform::set_user(&console);
    // Nobody listens without a display: play sound into SDL's silent driver.
    if (headless)
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    InstallProgramResources();
    CBaseWnd::SetResourceHandle(AfxGetResourceHandle());

    AppOptions options;
    if (!line.path.empty())
        options.open_path = platform::from_native(fs::absolute(line.path));
    CZorvikViewerApp app(std::move(options));
    if (!app.InitInstance())
        return app.ExitInstance();
    // Only a copy that started makes the tour's folder.
    fs::path tour_dir = line.tour_dir;
    const bool tour = line.tour || headless;
    if (tour && tour_dir.empty()) {
        auto fresh = fresh_tour_folder();
        if (!fresh) {
            app.ExitInstance();
            return kExitFailure;
        }
        tour_dir = *fresh;
    }
    if (tour && !platform::ensure_folder(platform::from_native(tour_dir))) {
        std::fprintf(stderr, "Rovana: cannot create %s\n", tour_dir.c_str());
        app.ExitInstance();
        return kExitFailure;
    }
    // The tour types its folders into the program's dialogs, which read a
    // relative path from the folder they show, not from ours.
    if (tour) {
        std::error_code ec;
        if (fs::path absolute = fs::absolute(tour_dir, ec); !ec)
            tour_dir = absolute.lexically_normal();
    }
    platform::run_until_idle();
    write_ready_file(line.ready_file);
    if (!tour)
        return app.Run();
    const TourResult toured = RunTour(app, tour_dir);
    const int code = app.ExitInstance();
    if (!toured.shots.empty())
        std::printf("Rovana: tour screenshots in %s\n", tour_dir.c_str());
    return toured.failed ? kExitFailure : code;
}
