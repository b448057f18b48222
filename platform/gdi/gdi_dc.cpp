// Device context calls: creation, selection, state, clipping, and the
// window layer's surface DCs.
#include "platform/gdi/dc_surface.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/gdi.h"

using namespace platform;

namespace {

// Screen figures GetDeviceCaps reports; the window layer knows the real screen.
constexpr int screen_dpi = 96;

// Only the viewport origin is added here, and to_surface is not used. For example, viewport (10,
// 5) and rectangle (0, 0, 20, 20) give the clip rectangle (10, 5, 30, 25).
Region logical_rect_to_device(DeviceContext& dc, int left, int top, int right, int bottom)
{
    const POINT v = dc.state().viewport;
    return Region(RECT { left + v.x, top + v.y, right + v.x, bottom + v.y });
}

} // namespace

// The argument is ignored. Each call registers a new default-constructed DeviceContext and returns
// its registry handle.
HDC CreateCompatibleDC(HDC)
{
    return static_cast<HDC>(gdi_handles::add(std::make_shared<DeviceContext>()));
}

BOOL DeleteDC(HDC dc)
{
    // The DC check comes first, so DeleteDC given a pen, brush or bitmap handle returns FALSE
    // instead of removing that object.
    if (!find_dc(dc))
        return FALSE;
    return gdi_handles::remove(dc) ? TRUE : FALSE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object)
{
    auto dc = find_dc(hdc);
    if (!dc)
        return nullptr;
    // A region is not kept in the DC's selections. It replaces the clip through SelectClipRgn
    // (RGN_COPY), and the int result of that call comes back cast to a handle.
    if (GetObjectType(object) == OBJ_REGION)
        return reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(SelectClipRgn(hdc, static_cast<HRGN>(object))));
    return dc->select(object);
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type)
{
    auto dc = find_dc(hdc);
    if (!dc)
        return nullptr;
    // Only these four kinds are tracked. Any other type, OBJ_REGION included, gives null.
    switch (type) {
    case OBJ_BITMAP:
        return dc->state().bitmap.handle;
    case OBJ_BRUSH:
        return dc->state().brush.handle;
    case OBJ_PEN:
        return dc->state().pen.handle;
    case OBJ_FONT:
        return dc->state().font.handle;
    default:
        return nullptr;
    }
}

int SaveDC(HDC hdc)
{
    auto dc = find_dc(hdc);
    // A bad handle gives 0; otherwise the call returns whatever save reports.
    return dc ? dc->save() : 0;
}

BOOL RestoreDC(HDC hdc, int saved)
{
    auto dc = find_dc(hdc);
    return dc && dc->restore(saved) ? TRUE : FALSE;
}

int GetDeviceCaps(HDC hdc, int index)
{
    auto dc = find_dc(hdc);
    if (!dc)
        return 0;
    switch (index) {
    case HORZRES:
        // The size is that of the DC's current target, so a DC reports the size of whatever it
        // draws into now.
        return dc->target().width();
    case VERTRES:
        return dc->target().height();
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return screen_dpi;
    default:
        return 0;
    }
}


BOOL GetViewportOrgEx(HDC hdc, POINT* origin)
{
    auto dc = find_dc(hdc);
    if (!dc || !origin)
        return FALSE;
    *origin = dc->state().viewport;
    return TRUE;
}

BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* previous)
{
    auto dc = find_dc(hdc);
    if (!dc)
        return FALSE;
    // v is a reference into the state, so the old value is copied out before it is changed. For
    // example, origin (10, 5) offset by (3, -2) becomes (13, 3), with previous = (10, 5).
    POINT& v = dc->state().viewport;
    if (previous)
        *previous = v;
    v = { v.x + dx, v.y + dy };
    return TRUE;
}

