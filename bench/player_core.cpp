// The player core on the 1080p30 bench pair (60 s of H.264 at 12 Mbit/s, the
// front with AAC), made by the ffmpeg CLI into the bench build folder:
//  - open-to-ready per channel (player_open until its decoders are open),
//    median of 20 warm runs, against the wall time of
//    `ffprobe -v error -show_streams` on the same file;
//  - the user-interface thread's time in player_open, and in player_close of
//    both channels at full queues (p95 and max), also with a hung read;
//  - the peak queue bytes of a channel.
// Figures without a peer program are printed against their targets.
#include "bench/smoke.h"
#include "bench/video_windows.h"
#include "playback/demux.h"
#include "playback/player.h"
#include "playback/video_state.h"
#include "recordings/CameraModel.h"
#include "tests/playback/stand_in_consumers.h"
#include "tests/support/fixtures.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const int kRuns = bench::measured_or_smoke(20, 1);
// Runs before the timed ones, to warm the caches.
const int kWarmRuns = bench::measured_or_smoke(2, 0);

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void report(const char* what, double ours, double peer, const char* peer_name, const char* unit)
{
    std::printf("%-44s ours %10.2f %s   %-10s %10.2f %s   ratio %.2f\n", what, ours, unit, peer_name, peer, unit,
        peer > 0 ? ours / peer : 0.0);
}

struct Pair {
    fs::path front;
    fs::path rear;
};

Pair bench_pair(const rovana::test::TempDir& dir)
{
    rovana::test::RecordingRecipe front;
    front.width = bench::measured_or_smoke(1920, 320);
    front.height = bench::measured_or_smoke(1080, 180);
    front.fps = 30;
    front.seconds = bench::measured_or_smoke(60.0, 3.0);
    front.numbered_frames = false;
    front.extra_args = { "-b:v", "12M", "-maxrate", "12M", "-bufsize", "24M", "-threads", "3" };
    rovana::test::RecordingRecipe rear = front;
    rear.audio_codec = "";
    Pair pair;
    pair.front = dir / "20240101_120000_N_F_.mp4";
    pair.rear = dir / "20240101_120000_N_R_.mp4";
    fs::create_symlink(rovana::test::recording(front), pair.front);
    fs::create_symlink(rovana::test::recording(rear), pair.rear);
    return pair;
}

