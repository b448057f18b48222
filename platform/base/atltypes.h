// The framework's point, size and rectangle classes over the Win32 records.
#pragma once

#include "platform/base/types.h"

#include <algorithm>

class CSize : public SIZE {
public:
    CSize() = default;
    CSize(int x, int y) : SIZE { x, y } { }
    CSize(SIZE s) : SIZE(s) { }
};

class CPoint : public POINT {
public:
    CPoint() = default;
    CPoint(int x_, int y_) : POINT { x_, y_ } { }
    CPoint(POINT p) : POINT(p) { }
    // From a mouse message's lParam: signed 16-bit x and y.
    explicit CPoint(LPARAM lParam)
        : POINT { static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam))),
            static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam))) }
    {
    }
    void Offset(int dx, int dy)
    {
        x += dx;
        y += dy;
    }
    CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
    CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
    // The difference of two points is a size: (5,7) minus (2,3) gives CSize(3,4).
    CSize operator-(POINT p) const { return CSize(x - p.x, y - p.y); }
};

class CRect : public RECT {
public:
    CRect() = default;
    CRect(int l, int t, int r, int b) : RECT { l, t, r, b } { }
    CRect(const RECT& r) : RECT(r) { }
    CRect(POINT p, SIZE s) : RECT { p.x, p.y, p.x + s.cx, p.y + s.cy } { }
    // These conversions let a CRect be passed wherever a RECT pointer is taken.
    operator RECT*() { return this; }
    operator const RECT*() const { return this; }
    // Width and Height are negative when the edges are reversed; nothing normalizes them first.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Integer division truncates toward zero: left -3 and right 0 give a centre x of -1.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // A zero or negative width or height counts as empty, so (0,0,0,5) is empty.
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // The right and bottom edges are exclusive: (10,5) is not inside (0,0,10,10).
    bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b) { *this = CRect(l, t, r, b); }
    void SetRectEmpty() { *this = CRect(); }
    void OffsetRect(int dx, int dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
    void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
    void MoveToX(int x) { OffsetRect(x - left, 0); }
    void MoveToY(int y) { OffsetRect(0, y - top); }
    // Each side moves by dx and dy, so width grows by twice dx: inflating (0,0,10,10) by 2 gives
    // (-2,-2,12,12).
    void InflateRect(int dx, int dy)
    {
        left -= dx;
        right += dx;
        top -= dy;
        bottom += dy;
    }
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    // Empty (all zero) when they do not overlap; returns whether they do.
    bool IntersectRect(const RECT& a, const RECT& b)
    {
        // (0,0,10,10) with (5,5,20,20) gives (5,5,10,10); (0,0,5,5) with (6,6,9,9) gives
        // (6,6,5,5), which is empty and becomes all zero.
        CRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom));
        *this = r.IsRectEmpty() ? CRect() : r;
        return !IsRectEmpty();
    }
    bool UnionRect(const RECT& a, const RECT& b)
    {
        const CRect ca(a);
        const CRect cb(b);
        // An empty input is ignored so that its position cannot stretch the union; when both are
        // empty the result is b and the return is false.
        if (ca.IsRectEmpty())
            *this = cb;
        else if (cb.IsRectEmpty())
            *this = ca;
        else
            *this = CRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom));
        return !IsRectEmpty();
    }
    // Swapping the edges that are out of order makes Width and Height non-negative.
    void NormalizeRect()
    {
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
    }
};
