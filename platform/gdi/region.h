// A set of pixels as horizontal bands, each a sorted list of disjoint
// [left, right) spans. Bands are sorted top to bottom, never overlap, never
// hold an empty span list, and two touching bands never have equal spans, so
// equal sets have equal representations.
#pragma once

#include "platform/base/types.h"

#include <cstdint>
#include <vector>

namespace platform {

class Region {
public:
    struct Span {
        LONG left = 0;
        LONG right = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };
    struct Band {
        LONG top = 0;
        LONG bottom = 0;
        std::vector<Span> spans;
        friend bool operator==(const Band&, const Band&) = default;
    };
    enum class Op { And, Or, Xor, Diff };

    Region() = default;
    explicit Region(const RECT& rect);

    // Shapes are built row by row; rows outside +-coordinate_limit are left
    // out, so absurd coordinates cost no time or memory.
    static constexpr LONG coordinate_limit = 1 << 15;

    static Region rounded_rect(const RECT& rect, int corner_width, int corner_height);
    static Region ellipse(const RECT& rect);
    // Polygon scan conversion with pixel centres (x + 0.5, y + 0.5); `winding`
    // false = alternate. Only rows within [first_row, end_row) are made.
    static Region polygon(const POINT* points, int count, bool winding, LONG first_row = -coordinate_limit,
        LONG end_row = coordinate_limit);
    // Pixels of a 32-bit surface (0x00RRGGBB words, `stride` in words) that
    // differ from `key` (compared without the top byte), offset by (dx, dy). One pass over the pixels.
    static Region from_pixels(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride,
        std::uint32_t key, LONG dx = 0, LONG dy = 0);

    // Rows top, top + 1, ... each covering one span (an empty span leaves the row out).
    static Region from_rows(LONG top, const std::vector<Span>& rows);

    bool empty() const { return m_bands.empty(); }
    RECT box() const;
    // NULLREGION, SIMPLEREGION or COMPLEXREGION.
    int type() const;
    bool contains(LONG x, LONG y) const;
    bool intersects(const RECT& rect) const;
    void offset(LONG dx, LONG dy);
    std::vector<RECT> rects() const;
    const std::vector<Band>& bands() const { return m_bands; }

    static Region combine(const Region& a, const Region& b, Op op);
    Region intersected(const RECT& rect) const;

    friend bool operator==(const Region&, const Region&) = default;

private:
    // Appends a band, merging it into the previous one when it continues it.
    void push_band(LONG top, LONG bottom, std::vector<Span>&& spans);

    std::vector<Band> m_bands;
};

} // namespace platform
