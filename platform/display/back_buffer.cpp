/*
 * Keeps a top-level window's pixels either in a block from the display's allocator or in an owned
 * vector, with m_pixels pointing into whichever is live. resize clamps each side to 0..16384,
 * builds the new storage, copies the overlap and only then swaps it in. pixel and fill clip to the
 * buffer.
 */
#include "platform/display/back_buffer.h"

#include <algorithm>
#include <utility>

namespace platform {

// Larger than any screen we drive; a bigger request is a geometry fault and
// must not turn into a multi-gigabyte allocation.
constexpr int MAX_BACK_BUFFER_SIDE = 16384;

BackBuffer::BackBuffer(PixelAllocator allocator)
    : m_allocator(std::move(allocator))
{
}

void BackBuffer::resize(int width, int height)
{
    width = std::clamp(width, 0, MAX_BACK_BUFFER_SIDE);
    height = std::clamp(height, 0, MAX_BACK_BUFFER_SIDE);
    if (width == m_width && height == m_height)
        return;
    std::unique_ptr<PixelBlock> block;
    std::vector<std::uint32_t> memory;
    std::uint32_t* pixels = nullptr;
    // With no allocator, an empty size or a null block, a zeroed vector is used instead, and it is
    // empty when a side is zero.
    if (width > 0 && height > 0 && m_allocator)
        block = m_allocator(width, height);
    if (block)
        pixels = block->data(); // already zero
    else
        pixels = (memory = std::vector<std::uint32_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0)).data();
    int keep_w = std::min(width, m_width);
    int keep_h = std::min(height, m_height);
    // Copied before the swap, while row() still reads the old storage at the old width: 100x50
    // resized to 80x60 copies 50 rows of 80.
    for (int y = 0; y < keep_h; ++y)
        std::copy_n(row(y), keep_w, pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
    m_block = std::move(block);
    m_memory = std::move(memory);
    m_pixels = pixels;
    m_width = width;
    m_height = height;
}

std::uint32_t BackBuffer::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    return row(y)[x];
}

void BackBuffer::fill(const RECT& rect, std::uint32_t value)
{
    int left = std::max<int>(rect.left, 0);
    int top = std::max<int>(rect.top, 0);
    int right = std::min<int>(rect.right, m_width);
    int bottom = std::min<int>(rect.bottom, m_height);
    for (int y = top; y < bottom; ++y)
        std::fill(row(y) + left, row(y) + std::max(left, right), value);
}

} // namespace platform