bool wait_for(const std::function<bool()>& done, int timeout_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

// A card that stops answering once armed: reads poll the interrupt like the
// demuxer's own protocols and give up when the channel closes.
std::atomic<bool> g_hang_armed { false };

struct HungFile {
    std::FILE* file = nullptr;
    AVIOInterruptCB interrupt {};
};

int hung_read(void* opaque, uint8_t* buf, int size)
{
    auto* f = static_cast<HungFile*>(opaque);
    if (g_hang_armed) {
        while (!f->interrupt.callback(f->interrupt.opaque))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return AVERROR_EXIT;
    }
    size_t n = std::fread(buf, 1, static_cast<size_t>(size), f->file);
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int64_t hung_seek(void* opaque, int64_t offset, int whence)
{
    auto* f = static_cast<HungFile*>(opaque);
    if (whence & AVSEEK_SIZE) {
        long here = std::ftell(f->file);
        std::fseek(f->file, 0, SEEK_END);
        long size = std::ftell(f->file);
        std::fseek(f->file, here, SEEK_SET);
        return size;
    }
    if (std::fseek(f->file, static_cast<long>(offset), whence & ~AVSEEK_FORCE) != 0)
        return -1;
    return std::ftell(f->file);
}

AVIOContext* hung_open(const char* path, const AVIOInterruptCB* interrupt, void** opaque)
{
    auto* f = new HungFile;
    f->file = std::fopen(path, "rb");
    f->interrupt = *interrupt;
    if (!f->file) {
        delete f;
        return nullptr;
    }
    *opaque = f;
    auto* buffer = static_cast<unsigned char*>(av_malloc(32768));
    return avio_alloc_context(buffer, 32768, 0, f, hung_read, nullptr, hung_seek);
}

void hung_close(AVIOContext* pb, void* opaque)
{
    auto* f = static_cast<HungFile*>(opaque);
    if (pb) {
        av_freep(&pb->buffer);
        avio_context_free(&pb);
    }
    std::fclose(f->file);
    delete f;
}

double ffprobe_ms(const fs::path& file)
{
    static const bool run = bench::run_peer("ffprobe");
    if (!run)
        return 0;
    auto start = Clock::now();
    rovana::test::run_program({ "ffprobe", "-v", "error", "-show_streams", file.string() });
    return ms_since(start);
}

// player_open until ready, per run; also the UI thread's share (player_open itself).
void open_to_ready(const fs::path& file, int channel, std::vector<double>& ready_ms, std::vector<double>& open_ms)
{
    set_consumer_pace(channel, CONSUMER_HOLD, CONSUMER_HOLD);
    for (int run = -kWarmRuns; run < kRuns; ++run) {
        auto start = Clock::now();
        VideoState* is = player_open(file.c_str(), L"", 1920, 1080, channel == 1, channel);
        double open = ms_since(start);
        if (!is || !wait_for([is] { return is->start_state != StartState::starting; }, 10000)) {
            std::fprintf(stderr, "open of %s failed\n", file.c_str());
            player_close(is);
            continue;
        }
        double ready = ms_since(start);
        player_close(is);
        if (run >= 0) { // the first ones warm the caches
            ready_ms.push_back(ready);
            open_ms.push_back(open);
        }
    }
}

// Opens both channels with the consumers holding, waits until reading has
// stopped, then times the close of both.
void close_at_full_queues(const Pair& pair, bool hung, std::vector<double>& close_ms, int& peak_bytes)
{
    AVIOHook hook { hung_open, hung_close };
    if (hung)
        set_stream_io_hook(&hook);
    for (int run = 0; run < kRuns; ++run) {
        g_hang_armed = false;
        VideoState* front = player_open(pair.front.c_str(), L"", 1920, 1080, 0, 0);
        VideoState* rear = player_open(pair.rear.c_str(), L"", 1920, 1080, 1, 1);
        if (!front || !rear) {
            std::fprintf(stderr, "open failed\n");
            player_close({ front, rear });
            break;
        }
        int last = -1;
        wait_for(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                int now = front->peak_queue_bytes;
                return std::exchange(last, now) == now;
            },
            20000);
        peak_bytes = std::max({ peak_bytes, front->peak_queue_bytes.load(), rear->peak_queue_bytes.load() });
        if (hung) {
            g_hang_armed = true;
            // Let both read threads run into the hung read.
            player_seek_fraction(front, 0.5);
            player_seek_fraction(rear, 0.5);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        auto start = Clock::now();
        player_close({ front, rear });
        close_ms.push_back(ms_since(start));
    }
    set_stream_io_hook(nullptr);
}

} // namespace

int main()
{
    bench::announce_smoke("bench_player_core");
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The renderers are made for two headless windows; the pictures go nowhere.
    unsetenv("DISPLAY");
    rovana::test::TempDir dir;
    std::printf("making the 1080p30 60 s bench pair (cached in %s)...\n", rovana::test::fixture_cache().c_str());
    std::fflush(stdout);
    Pair pair = bench_pair(dir);
    SetCameraModel(SelectDefaultCameraModel());
    bench::DroppedPictures pictures;
    set_picture_output(&pictures);
    HWND video[2] = { nullptr, nullptr };
    if (!bench::make_video_windows(video) || player_init(video[0], video[1]) != 1) {
        std::fprintf(stderr, "player_init failed\n");
        return 1;
    }

    std::vector<double> probe;
    for (int run = -kWarmRuns; run < kRuns; ++run) {
        double ms = ffprobe_ms(pair.front);
        if (run >= 0)
            probe.push_back(ms);
    }
    double peer_ready = percentile(probe, 0.5);
    double max_open = 0;
    for (int channel : { 0, 1 }) {
        std::vector<double> ready, open;
        open_to_ready(channel == 0 ? pair.front : pair.rear, channel, ready, open);
        if (ready.empty())
            return 1;
        report(channel == 0 ? "open-to-ready, front (median ms; target 0.8)" : "open-to-ready, rear (median ms; target 0.8)",
            percentile(ready, 0.5), peer_ready, "ffprobe", "ms");
        max_open = std::max(max_open, percentile(open, 1.0));
    }
    report("player_open on the UI thread (max ms)", max_open, 20, "target", "ms");

    for (bool hung : { false, true }) {
        std::vector<double> close_ms;
        int peak = 0;
        close_at_full_queues(pair, hung, close_ms, peak);
        if (close_ms.empty())
            return 1;
        report(hung ? "close both, hung read (p95 ms)" : "close both at full queues (p95 ms)", percentile(close_ms, 0.95), 20,
            "target", "ms");
        report(hung ? "close both, hung read (max ms)" : "close both at full queues (max ms)", percentile(close_ms, 1.0), 50,
            "target", "ms");
        if (!hung)
            report("peak queue bytes per channel (MiB)", peak / 1048576.0, 15, "target", "MiB");
    }
    player_shutdown();
    set_picture_output(nullptr);
    bench::destroy_video_windows(video);
    return 0;
}
