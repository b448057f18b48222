// Playback of a front/rear pair, 1920x1080 30 fps H.264 High with noise,
// against ffplay and mpv on the same files in the same run.
//
// Headless, in this process (the real decode threads, conversion and
// presentation passes; the pictures go to no renderer): time to first
// picture, CPU per second at 1x without sound, lateness, repeats and gaps,
// front/rear skew, CPU while paused, seek latency over 20 seeded fractions
// (three rounds) and the effective speed at 4x. Peers: two `ffplay -an`
// processes on SDL's dummy video driver, and mpv (`--vo=null`, the pair
// stacked side by side).
//
// On X11 (an Xvfb of our own), both windows at 960x540 and at 1920x1080: the
// host program's --bench run (1x with the front's sound, 4x, the same 20
// seeks, a zoom, a renderer re-creation, close) against two ffplay processes
// (front with sound) and mpv --vo=x11: CPU per second with sound, A/V error
// in steady state, back at 1x after 4x and after each seek, peak memory, the packet queues and the
// longest stall of the host's message pump.
//
// SDL_AUDIODRIVER=dummy for every player. ROVANA_BENCH_SECONDS: length of the
// fixtures (60; the X11 runs play all but the last 4 s at 1x);
// ROVANA_BENCH_PLAY: seconds of headless 1x playback measured (20);
// ROVANA_BENCH_SEEKS=1: the opening and the seeks only, each seek's phases printed.
#include "bench/child_process.h"
#include "bench/mpv_peer.h"
#include "bench/playback_support.h"
#include "bench/smoke.h"
#include "bench/video_windows.h"
#include "platform/system/process.h"
#include "platform/window/window.h"
#include "playback/demo/BenchLog.h"
#include "playback/picture_output.h"
#include "playback/playback_trace.h"
#include "playback/player.h"
#include "playback/video_state.h"
#include "recordings/CameraModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

using namespace bench;

