/*
 * Builds pixel regions stored as bands of sorted spans, and answers queries and set operations on
 * them. Every builder works row by row. It appends a band's spans with add_span, or pushes them
 * directly when they cannot touch, and then closes the band with end_band. end_band drops empty
 * bands and merges a band into the one above when they touch and hold equal spans, so bands must
 * be built top to bottom. combine cuts both regions at every band edge and, for each slice, merges
 * the two span lists with an edge sweep. Point and rectangle queries use the band order to search
 * or to stop early.
 */
#include "platform/gdi/region.h"

#include "platform/gdi/gdi_constants.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace platform {

namespace {

// Decides whether a stretch belongs to the result from whether it lies in each operand; e.g. Diff
// keeps stretches that are in a but not in b.
bool apply(Region::Op op, bool in_a, bool in_b)
{
    switch (op) {
    case Region::Op::And:
        return in_a && in_b;
    case Region::Op::Or:
        return in_a || in_b;
    case Region::Op::Xor:
        return in_a != in_b;
    case Region::Op::Diff:
        return in_a && !in_b;
    }
    return false;
}

// The edges of one sorted list of disjoint spans, left to right: inside
// after a span's left edge, outside after its right one.
class Edges {
public:
    explicit Edges(std::span<const Region::Span> spans) : m_spans(spans) { }
    static constexpr LONG none = std::numeric_limits<LONG>::max();
    // Returns the current span's left edge while outside and its right edge while inside, or none
    // once every span has been passed.
    LONG next() const
    {
        if (m_index >= m_spans.size())
            return none;
        return m_inside ? m_spans[m_index].right : m_spans[m_index].left;
    }
    // Passes the edge at x, if the next one is there.
    void pass(LONG x)
    {
        // Only a list whose next edge is at x moves, so calling pass on both lists with their
        // common minimum advances them in step.
        if (next() != x)
            return;
        if (m_inside)
            ++m_index;
        m_inside = !m_inside;
    }
    bool inside() const { return m_inside; }

private:
    std::span<const Region::Span> m_spans;
    std::size_t m_index = 0;
    bool m_inside = false;
};

} // namespace

void Region::add_span(std::size_t first, LONG left, LONG right)
{
    if (left >= right)
        return;
    // size() > first means this band already holds a span, so a span never joins one from the band
    // above. For example, [0,5) followed by [5,9) becomes [0,9).
    if (m_spans.size() > first && m_spans.back().right == left)
        m_spans.back().right = right;
    else
        m_spans.push_back({ left, right });
}

void Region::end_band(LONG top, LONG bottom, std::size_t first)
{
    const std::size_t count = m_spans.size() - first;
    // A band with no spans or no rows is discarded, together with any spans it appended.
    if (count == 0 || top >= bottom) {
        m_spans.resize(first);
        return;
    }
    if (!m_bands.empty()) {
        Stored& above = m_bands.back();
        const auto new_spans = m_spans.begin() + static_cast<std::ptrdiff_t>(first);
        // Merging needs touching rows and identical span lists. Rows 3 and 4 of a rectangle, each
        // holding [2,8), become one band over rows [3,5), and the second copy of the spans is
        // removed.
        if (above.bottom == top && above.count == count
            && std::equal(new_spans, m_spans.end(), m_spans.begin() + above.first)) {
            above.bottom = bottom;
            m_spans.resize(first);
            return;
        }
    }
    m_bands.push_back({ top, bottom, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count) });
}

