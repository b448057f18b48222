// A set of pixels as horizontal bands, each a sorted list of disjoint
// [left, right) spans. Bands are sorted top to bottom, never overlap, never
// hold an empty span list, and two touching bands never have equal spans, so
// equal sets have equal representations. The spans of all bands lie in one
// array, band after band, so a copy costs two allocations whatever the shape.
#pragma once

#include "platform/base/types.h"

#include <cstdint>
#include <span>
#include <vector>

namespace platform {

class Region {
public:
    struct Span {
        LONG left = 0;
        LONG right = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };
    // A band as callers see it: rows [top, bottom), covered by `spans`.
    struct Band {
        LONG top = 0;
        LONG bottom = 0;
        std::span<const Span> spans;
    };
    enum class Op { And, Or, Xor, Diff };

    // The bands of a region, top to bottom; valid while the region is unchanged.
    class Bands {
    public:
        class iterator {
        public:
            iterator(const Region* region, std::size_t index) : m_region(region), m_index(index) { }
            Band operator*() const { return m_region->band(m_index); }
            iterator& operator++()
            {
                ++m_index;
                return *this;
            }
            friend bool operator==(const iterator&, const iterator&) = default;

        private:
            const Region* m_region;
            std::size_t m_index;
        };
        explicit Bands(const Region* region) : m_region(region) { }
        iterator begin() const { return { m_region, 0 }; }
        iterator end() const { return { m_region, m_region->m_bands.size() }; }
        std::size_t size() const { return m_region->m_bands.size(); }

    private:
        const Region* m_region;
    };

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
    Bands bands() const { return Bands(this); }

    static Region combine(const Region& a, const Region& b, Op op);
    Region intersected(const RECT& rect) const;

    friend bool operator==(const Region&, const Region&) = default;

private:
    // A band as stored: its spans are m_spans[first, first + count).
    struct Stored {
        LONG top = 0;
        LONG bottom = 0;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        friend bool operator==(const Stored&, const Stored&) = default;
    };

    Band band(std::size_t index) const
    {
        const Stored& b = m_bands[index];
        return { b.top, b.bottom, std::span<const Span>(m_spans.data() + b.first, b.count) };
    }
    // Appends a span to the band being built (its spans start at m_spans[first]),
    // joining it to the last one when they touch.
    void add_span(std::size_t first, LONG left, LONG right);
    // Ends the band being built: rows [top, bottom) get the spans from
    // m_spans[first] on. An empty band is dropped; one equal to the band
    // above it and touching it extends that band.
    void end_band(LONG top, LONG bottom, std::size_t first);

    std::vector<Stored> m_bands;
    std::vector<Span> m_spans;
};

} // namespace platform
