// Prints, for each measure, our figure, the peer's figure from the same run
// and their ratio.
#include "bench/smoke.h"
#include "platform/gdi/gdi.h"
#include "platform/window/cwnd.h"
#include "platform/window/pump.h"
#include "platform/window/window_system.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;
// control_rect lays the 40 controls out in 8 columns and 5 rows, all inside the 1920x1080 frame.
constexpr int CONTROLS = 40;
const int REPAINTS = bench::measured_or_smoke(30, 1);

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The process's user plus system CPU time, in seconds.
double cpu_seconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What each control draws: a face, a frame and a caption.
void draw_control(HDC dc, const RECT& r, int index)
{
    // The red component grows with the index, 40 + 5 x index, which reaches 235 for the last
    // control, index 39.
    HBRUSH face = CreateSolidBrush(RGB(40 + index * 5, 80, 120));
    FillRect(dc, &r, face);
    DeleteObject(face);
    FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    RECT text = r;
    DrawText(dc, L"재생 Play 12:34", -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// Column i % 8, row i / 8, with 235 and 210 px pitches: i = 9 gives {255, 230, 475, 420}. The last
// control, i = 39, ends at x 1885 and y 1050.
RECT control_rect(int i)
{
    int col = i % 8;
    int row = i / 8;
    return RECT { 20 + col * 235, 20 + row * 210, 20 + col * 235 + 220, 20 + row * 210 + 190 };
}

class CControl : public CWnd {
public:
    int index = 0;

protected:
    // Erasing is skipped because OnPaint fills the whole client area itself.
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
    void OnPaint() override
    {
        CPaintDC dc(m_hWnd);
        CRect r;
        GetClientRect(&r);
        draw_control(dc, r, index);
    }
};

class CFrame : public CWnd {
protected:
    BOOL OnEraseBkgnd(CDC*) override { return TRUE; }
    void OnPaint() override
    {
        CPaintDC dc(m_hWnd);
        CRect r;
        GetClientRect(&r);
        dc.FillSolidRect(&r, RGB(20, 30, 50));
    }
};

} // namespace

int main()
{
    bench::announce_smoke("bench_window_present");
    bool on_display = platform::WindowSystem::instance().backend_name() != "headless"
        && !platform::WindowSystem::instance().backend_name().empty();
    CFrame frame;
    frame.CreateEx(0, nullptr, L"bench", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, WIDTH, HEIGHT, nullptr, nullptr);
    std::vector<std::unique_ptr<CControl>> controls;
    for (int i = 0; i < CONTROLS; ++i) {
        auto c = std::make_unique<CControl>();
        c->index = i;
        c->Create(nullptr, L"", WS_CHILD | WS_VISIBLE, control_rect(i), &frame, static_cast<UINT>(100 + i));
        controls.push_back(std::move(c));
    }
    // Only the x11 backend counts as a display for the frame push below.
    on_display = platform::WindowSystem::instance().backend_name() == "x11";
    // The first paints of the new windows happen here, so the timed loop below measures only
    // repaints.
    platform::run_until_idle();

    // Full repaint through windows, DCs and the pump.
    auto start = Clock::now();
    // RDW_UPDATENOW paints synchronously, so each call includes the frame's and all 40 controls'
    // painting. The figure is the mean of the repetitions.
    for (int n = 0; n < REPAINTS; ++n)
        frame.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    double window_ms = ms_since(start) / REPAINTS;

    // The same drawing straight into a memory DC.
    HDC memory = CreateCompatibleDC(nullptr);
    // The bitmap is made compatible with the memory DC, and each repetition fills it and draws the
    // same 40 controls without any windows.
    HBITMAP bitmap = CreateCompatibleBitmap(memory, WIDTH, HEIGHT);
    HGDIOBJ old = SelectObject(memory, bitmap);
    start = Clock::now();
    for (int n = 0; n < REPAINTS; ++n) {
        RECT all { 0, 0, WIDTH, HEIGHT };
        HBRUSH back = CreateSolidBrush(RGB(20, 30, 50));
        FillRect(memory, &all, back);
        DeleteObject(back);
        for (int i = 0; i < CONTROLS; ++i)
            draw_control(memory, control_rect(i), i);
    }
    double direct_ms = ms_since(start) / REPAINTS;
    // The original bitmap is selected back before the bitmap and DC are deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    std::printf("full repaint of %dx%d with %d controls: window layer %.2f ms, memory DC %.2f ms, ratio %.2f\n", WIDTH,
        HEIGHT, CONTROLS, window_ms, direct_ms, window_ms / direct_ms);

    // Without an x11 backend, only the repaint figure is printed.
    if (!on_display) {
        std::printf("frame push at 60 per second: no X display, not measured\n");
        return 0;
    }
    // Frames pushed to the X server at 60 per second for two seconds: CPU share of one core.
    const int FRAMES = bench::measured_or_smoke(120, 2);
    // 1,000,000 / 60 gives 16,666 us per frame. Sleeping until an absolute `next` keeps a slow
    // frame from shifting the frames after it.
    auto frame_time = std::chrono::microseconds(1'000'000 / 60);
    double cpu_start = cpu_seconds();
    start = Clock::now();
    auto next = Clock::now();
    HWND top = frame.m_hWnd;
    for (int n = 0; n < FRAMES; ++n) {
        platform::WindowSystem::instance().mark_dirty(top, RECT { 0, 0, WIDTH, HEIGHT });
        platform::WindowSystem::instance().present_dirty();
        next += frame_time;
        std::this_thread::sleep_until(next);
    }
    double wall = ms_since(start) / 1000.0;
    // Share of one core is CPU seconds over wall seconds; for example, 0.3 s of CPU over 2 s is
    // 15%.
    double push_share = (cpu_seconds() - cpu_start) / wall;
    // The floor: copying the same bytes at the same rate.
    std::vector<std::uint32_t> a(static_cast<std::size_t>(WIDTH) * HEIGHT, 1);
    std::vector<std::uint32_t> b(a.size());
    cpu_start = cpu_seconds();
    start = Clock::now();
    next = Clock::now();
    for (int n = 0; n < FRAMES; ++n) {
        std::memcpy(b.data(), a.data(), a.size() * sizeof(std::uint32_t));
        next += frame_time;
        std::this_thread::sleep_until(next);
    }
    wall = ms_since(start) / 1000.0;
    double copy_share = (cpu_seconds() - cpu_start) / wall;
    std::printf("pushing %dx%d frames at 60/s: %.1f%% of a core, memcpy of the same bytes %.1f%%, ratio %.2f\n", WIDTH, HEIGHT,
        push_share * 100, copy_share * 100, copy_share > 0 ? push_share / copy_share : 0.0);
    return 0;
}
