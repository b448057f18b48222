// Playing from the running program, headless, with the real player:
//
// - Double-click to first picture: from the double-click on the playlist's
//   first row to the first picture of both channels, on a card whose first
//   recording is a 3-minute pair with 180 text chunks. Peers from the same
//   run: the player's own open of the same pair to its first pictures (the
//   two player_open calls the view makes), and mpv's loadfile to its
//   playback-restart. The view's own part (the row's record read, the
//   G-sensor graph filled, the list updated) is the double-click's pump turn
//   less the time inside player_open.
// - UI responsiveness: 60 s of use at 1x across the four recordings of the
//   default sample card (a seek every 2 s, speed changes, frame-step bursts,
//   the advance at each end), timing every busy stretch of the pump. Peer:
//   two_channel_demo --bench on the same card's first pair under its own
//   Xvfb (its own plan), its longest stall.
// - Seeks through the slider: the position slider's release (OnHScroll,
//   SB_ENDSCROLL) to both channels' picture at the target, on the 3-minute
//   pair, beside the same seeks made by player_seek_fraction on both channels
//   and mpv's seek to its playback-restart.
// - Both again on a display: the program itself (Rovana --tour in its timing
//   mode, a real double click on the row, the same use) under its own
//   1920x1080 Xvfb, read against the same peers.
#include "app/CZorvikViewerApp.h"
#include "app/program/TimedUse.h"
#include "bench/child_process.h"
#include "bench/mpv_peer.h"
#include "bench/playback_support.h"
#include "bench/private_machine.h"
#include "bench/smoke.h"
#include "bench/table.h"
#include "bench/timing.h"
#include "bench/tour_timings.h"
#include "platform/base/text.h"
#include "platform/framework/main_view.h"
#include "platform/system/process.h"
#include "platform/system/registry.h"
#include "platform/system/volumes.h"
#include "platform/base/messages.h"
#include "skin/SliderCtrlEx.h"
#include "platform/testing/headless.h"
#include "platform/testing/real_time_pump.h"
#include "platform/window/pump.h"
#include "playback/demo/BenchLog.h"
#include "playback/playback_trace.h"
#include "playback/player.h"
#include "res/ProgramResources.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;

namespace {

const int kRounds = measured_or_smoke(5, 1);
const double kUseSeconds = measured_or_smoke(60.0, 6.0);
// Seeks through the slider (and as many through the player directly).
const int kSeeks = measured_or_smoke(20, 2);

// The real player's table with its open timed: the seconds spent inside
// player_open since the last reset.
double g_open_seconds = 0;
VideoState* timed_open(const char* filename, const wchar_t* folder, int width, int height, int audio_disable, int channel)
{
    const double start = wall();
    VideoState* is = player_api().open(filename, folder, width, height, audio_disable, channel);
    g_open_seconds += wall() - start;
    return is;
}
const PlayerApi& timed_player()
{
    static const PlayerApi api = [] {
        PlayerApi a = player_api();
        a.open = &timed_open;
        return a;
    }();
    return api;
}


struct Card {
    fs::path root;
    fs::path front, rear; // the first recording's pair
};

bool make_card(const fs::path& root, const char* form, const char* stem, Card& card)
{
    std::vector<std::string> argv = { ROVANA_SAMPLE_CARD_TOOL };
    if (*form)
        argv.push_back(form);
    argv.push_back(root.string());
    if (platform::run_program(argv) != 0)
        return false;
    card.root = root;
    card.front = root / "Drive" / (std::string(stem) + "_F_N.avi");
    card.rear = root / "Drive" / (std::string(stem) + "_R_N.avi");
    return fs::exists(card.front) && fs::exists(card.rear);
}

// The running program on its own settings, volumes and package, with the real player.
class Program {
public:
    Program()
    {
        InstallProgramResources();
        platform::write_registry_text(L"SOFTWARE\\Rovana\\conf", L"LanguageID", L"2");
        m_volumes = std::make_unique<platform::VolumeTable>(m_machine.volume_roots());
        AppOptions options;
        options.services.player = &timed_player();
        options.services.volumes = m_volumes.get();
        options.services.package_path = platform::from_utf8(ROVANA_RESOURCE_PACKAGE);
        options.string_library_folder = ROVANA_APP_DIR;
        options.instance_folder = platform::from_utf8(m_machine.root().string());
        m_app = std::make_unique<CZorvikViewerApp>(std::move(options));
        m_started = m_machine.ok() && m_app->InitInstance();
        platform::run_until_idle();
    }
    ~Program()
    {
        if (m_app) {
            m_app->ExitInstance();
            platform::run_until_idle();
        }
    }
    bool started() const { return m_started; }
    CChildView& view() { return m_app->GetMainFrame()->GetView(); }