namespace {

// Set-and-return-previous for one field of the DC state; `fallback` on a bad handle.
template <class T, class Field>
T exchange_state(HDC hdc, T value, Field field, T fallback)
{
    auto dc = find_dc(hdc);
    if (!dc)
        return fallback;
    // field is a pointer to a State member. The old value is read before the write, so the setter
    // returns it. T is deduced from both value and fallback, so the two must have one type.
    T previous = dc->state().*field;
    dc->state().*field = value;
    return previous;
}

// Reads one State field through a member pointer. A bad handle gives fallback: CLR_INVALID for the
// colours, GDI_ERROR for alignment, 0 for the modes.
template <class T, class Field>
T read_state(HDC hdc, Field field, T fallback)
{
    auto dc = find_dc(hdc);
    return dc ? dc->state().*field : fallback;
}

// Set-and-return-previous for a point of the DC state, as the ...Ex calls do it.
BOOL exchange_point(HDC hdc, POINT DeviceContext::State::*field, int x, int y, POINT* previous)
{
    auto dc = find_dc(hdc);
    if (!dc)
        return FALSE;
    // previous may be null; the point is set either way.
    if (previous)
        *previous = dc->state().*field;
    dc->state().*field = { x, y };
    return TRUE;
}

} // namespace

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous)
{
    return exchange_point(dc, &DeviceContext::State::viewport, x, y, previous);
}

BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous)
{
    return exchange_point(dc, &DeviceContext::State::brush_origin, x, y, previous);
}

// MoveToEx only moves the current position that LineTo starts from; it draws nothing.
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous)
{
    return exchange_point(dc, &DeviceContext::State::position, x, y, previous);
}

// Colours are masked to 24 bits before they are stored, so 0x01FF0000 is kept as 0x00FF0000, and
// the previous value returned is likewise masked.
COLORREF SetTextColor(HDC dc, COLORREF c) { return exchange_state(dc, c & 0xFFFFFF, &DeviceContext::State::text_colour, CLR_INVALID); }
COLORREF GetTextColor(HDC dc) { return read_state(dc, &DeviceContext::State::text_colour, CLR_INVALID); }
COLORREF SetBkColor(HDC dc, COLORREF c) { return exchange_state(dc, c & 0xFFFFFF, &DeviceContext::State::bk_colour, CLR_INVALID); }
COLORREF GetBkColor(HDC dc) { return read_state(dc, &DeviceContext::State::bk_colour, CLR_INVALID); }
// Alignment values are stored without any check.
UINT SetTextAlign(HDC dc, UINT align) { return exchange_state(dc, align, &DeviceContext::State::text_align, GDI_ERROR); }
UINT GetTextAlign(HDC dc) { return read_state(dc, &DeviceContext::State::text_align, GDI_ERROR); }
int GetBkMode(HDC dc) { return read_state(dc, &DeviceContext::State::bk_mode, 0); }
int GetROP2(HDC dc) { return read_state(dc, &DeviceContext::State::rop2, 0); }

int SetBkMode(HDC dc, int mode)
{
    // A rejected mode returns 0 and leaves the state alone, the same result as a bad handle.
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    return exchange_state(dc, mode, &DeviceContext::State::bk_mode, 0);
}

