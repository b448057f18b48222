// Drawing calls: block transfers, fills, lines and shapes.
#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_format.h"
#include "platform/gdi/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

using namespace platform;

namespace {

// FillRect takes COLOR_* + 1 in place of a brush.
constexpr std::uintptr_t max_sys_color_brush = 31;

// Turns position plus size into a RECT, moving the start for a negative size. For example, (10,
// 10, -4, 6) gives (6, 10, 10, 16).
RECT normalized(LONG x, LONG y, LONG w, LONG h)
{
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    return { x, y, x + w, y + h };
}

RECT intersect(const RECT& a, const RECT& b)
{
    RECT r { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom) };
    // Rectangles that do not overlap, or only touch, give the all-zero RECT, which is_empty treats
    // as empty.
    if (r.left >= r.right || r.top >= r.bottom)
        return {};
    return r;
}

bool is_empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// The colour a brush paints, or nothing for a null brush.
std::optional<std::uint32_t> brush_pixel(HBRUSH brush)
{
    const auto value = reinterpret_cast<std::uintptr_t>(brush);
    // Handle values 1 to 31 are system colour indices plus 1. For example, (HBRUSH)(COLOR_WINDOW +
    // 1) is 6 and paints GetSysColor(5). Other values are looked up as brush objects, and only
    // solid ones give a colour.
    if (value >= 1 && value <= max_sys_color_brush)
        return pixel_of(GetSysColor(static_cast<int>(value - 1)));
    auto object = gdi_handles::find_as<BrushObject>(brush);
    if (!object || object->brush.lbStyle != BS_SOLID)
        return std::nullopt;
    return pixel_of(object->brush.lbColor);
}

std::optional<std::uint32_t> selected_brush_pixel(DeviceContext& dc)
{
    // Uses the brush object selected into the DC, and gives no colour when none is selected or it
    // is not BS_SOLID.
    const auto& brush = dc.state().brush.object;
    if (!brush || brush->brush.lbStyle != BS_SOLID)
        return std::nullopt;
    return pixel_of(brush->brush.lbColor);
}

// Rectangle in logical coordinates to surface coordinates.
RECT to_surface(DeviceContext& dc, const RECT& r)
{
    const POINT a = dc.to_surface(r.left, r.top);
    // Only the top-left corner is converted; the width and height carry over unchanged, with no
    // scaling.
    return { a.x, a.y, a.x + (r.right - r.left), a.y + (r.bottom - r.top) };
}

// The pixels of a pen line from a to b (surface coordinates): the square of
// the pen's width stamped on every point of the line, reaching right and
// down from it for an even width. Each row of one segment is a single run:
// `rows` gets the run of each row from `top` down (empty runs for none).
// `include_end` adds the end point.
void line_rows(POINT a, POINT b, int width, bool include_end, LONG& top, std::vector<Region::Span>& rows)
{
    // The walk is Bresenham's: steps is the longer side, plus one with the end. For example, (0,
    // 0) to (3, 1), width 1, without the end, visits (0, 0), (1, 0) and (2, 1).
    const LONG dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
    const LONG sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    const LONG steps = std::max(dx, dy) + (include_end ? 1 : 0);
    rows.clear();
    if (steps == 0)
        return;
    // For width 3, half is 1 and a stamp covers x-1 to x+1. For width 2, half is 0 and it covers x
    // to x+1, so even widths reach right and down.
    const LONG half = (width - 1) / 2;
    top = std::min(a.y, b.y) - half;
    // The line's rows plus the pen's extra rows: dy + width in all, counted from top. For example,
    // dy 1 and width 3 give 4 rows.
    rows.resize(static_cast<std::size_t>(dy + width), Region::Span { 0, 0 });
    auto stamp = [&](LONG x, LONG y) {
        for (LONG row = y - half; row < y - half + width; ++row) {
            auto& span = rows[static_cast<std::size_t>(row - top)];
            // A span with left == right has not been stamped yet; it starts as {0, 0}.
            if (span.left == span.right) {
                span = { x - half, x - half + width };
            } else {
                span.left = std::min(span.left, x - half);
                span.right = std::max(span.right, x - half + width);
            }
        }
    };
    LONG x = a.x, y = a.y, error = dx - dy;
    for (LONG i = 0; i < steps; ++i) {
        stamp(x, y);
        const LONG twice = 2 * error;
        // Both tests can pass in one step, moving diagonally.
        if (twice > -dy) {
            error -= dy;
            x += sx;
        }
        if (twice < dx) {
            error += dx;
            y += sy;
        }
    }
}

