/*
 * Implements the state behind each device context: the selected objects, the SaveDC stack and the
 * clip, plus the pixel primitives that drawing ends in. A memory DC draws into its selected
 * bitmap, and a surface DC draws into borrowed caller pixels placed at an origin. device_clip
 * intersects the visible part with the application's clip in device coordinates, and surface_clip
 * caches that result in surface coordinates. Any change to the clip, origin or bitmap must call
 * invalidate_clip before drawing.
 */
#include "platform/gdi/device_context.h"

#include "platform/base/trace.h"

namespace platform {

namespace {

// Pairs each stock handle with its object, so a new DC holds the same handle that SelectObject
// will later return.
template <class T>
DeviceContext::Selected<T> stock_selection(int index)
{
    HGDIOBJ handle = gdi_handles::stock(index);
    return { gdi_handles::find_as<T>(handle), handle };
}

// The stock objects every new DC starts with, looked up once: they live to
// the end of the run, and a window's paint makes a DC each time.
struct StartingObjects {
    DeviceContext::Selected<BrushObject> brush = stock_selection<BrushObject>(WHITE_BRUSH);
    DeviceContext::Selected<PenObject> pen = stock_selection<PenObject>(BLACK_PEN);
    DeviceContext::Selected<FontObject> font = stock_selection<FontObject>(SYSTEM_FONT);
    // Only the memory-DC constructor adopts this bitmap; surface DCs leave the bitmap slot empty.
    DeviceContext::Selected<BitmapObject> bitmap = stock_selection<BitmapObject>(15);
};

const StartingObjects& starting_objects()
{
    // As a function-local static, this is built once on first use, even when several threads make
    // the first call at the same time.
    static const StartingObjects objects;
    return objects;
}

bool covers(const RECT& outer, const RECT& inner)
{
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right && outer.bottom >= inner.bottom;
}

} // namespace

// Both inputs are masked to 24 bits first, so the not-operations never set the top byte; an
// unknown rop copies the pen. For example, R2_XORPEN of 0xFF0000 onto 0xFF00FF gives 0x0000FF.
std::uint32_t mix(int rop, std::uint32_t pen, std::uint32_t dest)
{
    constexpr std::uint32_t all = 0xFFFFFF;
    pen &= all;
    dest &= all;
    switch (rop) {
    case R2_BLACK:
        return 0;
    case R2_NOTMERGEPEN:
        return ~(dest | pen) & all;
    case R2_MASKNOTPEN:
        return dest & ~pen & all;
    case R2_NOTCOPYPEN:
        return ~pen & all;
    case R2_MASKPENNOT:
        return pen & ~dest & all;
    case R2_NOT:
        return ~dest & all;
    case R2_XORPEN:
        return dest ^ pen;
    case R2_NOTMASKPEN:
        return ~(dest & pen) & all;
    case R2_MASKPEN:
        return dest & pen;
    case R2_NOTXORPEN:
        return ~(dest ^ pen) & all;
    case R2_NOP:
        return dest;
    case R2_MERGENOTPEN:
        return (dest | ~pen) & all;
    case R2_MERGEPENNOT:
        return (pen | ~dest) & all;
    case R2_MERGEPEN:
        return dest | pen;
    case R2_WHITE:
        return all;
    default:
        return pen;
    }
}

DeviceContext::DeviceContext() : GdiObject(OBJ_MEMDC)
{
    const StartingObjects& start = starting_objects();
    m_state.brush = start.brush;
    m_state.pen = start.pen;
    m_state.font = start.font;
    adopt_bitmap(start.bitmap);
}

DeviceContext::DeviceContext(const PixelSurface& surface, POINT origin, Region clip)
    : GdiObject(OBJ_DC)
    , m_surface(Bitmap::borrow(surface.pixels, surface.width, surface.height, surface.stride))
    , m_origin(origin)
    , m_base_clip(std::move(clip))
{
    const StartingObjects& start = starting_objects();
    m_state.brush = start.brush;
    m_state.pen = start.pen;
    m_state.font = start.font;
}

// Releases this DC's hold on its bitmap. Bitmaps in saved states were never counted, so only the
// current one is released.
DeviceContext::~DeviceContext()
{
    if (m_state.bitmap.object)
        --m_state.bitmap.object->selected;
}

// The new bitmap is counted before the old one is released, so re-adopting the same object never
// drops its count to zero in between.
void DeviceContext::adopt_bitmap(Selected<BitmapObject> bitmap)
{
    if (bitmap.object)
        ++bitmap.object->selected;
    if (m_state.bitmap.object)
        --m_state.bitmap.object->selected;
    m_state.bitmap = std::move(bitmap);
    invalidate_clip();
}

HGDIOBJ DeviceContext::select(HGDIOBJ handle)
{
    auto object = gdi_handles::find(handle);
    if (!object)
        return nullptr;
    switch (object->type) {
    case OBJ_BITMAP: {
        if (!is_memory())
            return nullptr;
        auto bitmap = std::static_pointer_cast<BitmapObject>(object);
        if (bitmap == m_state.bitmap.object)
            return handle;
        // A bitmap lives in one DC at a time (the stock bitmap excepted).
        if (bitmap->selected > 0 && !bitmap->stock) {
            platform::trace("SelectObject: the bitmap is already selected into another DC");
            return nullptr;
        }
        HGDIOBJ previous = m_state.bitmap.handle;
        adopt_bitmap({ bitmap, handle });
        return previous;
    }
    case OBJ_BRUSH: {
        HGDIOBJ previous = m_state.brush.handle;
        m_state.brush = { std::static_pointer_cast<BrushObject>(object), handle };
        return previous;
    }
    case OBJ_PEN: {
        HGDIOBJ previous = m_state.pen.handle;
        m_state.pen = { std::static_pointer_cast<PenObject>(object), handle };
        return previous;
    }
    case OBJ_FONT: {
        HGDIOBJ previous = m_state.font.handle;
        m_state.font = { std::static_pointer_cast<FontObject>(object), handle };
        return previous;
    }
    default:
        return nullptr;
    }
}

int DeviceContext::save()
{
    // The returned value is the new stack depth, and restore takes that number to get back the
    // state as it was before this save.
    m_saved.push_back(m_state);
    return static_cast<int>(m_saved.size());
}

bool DeviceContext::restore(int level)
{
    const int depth = static_cast<int>(m_saved.size());
    // A negative level counts back from the top: with depth 3, -1 becomes 3 and -3 becomes 1.
    if (level < 0)
        level = depth + 1 + level;
    if (level < 1 || level > depth)
        return false;
    State restored = std::move(m_saved[static_cast<std::size_t>(level - 1)]);
    // Drops the restored state and every state saved after it.
    m_saved.resize(static_cast<std::size_t>(level - 1));
    Selected<BitmapObject> bitmap = std::move(restored.bitmap);
    restored.bitmap = m_state.bitmap; // keeps the count right while adopt_bitmap swaps it
    m_state = std::move(restored);
    // Surface DCs skip adopt_bitmap, so their bitmap slot stays empty.
    if (is_memory())
        adopt_bitmap(std::move(bitmap));
    invalidate_clip();
    return true;
}

void DeviceContext::set_placement(POINT origin, const Region& clip)
{
    m_origin = origin;
    m_base_clip = clip;
    invalidate_clip();
}

Bitmap& DeviceContext::target()
{
    if (m_surface)
        return *m_surface;
    return *m_state.bitmap.object->bitmap;
}

Region DeviceContext::device_clip()
{
    // A surface DC's visible part is already in device coordinates. Otherwise the whole target is
    // used, shifted by the origin: origin (10, 5) on a 100x50 target gives -10,-5 to 90,45.
    Region visible = m_base_clip ? *m_base_clip : Region(RECT { 0, 0, target().width(), target().height() });
    if (!m_base_clip)
        visible.offset(-m_origin.x, -m_origin.y);
    if (m_state.clip)
        return Region::combine(visible, *m_state.clip, Region::Op::And);
    return visible;
}

int DeviceContext::set_clip(const Region* clip, int mode)
{
    // Only RGN_COPY accepts a null region, and with it the application's clip is removed.
    if (!clip && mode != RGN_COPY)
        return ERROR;
    if (mode == RGN_COPY) {
        if (clip)
            m_state.clip = *clip;
        else
            m_state.clip.reset();
    } else {
        // Without a clip of its own the DC starts from its whole surface, not
        // from the visible part: that changes when a window moves.
        Region surface(RECT { -m_origin.x, -m_origin.y, target().width() - m_origin.x, target().height() - m_origin.y });
        Region current = m_state.clip ? *m_state.clip : surface;
        const Region::Op op = mode == RGN_AND ? Region::Op::And
            : mode == RGN_OR                  ? Region::Op::Or
            : mode == RGN_XOR                 ? Region::Op::Xor
            : mode == RGN_DIFF                ? Region::Op::Diff
                                              : Region::Op::And;
        // The range is checked after op is chosen; RGN_AND through RGN_DIFF are contiguous, so the
        // trailing And is never used for an accepted mode.
        if (mode < RGN_AND || mode > RGN_DIFF)
            return ERROR;
        m_state.clip = Region::combine(current, *clip, op);
    }
    invalidate_clip();
    // Reports the type of the combined clip that the DC draws with, not the type of the
    // application's region alone.
    return device_clip().type();
}

int DeviceContext::clip_box(RECT* box)
{
    Region clip = device_clip();
    RECT r = clip.box();
    // device_clip is in device coordinates, and to_surface adds the viewport to logical points, so
    // subtracting the viewport gives the logical box.
    r.left -= m_state.viewport.x;
    r.right -= m_state.viewport.x;
    r.top -= m_state.viewport.y;
    r.bottom -= m_state.viewport.y;
    if (box)
        *box = r;
    return clip.type();
}

const Region& DeviceContext::surface_clip()
{
    if (!m_clip_valid) {
        m_surface_clip = device_clip();
        m_surface_clip.offset(m_origin.x, m_origin.y);
        const RECT bounds { 0, 0, target().width(), target().height() };
        // The intersection is computed only when the clip pokes outside the target; this keeps
        // every span within real rows and columns.
        if (!covers(bounds, m_surface_clip.box()))
            m_surface_clip = m_surface_clip.intersected(bounds);
        m_clip_valid = true;
    }
    return m_surface_clip;
}

void DeviceContext::fill_rect(const RECT& rect, std::uint32_t pixel, int rop)
{
    if (rect.left >= rect.right || rect.top >= rect.bottom)
        return;
    Bitmap& b = target();
    pixel &= 0xFFFFFF;
    // Bands run top to bottom: bands above the rectangle are skipped, and the first band below it
    // ends the loop.
    for (const auto& band : surface_clip().bands()) {
        if (band.bottom <= rect.top)
            continue;
        if (band.top >= rect.bottom)
            break;
        const LONG y0 = std::max(band.top, rect.top), y1 = std::min(band.bottom, rect.bottom);
        for (const auto& span : band.spans) {
            const LONG x0 = std::max(span.left, rect.left), x1 = std::min(span.right, rect.right);
            if (x0 >= x1)
                continue;
            for (LONG y = y0; y < y1; ++y) {
                std::uint32_t* row = b.row(y);
                if (rop == R2_COPYPEN)
                    std::fill(row + x0, row + x1, pixel);
                else
                    for (LONG x = x0; x < x1; ++x)
                        row[x] = mix(rop, pixel, row[x]);
            }
        }
    }
}

void DeviceContext::fill_region(const Region& region, std::uint32_t pixel, int rop)
{
    // The region is in surface coordinates; each span is passed to fill_rect, which clips it again
    // against the surface clip.
    for (const auto& band : region.bands())
        for (const auto& span : band.spans)
            fill_rect({ span.left, band.top, span.right, band.bottom }, pixel, rop);
}

bool DeviceContext::visible(LONG x, LONG y)
{
    return surface_clip().contains(x, y);
}

void DeviceContext::plot(LONG x, LONG y, std::uint32_t pixel, int rop)
{
    if (!visible(x, y))
        return;
    std::uint32_t& p = target().row(y)[x];
    p = rop == R2_COPYPEN ? (pixel & 0xFFFFFF) : mix(rop, pixel, p);
}

void DeviceContext::blend(LONG x, LONG y, std::uint32_t pixel, unsigned coverage)
{
    if (coverage == 0 || !visible(x, y))
        return;
    std::uint32_t& p = target().row(y)[x];
    if (coverage >= 255) {
        p = pixel & 0xFFFFFF;
        return;
    }
    // Per channel, out = (s*c + d*(255-c) + 127)/255. Black onto white at coverage 128 gives (0 +
    // 255*127 + 127)/255 = 127.
    const unsigned inverse = 255 - coverage;
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const unsigned s = (pixel >> shift) & 0xFF, d = (p >> shift) & 0xFF;
        out |= ((s * coverage + d * inverse + 127) / 255) << shift;
    }
    p = out;
}

std::shared_ptr<DeviceContext> find_dc(HDC dc)
{
    // Only DeviceContext objects have these types: no cast to search for
    // (every drawing call looks its DC up).
    auto object = gdi_handles::find(dc);
    if (!object || (object->type != OBJ_DC && object->type != OBJ_MEMDC))
        return nullptr;
    return std::static_pointer_cast<DeviceContext>(std::move(object));
}

} // namespace platform