int SetStretchBltMode(HDC dc, int mode)
{
    if (mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    return exchange_state(dc, mode, &DeviceContext::State::stretch_mode, 0);
}

int GetStretchBltMode(HDC dc) { return read_state(dc, &DeviceContext::State::stretch_mode, 0); }


int SetROP2(HDC dc, int mode)
{
    if (mode < R2_BLACK || mode > R2_WHITE)
        return 0;
    return exchange_state(dc, mode, &DeviceContext::State::rop2, 0);
}

// The pixel is written straight into the target, ignoring the ROP2 mix. It is refused when the
// point converted to surface coordinates is not visible. The result is the requested colour masked
// to 24 bits.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour)
{
    auto dc = find_dc(hdc);
    if (!dc)
        return CLR_INVALID;
    const POINT p = dc->to_surface(x, y);
    if (!dc->visible(p.x, p.y))
        return CLR_INVALID;
    dc->target().row(p.y)[p.x] = pixel_of(colour);
    return colour & 0xFFFFFF;
}

COLORREF GetPixel(HDC hdc, int x, int y)
{
    auto dc = find_dc(hdc);
    if (!dc)
        return CLR_INVALID;
    const POINT p = dc->to_surface(x, y);
    // A point that visible reports as hidden gives CLR_INVALID, the same as a bad handle.
    if (!dc->visible(p.x, p.y))
        return CLR_INVALID;
    return colorref_of(dc->target().pixel(p.x, p.y));
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom)
{
    auto dc = find_dc(hdc);
    if (!dc)
        return ERROR;
    // The rectangle is shifted only by the viewport, then ANDed into the clip; ExcludeClipRect
    // below subtracts it instead.
    Region r = logical_rect_to_device(*dc, left, top, right, bottom);
    return dc->set_clip(&r, RGN_AND);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom)
{
    auto dc = find_dc(hdc);
    if (!dc)
        return ERROR;
    Region r = logical_rect_to_device(*dc, left, top, right, bottom);
    return dc->set_clip(&r, RGN_DIFF);
}

int SelectClipRgn(HDC hdc, HRGN region) { return ExtSelectClipRgn(hdc, region, RGN_COPY); }

int ExtSelectClipRgn(HDC hdc, HRGN region, int mode)
{
    auto dc = find_dc(hdc);
    if (!dc)
        return ERROR;
    // A null region is passed on to set_clip as nullptr with the caller's mode, while a handle
    // that is not a region gives ERROR.
    if (!region)
        return dc->set_clip(nullptr, mode);
    auto object = gdi_handles::find_as<RegionObject>(region);
    if (!object)
        return ERROR;
    return dc->set_clip(&object->region, mode);
}

int GetClipBox(HDC hdc, RECT* box)
{
    auto dc = find_dc(hdc);
    return dc ? dc->clip_box(box) : ERROR;
}

// Returns -1 when either handle is bad, 0 when the DC has no clip (the region is left as it was),
// and 1 after copying the clip into the existing region object. The caller must have created that
// region beforehand.
int GetClipRgn(HDC hdc, HRGN region)
{
    auto dc = find_dc(hdc);
    auto object = gdi_handles::find_as<RegionObject>(region);
    if (!dc || !object)
        return -1;
    if (!dc->state().clip)
        return 0;
    object->region = *dc->state().clip;
    return 1;
}

BOOL PtVisible(HDC hdc, int x, int y)
{
    auto dc = find_dc(hdc);
    if (!dc)
        return FALSE;
    const POINT p = dc->to_surface(x, y);
    return dc->visible(p.x, p.y) ? TRUE : FALSE;
}

namespace platform {

HDC CreateSurfaceDC(const PixelSurface& surface, POINT origin, Region clip)
{
    // Null pixels, an empty size, or a stride smaller than the width are refused. For example,
    // width 100 with stride 99 gives null. The surface, origin and clip go to the DeviceContext
    // constructor.
    if (!surface.pixels || surface.width <= 0 || surface.height <= 0 || surface.stride < surface.width)
        return nullptr;
    return static_cast<HDC>(gdi_handles::add(std::make_shared<DeviceContext>(surface, origin, std::move(clip))));
}

BOOL SetSurfaceDCPlacement(HDC hdc, POINT origin, const Region& clip)
{
    auto dc = find_dc(hdc);
    // Refused for DCs that report is_memory, so only surface DCs can be placed.
    if (!dc || dc->is_memory())
        return FALSE;
    dc->set_placement(origin, clip);
    return TRUE;
}

PixelSurface GetBitmapSurface(HBITMAP bitmap)
{
    auto object = gdi_handles::find_as<BitmapObject>(bitmap);
    // A handle that is not a bitmap gives an empty PixelSurface. Otherwise the surface describes
    // the bitmap's own row 0, width, height and stride.
    if (!object)
        return {};
    Bitmap& b = *object->bitmap;
    return { b.row(0), b.width(), b.height(), b.stride() };
}

bool GetRegionData(HRGN region, Region* out)
{
    auto object = gdi_handles::find_as<RegionObject>(region);
    // Copies the region out and leaves the handle's region unchanged; false on a bad handle or
    // null out.
    if (!object || !out)
        return false;
    *out = object->region;
    return true;
}

HBITMAP CreateBitmapHandle(std::unique_ptr<Bitmap> bitmap) { return gdi_handles::add_bitmap(std::move(bitmap)); }

HRGN CreateRegionHandle(const Region& region)
{
    // The region is copied into a new RegionObject, so later changes to the argument do not reach
    // the handle.
    auto object = std::make_shared<RegionObject>();
    object->region = region;
    return static_cast<HRGN>(gdi_handles::add(object));
}

} // namespace platform
