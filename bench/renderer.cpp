// The video renderer on the headless display against its peers in the same run:
// - present: WriteFrame + PresentNext of 1080p YUY2 frames into 960x540 and
//   1920x1080 windows, with and without the two on-screen text overlays,
//   against `ffmpeg ... -vf scale=W:H:flags=bilinear,format=bgra -f null -`;
// - WriteFrame against memcpy of the same bytes;
// - the memory four renderers with 960x540 windows take.
// Frames: ROVANA_BENCH_FRAMES (raw YUY2 1920x1080) when set, else a testsrc2
// clip made by ffmpeg in a temporary folder.
#include "bench/smoke.h"
#include "platform/framework/main_view.h"
#include "platform/system/process.h"
#include "platform/testing/headless.h"
#include "platform/window/window.h"
#include "playback/render/D3D9RenderImpl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int W = 1920;
constexpr int H = 1080;
// YUY2 holds two bytes per pixel, so a frame is 1920 * 1080 * 2 = 4,147,200 bytes.
constexpr std::size_t FRAME_BYTES = static_cast<std::size_t>(W) * H * 2;
// Caps the frames load_frames reads and sets the length of the generated clip.
const int FRAME_COUNT = bench::measured_or_smoke(300, 3);

double now_s()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<BYTE> load_frames(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<BYTE> bytes(FRAME_BYTES * FRAME_COUNT);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Keeps whole frames only: 10,000,000 bytes read gives 2 frames (8,294,400 bytes); a missing
    // file gives none.
    bytes.resize(static_cast<std::size_t>(in.gcount()) / FRAME_BYTES * FRAME_BYTES);
    return bytes;
}

HWND make_window(int w, int h)
{
    // The window class is registered on the first call only; later windows reuse it.
    static bool registered = false;
    if (!registered) {
        registered = true;
        WNDCLASS wc;
        wc.lpfnWndProc = &DefWindowProc;
        wc.lpszClassName = L"BenchVideo";
        RegisterClass(&wc);
    }
    // A borderless popup at the origin, so the window's size is the picture area given.
    return CreateWindowEx(0, L"BenchVideo", L"", WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr, nullptr, nullptr, nullptr);
}

// Frames per second of WriteFrame + PresentNext over every frame.
double present_fps(std::vector<BYTE>& frames, int cw, int ch, bool overlays)
{
    HWND hwnd = make_window(cw, ch);
    D3D9RenderImpl r;
    r.Initialize(hwnd, 1);
    r.CreateVideoSurface(W, H, D3DFMT_YUY2);
    r.SetStretch(1);
    static wchar_t text[] = L"12가 3456";
    if (overlays) {
        // Two text overlays, the second 2 px right of and below the first in a lighter colour,
        // drawn once before timing and kept until RemoveAllOverlays below.
        r.DrawText(3, text, 65, 15, 1500, 1000, 50, 0xFF7D7D7D, L"Ariel", 255);
        r.DrawText(5, text, 67, 17, 1500, 1000, 50, 0xFFF0F0F0, L"Ariel", 255);
    }
    const std::size_t n = frames.size() / FRAME_BYTES;
    r.WriteFrame(0, 0, frames.data(), nullptr, nullptr);
    r.PresentNext(0); // warm the scaler and the glyphs
    const double start = now_s();
    for (std::size_t i = 0; i < n; ++i) {
        r.WriteFrame(0, 0, frames.data() + i * FRAME_BYTES, nullptr, nullptr);
        r.PresentNext(0);
    }
    const double took = now_s() - start;
    r.RemoveAllOverlays();
    DestroyWindow(hwnd);
    // Frames over elapsed seconds, e.g. 300 frames in 0.6 s give 500 fps.
    return static_cast<double>(n) / took;
}

double ffmpeg_fps(const std::string& file, std::size_t n, int cw, int ch)
{
    // The run_peer answer is asked once and kept for later calls; 0 stands for not run or failed.
    static const bool run = bench::run_peer("ffmpeg");
    if (!run)
        return 0;
    const std::vector<std::string> command = { "ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s",
        "1920x1080", "-i", file,
        "-vf", "scale=" + std::to_string(cw) + ":" + std::to_string(ch) + ":flags=bilinear,format=bgra", "-f", "null", "-" };
    const double start = now_s();
    if (platform::run_program(command) != 0)
        return 0;
    // The time includes starting ffmpeg and reading the file, and the rate uses the caller's frame
    // count `n`.
    return static_cast<double>(n) / (now_s() - start);
}

long rss_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

} // namespace

