// Our software GDI on a full-HD surface, against the floor of memcpy of the
// same bytes in the same run: a 1920x1080 BitBlt, a video frame stretched to
// full HD, and a full repaint made of 40 skin bitmaps (opaque, colour-keyed
// and stretched) and text.
#include "bench/smoke.h"
#include "bench/timing.h"
#include "platform/gdi/gdi.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
const int rounds = bench::measured_or_smoke(60, 1);
constexpr COLORREF key = RGB(255, 0, 255);

// Best of `rounds` runs, in milliseconds: the least disturbed by other work on the machine.
template <class F>
double best_ms(F&& run)
{
    run(); // warm caches, fonts and glyphs
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

struct Surface {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    Surface(int w, int h, COLORREF fill)
    {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, w, h);
        old = SelectObject(dc, bitmap);
        const RECT all { 0, 0, w, h };
        FillSolidRect(dc, &all, fill);
    }
    ~Surface()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

void report(const char* what, double ours, double peer)
{
    std::printf("%-40s ours %8.3f ms   memcpy %8.3f ms   ratio %5.2f   load %5.2f\n", what, ours, peer, ours / peer,
        bench::load_average());
}

} // namespace

int main()
{
    bench::announce_smoke("bench_gdi");
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    std::vector<std::uint8_t> from(bytes, 1), to(bytes, 2);
    const double copy = best_ms([&] { std::memcpy(to.data(), from.data(), bytes); });

    Surface source(width, height, RGB(10, 20, 30)), screen(width, height, RGB(0, 0, 0));
    const double blit = best_ms([&] { BitBlt(screen.dc, 0, 0, width, height, source.dc, 0, 0, SRCCOPY); });
    report("BitBlt 1920x1080 SRCCOPY", blit, copy);

    // A decoded 1280x720 video frame pushed to a full-HD window, as bitmap and as DIB bits.
    Surface frame(1280, 720, RGB(90, 60, 30));
    const double stretch = best_ms([&] { StretchBlt(screen.dc, 0, 0, width, height, frame.dc, 0, 0, 1280, 720, SRCCOPY); });
    report("StretchBlt 1280x720 -> 1920x1080", stretch, copy);
    std::vector<std::uint32_t> dib(1280 * 720, 0x336699);
    BITMAPINFO info {};
    info.bmiHeader.biWidth = 1280;
    info.bmiHeader.biHeight = -720;
    info.bmiHeader.biBitCount = 32;
    const double dib_stretch = best_ms([&] {
        StretchDIBits(screen.dc, 0, 0, width, height, 0, 0, 1280, 720, dib.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    });
    report("StretchDIBits 1280x720 -> 1920x1080", dib_stretch, copy);

    // Skin parts: buttons with keyed corners, slider pieces, panels.
    std::vector<std::unique_ptr<Surface>> parts;
    for (int i = 0; i < 39; ++i) {
        auto part = std::make_unique<Surface>(40 + 8 * i, 24 + 3 * i, RGB(40 + 5 * i, 80, 200 - 4 * i));
        SetPixel(part->dc, 0, 0, key);
        const RECT corner { 0, 0, 6, 6 };
        FillSolidRect(part->dc, &corner, key);
        parts.push_back(std::move(part));
    }
    HFONT font = CreatePointFont(90, L"MS Shell Dlg");
    const double repaint = best_ms([&] {
        BitBlt(screen.dc, 0, 0, width, height, source.dc, 0, 0, SRCCOPY); // the background
        HGDIOBJ old = SelectObject(screen.dc, font);
        SetBkMode(screen.dc, TRANSPARENT);
        for (int i = 0; i < 39; ++i) {
            const int w = 40 + 8 * i, h = 24 + 3 * i;
            const int x = (i * 173) % (width - 2 * w), y = (i * 97) % (height - 2 * h);
            if (i % 3 == 0)
                BitBlt(screen.dc, x, y, w, h, parts[static_cast<std::size_t>(i)]->dc, 0, 0, SRCCOPY);
            else if (i % 3 == 1)
                TransparentBlt(screen.dc, x, y, w, h, parts[static_cast<std::size_t>(i)]->dc, 0, 0, w, h, key);
            else
                StretchBlt(screen.dc, x, y, 2 * w, 2 * h, parts[static_cast<std::size_t>(i)]->dc, 0, 0, w, h, SRCCOPY);
            RECT label { x, y, x + w, y + h };
            DrawText(screen.dc, L"\uC7AC\uC0DD Play", -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
        }
        SelectObject(screen.dc, old);
    });
    report("repaint: 40 bitmaps + 39 texts", repaint, copy);
    DeleteObject(font);
    return 0;
}
