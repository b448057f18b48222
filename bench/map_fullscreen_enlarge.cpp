// The enlarged channel for bench_map_fullscreen, headless, with the program's own
// view on the generated package (the player table's start and stop made
// no-ops, so no decoder runs):
//  - enlarge: from ToggleFullScreen until the enlarged 1920x1080 frame is
//    laid out, painted and handed to the display (the video window itself
//    draws nothing: no renderer runs), and the same for the return, each
//    against the floor of painting that picture once (one 1920x1080 BitBlt
//    into a window and its present) from the same run.
// ROVANA_BENCH_SMOKE=1: one repetition (CI checks that it runs).
#include "app/CZorvikViewerApp.h"
#include "bench/private_machine.h"
#include "bench/smoke.h"
#include "bench/table.h"
#include "bench/timing.h"
#include "platform/base/text.h"
#include "platform/system/files.h"
#include "platform/system/volumes.h"
#include "platform/testing/headless.h"
#include "res/ProgramResources.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// One channel "open" for the view without a decoder: the player table's
// state for channel 0 (never dereferenced by the no-op functions below).
VideoState* const kFrontState = reinterpret_cast<VideoState*>(static_cast<std::uintptr_t>(0x1000));

// The video windows' presentation with no renderer behind it: an enlarged
// window's paint asks for a redraw that draws nothing.
class NoPictures : public VideoWindowPlayer {
public:
    int IsDisplayEnabled(VideoState* is) override { return is ? 1 : 0; }
    int SetDisplayEnabled(VideoState*, int on) override { return on; }
    int GetDisplayChannel() override { return 0xFFFF; }
    void RequestRedraw(VideoState*, int) override { }
    void ZoomSelect(VideoState*, int, int, int, int, int) override { }
    void ZoomTrack(VideoState*, int, int, int, int) override { }
};

} // namespace

// The view's channel states are its own: the bench sets channel 0 as a played recording would.
struct ChildViewFullScreenPeer {
    static void open_front(CChildView& view, VideoState* state) { view.m_state[0] = state; }
};

// The enlarge and return rows (see the top of the file).
void EnlargeRows(bench::Table& table)
{
    const int repetitions = bench::measured_or_smoke(20, 1);
    bench::PrivateMachine machine;
    if (!machine.ok()) {
        table.note("enlarge: no private settings folder; not measured");
        return;
    }
    platform::VolumeTable volumes(machine.volume_roots());

    platform::headless::Session session;
    InstallProgramResources();
    PlayerApi player = player_api();
    player.init = [](HWND, HWND) { return 1; };
    player.shutdown = [] { };
    player.close = [](std::initializer_list<VideoState*>) { };
    player.set_display_enabled = [](VideoState*, int on) { return on; };
    player.set_display_mode = [](VideoState*, int, int) { };
    player.get_display_channel = [] { return 0xFFFF; };
    player.show_osd_text = [](VideoState*, std::wstring) { };
    player.request_redraw = [](VideoState*, int) { };
    player.is_display_enabled = [](VideoState* is) { return is ? 1 : 0; };
    NoPictures pictures;
    AppOptions options;
    options.services.player = &player;
    options.services.video_windows = &pictures;
    options.services.volumes = &volumes;
    options.services.package_path = platform::from_utf8(ROVANA_RESOURCE_PACKAGE);
    options.string_library_folder = fs::path(ROVANA_STRING_LIBRARY).parent_path();
    options.instance_folder = platform::from_native(machine.root());
    CZorvikViewerApp app(std::move(options));
    if (!app.InitInstance()) {
        table.note("enlarge: the program did not start; not measured");
        return;
    }
    session.run_until_idle();
    CChildView& view = app.GetMainFrame()->GetView();

    // Floor: a 1920x1080 window painted once from a prepared bitmap and presented.
    CWnd canvas;
    canvas.CreateEx(0, nullptr, L"floor", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr);
    session.run_until_idle();
    HDC canvasDc = ::GetDC(canvas.m_hWnd);
    HDC prepared = CreateCompatibleDC(canvasDc);
    HBITMAP preparedBitmap = CreateCompatibleBitmap(canvasDc, kWidth, kHeight);
    HGDIOBJ old = SelectObject(prepared, preparedBitmap);
    const double floor = bench::median_ms(repetitions, [&] {
        BitBlt(canvasDc, 0, 0, kWidth, kHeight, prepared, 0, 0, SRCCOPY);
        session.run_until_idle();
    });
    SelectObject(prepared, old);
    DeleteObject(preparedBitmap);
    DeleteDC(prepared);
    ::ReleaseDC(canvas.m_hWnd, canvasDc);
    canvas.DestroyWindow();
    session.run_until_idle();

    // The view believes channel 0 is open; the timed part ends when the pump
    // has painted and presented everything the toggle invalidated.
    view.GetVideoWindow(0).SetFullScreen(0);
    std::vector<double> enlarge, back;
    for (int i = 0; i <= repetitions; ++i) {
        ChildViewFullScreenPeer::open_front(view, kFrontState);
        auto start = std::chrono::steady_clock::now();
        view.ToggleFullScreen(0, 1);
        session.run_until_idle();
        const double in = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        view.ToggleFullScreen(0, 0);
        session.run_until_idle();
        const double out = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (i > 0) { // the first warms up
            enlarge.push_back(in);
            back.push_back(out);
        }
    }
    ChildViewFullScreenPeer::open_front(view, nullptr);
    table.add("enlarge to 1920x1080, painted and presented (ms)", bench::median(enlarge), floor,
        "peer: one full-screen BitBlt and present");
    table.add("return to the layout, painted and presented (ms)", bench::median(back), floor,
        "peer: one full-screen BitBlt and present");
    table.note("enlarge: headless with the player's calls made no-ops; the real player's set_display_mode to its next "
               "present is not measured here");
    app.ExitInstance();
    session.run_until_idle();
}
