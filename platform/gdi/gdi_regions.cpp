// Region calls over platform::Region.
#include "platform/gdi/dc_surface.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_object.h"

#include <algorithm>

using namespace platform;

namespace {

// The cast gives null when the handle is live but belongs to another object kind, so callers treat
// it like an unknown handle.
std::shared_ptr<RegionObject> region_of(HRGN handle) { return gdi_handles::find_as<RegionObject>(handle); }

// Swaps reversed corners, so (10, 20, 0, 5) becomes (0, 5, 10, 20).
RECT ordered(int left, int top, int right, int bottom)
{
    return { std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom) };
}

} // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    return CreateRegionHandle(Region(ordered(left, top, right, bottom)));
}

HRGN CreateRectRgnIndirect(const RECT* rect)
{
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

// Round shapes leave out the right column and bottom row of their rectangle,
// as on Windows: callers pass (0, 0, width + 1, height + 1) for a full-size window.
static RECT round_shape_box(int left, int top, int right, int bottom)
{
    RECT r = ordered(left, top, right, bottom);
    // A box with zero width or height keeps its edges; shrinking it would turn it inside out.
    if (r.right > r.left)
        --r.right;
    if (r.bottom > r.top)
        --r.bottom;
    return r;
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height)
{
    return CreateRegionHandle(Region::rounded_rect(round_shape_box(left, top, right, bottom), width, height));
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom)
{
    return CreateRegionHandle(Region::ellipse(round_shape_box(left, top, right, bottom)));
}

// A count of 0 is passed on; any fill mode other than WINDING is treated as alternate.
HRGN CreatePolygonRgn(const POINT* points, int count, int fill_mode)
{
    if (!points || count < 0)
        return nullptr;
    return CreateRegionHandle(Region::polygon(points, count, fill_mode == WINDING));
}

// Returns the new region's type, or ERROR when a handle is missing or the mode is unknown.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode)
{
    auto d = region_of(dest);
    auto ra = region_of(a);
    if (!d || !ra)
        return ERROR;
    // A copy ignores `b`, so it may be null; the copy is made before assigning, which keeps `dest`
    // == `a` harmless.
    if (mode == RGN_COPY) {
        d->region = Region(ra->region);
        return d->region.type();
    }
    auto rb = region_of(b);
    if (!rb)
        return ERROR;
    Region::Op op;
    switch (mode) {
    case RGN_AND:
        op = Region::Op::And;
        break;
    case RGN_OR:
        op = Region::Op::Or;
        break;
    case RGN_XOR:
        op = Region::Op::Xor;
        break;
    case RGN_DIFF:
        op = Region::Op::Diff;
        break;
    // An unknown mode returns before `dest` is touched, so it keeps its old shape.
    default:
        return ERROR;
    }
    // Combined into a temporary first: `dest` may be `a` or `b`.
    Region result = Region::combine(ra->region, rb->region, op);
    // Assigning only after combine has read both inputs keeps the sources intact while the result
    // is computed.
    d->region = std::move(result);
    return d->region.type();
}

// If either handle is not a live region, the result is FALSE, even when both are null.
BOOL EqualRgn(HRGN a, HRGN b)
{
    auto ra = region_of(a), rb = region_of(b);
    return ra && rb && ra->region == rb->region ? TRUE : FALSE;
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    auto r = region_of(region);
    return r && r->region.contains(x, y) ? TRUE : FALSE;
}

// The rectangle is put in order first, so reversed corners test the same area.
BOOL RectInRegion(HRGN region, const RECT* rect)
{
    auto r = region_of(region);
    return r && rect && r->region.intersects(ordered(rect->left, rect->top, rect->right, rect->bottom)) ? TRUE : FALSE;
}

int GetRgnBox(HRGN region, RECT* box)
{
    auto r = region_of(region);
    if (!r || !box)
        return ERROR;
    *box = r->region.box();
    return r->region.type();
}

int OffsetRgn(HRGN region, int dx, int dy)
{
    auto r = region_of(region);
    if (!r)
        return ERROR;
    r->region.offset(dx, dy);
    return r->region.type();
}

// Returns TRUE rather than a region type, unlike the other setters.
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom)
{
    auto r = region_of(region);
    if (!r)
        return FALSE;
    r->region = Region(ordered(left, top, right, bottom));
    return TRUE;
}

// Builds the region from the bitmap's pixels, compared against the key after pixel_of converts it,
// and moves the result by (dx, dy); a handle that is not a bitmap gives null.
HRGN BitmapToRegion(HBITMAP bitmap, COLORREF key, int dx, int dy)
{
    auto object = gdi_handles::find_as<BitmapObject>(bitmap);
    if (!object)
        return nullptr;
    const Bitmap& b = *object->bitmap;
    return CreateRegionHandle(Region::from_pixels(b.row(0), b.width(), b.height(), b.stride(), pixel_of(key), dx, dy));
}
