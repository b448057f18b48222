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

// Where a picture of `width` x `height` lands in the top-level back buffer
// of `hwnd`: the buffer (null for a stale window or one without one), the
// client's origin in it, and the part of the picture inside both the client
// area and the buffer, in the picture's own pixels. Window layer locked.
struct Landing {
    BackBuffer* buffer = nullptr;
    POINT origin {};
    int left = 0, top = 0, right = 0, bottom = 0;

    bool whole(int width, int height) const { return left == 0 && top == 0 && right == width && bottom == height; }
    RECT dirty() const { return RECT { origin.x + left, origin.y + top, origin.x + right, origin.y + bottom }; }
};

Landing landing(WindowSystem& ws, HWND hwnd, int width, int height)
{
    Landing l;
    Window* w = ws.find(hwnd);
    // A hidden window shows nothing presented into it, nor one inside a
    // hidden window: the channel not enlarged lies hidden under the other.
    for (Window* up = w; up; up = up->parent ? ws.find(up->parent) : nullptr)
        if (!(up->style & WS_VISIBLE))
            return l;
    l.buffer = w ? ws.buffer_of(hwnd, &l.origin) : nullptr;
    if (!l.buffer)
        return l;
    l.right = std::min({ width, static_cast<int>(w->rect.Width()), l.buffer->width() - static_cast<int>(l.origin.x) });
    l.bottom = std::min({ height, static_cast<int>(w->rect.Height()), l.buffer->height() - static_cast<int>(l.origin.y) });
    l.left = std::max(0, -static_cast<int>(l.origin.x));
    l.top = std::max(0, -static_cast<int>(l.origin.y));
    return l;
}

} // namespace

bool present_window_pixels(HWND hwnd, const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride)
{
    if (!pixels || width <= 0 || height <= 0 || stride < width)
        return false;
    WindowSystem& ws = WindowSystem::instance();
    {
        std::lock_guard lock(ws.mutex());
        const Landing l = landing(ws, hwnd, width, height);
        if (!l.buffer)
            return false;
        if (l.right > l.left && l.bottom > l.top) {
            for (int y = l.top; y < l.bottom; ++y) {
                const std::uint32_t* from = pixels + static_cast<std::ptrdiff_t>(y) * stride;
                std::uint32_t* to = l.buffer->row(l.origin.y + y) + l.origin.x;
                for (int x = l.left; x < l.right; ++x)
                    to[x] = from[x] & 0x00FFFFFFu;
            }
            ws.mark_dirty(ws.root(hwnd), l.dirty());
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
        const Landing l = landing(ws, hwnd, width, height);
        if (!l.buffer || !l.whole(width, height))
            return false;
        draw(l.buffer->row(l.origin.y) + l.origin.x, l.buffer->width());
        ws.mark_dirty(ws.root(hwnd), l.dirty());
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
