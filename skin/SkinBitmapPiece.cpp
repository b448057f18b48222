/*
 * Keeps a lent bitmap's handle and size and copies it into a target by selecting it into a scratch
 * context for one blit, then restoring that context's previous object. No context is left holding
 * the bitmap after a draw. SkinClampToInt turns doubles into ints that are always in range.
 */
#include "skin/SkinBitmapPiece.h"

#include "platform/gdi/gdi.h"

#include <algorithm>
#include <cmath>

void CSkinBitmapPiece::Set(HBITMAP bitmap)
{
    // Cleared first, so a null or unreadable handle leaves an empty piece rather than keeping the
    // previous bitmap's size.
    m_handle = nullptr;
    m_width = 0;
    m_height = 0;
    BITMAP info {};
    if (!bitmap || !::GetObject(bitmap, sizeof info, &info))
        return;
    m_handle = bitmap;
    m_width = info.bmWidth;
    // abs keeps the row count non-negative even when the height is reported as negative.
    m_height = std::abs(info.bmHeight);
}

void CSkinBitmapPiece::Draw(CDC& target, CDC& scratch, int x, int y, int w, int h) const
{
    if (!Handle() || w <= 0 || h <= 0)
        return;
    HGDIOBJ old = ::SelectObject(scratch, Handle());
    target.BitBlt(x, y, w, h, &scratch, 0, 0, SRCCOPY);
    ::SelectObject(scratch, old);
}

void CSkinBitmapPiece::Stretch(CDC& target, CDC& scratch, int x, int y, int w, int h) const
{
    if (!Handle() || w <= 0 || h <= 0)
        return;
    HGDIOBJ old = ::SelectObject(scratch, Handle());
    target.StretchBlt(x, y, w, h, &scratch, 0, 0, m_width, m_height, SRCCOPY);
    ::SelectObject(scratch, old);
}

int SkinClampToInt(double value)
{
    // Clamped before the cast, so the conversion stays defined: 3.0e9 becomes 1073741824, and -5.7
    // passes the clamp and truncates to -5.
    constexpr double limit = 1 << 30;
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::clamp(value, -limit, limit));
}