Region line_pixels(POINT a, POINT b, int width, bool include_end)
{
    LONG top = 0;
    std::vector<Region::Span> rows;
    line_rows(a, b, width, include_end, top, rows);
    // Turns the per-row runs into a Region starting at row top.
    return Region::from_rows(top, rows);
}

// Cuts a line to `bounds` (Liang-Barsky), so that a line with far-away ends
// costs only the pixels that can show. False when nothing of it is inside.
bool clip_line(POINT& a, POINT& b, const RECT& bounds, bool& include_end)
{
    auto inside = [&](POINT p) {
        return p.x >= bounds.left && p.x < bounds.right && p.y >= bounds.top && p.y < bounds.bottom;
    };
    // Both ends inside means there is nothing to cut. right and bottom are exclusive, which is why
    // q below measures to right - 1 and bottom - 1.
    if (inside(a) && inside(b))
        return true;
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    double t0 = 0.0, t1 = 1.0;
    const double p[] = { -dx, dx, -dy, dy };
    const double q[] = { static_cast<double>(a.x) - bounds.left, static_cast<double>(bounds.right - 1) - a.x,
        static_cast<double>(a.y) - bounds.top, static_cast<double>(bounds.bottom - 1) - a.y };
    for (int i = 0; i < 4; ++i) {
        // A line parallel to a side and beyond it has no part inside.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        // Where p is negative the line enters across that side, otherwise it leaves; t0 keeps the
        // latest entry and t1 the earliest exit.
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 > t1)
        return false;
    // Both new ends are measured from the original a, which is saved before a itself may change.
    // For example, (-10, 5) to (10, 5) in (0, 0, 8, 8) gives t0 0.5 and t1 0.85, so (0, 5) to (7,
    // 5), with the end pixel included.
    const POINT from = a;
    if (t1 < 1.0) {
        b = { static_cast<LONG>(std::lround(from.x + t1 * dx)), static_cast<LONG>(std::lround(from.y + t1 * dy)) };
        include_end = true; // the real end lies outside: the cut end is a pixel of the line
    }
    if (t0 > 0.0)
        a = { static_cast<LONG>(std::lround(from.x + t0 * dx)), static_cast<LONG>(std::lround(from.y + t0 * dy)) };
    return true;
}

struct PenInfo {
    std::uint32_t pixel = 0;
    int width = 1;
};

std::optional<PenInfo> selected_pen(DeviceContext& dc)
{
    const auto& pen = dc.state().pen.object;
    if (!pen || pen->pen.lopnStyle == PS_NULL)
        return std::nullopt;
    // A width below 1, such as 0, draws 1 pixel wide. Only the x of lopnWidth is used.
    return PenInfo { pixel_of(pen->pen.lopnColor), std::max<LONG>(1, pen->pen.lopnWidth.x) };
}

// Outline through `points` (surface coordinates), drawn as one set of pixels
// so that an XOR mix flips every pixel once.
void stroke(DeviceContext& dc, const std::vector<POINT>& points, bool closed, bool include_last)
{
    auto pen = selected_pen(dc);
    if (!pen || points.size() < 2)
        return;
    Region pixels;
    // A closed outline adds the segment from the last point back to the first.
    const std::size_t segments = closed ? points.size() : points.size() - 1;
    // Lines are cut a pen's width outside the surface's clip, so their pixels near it stay the same.
    RECT bounds = dc.surface_clip().box();
    // Grown by width + 1 on each side, so stamps from just outside the clip still reach its edge
    // pixels.
    bounds = { bounds.left - pen->width - 1, bounds.top - pen->width - 1, bounds.right + pen->width + 1,
        bounds.bottom + pen->width + 1 };
    if (segments == 1) {
        // One segment's rows are one run each and never meet: filled row by
        // row, with no set of pixels to make (a graph draws thousands).
        POINT a = points[0], b = points[1];
        bool end = include_last;
        if (!clip_line(a, b, bounds, end))
            return;
        // thread_local keeps the buffer's allocation between calls, and each thread has its own.
        thread_local std::vector<Region::Span> rows;
        LONG top = 0;
        line_rows(a, b, pen->width, end, top, rows);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const LONG y = top + static_cast<LONG>(i);
            // Each row becomes a one-pixel-high rectangle filled with the DC's mix.
            dc.fill_rect({ rows[i].left, y, rows[i].right, y + 1 }, pen->pixel, dc.state().rop2);
        }
        return;
    }
    for (std::size_t i = 0; i < segments; ++i) {
        POINT a = points[i], b = points[(i + 1) % points.size()];
        // In a closed outline every segment includes its end. In an open one, only the last
        // segment does, and only when include_last asks for it.
        bool end = (include_last && !closed && i + 1 == segments) || closed;
        if (clip_line(a, b, bounds, end))
            pixels = Region::combine(pixels, line_pixels(a, b, pen->width, end), Region::Op::Or);
    }
    dc.fill_region(pixels, pen->pixel, dc.state().rop2);
}

