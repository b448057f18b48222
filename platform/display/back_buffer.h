// The pixels of one top-level window: 32-bit words 0x00RRGGBB (bytes B, G,
// R, X in memory), rows top-down without padding. Window DCs draw into the
// part of it that belongs to their window; the display back end shows it.
// Owned by the window layer; user-interface thread only.
#pragma once

#include "platform/base/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// Memory for a back buffer's pixels that the display can show without a copy
// (an X shared-memory segment). Zeroed when made; owned by the buffer.
class PixelBlock {
public:
    virtual ~PixelBlock() = default;
    virtual std::uint32_t* data() = 0;
};

// Makes a block of width*height words (both above zero), or returns nullptr
// when the display has none to give; the buffer then uses ordinary memory.
using PixelAllocator = std::function<std::unique_ptr<PixelBlock>(int width, int height)>;

class BackBuffer {
public:
    BackBuffer() = default;
    explicit BackBuffer(PixelAllocator allocator);
    BackBuffer(const BackBuffer&) = delete;
    BackBuffer& operator=(const BackBuffer&) = delete;

    // Sizes below zero count as zero; contents are kept where they overlap
    // and new pixels are black.
    void resize(int width, int height);
    int width() const { return m_width; }
    int height() const { return m_height; }
    std::uint32_t* row(int y) { return m_pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width); }
    const std::uint32_t* row(int y) const { return m_pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width); }
    std::uint32_t* data() { return m_pixels; }
    const std::uint32_t* data() const { return m_pixels; }
    // The pixel at (x, y), 0 outside.
    std::uint32_t pixel(int x, int y) const;
    void fill(const RECT& rect, std::uint32_t value);
    // The display's block that holds the pixels; nullptr while they are in
    // ordinary memory.
    const PixelBlock* block() const { return m_block.get(); }

private:
    PixelAllocator m_allocator;
    int m_width = 0;
    int m_height = 0;
    std::unique_ptr<PixelBlock> m_block;
    std::vector<std::uint32_t> m_memory; // the pixels when there is no block
    std::uint32_t* m_pixels = nullptr;   // into m_block or m_memory
};

} // namespace platform
