// Pixel storage of a bitmap: 32-bit words 0x00RRGGBB (bytes B, G, R, X),
// rows `stride` words apart (negative for a bottom-up DIB section whose
// memory starts with the bottom row). The nominal depth is what the bitmap
// claims to be (GetObject, GetDIBits); the storage is always 32 bits.
#pragma once

#include <cstdlib>

#include "platform/base/types.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class Bitmap {
public:
    // Largest bitmap we allocate, in pixels: 16384 x 16384 is far beyond any
    // skin or screen, and bounds what a lying file header can make us allocate.
    static constexpr std::uint64_t max_pixels = 16384ull * 16384ull;

    // Zero-filled bitmap; null when a side is not positive or the size is too large.
    static std::unique_ptr<Bitmap> create(LONG width, LONG height, int depth, bool bottom_up = false);
    // The same with pixels of no defined value, for a caller that writes every one of them.
    static std::unique_ptr<Bitmap> create_uninitialized(LONG width, LONG height, int depth, bool bottom_up = false);
    // Borrows caller-owned pixels; the caller keeps them alive for the bitmap's life.
    static std::unique_ptr<Bitmap> borrow(std::uint32_t* pixels, LONG width, LONG height, std::ptrdiff_t stride,
        int depth = 32);

    LONG width() const { return m_width; }
    LONG height() const { return m_height; }
    int depth() const { return m_depth; }
    std::ptrdiff_t stride() const { return m_stride; }
    std::uint32_t* row(LONG y) { return m_row0 + y * m_stride; }
    const std::uint32_t* row(LONG y) const { return m_row0 + y * m_stride; }
    std::uint32_t pixel(LONG x, LONG y) const { return row(y)[x]; }
    // Lowest address of the pixel memory (the bottom row of a bottom-up bitmap).
    std::uint32_t* memory() { return m_stride < 0 ? row(m_height - 1) : m_row0; }
    bool bottom_up() const { return m_stride < 0; }

private:
    Bitmap() = default;
    static std::unique_ptr<Bitmap> allocate(LONG width, LONG height, int depth, bool bottom_up, bool zeroed);

    LONG m_width = 0;
    LONG m_height = 0;
    int m_depth = 32;
    std::ptrdiff_t m_stride = 0;
    std::uint32_t* m_row0 = nullptr;
    struct FreePixels {
        void operator()(std::uint32_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint32_t[], FreePixels> m_owned;
};

// COLORREF (0x00BBGGRR) and pixel word (0x00RRGGBB) conversions.
constexpr std::uint32_t pixel_of(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
constexpr COLORREF colorref_of(std::uint32_t p) { return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF); }

} // namespace platform