    // Opens a card folder and shows the playlist.
    bool open(const fs::path& root, platform::RealTimePump& pump)
    {
        const std::wstring path = platform::from_utf8(root.string());
        view().SendMessage(WM_OPEN_FOLDER, 0, reinterpret_cast<LPARAM>(path.c_str()));
        auto& playlist = view().GetPlaylist();
        playlist.ShowWindow(SW_SHOW);
        pump.run(1.0);
        return playlist.GetListCtrl().GetItemCount() > 0;
    }
    // A double click on playlist row `row`, queued for the pump's next turn.
    void double_click_row(int row)
    {
        if (const std::optional<POINT> at = PlaylistRowPoint(view(), row)) {
            platform::headless::click(*at);
            platform::headless::click(*at);
        }
    }
    bool playing() { return view().GetChannelState(0) || view().GetChannelState(1); }

private:
    PrivateMachine m_machine;
    std::unique_ptr<platform::VolumeTable> m_volumes;
    std::unique_ptr<CZorvikViewerApp> m_app;
    bool m_started = false;
};

struct FirstPictureTimes {
    std::vector<double> view_ms, view_own_ms, player_ms, mpv_ms;
};

// A double-click on row 0 until both channels presented; the view's own part
// is the double-click's turn less player_open.
void double_click_round(
    Program& program, platform::RealTimePump& pump, FirstPictures& pictures, FirstPictureTimes& times)
{
    CChildView& view = program.view();
    view.Stop(0, 1);
    pump.run(0.2);
    pictures.reset();
    g_open_seconds = 0;
    program.double_click_row(0);
    const double start = wall();
    const double turn_ms = pump.turn();
    const double open_ms = g_open_seconds * 1e3;
    const bool shown = pump.run(10, [&] { return pictures.both(); });
    times.view_ms.push_back(shown ? (wall() - start) * 1e3 : NAN);
    times.view_own_ms.push_back(program.playing() ? turn_ms - open_ms : NAN);
}

// The same pair opened by the player alone, as the view opens it.
void player_round(Program& program, platform::RealTimePump& pump, FirstPictures& pictures, const Card& card,
    FirstPictureTimes& times)
{
    program.view().Stop(0, 1);
    pump.run(0.2);
    pictures.reset();
    const double start = wall();
    VideoState* front = player_api().open(card.front.c_str(), L"", g_nScreenWidth, g_nScreenHeight, 0, 0);
    VideoState* rear = player_api().open(card.rear.c_str(), L"", g_nScreenWidth, g_nScreenHeight, 1, 1);
    for (VideoState* is : { front, rear })
        if (is)
            player_api().set_display_enabled(is, 1);
    const bool shown = front && rear && pump.run(10, [&] { return pictures.both(); });
    times.player_ms.push_back(shown ? (wall() - start) * 1e3 : NAN);
    player_api().close({ front, rear });
}

// Whether both channels showed a picture past the target of the seek made
// since the last reset: the picture after the one that reached it. Also when
// (wall s) the channel that landed last reached each step of its seek.
class SeekLandings final : public PlaybackTrace {
public:
    // The steps of one channel's seek: the demuxer moved, the key frame read,
    // the target decoded (not shown itself), the picture after it shown.
    enum Step { FLUSHED, KEY_FRAME_READ, TARGET_DECODED, LANDED, STEPS };