int main()
{
    bench::announce_smoke("bench_renderer");
    std::filesystem::path file;
    std::filesystem::path temp;
    // A given file is used as it is and never removed; otherwise a per-process folder holds a
    // generated clip that is removed at the end.
    if (const char* given = std::getenv("ROVANA_BENCH_FRAMES")) {
        file = given;
    } else {
        temp = std::filesystem::temp_directory_path() / ("rovana_bench_renderer_" + std::to_string(getpid()));
        std::filesystem::create_directories(temp);
        file = temp / "frames.yuv";
        platform::run_program({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30",
            "-frames:v", std::to_string(FRAME_COUNT), "-pix_fmt", "yuyv422", "-f", "rawvideo", file.string() });
    }
    std::vector<BYTE> frames = load_frames(file);
    const std::size_t n = frames.size() / FRAME_BYTES;
    // A failed ffmpeg run or an empty file arrives here with zero frames.
    if (n == 0) {
        std::fprintf(stderr, "no frames in %s\n", file.c_str());
        return 1;
    }
    platform::headless::Session session;
    std::printf("frames: %zu of 1920x1080 YUY2\n", n);
    for (auto [cw, ch] : { std::pair { 960, 540 }, std::pair { 1920, 1080 } }) {
        const double bare = present_fps(frames, cw, ch, false);
        const double osd = present_fps(frames, cw, ch, true);
        const double peer = ffmpeg_fps(file.string(), n, cw, ch);
        // Overhead is bare over text minus one, e.g. 500 and 400 fps give +25 %; the ratio
        // compares the overlay rate with ffmpeg's.
        std::printf("present %4dx%-4d  ours %7.1f fps (with text %7.1f, +%4.1f %%)   ffmpeg %7.1f fps   ratio %5.2f\n", cw, ch,
            bare, osd, (bare / osd - 1) * 100, peer, osd / peer);
    }

    {
        // A tiny window, as only WriteFrame is timed here and nothing is presented.
        HWND hwnd = make_window(64, 36);
        D3D9RenderImpl r;
        r.Initialize(hwnd, 1);
        r.CreateVideoSurface(W, H, D3DFMT_YUY2);
        // Two targets, as the renderer alternates two frame surfaces.
        std::vector<BYTE> targets[2] = { std::vector<BYTE>(FRAME_BYTES), std::vector<BYTE>(FRAME_BYTES) };
        // Each pass keeps the best single-frame time.
        double best_write = 1e9, best_copy = 1e9;
        // Separate passes over every frame, so that neither finds the source already in cache.
        for (std::size_t i = 0; i < n; ++i) {
            const double start = now_s();
            std::memcpy(targets[i % 2].data(), frames.data() + i * FRAME_BYTES, FRAME_BYTES);
            best_copy = std::min(best_copy, now_s() - start);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const double start = now_s();
            r.WriteFrame(0, 0, frames.data() + i * FRAME_BYTES, nullptr, nullptr);
            best_write = std::min(best_write, now_s() - start);
        }
        // Bytes per best time, e.g. 4,147,200 bytes in 0.5 ms is 8.29 GB/s; a ratio above 1 means
        // WriteFrame beat memcpy.
        std::printf("WriteFrame  ours %6.2f GB/s   memcpy %6.2f GB/s   ratio %5.2f\n", FRAME_BYTES / best_write / 1e9,
            FRAME_BYTES / best_copy / 1e9, best_copy / best_write);
        DestroyWindow(hwnd);
    }

    {
        // The frame buffer is released before `before` is read and `picture` is made before it, so
        // neither lies in the measured difference.
        frames.clear();
        frames.shrink_to_fit();
        std::vector<BYTE> picture(FRAME_BYTES, 0x80);
        const long before = rss_kib();
        HWND windows[2] = { make_window(960, 540), make_window(960, 540) };
        {
            D3D9RenderImpl renderers[4];
            for (int i = 0; i < 4; ++i) {
                // Four renderers share the two windows, two on each.
                renderers[i].Initialize(windows[i % 2], 1);
                renderers[i].CreateVideoSurface(W, H, D3DFMT_YUY2);
                renderers[i].WriteFrame(0, 0, picture.data(), nullptr, nullptr);
                renderers[i].PresentNext(0);
            }
            // Read while the renderers live; they are destroyed at the end of this block, before
            // their windows.
            std::printf("memory  four renderers with 960x540 windows %6.1f MiB (limit 50 MiB; the two windows' own buffers included)\n",
                static_cast<double>(rss_kib() - before) / 1024.0);
        }
        DestroyWindow(windows[0]);
        DestroyWindow(windows[1]);
    }
    std::printf("X11 put of a 960x540 image: not measured (the X11 back end is not in this build)\n");
    // Only the folder made here is removed, never a ROVANA_BENCH_FRAMES file.
    if (!temp.empty())
        std::filesystem::remove_all(temp);
    return 0;
}