std::vector<POINT> surface_points(DeviceContext& dc, const POINT* points, int count)
{
    std::vector<POINT> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        out.push_back(dc.to_surface(points[i].x, points[i].y));
    return out;
}

enum class Blit { Copy, Transparent, Paint, And, Invert, NotCopy };

// Results keep only 24 bits. For example, Paint of 0x00FF0000 over 0x000000FF gives 0x00FF00FF.
// Copy and Transparent return the source as it is, and Transparent's key test happens in the
// caller.
std::uint32_t blit_pixel(Blit kind, std::uint32_t source, std::uint32_t dest)
{
    switch (kind) {
    case Blit::Paint:
        return (source | dest) & 0xFFFFFF;
    case Blit::And:
        return source & dest & 0xFFFFFF;
    case Blit::Invert:
        return (source ^ dest) & 0xFFFFFF;
    case Blit::NotCopy:
        return ~source & 0xFFFFFF;
    default:
        return source;
    }
}

// Sizes beyond this are refused: no surface comes near, and the arithmetic below stays in range.
constexpr LONG max_transfer_side = 1 << 24;

// A copy whose rows are whole rows of two top-down bitmaps of one width
// with no gap between rows: one move for the whole block. `dx`, `dy`: the
// source position of target pixel (0, 0). false when the block is not such.
bool copy_whole_rows(Bitmap& target, const RECT& part, const Bitmap& from, LONG dx, LONG dy)
{
    const LONG width = target.width();
    // A stride equal to the width excludes padded rows and the negative strides of bottom-up
    // borrowed bitmaps.
    if (part.left != 0 || part.right != width || dx != 0 || from.width() != width || target.stride() != width
        || from.stride() != width || part.top + dy < 0 || part.bottom + dy > from.height())
        return false;
    // memmove, unlike memcpy, allows the two ranges to overlap.
    std::memmove(target.row(part.top), from.row(part.top + dy),
        static_cast<std::size_t>(part.bottom - part.top) * static_cast<std::size_t>(width) * sizeof(std::uint32_t));
    return true;
}

