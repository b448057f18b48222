// Frame timing of a front/rear pair, 1920x1080 30 fps H.264 High with noise,
// through the real decode threads, conversion and presentation passes, headless
// (the pictures go to no renderer). In the same run, two `ffplay -an` processes
// on SDL's dummy video driver play the same files: the CPU peer.
//
// Prints: CPU per second at 1x (ours, the two ffplays, ratio), lateness
// p95/max, repeats and gaps, front/rear skew p95, effective speed at 4x, seek
// latency p50/p95 over 20 seeded fractions, time to first picture, and CPU
// while paused. mpv is the peer for the 4x, seek and first-picture figures when
// it is installed (scripts/bench installs it); without it only ours is printed.
//
// ROVANA_BENCH_SECONDS: length of the fixtures (60); ROVANA_BENCH_PLAY: seconds
// of 1x playback measured (20).
#include "bench/playback_support.h"
#include "platform/window.h"
#include "playback/picture_output.h"
#include "playback/playback_trace.h"
#include "playback/player.h"
#include "playback/video_state.h"
#include "recordings/CameraModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <sys/resource.h>
#include <vector>

namespace fs = std::filesystem;

using namespace bench;

namespace {

// Counts presents; the pictures themselves go nowhere.
class BenchSink final : public PictureOutput, public PlaybackTrace {
public:
    PictureSurface surface() override { return {}; }
    HRESULT WriteFrame(int, RendererKind, int, BYTE*) override { return 0; }
    HRESULT PresentNext(int, RendererKind, int) override { return 0; }
    HRESULT RepresentCurrentFrame(int, RendererKind) override { return 0; }
    void on_present(const PresentRecord& r) override
    {
        std::lock_guard lock(mutex);
        records.push_back(r);
    }
    void on_seek(const SeekRecord& r) override
    {
        std::lock_guard lock(mutex);
        seeks.push_back(r);
        seek_at.push_back(records.size());
    }
    std::vector<PresentRecord> take()
    {
        std::lock_guard lock(mutex);
        seeks.clear();
        seek_at.clear();
        return std::move(records);
    }
    std::mutex mutex;
    std::vector<PresentRecord> records;
    std::vector<SeekRecord> seeks;
    std::vector<size_t> seek_at; // records.size() when each seek was reached
};

// A hidden window for each channel: the player makes its renderers on them.
HWND video_window()
{
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = &DefWindowProc;
        wc.lpszClassName = L"BenchPlaybackVideo";
        return RegisterClass(&wc) != 0;
    }();
    return registered ? CreateWindowEx(0, L"BenchPlaybackVideo", L"", WS_POPUP, 0, 0, 320, 180, nullptr, nullptr,
                            nullptr, nullptr)
                      : nullptr;
}

struct Pair {
    VideoState* is[2] = { nullptr, nullptr };
    bool open(const fs::path& front, const fs::path& rear)
    {
        is[0] = player_open(front.c_str(), L"", 1920, 1080, 1, 0);
        is[1] = player_open(rear.c_str(), L"", 1920, 1080, 1, 1);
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
};

} // namespace