    void on_present(const PresentRecord& record) override
    {
        const double at = wall();
        std::lock_guard lock(m_mutex);
        if ((record.channel == 0 || record.channel == 1) && m_reached[record.channel] && !m_landed[record.channel]
            && record.pts > m_first_pts[record.channel]) {
            m_landed[record.channel] = true;
            m_at[record.channel][LANDED] = at;
        }
    }
    void on_seek(const SeekRecord& record) override
    {
        const double at = wall();
        std::lock_guard lock(m_mutex);
        if (record.channel == 0 || record.channel == 1) {
            m_reached[record.channel] = true;
            m_first_pts[record.channel] = record.first_pts;
            m_at[record.channel][TARGET_DECODED] = at;
        }
    }
    void on_seek_phase(int channel, SeekPhase phase) override
    {
        const double at = wall();
        std::lock_guard lock(m_mutex);
        if (channel == 0 || channel == 1)
            m_at[channel][phase == SeekPhase::flushed ? FLUSHED : KEY_FRAME_READ] = at;
    }
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_reached[0] = m_reached[1] = m_landed[0] = m_landed[1] = false;
        for (auto& steps : m_at)
            std::fill(std::begin(steps), std::end(steps), NAN);
    }
    bool both()
    {
        std::lock_guard lock(m_mutex);
        return m_landed[0] && m_landed[1];
    }
    // When the channel that landed last reached each step.
    std::array<double, STEPS> last_channel_steps()
    {
        std::lock_guard lock(m_mutex);
        const int last = m_at[1][LANDED] > m_at[0][LANDED] ? 1 : 0;
        std::array<double, STEPS> steps;
        std::copy(std::begin(m_at[last]), std::end(m_at[last]), steps.begin());
        return steps;
    }

private:
    std::mutex m_mutex;
    bool m_reached[2] = { false, false };
    bool m_landed[2] = { false, false };
    double m_first_pts[2] = { 0, 0 };
    double m_at[2][STEPS] = { { NAN, NAN, NAN, NAN }, { NAN, NAN, NAN, NAN } };
};

struct SeekTimes {
    std::vector<double> slider_ms, direct_ms, mpv_ms;
    // The player's own seeks, step by step (ms from the step before; the
    // first from the request, the last to the pump seeing both landed).
    std::vector<double> step_ms[SeekLandings::STEPS + 1];
};

