// A small memory DC for drawing tests, and pictures of its pixels as text:
// one character per pixel, looked up in a legend of colours.
#pragma once

#include "platform/gdi/gdi.h"

#include <map>
#include <string>
#include <vector>

namespace rovana::test {

class Canvas {
public:
    Canvas(int width, int height, COLORREF background = RGB(255, 255, 255))
        : m_width(width), m_height(height)
    {
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateCompatibleBitmap(m_dc, width, height);
        m_old = SelectObject(m_dc, m_bitmap);
        fill(background);
    }
    ~Canvas()
    {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc() const { return m_dc; }
    HBITMAP bitmap() const { return m_bitmap; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    void fill(COLORREF colour)
    {
        // Bypasses the DC's clip: the whole bitmap.
        BITMAPINFO info {};
        info.bmiHeader.biWidth = m_width;
        info.bmiHeader.biHeight = -m_height;
        info.bmiHeader.biBitCount = 32;
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(m_width * m_height),
            (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour));
        SetDIBits(m_dc, m_bitmap, 0, static_cast<UINT>(m_height), pixels.data(), &info, DIB_RGB_COLORS);
    }

    COLORREF at(int x, int y) const
    {
        BITMAPINFO info {};
        info.bmiHeader.biWidth = m_width;
        info.bmiHeader.biHeight = -m_height;
        info.bmiHeader.biBitCount = 32;
        std::vector<std::uint32_t> row(static_cast<std::size_t>(m_width));
        GetDIBits(m_dc, m_bitmap, static_cast<UINT>(y), 1, row.data(), &info, DIB_RGB_COLORS);
        const std::uint32_t p = row[static_cast<std::size_t>(x)];
        return RGB(static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p));
    }

    // The pixels as rows of legend characters; '?' for a colour not in the legend.
    std::string picture(const std::map<char, COLORREF>& legend) const
    {
        std::string out;
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                char c = '?';
                for (const auto& [key, colour] : legend)
                    if (colour == at(x, y))
                        c = key;
                out += c;
            }
            out += '\n';
        }
        return out;
    }

private:
    int m_width;
    int m_height;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
};

// Joins picture rows with newlines.
inline std::string rows(std::initializer_list<const char*> lines)
{
    std::string out;
    for (const char* line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

} // namespace rovana::test
