/*
 * Keeps a row-major grid of COLORREF pixels, draws clipped rectangles, triangles and ellipses into
 * it, and writes it out as an uncompressed 24-bit BMP.
 */
#include "res/RgbImage.h"

#include <algorithm>

namespace res {

RgbImage::RgbImage(int width, int height, COLORREF fill)
    : m_width(width), m_height(height), m_pixels(static_cast<std::size_t>(width) * height, fill)
{
}

void RgbImage::set(int x, int y, COLORREF colour)
{
    // Writes outside the picture are dropped, so every drawing routine may pass off-image
    // coordinates.
    if (x >= 0 && y >= 0 && x < m_width && y < m_height)
        m_pixels[static_cast<std::size_t>(y) * m_width + x] = colour;
}

void RgbImage::fill_rect(int left, int top, int right, int bottom, COLORREF colour)
{
    // Right and bottom are exclusive, and the bounds are clamped to the picture first.
    for (int y = std::max(top, 0); y < std::min(bottom, m_height); ++y)
        for (int x = std::max(left, 0); x < std::min(right, m_width); ++x)
            set(x, y, colour);
}

void RgbImage::fill_triangle(POINT a, POINT b, POINT c, COLORREF colour)
{
    // Doubled coordinates so that pixel centres are integers.
    const auto edge = [](POINT p, POINT q, long x, long y) {
        // Twice the cross product of q−p and the point's offset from p. Its sign tells which side
        // of the edge p→q the point lies on.
        return (2L * q.x - 2L * p.x) * (y - 2L * p.y) - (2L * q.y - 2L * p.y) * (x - 2L * p.x);
    };
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            // The centre of pixel (x, y) in doubled units: pixel (0, 0) gives (1, 1).
            const long cx = 2L * x + 1, cy = 2L * y + 1;
            const long e1 = edge(a, b, cx, cy), e2 = edge(b, c, cx, cy), e3 = edge(c, a, cx, cy);
            // A pixel is inside when all three edges agree in sign, so either winding order fills.
            // A zero counts on both sides, so centres lying on an edge are drawn.
            if ((e1 >= 0 && e2 >= 0 && e3 >= 0) || (e1 <= 0 && e2 <= 0 && e3 <= 0))
                set(x, y, colour);
        }
}

void RgbImage::fill_ellipse(int left, int top, int right, int bottom, COLORREF colour)
{
    const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
    const double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            // Pixel centres are scaled to the unit circle. The loops are not clamped; set drops
            // the off-image pixels.
            const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            if (dx * dx + dy * dy <= 1.0)
                set(x, y, colour);
        }
}

namespace {

void put16(std::string& out, unsigned value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

} // namespace

std::string RgbImage::encode_bmp() const
{
    constexpr std::uint32_t kFileHeader = 14, kInfoHeader = 40;
    // Each row takes 3 bytes per pixel, rounded up to a multiple of 4: a width of 5 gives 15
    // bytes, rounded up to 16.
    const std::uint32_t stride = (static_cast<std::uint32_t>(m_width) * 3 + 3) & ~3u;
    const std::uint32_t data = stride * static_cast<std::uint32_t>(m_height);
    std::string out;
    out.reserve(kFileHeader + kInfoHeader + data);
    out += "BM";
    put32(out, kFileHeader + kInfoHeader + data);
    put32(out, 0);
    // Pixel data starts right after the 14-byte file header and the 40-byte info header, at offset
    // 54.
    put32(out, kFileHeader + kInfoHeader);
    put32(out, kInfoHeader);
    put32(out, static_cast<std::uint32_t>(m_width));
    put32(out, static_cast<std::uint32_t>(m_height)); // positive: bottom-up rows
    put16(out, 1);  // planes
    put16(out, 24); // bits per pixel
    put32(out, 0);  // BI_RGB
    put32(out, data);
    put32(out, 2835); // 72 dpi, in pixels per metre
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    // The bottom row goes first. Each pixel is written as blue, green, red, and zero bytes then
    // pad the row to the stride.
    for (int y = m_height - 1; y >= 0; --y) {
        const std::size_t row_start = out.size();
        for (int x = 0; x < m_width; ++x) {
            const COLORREF c = pixel(x, y);
            out += static_cast<char>(GetBValue(c));
            out += static_cast<char>(GetGValue(c));
            out += static_cast<char>(GetRValue(c));
        }
        out.resize(row_start + stride, '\0');
    }
    return out;
}

} // namespace res