// The 3-minute pair playing from a double-click: `count` releases of the
// position slider and as many seeks through player_seek_fraction on both
// channels, each timed until both channels landed; then mpv's seeks to all
// those places.
SeekTimes slider_seeks(Program& program, platform::RealTimePump& pump, const Card& card, int count)
{
    SeekTimes times;
    CChildView& view = program.view();
    view.Stop(0, 1);
    pump.run(0.2);
    SeekLandings landings;
    FirstPictures first;
    set_playback_trace(&first);
    program.double_click_row(0);
    const bool playing = pump.run(10, [&] { return first.both(); });
    set_playback_trace(&landings);
    std::mt19937 random(20261213);
    std::uniform_real_distribution<double> fraction(0.05, 0.8);
    std::vector<double> fractions;
    for (int i = 0; i < 2 * count; ++i)
        fractions.push_back(fraction(random));
    auto timed = [&](const std::function<void()>& seek, bool record_steps) {
        landings.reset();
        const double start = wall();
        pump.act(seek);
        const bool landed = pump.run(10, [&] { return landings.both(); });
        const double seen = wall();
        const double ms = landed ? (seen - start) * 1e3 : NAN;
        if (landed && record_steps) {
            const auto steps = landings.last_channel_steps();
            double from = start;
            for (size_t i = 0; i <= steps.size(); ++i) {
                const double to = i < steps.size() ? steps[i] : seen;
                if (std::isnan(to))
                    continue;
                times.step_ms[i].push_back((to - from) * 1e3);
                from = to;
            }
        }
        pump.run(0.3);
        return ms;
    };
    // Fresh places for every seek, taken in turns (slider, player, player,
    // slider, ...), after one seek not counted: the first seek after an open
    // makes the decoder's picture memory (bench_playback times that one).
    const HWND slider = view.GetPositionSlider();
    auto* control = dynamic_cast<CSliderCtrlEx*>(CWnd::FromHandlePermanent(slider));
    const int max = control ? control->GetRangeMax() : 0;
    auto through_slider = [&](double f) {
        const int position = static_cast<int>(f * max);
        return timed([&] {
            view.SendMessage(WM_HSCROLL, platform::make_scroll_wparam(SB_ENDSCROLL, position),
                reinterpret_cast<LPARAM>(slider));
        }, false);
    };
    auto through_player = [&](double f) {
        const double at = static_cast<double>(static_cast<int>(f * max)) / max;
        return timed([&] {
            for (int c : { 0, 1 })
                player_api().seek_fraction(view.GetChannelState(c), at);
        }, true);
    };
    if (playing && max > 0) {
        through_player(0.1);
        for (size_t k = 0; k < fractions.size(); ++k) {
            if (k % 4 == 0 || k % 4 == 3)
                times.slider_ms.push_back(through_slider(fractions[k]));
            else
                times.direct_ms.push_back(through_player(fractions[k]));
        }
    }
    set_playback_trace(nullptr);
    view.Stop(0, 1);
    pump.run(0.2);
    MpvPeer mpv;
    MpvPeer::Options options;
    options.idle = true;
    if (playing && run_peer("mpv") && mpv.start(card.front, card.rear, options) && mpv.loadfile() > 0
        && !std::isnan(mpv.wait_event("playback-restart", 10))) {
        mpv.command("[\"seek\",10,\"absolute-percent\"]");
        mpv.wait_event("playback-restart", 10);
        for (double f : fractions) {
            mpv.clear_events();
            const double asked = wall();
            if (!mpv.command("[\"seek\"," + std::to_string(f * 100) + ",\"absolute-percent\"]"))
                continue;
            times.mpv_ms.push_back((mpv.wait_event("playback-restart", 10) - asked) * 1e3);
            sleep_s(0.3);
        }
    }
    return times;
}

// two_channel_demo --bench on the pair under its own Xvfb: its longest stall (ms).
double demo_longest_stall(const Card& card, const fs::path& base, double seconds)
{
    XDesktop desktop;
    const std::string display = start_xvfb(desktop, 1920, 1080);
    if (display.empty())
        return NAN;
    const fs::path log_file = base / "demo.log";
    ChildProcess demo;
    const double play = smoke() ? 2.0 : std::min(seconds, 8.0);
    std::vector<std::string> argv = { ROVANA_DEMO_PROGRAM, card.front.string(), "--size", "1280x360", "--bench",
        log_file.string(), "--play", std::to_string(play), "--seeks", "0.2,0.5,0.8" };
    if (smoke())
        argv.insert(argv.end(), { "--fast", "0.5", "--after-seek", "0.3" });
    const bool ran = demo.start(argv, { "DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=" })
        && demo.wait(play + 120) && demo.exit_code() == 0;
    const auto log = BenchLog::read(log_file);
    return ran && log ? log->longest_stall_ms : NAN;
}