// One transfer into `dest`: the destination rectangle is in its logical
// coordinates, the source rectangle in `from`'s pixel coordinates. The
// source is sampled at the nearest pixel; negative sizes mirror.
bool transfer(DeviceContext& dest, LONG x, LONG y, LONG w, LONG h, const Bitmap& source, LONG sx, LONG sy, LONG sw,
    LONG sh, Blit kind, std::uint32_t key)
{
    // Sides are kept within ±2^24, so products such as (2i + 1) * sw fit in 64 bits and the
    // position sums fit in LONG.
    for (LONG side : { w, h, sw, sh })
        if (side > max_transfer_side || side < -max_transfer_side)
            return false;
    bool flip_x = false, flip_y = false;
    if (w < 0) {
        // The sum is done in 64 bits before narrowing. A negative destination side and a negative
        // source side cancel out: flip_x is toggled twice, leaving no mirror, and both rectangles
        // start further left.
        x = static_cast<LONG>(std::int64_t { x } + w);
        w = -w;
        flip_x = !flip_x;
    }
    if (h < 0) {
        y = static_cast<LONG>(std::int64_t { y } + h);
        h = -h;
        flip_y = !flip_y;
    }
    if (sw < 0) {
        sx += sw;
        sw = -sw;
        flip_x = !flip_x;
    }
    if (sh < 0) {
        sy += sh;
        sh = -sh;
        flip_y = !flip_y;
    }
    // A zero size on either side draws nothing and still counts as success.
    if (w == 0 || h == 0 || sw == 0 || sh == 0)
        return true;

    const POINT d0 = dest.to_surface(x, y);
    Bitmap& target = dest.target();
    const Bitmap* from = &source;

    // Only the part of the destination the clip lets through is worked on.
    const RECT area = intersect({ d0.x, d0.y, d0.x + w, d0.y + h }, dest.surface_clip().box());
    if (is_empty(area))
        return true;

    // Reading and writing the same pixels: read from a copy of the source block.
    std::unique_ptr<Bitmap> copy;
    LONG source_left = sx, source_top = sy;
    if (from == &target) {
        // The copied block is limited to the bitmap, and source_left and source_top become
        // relative to it. For example, sx = -5 clamps block.left to 0, so source_left stays -5.
        const RECT block = intersect({ sx, sy, sx + sw, sy + sh }, { 0, 0, from->width(), from->height() });
        if (is_empty(block))
            return true;
        copy = Bitmap::create(block.right - block.left, block.bottom - block.top, 32);
        if (!copy)
            return false;
        for (LONG row = block.top; row < block.bottom; ++row)
            std::memcpy(copy->row(row - block.top), from->row(row) + block.left,
                static_cast<std::size_t>(block.right - block.left) * sizeof(std::uint32_t));
        from = copy.get();
        source_left = sx - block.left;
        source_top = sy - block.top;
    }

    // Mirroring counts as stretched even at equal size, since the sampling code then has to
    // reverse the order.
    const bool stretched = sw != w || sh != h || flip_x || flip_y;
    // HALFTONE shrinking averages the block of source pixels behind each destination pixel.
    const bool averaging = kind == Blit::Copy && dest.state().stretch_mode == HALFTONE && !flip_x && !flip_y
        && (sw > w || sh > h);
    // [first, end) source span of destination position i along a side of `size` taking `source_size`.
    auto block = [](LONG i, LONG size, LONG source_size, LONG source_start, LONG limit) {
        // Maps destination position i to a source range. For example, i 1, size 2, source_size 5
        // gives [2, 5) from source_start. When enlarging, the range is widened to at least one
        // pixel, and it is clamped to [0, limit).
        LONG first = source_start + static_cast<LONG>(static_cast<std::int64_t>(i) * source_size / size);
        LONG end = source_start + static_cast<LONG>((static_cast<std::int64_t>(i) + 1) * source_size / size);
        end = std::max(end, first + 1);
        return std::pair<LONG, LONG> { std::max<LONG>(first, 0), std::min(end, limit) };
    };
    // Source column of each destination column of the area; -1 outside the source.
    std::vector<LONG> columns;
    if (stretched) {
        columns.resize(static_cast<std::size_t>(area.right - area.left));
        for (LONG col = area.left; col < area.right; ++col) {
            const std::int64_t i = col - d0.x;
            // Samples the source at the centre of each destination pixel. For example, w 4 and sw
            // 2 give columns 0, 0, 1, 1, and mirroring turns them into 1, 1, 0, 0.
            LONG c = static_cast<LONG>((2 * i + 1) * sw / (2 * static_cast<std::int64_t>(w)));
            if (flip_x)
                c = sw - 1 - c;
            const LONG absolute = source_left + c;
            columns[static_cast<std::size_t>(col - area.left)] = absolute >= 0 && absolute < from->width() ? absolute : -1;
        }
    }
    auto source_row_of = [&](LONG i) -> LONG {
        LONG r = static_cast<LONG>((2 * static_cast<std::int64_t>(i) + 1) * sh / (2 * static_cast<std::int64_t>(h)));
        if (flip_y)
            r = sh - 1 - r;
        const LONG absolute = source_top + r;
        return absolute >= 0 && absolute < from->height() ? absolute : -1;
    };

    // Bands are taken to come top to bottom: the first band below the area ends the loop.
    for (const auto& band : dest.surface_clip().bands()) {
        if (band.bottom <= area.top)
            continue;
        if (band.top >= area.bottom)
            break;
        for (const auto& span : band.spans) {
            const RECT part = intersect(area, { span.left, band.top, span.right, band.bottom });
            if (is_empty(part))
                continue;
            // The fast path is tried for each clipped part. It passes the source offset of surface
            // pixel (0, 0) and falls back to the row loop when the part is not made of whole rows.
            if (!stretched && kind == Blit::Copy && copy_whole_rows(target, part, *from, source_left - d0.x, source_top - d0.y))
                continue;
            for (LONG row = part.top; row < part.bottom; ++row) {
                std::uint32_t* out = target.row(row);
                if (!stretched) {
                    // The common case: rows of the source as they are, read straight along.
                    const LONG source_row = source_top + (row - d0.y);
                    if (source_row < 0 || source_row >= from->height())
                        continue;
                    LONG left = part.left, right = part.right;
                    // Clamps the columns so that col + shift stays within the source row. For
                    // example, d0.x 10 and source_left -3 give shift -13, so left is at least 13.
                    left = std::max(left, d0.x - source_left);
                    right = std::min(right, d0.x - source_left + from->width());
                    if (left >= right)
                        continue;
                    const std::uint32_t* in = from->row(source_row);
                    const LONG shift = source_left - d0.x; // in[col + shift] lies behind out[col]
                    if (kind == Blit::Copy) {
                        std::memcpy(out + left, in + left + shift, static_cast<std::size_t>(right - left) * sizeof(std::uint32_t));
                    } else if (kind == Blit::Transparent) {
                        for (LONG col = left; col < right; ++col) {
                            // The key is compared with the source pixel masked to 24 bits, and
                            // matching pixels leave the destination as it is.
                            const std::uint32_t p = in[col + shift] & 0xFFFFFF;
                            if (p != key)
                                out[col] = p;
                        }
                    } else {
                        for (LONG col = left; col < right; ++col)
                            out[col] = blit_pixel(kind, in[col + shift] & 0xFFFFFF, out[col]);
                    }
                    continue;
                }
                if (averaging) {
                    // Averaging sums the whole source block behind each pixel.
                    const auto [top, bottom] = block(row - d0.y, h, sh, source_top, from->height());
                    for (LONG col = part.left; col < part.right; ++col) {
                        const auto [left, right] = block(col - d0.x, w, sw, source_left, from->width());
                        if (left >= right || top >= bottom)
                            continue;
                        std::uint64_t r = 0, g = 0, b = 0;
                        for (LONG y = top; y < bottom; ++y)
                            for (const std::uint32_t* p = from->row(y) + left; p != from->row(y) + right; ++p) {
                                r += (*p >> 16) & 0xFF;
                                g += (*p >> 8) & 0xFF;
                                b += *p & 0xFF;
                            }
                        const std::uint64_t n = static_cast<std::uint64_t>(right - left) * static_cast<std::uint64_t>(bottom - top);
                        // Adding n / 2 before dividing rounds to the nearest value. For example,
                        // two pixels of 0 and 255 average to 128. The top byte is 0.
                        out[col] = static_cast<std::uint32_t>(((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | ((b + n / 2) / n));
                    }
                    continue;
                }
                const LONG source_row = source_row_of(row - d0.y);
                if (source_row < 0)
                    continue;
                // Enlarging repeats source rows: copy the row just made instead of sampling again.
                if (kind == Blit::Copy && row > part.top && source_row_of(row - 1 - d0.y) == source_row) {
                    std::memcpy(out + part.left, target.row(row - 1) + part.left,
                        static_cast<std::size_t>(part.right - part.left) * sizeof(std::uint32_t));
                    continue;
                }
                const std::uint32_t* in = from->row(source_row);
                for (LONG col = part.left; col < part.right; ++col) {
                    const LONG c = columns[static_cast<std::size_t>(col - area.left)];
                    // Columns with no source pixel leave the destination as it is.
                    if (c < 0)
                        continue;
                    const std::uint32_t p = in[c] & 0xFFFFFF;
                    if (kind == Blit::Transparent) {
                        if (p != key)
                            out[col] = p;
                    } else {
                        out[col] = blit_pixel(kind, p, out[col]);
                    }
                }
            }
        }
    }
    return true;
}

// The same between two DCs, both rectangles in their DCs' logical coordinates.
bool transfer(HDC dest_dc, LONG x, LONG y, LONG w, LONG h, HDC source_dc, LONG sx, LONG sy, LONG sw, LONG sh,
    Blit kind, std::uint32_t key)
{
    auto dest = find_dc(dest_dc);
    auto source = find_dc(source_dc);
    if (!dest || !source)
        return false;
    // Only the source origin goes through the source DC's to_surface; the source sizes are used as
    // they are.
    const POINT s0 = source->to_surface(sx, sy);
    return transfer(*dest, x, y, w, h, source->target(), s0.x, s0.y, sw, sh, kind, key);
}

std::optional<Blit> blit_kind(DWORD rop)
{
    // Only these five raster operations map to a transfer kind; any other gives nothing, and the
    // callers fail.
    switch (rop) {
    case SRCCOPY:
        return Blit::Copy;
    case SRCPAINT:
        return Blit::Paint;
    case SRCAND:
        return Blit::And;
    case SRCINVERT:
        return Blit::Invert;
    case NOTSRCCOPY:
        return Blit::NotCopy;
    default:
        return std::nullopt;
    }
}

bool is_pattern_rop(DWORD rop)
{
    // These operations read no source, so the source DC and its position are ignored for them.
    return rop == PATCOPY || rop == PATINVERT || rop == DSTINVERT || rop == BLACKNESS || rop == WHITENESS;
}

} // namespace

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y, DWORD rop)
{
    if (is_pattern_rop(rop))
        return PatBlt(dest, x, y, width, height, rop);
    auto kind = blit_kind(rop);
    if (!kind)
        return FALSE;
    // Source and destination sizes are equal, so this is never a stretch unless the sizes are
    // negative. The key 0 goes unused.
    return transfer(dest, x, y, width, height, source, source_x, source_y, width, height, *kind, 0) ? TRUE : FALSE;
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y,
    int source_width, int source_height, DWORD rop)
{
    if (is_pattern_rop(rop))
        return PatBlt(dest, x, y, width, height, rop);
    auto kind = blit_kind(rop);
    if (!kind)
        return FALSE;
    return transfer(dest, x, y, width, height, source, source_x, source_y, source_width, source_height, *kind, 0)
        ? TRUE
        : FALSE;
}

BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y,
    int source_width, int source_height, UINT transparent)
{
    // Unlike StretchBlt, sizes must not be negative.
    if (width < 0 || height < 0 || source_width < 0 || source_height < 0)
        return FALSE;
    return transfer(dest, x, y, width, height, source, source_x, source_y, source_width, source_height,
               Blit::Transparent, pixel_of(transparent))
        ? TRUE
        : FALSE;
}

int StretchDIBits(HDC hdc, int x, int y, int width, int height, int source_x, int source_y, int source_width,
    int source_height, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop)
{
    auto dc = find_dc(hdc);
    auto kind = blit_kind(rop);
    // Unlike BitBlt, pattern operations are refused here, since blit_kind does not know them.
    if (!dc || !bits || !info || usage != DIB_RGB_COLORS || !kind)
        return 0;
    auto layout = dib_layout(info->bmiHeader);
    if (!layout)
        return 0;
    // 32-bit DIBs are read in place; 24-bit ones are widened first.
    std::unique_ptr<Bitmap> view;
    if (layout->bits == 32) {
        auto* base = static_cast<std::uint32_t*>(const_cast<void*>(bits));
        const auto words = static_cast<std::ptrdiff_t>(layout->row_bytes / 4);
        // A bottom-up DIB is borrowed from its last stored row with a negative stride, so row 0 of
        // the view is the top of the image.
        view = layout->bottom_up ? Bitmap::borrow(base + (layout->height - 1) * words, layout->width, layout->height, -words)
                                 : Bitmap::borrow(base, layout->width, layout->height, words);
    } else {
        view = Bitmap::create(layout->width, layout->height, 24);
        if (!view)
            return 0;
        const auto* in = static_cast<const BYTE*>(bits);
        // For bottom-up DIBs the stored lines are written in reverse, so the view reads top-down.
        for (LONG line = 0; line < layout->height; ++line)
            read_dib_row(in + static_cast<std::uint64_t>(line) * layout->row_bytes, 24,
                view->row(layout->bottom_up ? layout->height - 1 - line : line), layout->width);
    }
    if (!view)
        return 0;
    // For bottom-up DIBs, source_y counts from the bottom edge. For example, height 100, source_y
    // 10 and source_height 20 give a view top of 70.
    const LONG top = layout->bottom_up
        ? static_cast<LONG>(std::int64_t { layout->height } - source_y - source_height)
        : source_y;
    if (!transfer(*dc, x, y, width, height, *view, source_x, top, source_width, source_height, *kind, 0))
        return 0;
    // Reports the number of source lines taken, whatever their direction.
    return std::abs(source_height);
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop)
{
    auto dc = find_dc(hdc);
    if (!dc)
        return FALSE;
    // Negative sizes are normalized first. These fills use fixed mixes, not the DC's ROP2.
    const RECT area = to_surface(*dc, normalized(x, y, width, height));
    switch (rop) {
    case PATCOPY:
    case PATINVERT:
        // Without a solid brush, nothing is painted and the call still returns TRUE.
        if (auto pixel = selected_brush_pixel(*dc))
            dc->fill_rect(area, *pixel, rop == PATCOPY ? R2_COPYPEN : R2_XORPEN);
        return TRUE;
    case DSTINVERT:
        dc->fill_rect(area, 0, R2_NOT);
        return TRUE;
    case BLACKNESS:
        dc->fill_rect(area, 0);
        return TRUE;
    case WHITENESS:
        dc->fill_rect(area, 0xFFFFFF);
        return TRUE;
    default:
        return FALSE;
    }
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    auto dc = find_dc(hdc);
    if (!dc || !rect)
        return 0;
    // Handles 1 to 31 paint system colours. A null or non-solid brush paints nothing and returns
    // 0.
    auto pixel = brush_pixel(brush);
    if (!pixel)
        return 0;
    dc->fill_rect(to_surface(*dc, *rect), *pixel);
    return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    auto dc = find_dc(hdc);
    if (!dc || !rect)
        return 0;
    auto pixel = brush_pixel(brush);
    if (!pixel)
        return 0;
    const RECT r = to_surface(*dc, *rect);
    if (is_empty(r))
        return 1;
    // The rectangle minus its one-pixel inset. Rectangles one or two pixels across leave the inset
    // empty and are filled whole.
    Region frame = Region::combine(
        Region(r), Region(RECT { r.left + 1, r.top + 1, r.right - 1, r.bottom - 1 }), Region::Op::Diff);
    dc->fill_region(frame, *pixel);
    return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rect)
{
    auto dc = find_dc(hdc);
    if (!dc || !rect)
        return FALSE;
    dc->fill_rect(to_surface(*dc, *rect), 0, R2_NOT);
    return TRUE;
}