namespace {

// Seeks in the seek figures, at seeded random fractions shared by every player.
const int SEEK_COUNT = measured_or_smoke(20, 2);
// Headless, each player goes through the seeks this many times: the p95 of
// 20 seeks would be their slowest one alone.
const int SEEK_ROUNDS = measured_or_smoke(3, 1);
// Rounds of the time to first picture (the last one counts).
const int FIRST_PICTURE_ROUNDS = measured_or_smoke(2, 1);
// Seconds to settle after a change of state before measuring.
const double SETTLE_SECONDS = measured_or_smoke(1.0, 0.25);
// Seconds both channels stay paused.
const double PAUSED_SECONDS = measured_or_smoke(10.0, 0.5);
// Which peer programs run; in smoke mode only those installed (main sets them).
bool g_mpv = true;
bool g_ffplay = true;
// Set when a part of our own did not run (the pair did not open, the host
// program's run failed): the program then ends with 1, so that neither
// scripts/bench nor the smoke run passes over it.
bool g_broken = false;
// ROVANA_BENCH_SEEKS=1: only the opening and the seeks, each seek's phases printed.
bool g_seek_detail = false;
// Seconds after a seek's first picture over which its A/V error is read.
constexpr double AFTER_SEEK_WINDOW = 1.0;
// The A/V limit in any case (ms).
constexpr double AV_LIMIT_MS = 45;

struct Fixture {
    fs::path front, rear;
    int seconds = 60;
};

// Counts presents; the pictures themselves go nowhere.
class BenchSink final : public DroppedPictures, public PlaybackTrace {
public:
    void on_present(const PresentRecord& r) override
    {
        std::lock_guard lock(mutex);
        records.push_back(r);
    }
    void on_seek(const SeekRecord& r) override
    {
        double at = wall();
        std::lock_guard lock(mutex);
        seeks.push_back(r);
        seek_at.push_back(records.size());
        phases.push_back({ r.channel, PHASE_TARGET_DECODED, at });
    }
    void on_seek_phase(int channel, SeekPhase phase) override
    {
        double at = wall();
        std::lock_guard lock(mutex);
        phases.push_back({ channel, phase == SeekPhase::flushed ? PHASE_FLUSHED : PHASE_KEY_FRAME_READ, at });
    }
    std::vector<PresentRecord> take()
    {
        std::lock_guard lock(mutex);
        seeks.clear();
        seek_at.clear();
        phases.clear();
        return std::move(records);
    }
    bool presented(int channel)
    {
        std::lock_guard lock(mutex);
        return std::any_of(records.begin(), records.end(), [&](const PresentRecord& r) { return r.channel == channel; });
    }
    std::mutex mutex;
    std::vector<PresentRecord> records;
    std::vector<SeekRecord> seeks;
    std::vector<size_t> seek_at; // records.size() when each seek was reached
    // When each phase of a seek ended (wall s), per channel, in order.
    enum { PHASE_FLUSHED, PHASE_KEY_FRAME_READ, PHASE_TARGET_DECODED };
    struct Phase {
        int channel;
        int phase;
        double at;
    };
    std::vector<Phase> phases;
};

struct Pair {
    VideoState* is[2] = { nullptr, nullptr };
    bool open(const Fixture& f)
    {
        is[0] = player_open(f.front.c_str(), L"", 1920, 1080, 1, 0);
        is[1] = player_open(f.rear.c_str(), L"", 1920, 1080, 1, 1);
        for (VideoState* s : is)
            if (s)
                player_set_display_enabled(s, 1);
        return is[0] && is[1];
    }
    void close()
    {
        for (VideoState*& s : is) {
            player_close(s);
            s = nullptr;
        }
    }
    void pause()
    {
        for (VideoState* s : is)
            player_pause(s);
    }
    void resume()
    {
        for (VideoState* s : is)
            player_resume(s);
    }
};

std::vector<double> seek_fractions()
{
    std::mt19937 random(20261212);
    std::uniform_real_distribution<double> fraction(0.05, 0.8);
    std::vector<double> fractions;
    for (int i = 0; i < SEEK_COUNT; ++i)
        fractions.push_back(fraction(random));
    return fractions;
}

MpvPeer::Options headless_mpv(bool audio)
{
    MpvPeer::Options options;
    options.audio = audio;
    options.idle = true;
    return options;
}

double queued_mb(PacketFifo& q)
{
    std::lock_guard lock(q.mutex);
    return q.size / (1024.0 * 1024.0);
}

// Opening the pair until both channels presented, ours (opened twice, the
// second timed) and mpv's `loadfile` -> `playback-restart` (likewise).
void time_to_first_picture(Table& table, BenchSink& sink, Pair& pair, const Fixture& fixture)
{
    double ours = NAN;
    for (int round = 0; round < FIRST_PICTURE_ROUNDS; ++round) {
        pair.close();
        sink.take();
        double opened = wall();
        if (!pair.open(fixture))
            break;
        if (wait_for([&] { return sink.presented(0) && sink.presented(1); }, 10))
            ours = (wall() - opened) * 1e3;
    }
    pair.pause(); // out of mpv's way
    double peer = NAN;
    MpvPeer mpv;
    if (g_mpv && mpv.start(fixture.front, fixture.rear, headless_mpv(false))) {
        for (int round = 0; round < FIRST_PICTURE_ROUNDS; ++round) {
            double sent = mpv.loadfile();
            double restarted = mpv.wait_event("playback-restart", 10);
            peer = (restarted - sent) * 1e3;
        }
    }
    table.add("time to first picture, both channels (ms)", ours, peer, "ratio <= 1.0 (peer: mpv)");
}

// 1x without sound: our CPU against two `ffplay -an`, then the timing of every present.
void playback_1x(Table& table, BenchSink& sink, Pair& pair, const Fixture& fixture, int play_seconds)
{
    pair.resume();
    sleep_s(SETTLE_SECONDS);
    sink.take();
    double cpu0 = cpu_seconds(RUSAGE_SELF), t0 = wall();
    sleep_s(play_seconds);
    double our_cpu = (cpu_seconds(RUSAGE_SELF) - cpu0) / (wall() - t0);
    auto records = sink.take();
    pair.pause(); // out of the peers' way
    std::vector<double> lateness, skew;
    double last[2] = { NAN, NAN };
    int repeats = 0, gaps = 0;
    for (const PresentRecord& r : records) {
        if (!std::isnan(last[r.channel])) {
            double step = r.pts - last[r.channel];
            repeats += step < 1.0 / 60;
            gaps += step > 1.5 / 30;
        }
        last[r.channel] = r.pts;
        lateness.push_back((r.handed - r.due) * 1e3);
        if (!std::isnan(last[0]) && !std::isnan(last[1]))
            skew.push_back(std::fabs(last[0] - last[1]) * 1e3);
    }
    FfplayFigures peers = g_ffplay ? run_ffplay_pair(fixture.front, fixture.rear, play_seconds, {}) : FfplayFigures {};
    table.add("1x CPU per second, no sound (peer: two ffplay)", our_cpu, peers.cpu_per_second, "ratio <= 1.0");
    table.add("1x lateness p95 (ms)", percentile(lateness, 0.95), NAN, "<= 5");
    table.add("1x lateness max (ms)", percentile(lateness, 1.0), NAN, "<= 20");
    table.add("1x pictures repeated + skipped", repeats + gaps, NAN, "0");
    table.add("1x front/rear skew p95 (ms)", percentile(skew, 0.95), NAN, "<= 83.3");
}

// Both channels paused for 10 s: CPU, and how far the read threads fill the queues.
void paused(Table& table, Pair& pair, const Fixture& fixture)
{
    pair.pause();
    sleep_s(0.5);
    double cpu0 = cpu_seconds(RUSAGE_SELF), t0 = wall();
    double peak[2] = { 0, 0 };
    while (wall() - t0 < PAUSED_SECONDS) {
        for (int c = 0; c < 2; ++c)
            peak[c] = std::max(peak[c], queued_mb(pair.is[c]->videoq) + queued_mb(pair.is[c]->audioq));
        sleep_s(0.1);
    }
    table.add("paused CPU (% of one core)", (cpu_seconds(RUSAGE_SELF) - cpu0) / (wall() - t0) * 100, NAN, "<= 1");
    table.add("packets queued while paused, front (MiB)", peak[0], NAN, queue_target(fixture.front));
    table.add("packets queued while paused, rear (MiB)", peak[1], NAN, queue_target(fixture.rear));
}

// Page faults of this process so far: a seek that pays many waits on memory, not on decoding.
long page_faults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Request until both channels showed a picture past the target; mpv: `seek` until `playback-restart`.
// Each phase of our seeks (ms, the channel that showed its picture last):
// request to flushed, to the key frame read, to the target decoded, to the picture shown.
struct SeekPhases {
    std::vector<double> ms[4];
};

void seek_latency(Table& table, BenchSink& sink, Pair& pair, const Fixture& fixture, const std::vector<double>& fractions)
{
    std::vector<double> ours, peer;
    SeekPhases phases;
    std::vector<double> rounds;
    for (int round = 0; round < SEEK_ROUNDS; ++round)
        rounds.insert(rounds.end(), fractions.begin(), fractions.end());
    pair.resume();
    for (double f : rounds) {
        sink.take();
        const long faults = page_faults();
        double asked = wall();
        for (VideoState* s : pair.is)
            player_seek_fraction(s, f);
        double shown[2] = { NAN, NAN }; // wall s
        bool ok = wait_for([&] {
            std::lock_guard lock(sink.mutex);
            for (size_t k = 0; k < sink.seeks.size(); ++k) {
                const SeekRecord& seek = sink.seeks[k];
                for (size_t i = sink.seek_at[k]; i < sink.records.size() && std::isnan(shown[seek.channel]); ++i) {
                    const PresentRecord& r = sink.records[i];
                    if (r.channel == seek.channel && r.pts > seek.first_pts)
                        shown[seek.channel] = wall();
                }
            }
            return !std::isnan(shown[0]) && !std::isnan(shown[1]);
        }, 10);
        ours.push_back(ok ? (wall() - asked) * 1e3 : NAN);
        if (ok) {
            std::lock_guard lock(sink.mutex);
            const int last = shown[1] > shown[0] ? 1 : 0;
            double ends[4] = { NAN, NAN, NAN, shown[last] };
            for (const BenchSink::Phase& p : sink.phases)
                if (p.channel == last && std::isnan(ends[p.phase]))
                    ends[p.phase] = p.at;
            double from = asked;
            double ms[4];
            for (int i = 0; i < 4; ++i) {
                ms[i] = (ends[i] - from) * 1e3;
                phases.ms[i].push_back(ms[i]);
                if (!std::isnan(ends[i]))
                    from = ends[i];
            }
            if (g_seek_detail)
                std::printf("seek to %.3f: %.0f ms (channel %d: %.0f + %.0f + %.0f + %.0f) page faults %ld\n", f, ours.back(), last,
                    ms[0], ms[1], ms[2], ms[3], page_faults() - faults);
        }
        sleep_s(0.3);
    }
    const char* names[4] = { "flush", "key frame read", "decode to target", "first present" };
    std::string breakdown = "our seeks' phases, p50/p95 (ms):";
    for (int i = 0; i < 4; ++i) {
        char part[96];
        std::snprintf(part, sizeof part, " %s %.0f/%.0f%s", names[i], percentile(phases.ms[i], 0.5),
            percentile(phases.ms[i], 0.95), i < 3 ? "," : "");
        breakdown += part;
    }
    table.note(breakdown);
    pair.pause();
    MpvPeer mpv;
    if (g_mpv && mpv.start(fixture.front, fixture.rear, headless_mpv(false)) && mpv.loadfile() > 0
        && !std::isnan(mpv.wait_event("playback-restart", 10))) {
        for (double f : rounds) {
            mpv.clear_events();
            double asked = wall();
            if (!mpv.command("[\"seek\"," + std::to_string(f * 100) + ",\"absolute-percent\"]"))
                continue;
            peer.push_back((mpv.wait_event("playback-restart", 10) - asked) * 1e3);
            sleep_s(0.3);
        }
    }
    int failed = static_cast<int>(std::count_if(ours.begin(), ours.end(), [](double v) { return std::isnan(v); }));
    if (failed)
        table.note(std::to_string(failed) + " of our seeks showed no picture past the target within 10 s");
    table.add("seek latency p50 (ms)", percentile(ours, 0.5), percentile(peer, 0.5), "printed (peer: mpv)");
    table.add("seek latency p95 (ms)", percentile(ours, 0.95), percentile(peer, 0.95), "ratio <= 1.0 (peer: mpv)");
}

// 4x: pts advance over wall time with every picture presented; mpv --speed=4 beside.
void speed_4x(Table& table, BenchSink& sink, Pair& pair, const Fixture& fixture)
{
    const double measured = measured_or_smoke(std::min(8.0, (fixture.seconds - 12) / 4.0), 0.5);
    for (VideoState* s : pair.is)
        player_seek_fraction(s, 0.0);
    pair.resume();
    sleep_s(SETTLE_SECONDS);
    for (VideoState* s : pair.is)
        player_set_speed(s, 4, 1);
    sleep_s(SETTLE_SECONDS);
    sink.take();
    double t0 = wall();
    sleep_s(measured);
    double elapsed = wall() - t0;
    auto records = sink.take();
    pair.pause();
    double span[2][2] = { { NAN, NAN }, { NAN, NAN } };
    int skipped[2] = { 0, 0 };
    for (const PresentRecord& r : records) {
        double& lo = span[r.channel][0];
        double& hi = span[r.channel][1];
        if (!std::isnan(hi) && r.pts - hi > 1.5 / 30)
            ++skipped[r.channel];
        if (std::isnan(lo))
            lo = r.pts;
        hi = r.pts;
    }

    double peer = NAN, peer_dropped = NAN;
    MpvPeer mpv;
    MpvPeer::Options options = headless_mpv(false);
    options.speed = 4;
    if (g_mpv && mpv.start(fixture.front, fixture.rear, options) && mpv.loadfile() > 0
        && !std::isnan(mpv.wait_event("playback-restart", 10))) {
        sleep_s(SETTLE_SECONDS);
        double p0 = mpv.get_number("playback-time"), w0 = wall();
        double dropped0 = mpv.get_number("frame-drop-count");
        sleep_s(measured);
        peer = (mpv.get_number("playback-time") - p0) / (wall() - w0);
        peer_dropped = mpv.get_number("frame-drop-count") - dropped0;
    }
    unsigned cores = std::thread::hardware_concurrency();
    std::string target = cores >= 8 ? ">= 3.9" : "ratio >= 1.0 (peer: mpv --speed=4)";
    for (int c = 0; c < 2; ++c) {
        std::string name = c ? "rear" : "front";
        table.add("4x effective speed, " + name, (span[c][1] - span[c][0]) / elapsed, peer, target);
        table.add("4x pictures skipped, " + name, skipped[c], NAN, "0");
    }
    if (!std::isnan(peer_dropped))
        table.note("mpv --speed=4 dropped " + std::to_string(static_cast<int>(peer_dropped)) + " pictures while measured");
}

// mpv with sound: |avsync| (ms), the largest read over the window after each
// seek's `playback-restart`.
std::vector<double> mpv_av_after_seeks(const Fixture& fixture, const std::vector<double>& fractions)
{
    std::vector<double> worst;
    MpvPeer mpv;
    if (!g_mpv || !mpv.start(fixture.front, fixture.rear, headless_mpv(true)) || !(mpv.loadfile() > 0)
        || std::isnan(mpv.wait_event("playback-restart", 10)))
        return worst;
    for (double f : fractions) {
        mpv.clear_events();
        if (!mpv.command("[\"seek\"," + std::to_string(f * 100) + ",\"absolute-percent\"]"))
            continue;
        double restarted = mpv.wait_event("playback-restart", 10);
        if (std::isnan(restarted))
            continue;
        double w = 0;
        while (wall() - restarted < AFTER_SEEK_WINDOW) {
            double av = mpv.get_number("avsync");
            if (!std::isnan(av))
                w = std::max(w, std::fabs(av) * 1e3);
            sleep_s(0.05);
        }
        worst.push_back(w);
        sleep_s(0.5);
    }
    return worst;
}

// Our A/V error (ms) at each front present handed in [from, to) with a pts in
// [pts_from, pts_to]: the presented pts minus the sound at the device then,
// carried forward from the latest callback that played a full buffer of sound
// after `from`. Presents with no such callback in the last 100 ms are left out.
std::vector<double> our_av_ms(const BenchLog& log, double from, double to, double pts_from, double pts_to)
{
    std::vector<const AudioCallbackRecord*> sound;
    for (const AudioCallbackRecord& a : log.audio)
        if (a.channel == 0 && a.bytes_sound == a.bytes_requested && a.time >= from && a.time < to)
            sound.push_back(&a);
    std::vector<double> av;
    for (const PresentRecord& p : log.presents) {
        if (p.channel != 0 || p.handed < from || p.handed >= to || p.pts < pts_from || p.pts > pts_to)
            continue;
        auto after = std::upper_bound(sound.begin(), sound.end(), p.handed,
            [](double t, const AudioCallbackRecord* a) { return t < a->time; });
        if (after == sound.begin())
            continue;
        const AudioCallbackRecord* a = *(after - 1);
        if (p.handed - a->time > 0.1)
            continue;
        av.push_back((p.pts - (a->device_pts + (p.handed - a->time))) * 1e3);
    }
    return av;
}

double phase_start(const BenchLog& log, const std::string& name)
{
    for (const BenchLog::Phase& p : log.phases)
        if (p.name == name)
            return p.start;
    return NAN;
}

std::vector<double> magnitudes(std::vector<double> v)
{
    for (double& x : v)
        x = std::fabs(x);
    return v;
}

// Presented pts over wall time for `channel` between `from` and `to` (s).
double effective_speed(const BenchLog& log, int channel, double from, double to)
{
    const PresentRecord* first = nullptr;
    const PresentRecord* last = nullptr;
    for (const PresentRecord& p : log.presents) {
        if (p.channel != channel || p.handed < from || p.handed >= to)
            continue;
        if (!first)
            first = &p;
        last = &p;
    }
    if (!first || last->handed - first->handed <= 0)
        return NAN;
    return (last->pts - first->pts) / (last->handed - first->handed);
}

// Per seek of the log: the largest |A-V| (ms) from its first picture over
// AFTER_SEEK_WINDOW. `silent` counts the pictures shown before the sound came back.
std::vector<double> our_av_after_seeks(const BenchLog& log, int& silent)
{
    std::vector<double> worst;
    silent = 0;
    double end_of_seeks = phase_start(log, "zoom");
    for (size_t i = 0; i < log.seek_requests.size(); ++i) {
        double asked = log.seek_requests[i].asked;
        double next = i + 1 < log.seek_requests.size() ? log.seek_requests[i + 1].asked : end_of_seeks;
        double landed = NAN;
        for (const BenchLog::Seek& s : log.seeks)
            if (s.record.channel == 0 && s.at >= asked && s.at < next) {
                landed = s.at;
                break;
            }
        double first = NAN;
        for (const PresentRecord& p : log.presents)
            if (p.channel == 0 && p.handed > landed && p.handed < next) {
                first = p.handed;
                break;
            }
        if (std::isnan(first))
            continue;
        double window_end = std::min(next, first + AFTER_SEEK_WINDOW);
        auto av = magnitudes(our_av_ms(log, landed, window_end, -1e9, 1e9));
        int shown = 0;
        for (const PresentRecord& p : log.presents)
            shown += p.channel == 0 && p.handed >= first && p.handed < window_end;
        silent += shown - static_cast<int>(av.size());
        worst.push_back(av.empty() ? NAN : *std::max_element(av.begin(), av.end()));
    }
    return worst;
}

// mpv --vo=x11 with sound for `seconds`: CPU per second (from 1 s in) and peak RSS.
void mpv_x11(const Fixture& fixture, const std::string& display, int width, int height, double seconds, double& cpu,
    double& rss)
{
    cpu = rss = NAN;
    MpvPeer mpv;
    MpvPeer::Options options;
    options.audio = true;
    options.vo = "x11";
    options.geometry = std::to_string(2 * width) + "x" + std::to_string(height);
    options.env = { "DISPLAY=" + display };
    options.idle = true;
    if (!g_mpv || !mpv.start(fixture.front, fixture.rear, options) || !(mpv.loadfile() > 0)
        || std::isnan(mpv.wait_event("playback-restart", 10)))
        return;
    sleep_s(SETTLE_SECONDS);
    double cpu0 = mpv.process().cpu_seconds(), t0 = wall();
    sleep_s(std::max(0.0, seconds - SETTLE_SECONDS));
    cpu = (mpv.process().cpu_seconds() - cpu0) / (wall() - t0);
    rss = mpv.process().peak_rss_mb();
}

// One X11 run with both windows at `width` x `height`: the host program's
// --bench log, the two ffplay processes and mpv.
void x11_run(Table& table, const Fixture& fixture, const std::string& display, int width, int height,
    const std::vector<double>& fractions, const std::vector<double>& mpv_seek_av)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const double play = measured_or_smoke(std::max(5, fixture.seconds - 4), 1);
    const double av_to = std::min(55.0, play - 1);
    std::string seeks;
    for (double f : fractions) {
        if (!seeks.empty())
            seeks += ',';
        seeks += std::to_string(f);
    }
    fs::path log_file = fs::temp_directory_path() / ("rovana-bench-demo-" + std::to_string(getpid()) + ".log");
    std::printf("X11 %s: the host program ...\n", size.c_str());
    ChildProcess demo;
    std::vector<std::string> argv = { ROVANA_DEMO_PROGRAM, fixture.front.string(), "--size", size, "--bench",
        log_file.string(), "--play", std::to_string(play), "--seeks", seeks };
    if (smoke())
        argv.insert(argv.end(), { "--fast", "0.5", "--after-seek", "0.3" });
    bool ran = demo.start(argv,
                   { "DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=" })
        && demo.wait(play + 120) && demo.exit_code() == 0;
    auto log = BenchLog::read(log_file);
    std::error_code ec;
    fs::remove(log_file, ec);
    if (!ran || !log) {
        table.note("X11 " + size + ": the host program's bench run failed (exit " + std::to_string(demo.exit_code()) + ")");
        g_broken = true;
        return;
    }
    std::printf("X11 %s: two ffplay ...\n", size.c_str());
    FfplayOptions options;
    options.front_sound = true;
    options.display = display;
    options.width = width;
    options.height = height;
    options.av_to = av_to;
    FfplayFigures ffplay = g_ffplay ? run_ffplay_pair(fixture.front, fixture.rear, play, options) : FfplayFigures {};
    std::printf("X11 %s: mpv ...\n", size.c_str());
    double mpv_cpu = NAN, mpv_rss = NAN;
    mpv_x11(fixture, display, width, height, play, mpv_cpu, mpv_rss);

