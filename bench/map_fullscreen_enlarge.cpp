// The enlarged channel for bench_map_fullscreen, headless, with the program's own
// view on the generated package:
//  - with the player table's calls made no-ops (no decoder runs): from ToggleFullScreen until the enlarged 1920x1080 frame is
//    laid out, painted and handed to the display (the video window itself
//    draws nothing: no renderer runs), and the same for the return, each
//    against the floor of painting that picture once (one 1920x1080 BitBlt
//    into a window and its present) from the same run.
//  - with the real player, on the sample card's first recording playing:
//    from ToggleFullScreen(0, 1) to the next picture presented, and back,
//    against the player's own player_set_display_mode to its next present
//    on the same open pair; and the pump's longest busy turn while doing it.
//  - the program itself under its own 1920x1080 Xvfb (its tour's timing
//    mode): the pump's longest turn while enlarging and returning.
// ROVANA_BENCH_SMOKE=1: one repetition (CI checks that it runs).
#include "app/CZorvikViewerApp.h"
#include "bench/headless_program.h"
#include "bench/private_machine.h"
#include "bench/smoke.h"
#include "bench/table.h"
#include "bench/timing.h"
#include "bench/tour_timings.h"
#include "platform/base/text.h"
#include "platform/framework/main_view.h"
#include "platform/system/process.h"
#include "platform/system/registry.h"
#include "platform/system/files.h"
#include "platform/system/volumes.h"
#include "platform/testing/headless.h"
#include "platform/testing/real_time_pump.h"
#include "playback/playback_trace.h"
#include "playback/player.h"
#include "res/ProgramResources.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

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

namespace {

// The enlarge and return rows with the player's calls made no-ops.
void EnlargeWithoutPlayer(bench::Table& table)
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
    PlayerApi player = bench::player_without_decoders();
    player.set_display_enabled = [](VideoState*, int on) { return on; };
    player.set_display_mode = [](VideoState*, int, int) { };
    player.get_display_channel = [] { return 0xFFFF; };
    player.show_osd_text = [](VideoState*, std::wstring) { };
    player.request_redraw = [](VideoState*, int) { };
    player.is_display_enabled = [](VideoState* is) { return is ? 1 : 0; };
    NoPictures pictures;
    AppOptions options = bench::program_options(machine, volumes);
    options.services.player = &player;
    options.services.video_windows = &pictures;
    CZorvikViewerApp app(std::move(options));
    if (!app.InitInstance()) {
        table.note("enlarge: the program did not start; not measured");
        return;
    }
    session.run_until_idle();
    CChildView& view = app.GetMainFrame()->GetView();

    // Floor: a 1920x1080 window painted once from a prepared bitmap and presented.
    const double floor = bench::full_window_blit_ms(session, kWidth, kHeight, repetitions, true);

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
    table.note("enlarge: the first two rows with the player's calls made no-ops");
    app.ExitInstance();
    session.run_until_idle();
}

} // namespace