namespace {

// Appends to `out`'s band being built the spans where `op` of the two lists
// holds; both lists sorted and disjoint, and so are the spans added.
template <class AddSpan>
void combine_spans(std::span<const Region::Span> a, std::span<const Region::Span> b, Region::Op op, AddSpan add)
{
    // Sweeps every edge of both lists in order. Between two consecutive edges, membership in each
    // list is constant, so op decides the whole stretch. Example: a [0,10), b [5,15) with Xor
    // gives edges 0, 5, 10, 15 and the result [0,5), [10,15).
    Edges ea(a), eb(b);
    LONG x = std::min(ea.next(), eb.next());
    while (x != Edges::none) {
        ea.pass(x);
        eb.pass(x);
        const LONG next = std::min(ea.next(), eb.next());
        // Past the last edge both lists are outside, and every op gives false there, so the sweep
        // can stop.
        if (next == Edges::none)
            break;
        if (apply(op, ea.inside(), eb.inside()))
            add(x, next);
        x = next;
    }
}

// First pixel column whose centre lies at or right of `edge`, and one past
// the last whose centre lies at or left of it.
LONG to_column(double x)
{
    // The value is clamped before conversion, so huge values give the LONG limits instead of a
    // conversion out of range.
    return static_cast<LONG>(std::clamp(x, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}
// Column c has its centre at c + 0.5: an edge at 3.5 gives column 3, and one at 3.6 gives column
// 4.
LONG first_column_from(double edge) { return to_column(std::ceil(edge - 0.5)); }
// An edge at 7.5 gives 8, so column 7, whose centre lies on the edge, is included.
LONG end_column_to(double edge) { return to_column(std::floor(edge - 0.5) + 1); }

// Moves a coordinate, stopping at the ends of the LONG range.
LONG moved(LONG v, LONG by)
{
    // The sum is taken in 64 bits and then clamped, so INT32_MAX moved by 1 stays INT32_MAX.
    return static_cast<LONG>(std::clamp<std::int64_t>(std::int64_t { v } + by, INT32_MIN, INT32_MAX));
}

} // namespace

Region::Region(const RECT& rect)
{
    // An empty or inverted rect gives the empty region.
    if (rect.left < rect.right && rect.top < rect.bottom) {
        m_bands.push_back({ rect.top, rect.bottom, 0, 1 });
        m_spans.push_back({ rect.left, rect.right });
    }
}

Region Region::rounded_rect(const RECT& rect, int corner_width, int corner_height)
{
    if (rect.left >= rect.right || rect.top >= rect.bottom)
        return {};
    const double width = static_cast<double>(rect.right) - rect.left, height = static_cast<double>(rect.bottom) - rect.top;
    // a and b are the corner ellipse's semi-axes, capped at half the box; when either is below one
    // pixel, the corners are square.
    const double a = std::min<double>(std::abs(static_cast<double>(corner_width)), width) / 2.0;
    const double b = std::min<double>(std::abs(static_cast<double>(corner_height)), height) / 2.0;
    if (a < 1.0 || b < 1.0)
        return Region(rect);
    Region out;
    const LONG first = std::max(rect.top, -coordinate_limit), end = std::min(rect.bottom, coordinate_limit);
    for (LONG y = first; y < end; ++y) {
        const double centre = y + 0.5;
        double dy = 0;
        // dy is how far the row centre lies inside the top or bottom corner zone; rows between the
        // zones get 0 and so the full width.
        if (centre < rect.top + b)
            dy = rect.top + b - centre;
        else if (centre > rect.bottom - b)
            dy = centre - (rect.bottom - b);
        // This is the half-width of the corner ellipse at this row, and max guards against a
        // slightly negative value from rounding. Example: a 10×10 rect with corner 10 has a = b =
        // 5; row 0 has dy 4.5 and dx about 2.18, so its edges are 2.82 and 7.18 and its span is
        // [3,7).
        const double dx = a * std::sqrt(std::max(0.0, 1.0 - (dy / b) * (dy / b)));
        const LONG left = std::max(rect.left, first_column_from(rect.left + a - dx));
        const LONG right = std::min(rect.right, end_column_to(rect.right - a + dx));
        // Each row is its own band, and end_band merges equal neighbours, so the straight middle
        // rows become one band.
        const std::size_t first = out.m_spans.size();
        out.add_span(first, left, right);
        out.end_band(y, y + 1, first);
    }
    return out;
}

Region Region::ellipse(const RECT& rect)
{
    constexpr LONG widest = 0x7FFFFFFF;
    // The corner sizes are the full width and height, computed in 64 bits and capped to fit an
    // int; rounded_rect then caps them again to the box.
    auto side = [](LONG from, LONG to) { return static_cast<LONG>(std::min<std::int64_t>(std::int64_t { to } - from, widest)); };
    return rounded_rect(rect, side(rect.left, rect.right), side(rect.top, rect.bottom));
}

Region Region::polygon(const POINT* points, int count, bool winding, LONG first_row, LONG end_row)
{
    if (!points || count < 3)
        return {};
    LONG top = std::numeric_limits<LONG>::max(), bottom = std::numeric_limits<LONG>::min();
    for (int i = 0; i < count; ++i) {
        top = std::min(top, points[i].y);
        bottom = std::max(bottom, points[i].y);
    }
    // The vertical extent comes from the points, narrowed to the requested rows and to the
    // coordinate limit.
    top = std::max({ top, first_row, -coordinate_limit });
    bottom = std::min({ bottom, end_row, coordinate_limit });
    Region out;
    struct Crossing {
        double x;
        int direction;
    };
    std::vector<Crossing> crossings;
    for (LONG y = top; y < bottom; ++y) {
        const double centre = y + 0.5;
        crossings.clear();
        for (int i = 0; i < count; ++i) {
            const POINT p = points[i];
            const POINT q = points[(i + 1) % count];
            if (p.y == q.y)
                continue;
            const bool down = q.y > p.y;
            const double y0 = down ? p.y : q.y, y1 = down ? q.y : p.y;
            // The test is half-open on y, so a vertex shared by two edges is counted once.
            if (centre < y0 || centre >= y1)
                continue;
            const double x = p.x + (centre - p.y) * (static_cast<double>(q.x) - p.x) / (static_cast<double>(q.y) - p.y);
            // direction is +1 for an edge going down and -1 for one going up; the crossing's x is
            // interpolated linearly along the edge.
            crossings.push_back({ x, down ? 1 : -1 });
        }
        std::sort(crossings.begin(), crossings.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
        const std::size_t first = out.m_spans.size();
        int inside = 0;
        for (std::size_t k = 0; k + 1 < crossings.size(); ++k) {
            // Between crossings k and k+1 the pixels are filled when the winding sum is nonzero,
            // or, in alternate mode, when an odd number of crossings have been passed. Example:
            // the square (0,0),(4,0),(4,4),(0,4) crosses row 0 at x 0 (-1) and x 4 (+1), giving
            // the span [0,4).
            inside += winding ? crossings[k].direction : 1;
            const bool filled = winding ? inside != 0 : (inside % 2) != 0;
            if (filled)
                out.add_span(first, first_column_from(crossings[k].x), first_column_from(crossings[k + 1].x));
        }
        // Crossings are sorted, so the spans are sorted and disjoint.
        out.end_band(y, y + 1, first);
    }
    return out;
}

Region Region::from_pixels(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride,
    std::uint32_t key, LONG dx, LONG dy)
{
    Region out;
    if (!pixels || width <= 0 || height <= 0)
        return out;
    // Only the low 24 bits are compared, so the top byte of the key and of the pixels is ignored.
    key &= 0xFFFFFF;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = pixels + y * stride;
        const std::size_t first = out.m_spans.size();
        int x = 0;
        // Runs of non-key pixels become spans. Runs are separated by key pixels, so they never
        // touch and can be pushed without add_span.
        while (x < width) {
            while (x < width && (row[x] & 0xFFFFFF) == key)
                ++x;
            const int start = x;
            while (x < width && (row[x] & 0xFFFFFF) != key)
                ++x;
            if (x > start)
                out.m_spans.push_back({ start + dx, x + dx });
        }
        // Rows made only of key pixels are dropped by end_band.
        out.end_band(y + dy, y + 1 + dy, first);
    }
    return out;
}

Region Region::from_rows(LONG top, const std::vector<Span>& rows)
{
    Region out;
    // Entry i covers row top + i; an empty span leaves its row out, and equal neighbouring rows
    // merge.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t first = out.m_spans.size();
        out.add_span(first, rows[i].left, rows[i].right);
        out.end_band(top + static_cast<LONG>(i), top + static_cast<LONG>(i) + 1, first);
    }
    return out;
}

RECT Region::box() const
{
    if (m_bands.empty())
        return {};
    // Top and bottom come from the first and last band. Because spans are sorted, each band's
    // first and last span give its left and right extent. The empty region gives an all-zero RECT.
    RECT r { std::numeric_limits<LONG>::max(), m_bands.front().top, std::numeric_limits<LONG>::min(),
        m_bands.back().bottom };
    for (const Stored& band : m_bands) {
        r.left = std::min(r.left, m_spans[band.first].left);
        r.right = std::max(r.right, m_spans[band.first + band.count - 1].right);
    }
    return r;
}

int Region::type() const
{
    if (m_bands.empty())
        return NULLREGION;
    // A single span in total can only be one band holding one span, that is, a single rectangle.
    return m_spans.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool Region::contains(LONG x, LONG y) const
{
    // Finds the first band whose bottom lies below y; if that band starts below y, then y is in a
    // gap or outside the region.
    auto stored = std::upper_bound(
        m_bands.begin(), m_bands.end(), y, [](LONG value, const Stored& b) { return value < b.bottom; });
    if (stored == m_bands.end() || stored->top > y)
        return false;
    const auto spans = band(static_cast<std::size_t>(stored - m_bands.begin())).spans;
    // The same search is made on span right edges; spans are half-open, so points on the right or
    // bottom edge are outside.
    auto span = std::upper_bound(spans.begin(), spans.end(), x, [](LONG value, const Span& s) { return value < s.right; });
    return span != spans.end() && span->left <= x;
}

bool Region::intersects(const RECT& rect) const
{
    if (rect.left >= rect.right || rect.top >= rect.bottom)
        return false;
    // Bands and spans are sorted, so the loops skip whatever lies above rect and stop at the first
    // band below it or the first span right of it.
    for (const Band& band : bands()) {
        if (band.bottom <= rect.top)
            continue;
        if (band.top >= rect.bottom)
            break;
        for (const Span& span : band.spans) {
            if (span.left >= rect.right)
                break;
            if (span.right > rect.left)
                return true;
        }
    }
    return false;
}

void Region::offset(LONG dx, LONG dy)
{
    for (Stored& band : m_bands) {
        band.top = moved(band.top, dy);
        band.bottom = moved(band.bottom, dy);
    }
    // All bands share one span array, so the horizontal move is a single pass over the spans.
    for (Span& span : m_spans) {
        span.left = moved(span.left, dx);
        span.right = moved(span.right, dx);
    }
}

std::vector<RECT> Region::rects() const
{
    std::vector<RECT> out;
    // Exactly one RECT is made per stored span, since each span belongs to one band.
    out.reserve(m_spans.size());
    for (const Band& band : bands())
        for (const Span& span : band.spans)
            out.push_back({ span.left, band.top, span.right, band.bottom });
    return out;
}

namespace {

bool boxes_overlap(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool box_covers(const RECT& outer, const RECT& inner)
{
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right
        && outer.bottom >= inner.bottom;
}

} // namespace

Region Region::combine(const Region& a, const Region& b, Op op)
{
    // Clipping mostly meets regions that are apart, or a rectangle around
    // the other region: those need no band walk.
    if (a.empty() || b.empty()) {
        // With an empty operand, And gives empty and Diff of an empty a gives empty; otherwise the
        // result is the non-empty operand, or b when both are empty.
        if (op == Op::And || (op == Op::Diff && a.empty()))
            return Region();
        return a.empty() ? b : a;
    }
    const RECT box_a = a.box(), box_b = b.box();
    // Disjoint bounding boxes make And empty and Diff equal to a; Or and Xor still go through the
    // walk.
    if (!boxes_overlap(box_a, box_b)) {
        if (op == Op::And)
            return Region();
        if (op == Op::Diff)
            return a;
    } else if (op == Op::And) {
        // Under And, a single rectangle covering the other region's box leaves that region
        // unchanged.
        if (b.m_spans.size() == 1 && box_covers(box_b, box_a))
            return a;
        if (a.m_spans.size() == 1 && box_covers(box_a, box_b))
            return b;
    }
    std::vector<LONG> ys;
    // Each region's band tops and bottoms are already ascending, so merging the two halves and
    // removing duplicates gives every edge in order.
    ys.reserve(2 * (a.m_bands.size() + b.m_bands.size()));
    for (const auto& band : a.m_bands) {
        ys.push_back(band.top);
        ys.push_back(band.bottom);
    }
    const auto middle = ys.size();
    for (const auto& band : b.m_bands) {
        ys.push_back(band.top);
        ys.push_back(band.bottom);
    }
    std::inplace_merge(ys.begin(), ys.begin() + static_cast<std::ptrdiff_t>(middle), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    Region out;
    out.m_spans.reserve(a.m_spans.size() + b.m_spans.size());
    std::size_t ia = 0, ib = 0;
    // Each slice [ys[k], ys[k+1]) lies wholly inside or wholly outside every band of either
    // region, so at most one band from each decides it.
    for (std::size_t k = 0; k + 1 < ys.size(); ++k) {
        const LONG y = ys[k];
        // ia and ib only move forward, past bands that end at or above the slice.
        while (ia < a.m_bands.size() && a.m_bands[ia].bottom <= y)
            ++ia;
        while (ib < b.m_bands.size() && b.m_bands[ib].bottom <= y)
            ++ib;
        const bool in_a = ia < a.m_bands.size() && a.m_bands[ia].top <= y;
        const bool in_b = ib < b.m_bands.size() && b.m_bands[ib].top <= y;
        if (!in_a && !in_b)
            continue;
        if (op == Op::And && (!in_a || !in_b))
            continue;
        const std::size_t first = out.m_spans.size();
        // A side whose region does not cover the slice contributes no spans.
        combine_spans(in_a ? a.band(ia).spans : std::span<const Span>(), in_b ? b.band(ib).spans : std::span<const Span>(),
            op, [&](LONG left, LONG right) { out.add_span(first, left, right); });
        // end_band merges slices with equal results, so two stacked equal rectangles combined with
        // Or become one band.
        out.end_band(y, ys[k + 1], first);
    }
    return out;
}

Region Region::intersected(const RECT& rect) const { return combine(*this, Region(rect), Op::And); }

} // namespace platform