    const std::string name = "X11 " + size + ": ";
    table.add(name + "1x CPU per second, sound (peer: two ffplay)", log->cpu_per_second, ffplay.cpu_per_second,
        "ratio <= 1.0");
    table.add(name + "1x CPU per second, sound (peer: mpv)", log->cpu_per_second, mpv_cpu, "printed");

    auto steady = magnitudes(our_av_ms(*log, phase_start(*log, "1x"), phase_start(*log, "4x"), 5, av_to));
    table.add(name + "A/V |error| mean, steady (ms)", mean(steady), mean(ffplay.av_ms),
        "ratio <= 1.0, <= 45 (peer: ffplay)");
    table.add(name + "A/V |error| p95, steady (ms)", percentile(steady, 0.95), percentile(ffplay.av_ms, 0.95),
        "ratio <= 1.0, <= 45 (peer: ffplay)");
    // The second back at 1x after 4x: the sound starts again with the pictures.
    auto back = magnitudes(our_av_ms(*log, phase_start(*log, "1x-again"), phase_start(*log, "seeks"), -1e9, 1e9));
    table.add(name + "A/V |error| back at 1x after 4x, worst (ms)",
        back.empty() ? NAN : *std::max_element(back.begin(), back.end()), NAN, "<= 45");
    int silent = 0;
    auto after_seeks = our_av_after_seeks(*log, silent);
    auto unmeasured = std::count_if(after_seeks.begin(), after_seeks.end(), [](double v) { return std::isnan(v); });
    // A seek without sound in its window has no A/V reading: then there is no worst.
    table.add(name + "A/V after " + std::to_string(after_seeks.size()) + " seeks, worst (ms)",
        unmeasured ? NAN : percentile(after_seeks, 1.0), NAN, "<= 45");
    table.add(name + "A/V after seeks, p95 (ms)", percentile(after_seeks, 0.95), percentile(mpv_seek_av, 0.95),
        "ratio <= 1.0 (peer: mpv avsync)");
    if (silent > 0 || unmeasured)
        table.note(name + std::to_string(silent) + " pictures after seeks were shown before the sound came back; "
            + std::to_string(unmeasured) + " seeks had no sound within "
            + std::to_string(static_cast<int>(AFTER_SEEK_WINDOW * 1e3)) + " ms");