// The program itself under its own 1920x1080 Xvfb, its tour in timing mode
// (bench/tour_timings.h): the double click on the long card's first row to
// both channels' first pictures (the median of its five after one that
// warms, beside the player's own open from the headless rounds), and the pump's turns over the same use of the default
// card (beside two_channel_demo's longest stall). False when a run failed.
bool xvfb_rows(Table& table, const Card& long_card, const Card& drive_card, const fs::path& base, double player_open_ms,
    double demo_stall_ms)
{
    const bool one_card = long_card.root == drive_card.root;
    const TourTimings opened = run_tour_on_xvfb(ROVANA_APP_DIR, long_card.root, 1920, 1080, one_card ? kUseSeconds : 0,
        base / "xvfb-long");
    const TourTimings used = one_card ? opened
                                      : run_tour_on_xvfb(ROVANA_APP_DIR, drive_card.root, 1920, 1080, kUseSeconds,
                                          base / "xvfb-use");
    for (const TourTimings* run : { &opened, &used })
        if (!run->error.empty())
            std::fprintf(stderr, "bench_play: the tour under Xvfb: %s\n", run->error.c_str());
    table.add("double-click to first picture, both channels, Xvfb (ms, vs the player's own open, headless)",
        median(opened.all("double_click_ms")), player_open_ms, "ratio <= 1.2");
    const std::vector<double> stretches = used.all("use_turns_ms");
    char label[128];
    std::snprintf(label, sizeof label, "UI: longest pump stretch over %.0f s of use, Xvfb (ms, vs two_channel_demo's)",
        kUseSeconds);
    table.add(label, used.longest("use_turns_ms"), demo_stall_ms, "<= 50 ms, ratio <= 1.2");
    table.add("UI: p99 of the pump's stretches, Xvfb (ms)", percentile(stretches, 0.99), NAN, "<= 10 ms");
    table.note("Xvfb rows: Rovana --tour in its timing mode under its own 1920x1080 Xvfb with " + opened.manager
        + ", one run each; " + std::to_string(stretches.size()) + " pump turns of use");
    return opened.error.empty() && used.error.empty() && !stretches.empty();
}

} // namespace

