/*
 * Builds Bitmap objects over 32-bit pixel memory, which is either freshly allocated and owned
 * (freed by FreePixels) or borrowed from the caller. It sets row0 and the stride so that row(y)
 * walks top-down or bottom-up.
 */
#include "platform/gdi/bitmap.h"

#include <cstdlib>

namespace platform {

std::unique_ptr<Bitmap> Bitmap::create(LONG width, LONG height, int depth, bool bottom_up)
{
    return allocate(width, height, depth, bottom_up, true);
}

std::unique_ptr<Bitmap> Bitmap::create_uninitialized(LONG width, LONG height, int depth, bool bottom_up)
{
    return allocate(width, height, depth, bottom_up, false);
}

std::unique_ptr<Bitmap> Bitmap::allocate(LONG width, LONG height, int depth, bool bottom_up, bool zeroed)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    // Computed in 64 bits so width times height cannot overflow; for example, 20000 x 20000 gives
    // 400,000,000, which is over max_pixels (268,435,456) and is refused.
    const std::uint64_t count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (count > max_pixels)
        return nullptr;
    std::unique_ptr<Bitmap> bitmap(new Bitmap);
    // calloc: large blocks come straight from the kernel already zeroed, so a
    // bitmap about to be filled by SetDIBits is not cleared twice.
    bitmap->m_owned.reset(static_cast<std::uint32_t*>(
        zeroed ? std::calloc(count, sizeof(std::uint32_t)) : std::malloc(count * sizeof(std::uint32_t))));
    if (!bitmap->m_owned)
        return nullptr;
    bitmap->m_width = width;
    bitmap->m_height = height;
    bitmap->m_depth = depth;
    if (bottom_up) {
        bitmap->m_stride = -static_cast<std::ptrdiff_t>(width);
        // For bottom-up, row0 is the last row in memory and the stride is negative; for example, a
        // 4x3 bitmap has row0 at word 8 and row(2) at word 0.
        bitmap->m_row0 = bitmap->m_owned.get() + (count - static_cast<std::uint64_t>(width));
    } else {
        bitmap->m_stride = width;
        bitmap->m_row0 = bitmap->m_owned.get();
    }
    return bitmap;
}

std::unique_ptr<Bitmap> Bitmap::borrow(std::uint32_t* pixels, LONG width, LONG height, std::ptrdiff_t stride, int depth)
{
    // The stride's magnitude must be at least the width; it may be negative, and `pixels` is then
    // the top row.
    if (!pixels || width <= 0 || height <= 0 || (stride < width && stride > -static_cast<std::ptrdiff_t>(width)))
        return nullptr;
    std::unique_ptr<Bitmap> bitmap(new Bitmap);
    bitmap->m_width = width;
    bitmap->m_height = height;
    bitmap->m_depth = depth;
    bitmap->m_stride = stride;
    bitmap->m_row0 = pixels;
    return bitmap;
}

} // namespace platform
