#include "platform/window/window_dc.h"

#include "platform/gdi/dc_surface.h"
#include "platform/gdi/region.h"
#include "platform/window/window_system.h"

#include <map>
#include <mutex>

namespace platform {

namespace {

Region window_shape(Window& w)
{
    Region shape(RECT { 0, 0, w.rect.Width(), w.rect.Height() });
    if (w.region) {
        Region own;
        if (GetRegionData(w.region, &own))
            shape = Region::combine(shape, own, Region::Op::And);
    }
    return shape;
}

// Shape of a sibling or child in its parent's client coordinates.
Region shape_in_parent(Window& w)
{
    Region shape = window_shape(w);
    shape.offset(w.rect.left, w.rect.top);
    return shape;
}

// Whether a window at `rect` can take anything away from `visible`: a
// window's shape never leaves its rectangle, and most of a panel's windows
// are apart, so this spares making their shapes.
bool may_cover(const Region& visible, const RECT& rect)
{
    const RECT box = visible.box();
    return rect.left < box.right && box.left < rect.right && rect.top < box.bottom && box.top < rect.bottom;
}

// Which windows have a DC from GetDC, so that ReleaseDC knows what changed.
std::mutex g_dcs_mutex;
std::map<HDC, HWND> g_dcs;

// Works the visible part out from the tree; visible_region keeps it.
Region compute_visible_region(WindowSystem& ws, Window& w)
{
    if (!ws.visible_chain(w.handle))
        return Region();
    Region visible = window_shape(w);
    if (w.style & WS_CLIPCHILDREN) {
        for (HWND child : w.children) {
            Window* c = ws.find(child);
            if (c && (c->style & WS_VISIBLE) && may_cover(visible, c->rect))
                visible = Region::combine(visible, shape_in_parent(*c), Region::Op::Diff);
        }
    }
    // Walk up: at each level clip to the parent and, for WS_CLIPSIBLINGS, cut out upper siblings.
    POINT at { 0, 0 }; // the current window's origin in the painted window's coordinates
    Window* level = &w;
    while (level->parent) {
        Window* parent = ws.find(level->parent);
        if (!parent)
            return Region();
        if (level->style & WS_CLIPSIBLINGS) {
            for (HWND sibling : parent->children) {
                if (sibling == level->handle)
                    break;
                Window* s = ws.find(sibling);
                if (!s || !(s->style & WS_VISIBLE))
                    continue;
                const LONG dx = at.x - level->rect.left, dy = at.y - level->rect.top;
                const RECT placed { s->rect.left + dx, s->rect.top + dy, s->rect.right + dx, s->rect.bottom + dy };
                if (!may_cover(visible, placed))
                    continue;
                Region shape = shape_in_parent(*s);
                shape.offset(at.x - level->rect.left, at.y - level->rect.top);
                visible = Region::combine(visible, shape, Region::Op::Diff);
            }
        }
        at.x -= level->rect.left;
        at.y -= level->rect.top;
        Region parent_shape = window_shape(*parent);
        parent_shape.offset(at.x, at.y);
        visible = Region::combine(visible, parent_shape, Region::Op::And);
        level = parent;
    }
    return visible;
}

// The window's visible part, worked out again only after a layout change;
// a panel repaints far more often than its windows move. Lock held; the
// reference lasts until the lock is let go.
const Region& kept_visible_region(WindowSystem& ws, Window& w)
{
    if (w.visible_serial != ws.layout_serial()) {
        w.visible = compute_visible_region(ws, w);
        w.visible_serial = ws.layout_serial();
    }
    return w.visible;
}

} // namespace

Region visible_region(HWND hwnd)
{
    WindowSystem& ws = WindowSystem::instance();
    std::lock_guard lock(ws.mutex());
    Window* w = ws.find(hwnd);
    return w ? kept_visible_region(ws, *w) : Region();
}

namespace {

HDC make_window_dc(HWND hwnd, const RECT* limit)
{
    WindowSystem& ws = WindowSystem::instance();
    std::lock_guard lock(ws.mutex());
    POINT origin {};
    BackBuffer* buffer = ws.buffer_of(hwnd, &origin);
    if (!buffer || buffer->width() == 0 || buffer->height() == 0)
        return nullptr;
    Window* w = ws.find(hwnd);
    if (!w)
        return nullptr;
    const Region& visible = kept_visible_region(ws, *w);
    PixelSurface surface { buffer->data(), buffer->width(), buffer->height(), buffer->width() };
    return CreateSurfaceDC(surface, origin, limit ? visible.intersected(*limit) : visible);
}

void mark_window_dirty(HWND hwnd, const RECT& client)
{
    WindowSystem& ws = WindowSystem::instance();
    POINT origin {};
    if (!ws.buffer_of(hwnd, &origin))
        return;
    RECT r { client.left + origin.x, client.top + origin.y, client.right + origin.x, client.bottom + origin.y };
    ws.mark_dirty(ws.root(hwnd), r);
}

} // namespace

} // namespace platform

using platform::WindowSystem;

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    if (!paint)
        return nullptr;
    bool erase = false;
    RECT update = WindowSystem::instance().take_update(hwnd, &erase);
    paint->rcPaint = update;
    paint->fErase = FALSE;
    paint->hdc = platform::make_window_dc(hwnd, &update);
    if (!paint->hdc)
        return nullptr;
    if (erase)
        paint->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) ? FALSE : TRUE;
    return paint->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint)
{
    if (!paint || !paint->hdc)
        return FALSE;
    DeleteDC(paint->hdc);
    platform::mark_window_dirty(hwnd, paint->rcPaint);
    return TRUE;
}

HDC GetDC(HWND hwnd)
{
    HDC dc = platform::make_window_dc(hwnd, nullptr);
    if (dc) {
        std::lock_guard lock(platform::g_dcs_mutex);
        platform::g_dcs[dc] = hwnd;
    }
    return dc;
}

HDC GetWindowDC(HWND hwnd)
{
    return GetDC(hwnd);
}

int ReleaseDC(HWND hwnd, HDC dc)
{
    {
        std::lock_guard lock(platform::g_dcs_mutex);
        auto it = platform::g_dcs.find(dc);
        if (it == platform::g_dcs.end() || it->second != hwnd)
            return 0;
        platform::g_dcs.erase(it);
    }
    DeleteDC(dc);
    RECT client;
    if (GetClientRect(hwnd, &client))
        platform::mark_window_dirty(hwnd, client);
    return 1;
}

CPaintDC::CPaintDC(HWND hwnd)
    : m_hWnd(hwnd)
{
    Attach(BeginPaint(hwnd, &m_ps));
}

CPaintDC::~CPaintDC()
{
    Detach();
    EndPaint(m_hWnd, &m_ps);
}

CClientDC::CClientDC(HWND hwnd)
    : m_hWnd(hwnd)
{
    Attach(GetDC(hwnd));
}

CClientDC::~CClientDC()
{
    HDC dc = Detach();
    if (dc)
        ReleaseDC(m_hWnd, dc);
}