int main()
{
    announce_smoke("bench_play");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const char* tmp = std::getenv("TMPDIR");
    const fs::path base = fs::path(tmp && *tmp ? tmp : "/tmp") / ("rovana-bench-play-" + std::to_string(getpid()));
    fs::create_directories(base);
    // A smoke run plays the short card for both parts.
    Card long_card, drive_card;
    const bool made = smoke() ? make_card(base / "card", "--short", "2024_01_02_08_00_00", long_card)
                              : make_card(base / "long-card", "--long", "2024_01_03_09_00_00", long_card)
                                && make_card(base / "card", "", "2024_01_01_12_00_00", drive_card);
    if (smoke())
        drive_card = long_card;
    if (!made) {
        std::fprintf(stderr, "bench_play: rovana_sample_card could not make the cards\n");
        return 1;
    }

    Table table;
    int status = 0;
    // The headless peers the Xvfb rows are read against.
    double player_open_ms = NAN, demo_stall_ms = NAN;
    {
        platform::headless::Session session;
        FirstPictures pictures;
        set_playback_trace(&pictures);
        Program program;
        platform::RealTimePump pump; // after the session: it times against the session's clock
        if (!program.started() || !program.open(long_card.root, pump)) {
            std::fprintf(stderr, "bench_play: the program did not start or open the card\n");
            set_playback_trace(nullptr);
            return 1;
        }

        FirstPictureTimes times;
        const bool mpv_wanted = run_peer("mpv");
        MpvPeer mpv;
        MpvPeer::Options options;
        options.idle = true;
        const bool mpv_ok = mpv_wanted && mpv.start(long_card.front, long_card.rear, options);
        // Interleaved, so that a change in the machine's load falls on all three alike; the first round warms.
        FirstPictureTimes warm;
        for (int round = 0; round <= kRounds; ++round) {
            FirstPictureTimes& into = round == 0 ? warm : times;
            double_click_round(program, pump, pictures, into);
            player_round(program, pump, pictures, long_card, into);
            if (mpv_ok) {
                const double sent = mpv.loadfile();
                into.mpv_ms.push_back((mpv.wait_event("playback-restart", 10) - sent) * 1e3);
                mpv.command(R"(["stop"])");
            }
        }
        mpv.stop();
        const double view_ms = median(times.view_ms), player_ms = median(times.player_ms);
        player_open_ms = player_ms;
        table.add("double-click to first picture, both channels, 3-min pair (ms, vs the player's own open)", view_ms,
            player_ms, "ratio <= 1.2");
        table.add("  the same (ms, vs mpv's loadfile to playback-restart)", view_ms, median(times.mpv_ms), "peer");
        table.add("  the view's own part of the double-click (ms)", median(times.view_own_ms), NAN, "< 10 ms");
        if (std::isnan(view_ms) || std::isnan(player_ms))
            status = 1;

        const SeekTimes seeks = slider_seeks(program, pump, long_card, kSeeks);
        table.add("seek through the slider, both channels' picture at the target, p50 (ms, vs player_seek_fraction)",
            percentile(seeks.slider_ms, 0.5), percentile(seeks.direct_ms, 0.5), "ratio <= 1.1");
        table.add("  p95 (ms, vs player_seek_fraction)", percentile(seeks.slider_ms, 0.95),
            percentile(seeks.direct_ms, 0.95), "ratio <= 1.1");
        table.add("  p50 (ms, vs mpv's seek to playback-restart)", percentile(seeks.slider_ms, 0.5),
            percentile(seeks.mpv_ms, 0.5), "ratio < 1.0");
        table.add("  p95 (ms, vs mpv's seek to playback-restart)", percentile(seeks.slider_ms, 0.95),
            percentile(seeks.mpv_ms, 0.95), "ratio <= 1.0");
        std::string steps = "the player's own seeks, step by step, p50 (ms): demuxer moved";
        const char* names[] = { ", key frame read", ", target decoded (not shown)", ", the picture after it shown",
            ", the pump seeing both" };
        for (size_t i = 0; i < std::size(seeks.step_ms); ++i) {
            char part[96];
            std::snprintf(part, sizeof part, "%s %.1f", i == 0 ? "" : names[i - 1], percentile(seeks.step_ms[i], 0.5));
            steps += part;
        }
        table.note(steps);
        if (seeks.slider_ms.empty() || std::isnan(percentile(seeks.slider_ms, 1.0)))
            status = 1;

        program.view().Stop(0, 1);
        if (!program.open(drive_card.root, pump)) {
            std::fprintf(stderr, "bench_play: the default card did not open\n");
            status = 1;
        } else {
            const std::vector<double> stretches = RunUse(program.view(), pump, kUseSeconds);
            const double longest = stretches.empty() ? NAN : *std::max_element(stretches.begin(), stretches.end());
            const double demo = run_peer("Xvfb") ? demo_longest_stall(drive_card, base, kUseSeconds) : NAN;
            demo_stall_ms = demo;
            char label[128];
            std::snprintf(label, sizeof label, "UI: longest pump stretch over %.0f s of use (ms, vs two_channel_demo's)",
                kUseSeconds);
            table.add(label, longest, demo, "<= 50 ms, ratio <= 1.2");
            table.add("UI: p99 of the pump's stretches (ms)", percentile(stretches, 0.99), NAN, "<= 10 ms");
            table.note(std::to_string(stretches.size()) + " pump turns; four recordings of 10 s, seeks every 2 s");
            if (stretches.empty())
                status = 1;
        }
        set_playback_trace(nullptr);
    }
    if (run_peer("Xvfb") && !xvfb_rows(table, long_card, drive_card, base, player_open_ms, demo_stall_ms))
        status = 1;
    table.note("median of " + std::to_string(kRounds) + " rounds, headless; the host program under its own Xvfb");
    table.print();
    std::error_code ec;
    fs::remove_all(base, ec);
    return status;
}