    double ffplay_rss = ffplay.peak_rss_mb[0] + ffplay.peak_rss_mb[1];
    table.add(name + "peak RSS, whole process (MB; peer: two ffplay)", log->peak_rss_mb, ffplay_rss, "< 300");
    table.add(name + "peak RSS (MB; peer: mpv)", log->peak_rss_mb, mpv_rss, "printed");
    table.note(name + "ffplay front " + std::to_string(static_cast<int>(ffplay.peak_rss_mb[0])) + " MB, rear "
        + std::to_string(static_cast<int>(ffplay.peak_rss_mb[1])) + " MB");
    table.add(name + "packets queued, front (MiB)", log->queue_peak_mb[0], NAN, queue_target(fixture.front));
    table.add(name + "packets queued, rear (MiB)", log->queue_peak_mb[1], NAN, queue_target(fixture.rear));
    // The host's 4x phase: a second at 1x, 4x, a second at 1x again. Measured
    // from half a second into 4x to just before the return.
    for (int channel : { 0, 1 })
        table.add(name + "4x effective speed, " + (channel == 0 ? "front" : "rear"),
            effective_speed(*log, channel, phase_start(*log, "4x") + 1.5, phase_start(*log, "seeks") - 1.1), NAN,
            "printed (every picture presented)");
    table.add(name + "longest message-pump stall (ms)", log->longest_stall_ms, NAN, "<= 50");
    table.note(name + "the longest stall came in the \"" + log->longest_stall_phase + "\" phase");
}