namespace {

double seconds_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Counts channel 0's presents; the player calls it on its event thread.
class FrontPresents final : public PlaybackTrace {
public:
    void on_present(const PresentRecord& record) override
    {
        if (record.channel == 0)
            ++m_count;
    }
    void on_seek(const SeekRecord&) override { }
    int count() const { return m_count; }

private:
    std::atomic<int> m_count = 0;
};


// ms from `action` to channel 0's next present (NaN when none came in 5 s).
double to_next_present(platform::RealTimePump& pump, const FrontPresents& presents, const std::function<void()>& action)
{
    const int before = presents.count();
    const double start = seconds_now();
    action();
    return pump.run(5, [&] { return presents.count() > before; }) ? (seconds_now() - start) * 1e3 : NAN;
}

// The enlarge and return rows with the real player, on the sample card.
void EnlargeWithPlayer(bench::Table& table, const fs::path& card)
{
    const int repetitions = bench::measured_or_smoke(10, 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    FrontPresents presents;
    set_playback_trace(&presents);
    {
        bench::PrivateMachine machine;
        platform::headless::Session session;
        InstallProgramResources();
        platform::write_registry_text(L"SOFTWARE\\Rovana\\conf", L"LanguageID", L"2");
        platform::VolumeTable volumes(machine.volume_roots());
        CZorvikViewerApp app(bench::program_options(machine, volumes));
        platform::RealTimePump pump; // after the session: it times against the session's clock
        if (!machine.ok() || !app.InitInstance()) {
            table.note("enlarge with the player: the program did not start; not measured");
        } else {
            CChildView& view = app.GetMainFrame()->GetView();
            const std::wstring path = platform::from_utf8(card.string());
            view.SendMessage(WM_OPEN_FOLDER, 0, reinterpret_cast<LPARAM>(path.c_str()));
            view.PlayRecFile(0);
            if (!pump.run(10, [&] { return presents.count() > 0; })) {
                table.note("enlarge with the player: row 0 showed no picture; not measured");
            } else {
                std::vector<double> enlarge, back, player_enlarge, player_back;
                pump.take_longest();
                double longest = 0;
                for (int i = 0; i <= repetitions; ++i) { // the first warms up
                    if (!view.GetChannelState(0)) // the recording ended: play it again
                        view.PlayRecFile(0);
                    const double in = to_next_present(pump, presents, [&] { view.ToggleFullScreen(0, 1); });
                    const double out = to_next_present(pump, presents, [&] { view.ToggleFullScreen(0, 0); });
                    longest = std::max(longest, pump.take_longest());
                    VideoState* front = view.GetChannelState(0);
                    const double player_in = front ? to_next_present(pump, presents, [&] { player_set_display_mode(front, 0, 1); }) : NAN;
                    const double player_out = front ? to_next_present(pump, presents, [&] { player_set_display_mode(front, 0, 0); }) : NAN;
                    pump.take_longest();
                    if (i > 0) {
                        enlarge.push_back(in);
                        back.push_back(out);
                        player_enlarge.push_back(player_in);
                        player_back.push_back(player_out);
                    }
                }
                table.add("enlarge with the player, to its next present (ms)", bench::median(enlarge),
                    bench::median(player_enlarge), "ratio <= 1.2; peer: player_set_display_mode to its next present");
                table.add("return with the player, to its next present (ms)", bench::median(back),
                    bench::median(player_back), "ratio <= 1.2; peer: player_set_display_mode to its next present");
                table.add("longest pump turn while enlarging and returning, headless (ms)", longest, NAN, "<= 50 ms");
                table.note("enlarge with the player: the sample card plays 10 pictures a second, so both sides "
                           "wait about one picture for their next present");
            }
            view.Stop(0, 1);
            pump.run(0.2, [] { return false; });
        }
        app.ExitInstance();
        session.run_until_idle();
    }
    set_playback_trace(nullptr);
}

} // namespace

// The program itself under its own 1920x1080 Xvfb, its tour in timing mode
// (bench/tour_timings.h) on the sample card: the longest pump turn while the
// playing front is enlarged and returned five times.
void EnlargeOnXvfb(bench::Table& table, const fs::path& card, const fs::path& work)
{
    if (!bench::run_peer("Xvfb"))
        return;
    const bench::TourTimings run = bench::run_tour_on_xvfb(ROVANA_APP_DIR, card, kWidth, kHeight, 0, work / "tour");
    if (!run.error.empty())
        std::fprintf(stderr, "bench_map_fullscreen: the tour under Xvfb: %s\n", run.error.c_str());
    table.add("longest pump turn while enlarging and returning, Xvfb 1920x1080 (ms)", run.longest("enlarge_turns_ms"),
        NAN, "<= 50 ms");
    table.note("enlarge under Xvfb with " + run.manager
        + ": Rovana --tour in its timing mode, the playing front enlarged and returned five times");
}

// The enlarge and return rows (see the top of the file).
void EnlargeRows(bench::Table& table)
{
    EnlargeWithoutPlayer(table);
    // One sample card for the player's rows and the tour's: opening it writes nothing into it.
    const char* tmp = std::getenv("TMPDIR");
    const fs::path work = fs::path(tmp && *tmp ? tmp : "/tmp") / ("rovana-bench-enlarge-" + std::to_string(getpid()));
    const fs::path card = work / "card";
    std::error_code ec;
    fs::create_directories(work, ec);
    if (platform::run_program({ ROVANA_SAMPLE_CARD_TOOL, card.string() }) != 0) {
        table.note("enlarge with the player and under Xvfb: rovana_sample_card failed; not measured");
    } else {
        EnlargeWithPlayer(table, card);
        EnlargeOnXvfb(table, card, work);
    }
    fs::remove_all(work, ec);
}
