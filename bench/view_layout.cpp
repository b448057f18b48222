// The main view's layout cost, headless, with the program's own view on the
// generated package (the player table's start and stop made no-ops, so no
// decoder runs):
//  - Relayout plus the full repaint of the view and its 29 skinned controls
//    at 1920x1080 (target: under 8 ms);
//  - a border drag's release (the mouse-up the right border forwards) until
//    the frame is resized, laid out and repainted;
// each against one full-window BitBlt of 1920x1080 into the view from the
// same run. ROVANA_BENCH_SMOKE=1: one repetition (CI checks that it runs).
#include "app/CZorvikViewerApp.h"
#include "bench/headless_program.h"
#include "bench/private_machine.h"
#include "bench/smoke.h"
#include "bench/table.h"
#include "bench/timing.h"
#include "platform/system/volumes.h"
#include "platform/testing/headless.h"
#include "res/ProgramResources.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
// The right border's id and the one column of it that grabs the right edge.
constexpr int ID_RIGHT_BORDER = 20023;
constexpr int kRightEdgeColumn = 5;
// How far each timed drag moves the right edge (keeps the even-size rule idle).
constexpr int kDragStep = 40;

} // namespace

int main()
{
    bench::announce_smoke("bench_view_layout");
    const int repetitions = bench::measured_or_smoke(40, 1);
    bench::PrivateMachine machine;
    if (!machine.ok()) {
        std::fprintf(stderr, "bench_view_layout: no private settings folder\n");
        return 1;
    }
    platform::VolumeTable volumes(machine.volume_roots());

    platform::headless::Session session;
    InstallProgramResources();
    PlayerApi player = bench::player_without_decoders();
    AppOptions options = bench::program_options(machine, volumes);
    options.services.player = &player;
    CZorvikViewerApp app(std::move(options));
    if (!app.InitInstance()) {
        std::fprintf(stderr, "bench_view_layout: the program did not start\n");
        return 1;
    }
    session.run_until_idle();
    CMainFrame& frame = *app.GetMainFrame();
    CChildView& view = frame.GetView();
    frame.MoveWindow(0, 0, kWidth, kHeight);
    session.run_until_idle();

    bench::Table table;
    std::printf("bench_view_layout: %dx%d, %d repetitions%s\n", kWidth, kHeight, repetitions,
        bench::smoke() ? " (smoke)" : "");

    // Peer: one BitBlt of a whole 1920x1080 window from a prepared bitmap, not presented.
    const double blit = bench::full_window_blit_ms(session, kWidth, kHeight, repetitions, false);

    const double relayout = bench::median_ms(repetitions, [&] {
        view.Relayout();
        view.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    });
    table.add("Relayout + full repaint, 1920x1080 (ms)", relayout, blit, "<= 8 ms; peer: one 1920x1080 BitBlt");

    // A drag of the right edge, in and out by turns; only the release is timed.
    std::vector<double> releases;
    for (int i = 0; i <= repetitions; ++i) {
        RECT border;
        ::GetWindowRect(::GetDlgItem(view.m_hWnd, ID_RIGHT_BORDER), &border);
        const POINT press { border.left + kRightEdgeColumn, border.top + kHeight / 2 };
        const POINT to { press.x + (i % 2 == 0 ? -kDragStep : kDragStep), press.y };
        platform::headless::mouse_down(platform::headless::Button::left, press);
        platform::headless::mouse_move(to);
        session.run_until_idle();
        const auto start = std::chrono::steady_clock::now();
        platform::headless::mouse_up(platform::headless::Button::left, to);
        session.run_until_idle();
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (i > 0) // the first warms up
            releases.push_back(took);
    }
    RECT after;
    frame.GetWindowRect(&after);
    table.add("drag release to repaint (ms)", bench::median(releases), blit, "peer: one 1920x1080 BitBlt");
    if (after.right - after.left != kWidth && after.right - after.left != kWidth - kDragStep)
        table.note("the drag did not resize the frame: the release figure is not a resize");
    // What every frame size costs before the view does anything: the frame's
    // rounded window region, which the window system turns into a pixel mask.
    const double region = bench::median_ms(repetitions, [&] {
        HRGN shape = CreateRectRgn(0, 0, after.right - after.left, after.bottom - after.top);
        ::SetWindowRgn(frame.m_hWnd, shape, TRUE);
        session.run_until_idle();
    });
    table.add("  of it: the frame's window region (ms)", region, blit, "platform: a per-pixel mask");
    table.print();
    app.ExitInstance();
    session.run_until_idle();
    return 0;
}
