// The animated picture's CPU cost, headless on the real clock: 10 s of the
// busy GIF (resource 327: 100 x 100, 12 frames of 70 ms), its animation
// thread and the UI thread's paints, as process CPU time, next to the CPU of
// 143 raw 100 x 100 BitBlts (one per frame shown in 10 s). Target: under 1 %
// of one core.
// ROVANA_BENCH_SMOKE=1: one second, the figures mean nothing.
#include "bench/smoke.h"
#include "bench/table.h"
#include "platform/base/clock.h"
#include "platform/image/resources.h"
#include "platform/testing/headless.h"
#include "platform/window/pump.h"
#include "platform/window/window_dc.h"
#include "res/ProgramResources.h"
#include "skin/PictureEx.h"

#include <time.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr UINT_PTR TIMER_END = 1;

// Every thread of the process: the UI thread and the animation thread.
double cpu_seconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Counts the paints that copied the canvas to the window.
class CCountingPicture : public CPictureEx {
public:
    int paints = 0;

protected:
    void OnPaint() override
    {
        ++paints;
        CPictureEx::OnPaint();
    }
};

class CHostWnd : public CWnd {
protected:
    void OnTimer(UINT_PTR id) override
    {
        if (id == TIMER_END)
            ::PostQuitMessage(0);
    }
};

} // namespace

int main()
{
    bench::announce_smoke("bench_skin_picture");
    const int seconds = bench::measured_or_smoke(10, 1);
    InstallProgramResources();
    platform::headless::Session session;
    platform::set_clock(nullptr); // real time: the animation runs on it
    CHostWnd host;
    host.CreateEx(0, nullptr, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr);
    CCountingPicture picture;
    picture.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &host, 1);
    if (!picture.Load(MAKEINTRESOURCE(327), L"GIF") || picture.GetFrameTotal() != 12) {
        std::fprintf(stderr, "bench_skin_picture: resource 327 does not load as 12 frames\n");
        return 1;
    }
    platform::run_until_idle();

    const double start = cpu_seconds();
    picture.Draw();
    host.SetTimer(TIMER_END, static_cast<UINT>(seconds) * 1000);
    platform::run_message_loop();
    picture.Stop();
    const double animated = cpu_seconds() - start;

    // The floor: one raw BitBlt of the picture's size into the window per frame shown.
    const int blits = static_cast<int>(std::lround(seconds * 1000 / 70.0));
    HDC window = ::GetDC(picture.m_hWnd);
    HDC source = CreateCompatibleDC(window);
    HBITMAP bitmap = CreateCompatibleBitmap(window, 100, 100);
    HGDIOBJ old = SelectObject(source, bitmap);
    const double blit_start = cpu_seconds();
    for (int i = 0; i < blits; ++i)
        BitBlt(window, 0, 0, 100, 100, source, 0, 0, SRCCOPY);
    const double blitted = cpu_seconds() - blit_start;
    SelectObject(source, old);
    DeleteObject(bitmap);
    DeleteDC(source);
    ::ReleaseDC(picture.m_hWnd, window);

    bench::Table table;
    table.add("animated picture, CPU % of one core", 100.0 * animated / seconds, 100.0 * blitted / seconds, "ours < 1 %");
    table.add("animated picture, CPU ms in " + std::to_string(seconds) + " s", 1000.0 * animated, 1000.0 * blitted,
        "peer: " + std::to_string(blits) + " raw 100 x 100 BitBlts");
    table.add("paints of the picture", picture.paints, blits, "one per frame shown");
    table.print();
    return 0;
}
