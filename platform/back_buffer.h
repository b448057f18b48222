// The pixels of one top-level window: 32-bit words 0x00RRGGBB (bytes B, G,
// R, X in memory), rows top-down without padding. Window DCs draw into the
// part of it that belongs to their window; the display back end shows it.
// Owned by the window layer; user-interface thread only.
#pragma once

#include "platform/types.h"

#include <cstdint>
#include <vector>

namespace platform {

class BackBuffer {
public:
    // Sizes below zero count as zero; contents are kept where they overlap
    // and new pixels are black.
    void resize(int width, int height);
    int width() const { return m_width; }
    int height() const { return m_height; }
    std::uint32_t* row(int y) { return m_pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width); }
    const std::uint32_t* row(int y) const { return m_pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width); }
    std::uint32_t* data() { return m_pixels.data(); }
    const std::uint32_t* data() const { return m_pixels.data(); }
    // The pixel at (x, y), 0 outside.
    std::uint32_t pixel(int x, int y) const;
    void fill(const RECT& rect, std::uint32_t value);

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint32_t> m_pixels;
};

} // namespace platform
