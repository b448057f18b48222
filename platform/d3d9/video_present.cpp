#include "platform/d3d9/video_present.h"

#include "platform/base/clock.h"
#include "platform/window/window_system.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace platform {

namespace {

struct PresentRegistry {
    std::mutex mutex;
    std::map<HWND, PresentStats> stats;
};

PresentRegistry& registry()
{
    static PresentRegistry r;
    return r;
}

// After a picture went into the back buffer: the pump sends it on, the
// statistics count it.
void presented(WindowSystem& ws, HWND hwnd, int width, int height)
{
    ws.backend().wake();
    std::lock_guard lock(registry().mutex);
    PresentStats& s = registry().stats[hwnd];
    ++s.presents;
    s.last_present_ms = clock().now_ms();
    s.width = width;
    s.height = height;
}

} // namespace

bool present_window_pixels(HWND hwnd, const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride)
{
    if (!pixels || width <= 0 || height <= 0 || stride < width)
        return false;
    WindowSystem& ws = WindowSystem::instance();
    {
        std::lock_guard lock(ws.mutex());
        Window* w = ws.find(hwnd);
        POINT origin {};
        BackBuffer* buffer = w ? ws.buffer_of(hwnd, &origin) : nullptr;
        if (!buffer)
            return false;
        // Clip to the client area and to the top-level buffer.
        const int right = std::min({ width, static_cast<int>(w->rect.Width()), buffer->width() - static_cast<int>(origin.x) });
        const int bottom = std::min({ height, static_cast<int>(w->rect.Height()), buffer->height() - static_cast<int>(origin.y) });
        const int left = std::max(0, -static_cast<int>(origin.x));
        const int top = std::max(0, -static_cast<int>(origin.y));
        if (right > left && bottom > top) {
            for (int y = top; y < bottom; ++y) {
                const std::uint32_t* from = pixels + static_cast<std::ptrdiff_t>(y) * stride;
                std::uint32_t* to = buffer->row(origin.y + y) + origin.x;
                for (int x = left; x < right; ++x)
                    to[x] = from[x] & 0x00FFFFFFu;
            }
            ws.mark_dirty(ws.root(hwnd), RECT { origin.x + left, origin.y + top, origin.x + right, origin.y + bottom });
        }
    }
    presented(ws, hwnd, width, height);
    return true;
}

bool present_window_in_place(HWND hwnd, int width, int height, const PictureDraw& draw)
{
    if (width <= 0 || height <= 0)
        return false;
    WindowSystem& ws = WindowSystem::instance();
    {
        std::lock_guard lock(ws.mutex());
        Window* w = ws.find(hwnd);
        POINT origin {};
        BackBuffer* buffer = w ? ws.buffer_of(hwnd, &origin) : nullptr;
        if (!buffer || origin.x < 0 || origin.y < 0 || width > w->rect.Width() || height > w->rect.Height()
            || origin.x + width > buffer->width() || origin.y + height > buffer->height())
            return false;
        draw(buffer->row(origin.y) + origin.x, buffer->width());
        ws.mark_dirty(ws.root(hwnd), RECT { origin.x, origin.y, origin.x + width, origin.y + height });
    }
    presented(ws, hwnd, width, height);
    return true;
}

PresentStats present_stats(HWND hwnd)
{
    std::lock_guard lock(registry().mutex);
    auto it = registry().stats.find(hwnd);
    return it == registry().stats.end() ? PresentStats {} : it->second;
}

} // namespace platform