BOOL DrawFocusRect(HDC hdc, const RECT* rect)
{
    auto dc = find_dc(hdc);
    if (!dc || !rect)
        return FALSE;
    const RECT r = to_surface(*dc, *rect);
    if (is_empty(r))
        return TRUE;
    // Dots on pixels whose logical x + y is even, so the pattern does not move with the origin.
    const POINT origin = dc->to_surface(0, 0);
    auto dot = [&](LONG x, LONG y) {
        // For example, with logical (0, 0) at surface (5, 0), surface (5, 0) has even parity and
        // gets a dot. Drawing the same rectangle twice erases it, since each dot is XORed with
        // white.
        if (((x - origin.x + y - origin.y) & 1) == 0)
            dc->plot(x, y, 0xFFFFFF, R2_XORPEN);
    };
    for (LONG x = r.left; x < r.right; ++x) {
        dot(x, r.top);
        // One-row and one-column rectangles skip the second edge, and the side loop stops short of
        // the corners, so no pixel is XORed twice.
        if (r.bottom - 1 > r.top)
            dot(x, r.bottom - 1);
    }
    for (LONG y = r.top + 1; y < r.bottom - 1; ++y) {
        dot(r.left, y);
        if (r.right - 1 > r.left)
            dot(r.right - 1, y);
    }
    return TRUE;
}

BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brush)
{
    auto dc = find_dc(hdc);
    auto object = gdi_handles::find_as<RegionObject>(region);
    auto pixel = brush_pixel(brush);
    if (!dc || !object || !pixel)
        return FALSE;
    // The region is in logical coordinates. It is copied, then moved to where logical (0, 0)
    // lands, so the handle's region is left unchanged.
    Region r = object->region;
    const POINT origin = dc->to_surface(0, 0);
    r.offset(origin.x, origin.y);
    dc->fill_region(r, *pixel);
    return TRUE;
}

void FillSolidRect(HDC hdc, const RECT* rect, COLORREF colour)
{
    auto dc = find_dc(hdc);
    if (!dc || !rect)
        return;
    // The background colour stays changed after the call.
    dc->state().bk_colour = colour & 0xFFFFFF;
    dc->fill_rect(to_surface(*dc, *rect), pixel_of(colour));
}

void Draw3dRect(HDC hdc, const RECT* rect, COLORREF top_left, COLORREF bottom_right)
{
    if (!rect)
        return;
    const LONG x = rect->left, y = rect->top, w = rect->Width(), h = rect->Height();
    // The top and left strips stop one pixel short, so the bottom-right colour takes the top-right
    // and bottom-left corners. For example, (0, 0, 10, 10) gives a top strip over x 0 to 8 and a
    // right strip at x 9 over all ten rows.
    const RECT top { x, y, x + w - 1, y + 1 }, left { x, y, x + 1, y + h - 1 };
    const RECT right { x + w - 1, y, x + w, y + h }, bottom { x, y + h - 1, x + w, y + h };
    FillSolidRect(hdc, &top, top_left);
    FillSolidRect(hdc, &left, top_left);
    FillSolidRect(hdc, &right, bottom_right);
    FillSolidRect(hdc, &bottom, bottom_right);
}