// Both X11 runs in one Xvfb of our own, wide enough for two 1920x1080 windows.
void x11_figures(Table& table, const Fixture& fixture, const std::vector<double>& fractions)
{
    std::printf("mpv with sound: A/V after the seeks ...\n");
    std::vector<double> mpv_seek_av = mpv_av_after_seeks(fixture, fractions);
    if (!run_peer("Xvfb")) // in smoke mode only; otherwise its failure to start is noted
        return;
    XDesktop desktop;
    std::string display = start_xvfb(desktop, 3840, 1080);
    if (display.empty()) {
        table.note("Xvfb did not start: no X11 figures");
        return;
    }
    table.note("X11 rows: on a 3840x1080 Xvfb with " + desktop.manager_name);
    std::vector<std::pair<int, int>> sizes = { { 960, 540 }, { 1920, 1080 } };
    if (smoke())
        sizes = { { 320, 180 } };
    for (auto [width, height] : sizes)
        x11_run(table, fixture, display, width, height, fractions, mpv_seek_av);
}

} // namespace

int main()
{
    announce_smoke("bench_playback");
    Fixture fixture;
    fixture.seconds = measured_or_smoke(env_int("ROVANA_BENCH_SECONDS", 60), 8);
    int play_seconds = measured_or_smoke(std::min(env_int("ROVANA_BENCH_PLAY", 20), fixture.seconds - 5), 1);
    // The smoke run's pair is small: 320x180.
    const int height = measured_or_smoke(1080, 180);
    fs::path dir = fs::path(ROVANA_FIXTURE_CACHE)
        / ("bench_playback_" + std::to_string(fixture.seconds) + (smoke() ? "_smoke" : ""));
    fs::create_directories(dir);
    fixture.front = dir / "BENCH_F_1080p.mp4";
    fixture.rear = dir / "BENCH_R_1080p.mp4";
    if (!make_fixture(fixture.front, true, fixture.seconds, height)
        || !make_fixture(fixture.rear, false, fixture.seconds, height)) {
        std::fprintf(stderr, "cannot make the fixtures (ffmpeg with libx264 needed)\n");
        return 1;
    }
    g_mpv = run_peer("mpv");
    g_ffplay = run_peer("ffplay");
    if (!smoke() && platform::run_program({ "mpv", "--version" }) != 0) {
        std::fprintf(stderr, "mpv is not installed (scripts/bench installs it)\n");
        return 1;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The X11 runs name their display themselves.
    unsetenv("DISPLAY");
    SetCameraModel(SelectDefaultCameraModel());
    std::printf("bench_playback: %d s of %dp30 pairs, %u cores\n", fixture.seconds, height,
        std::thread::hardware_concurrency());
    Table table;
    std::vector<double> fractions = seek_fractions();

    BenchSink sink;
    set_picture_output(&sink);
    set_playback_trace(&sink);
    HWND video[2] = { nullptr, nullptr };
    if (!make_video_windows(video) || player_init(video[0], video[1]) != 1) {
        std::fprintf(stderr, "the player did not start\n");
        return 1;
    }
    Pair pair;
    time_to_first_picture(table, sink, pair, fixture);
    g_seek_detail = env_int("ROVANA_BENCH_SEEKS", 0) == 1;
    if (pair.is[0] && pair.is[1] && g_seek_detail) {
        seek_latency(table, sink, pair, fixture, fractions);
    } else if (pair.is[0] && pair.is[1]) {
        playback_1x(table, sink, pair, fixture, play_seconds);
        paused(table, pair, fixture);
        seek_latency(table, sink, pair, fixture, fractions);
        speed_4x(table, sink, pair, fixture);
    } else {
        table.note("the pair did not open: no headless figures");
        g_broken = true;
    }
    pair.close();
    player_shutdown();
    set_playback_trace(nullptr);
    set_picture_output(nullptr);
    destroy_video_windows(video);

    if (!g_seek_detail)
        x11_figures(table, fixture, fractions);
    table.note("the machine is shared: CPU and timing figures move with its load");
    table.print();
    return g_broken ? 1 : 0;
}
