// A 24-bit picture in memory, drawn by the resource builder and written as BMP.
#pragma once

#include "platform/base/types.h"

#include <string>
#include <vector>

namespace res {

// The colour that the skinned controls treat as transparent.
constexpr COLORREF kKeyColour = RGB(0xFF, 0x00, 0xFF);

class RgbImage {
public:
    RgbImage(int width, int height, COLORREF fill);
    int width() const { return m_width; }
    int height() const { return m_height; }
    COLORREF pixel(int x, int y) const { return m_pixels[static_cast<std::size_t>(y) * m_width + x]; }
    void set(int x, int y, COLORREF colour);
    void fill_rect(int left, int top, int right, int bottom, COLORREF colour);
    // A filled triangle; points in pixels, drawn by testing each pixel's centre.
    void fill_triangle(POINT a, POINT b, POINT c, COLORREF colour);
    void fill_ellipse(int left, int top, int right, int bottom, COLORREF colour);

    // A 24-bit bottom-up Windows BMP file (rows padded to 4 bytes).
    std::string encode_bmp() const;

private:
    int m_width;
    int m_height;
    std::vector<COLORREF> m_pixels;
};

} // namespace res