BOOL LineTo(HDC hdc, int x, int y)
{
    auto dc = find_dc(hdc);
    if (!dc)
        return FALSE;
    const POINT from = dc->state().position;
    // The end pixel is left out, so lines chained with LineTo do not paint their joints twice.
    stroke(*dc, { dc->to_surface(from.x, from.y), dc->to_surface(x, y) }, false, false);
    // The position moves even when a null pen drew nothing. It is kept in logical coordinates.
    dc->state().position = { x, y };
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count)
{
    auto dc = find_dc(hdc);
    if (!dc || !points || count < 2)
        return FALSE;
    // The last point's pixel is left out, as with LineTo.
    stroke(*dc, surface_points(*dc, points, count), false, false);
    return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count)
{
    auto dc = find_dc(hdc);
    if (!dc || !points || count < 2)
        return FALSE;
    auto path = surface_points(*dc, points, count);
    if (auto brush = selected_brush_pixel(*dc)) {
        const RECT box = dc->surface_clip().box();
        // The fill uses the DC's mix and is limited to the rows of the clip box. The outline is
        // drawn afterwards, including every vertex.
        dc->fill_region(Region::polygon(path.data(), count, false, box.top, box.bottom), *brush, dc->state().rop2);
    }
    stroke(*dc, path, true, true);
    return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom)
{
    auto dc = find_dc(hdc);
    if (!dc)
        return FALSE;
    const RECT r = to_surface(*dc, RECT { std::min(left, right), std::min(top, bottom), std::max(left, right),
                                          std::max(top, bottom) });
    // Rectangles smaller than 2 by 2 draw nothing and still return TRUE.
    if (r.right - r.left < 2 || r.bottom - r.top < 2)
        return TRUE;
    auto pen = selected_pen(*dc);
    // Without a pen the filled area is one pixel smaller on the right and bottom.
    const RECT inside = pen ? RECT { r.left + 1, r.top + 1, r.right - 1, r.bottom - 1 }
                            : RECT { r.left, r.top, r.right - 1, r.bottom - 1 };
    if (auto brush = selected_brush_pixel(*dc))
        dc->fill_rect(inside, *brush, dc->state().rop2);
    // The corners are the last pixels inside the rectangle, since right and bottom are exclusive.
    stroke(*dc, { { r.left, r.top }, { r.right - 1, r.top }, { r.right - 1, r.bottom - 1 }, { r.left, r.bottom - 1 } },
        true, true);
    return TRUE;
}