int main()
{
    int fixture_seconds = env_int("ROVANA_BENCH_SECONDS", 60);
    int play_seconds = std::min(env_int("ROVANA_BENCH_PLAY", 20), fixture_seconds - 5);
    fs::path dir = fs::path(ROVANA_FIXTURE_CACHE) / ("bench_playback_" + std::to_string(fixture_seconds));
    fs::create_directories(dir);
    fs::path front = dir / "BENCH_F_1080p.mp4", rear = dir / "BENCH_R_1080p.mp4";
    if (!make_fixture(front, true, fixture_seconds) || !make_fixture(rear, false, fixture_seconds)) {
        std::fprintf(stderr, "cannot make the fixtures (ffmpeg with libx264 needed)\n");
        return 1;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SetCameraModel(SelectDefaultCameraModel());
    Table table;
    BenchSink sink;
    set_picture_output(&sink);
    set_playback_trace(&sink);
    if (player_init(video_window(), video_window()) != 1) {
        std::fprintf(stderr, "player_init failed\n");
        return 1;
    }
    unsigned cores = std::thread::hardware_concurrency();
    bool mpv = std::system("command -v mpv >/dev/null 2>&1") == 0;
    std::printf("bench_playback: %d s of 1080p30 pairs, %u cores, mpv %s\n", fixture_seconds, cores,
        mpv ? "present (peer figures not built yet)" : "not installed (no peer for 4x, seek, first picture)");

    // Time to first picture, then 1x playback.
    Pair pair;
    double opened = wall();
    if (!pair.open(front, rear))
        return 1;
    double first[2] = { NAN, NAN };
    wait_for([&] {
        std::lock_guard lock(sink.mutex);
        for (const PresentRecord& r : sink.records)
            if (std::isnan(first[r.channel]))
                first[r.channel] = wall();
        return !std::isnan(first[0]) && !std::isnan(first[1]);
    }, 10);
    table.add("time to first picture, both channels (ms)", (std::max(first[0], first[1]) - opened) * 1e3, NAN,
        "<= mpv");
    sink.take();
    double cpu0 = cpu_seconds(RUSAGE_SELF), t0 = wall();
    sleep_s(play_seconds);
    double our_cpu = (cpu_seconds(RUSAGE_SELF) - cpu0) / (wall() - t0);
    auto records = sink.take();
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
    double peer_cpu = ffplay_cpu(front, rear, play_seconds);
    table.add("1x CPU per second, no sound (peer: two ffplay)", our_cpu, peer_cpu, "ratio <= 1.0");
    table.add("1x lateness p95 (ms)", percentile(lateness, 0.95), NAN, "<= 5");
    table.add("1x lateness max (ms)", percentile(lateness, 1.0), NAN, "<= 20");
    table.add("1x pictures repeated + skipped", repeats + gaps, NAN, "0");
    table.add("1x front/rear skew p95 (ms)", percentile(skew, 0.95), NAN, "<= 83.3");

    // Paused.
    for (VideoState* s : pair.is)
        player_pause(s);
    sleep_s(0.5);
    cpu0 = cpu_seconds(RUSAGE_SELF);
    t0 = wall();
    sleep_s(10);
    table.add("paused CPU (% of one core)", (cpu_seconds(RUSAGE_SELF) - cpu0) / (wall() - t0) * 100, NAN, "<= 1");

    // Seek latency: request until both channels showed a picture at the target.
    std::mt19937 random(20261212);
    std::uniform_real_distribution<double> fraction(0.05, 0.8);
    std::vector<double> latencies;
    for (VideoState* s : pair.is)
        player_resume(s);
    for (int i = 0; i < 20; ++i) {
        double f = fraction(random);
        sink.take();
        double asked = wall();
        for (VideoState* s : pair.is)
            player_seek_fraction(s, f);
        // Done when each channel reached its target and showed the picture after it.
        bool ok = wait_for([&] {
            bool seen[2] = { false, false };
            std::lock_guard lock(sink.mutex);
            for (size_t k = 0; k < sink.seeks.size(); ++k) {
                const SeekRecord& seek = sink.seeks[k];
                for (size_t i = sink.seek_at[k]; i < sink.records.size(); ++i) {
                    const PresentRecord& r = sink.records[i];
                    seen[seek.channel] = seen[seek.channel] || (r.channel == seek.channel && r.pts > seek.first_pts);
                }
            }
            return seen[0] && seen[1];
        }, 10);
        latencies.push_back(ok ? (wall() - asked) * 1e3 : NAN);
        sleep_s(0.3);
    }
    table.add("seek latency p50 (ms)", percentile(latencies, 0.5), NAN, "printed");
    table.add("seek latency p95 (ms)", percentile(latencies, 0.95), NAN, "<= mpv p95");

    // 4x: pts advance over wall time, every picture presented.
    for (VideoState* s : pair.is) {
        player_seek_fraction(s, 0.0);
    }
    sleep_s(1);
    for (VideoState* s : pair.is)
        player_set_speed(s, 4, 1);
    sleep_s(1);
    sink.take();
    t0 = wall();
    sleep_s(std::min(8.0, (fixture_seconds - 12) / 4.0));
    double elapsed = wall() - t0;
    records = sink.take();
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
    for (int c = 0; c < 2; ++c) {
        std::string name = c ? "rear" : "front";
        table.add("4x effective speed, " + name, (span[c][1] - span[c][0]) / elapsed, NAN, ">= 3.9");
        table.add("4x pictures skipped, " + name, skipped[c], NAN, "0");
    }

    pair.close();
    player_shutdown();
    table.print();
    set_playback_trace(nullptr);
    set_picture_output(nullptr);
    return 0;
}
