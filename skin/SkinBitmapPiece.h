// One lent skin bitmap of a list, header or scroll bar, with its size, and
// what those controls share to draw it: opaque copies (SRCCOPY, no colour
// key) into an off-screen context. The resource store owns the bitmap; a
// piece keeps only its handle and never deletes it. A missing bitmap has
// size 0 and draws nothing. UI thread.
#pragma once

#include "platform/gdi/cdc.h"

class CSkinBitmapPiece {
public:
    // Lets go of the bitmap held before (without deleting it), takes `bitmap` and reads its size.
    void Set(HBITMAP bitmap);
    HBITMAP Handle() const { return m_handle; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Copies the whole bitmap to (x, y), or the area w x h when given (cut, never stretched).
    void Draw(CDC& target, CDC& scratch, int x, int y) const { Draw(target, scratch, x, y, m_width, m_height); }
    void Draw(CDC& target, CDC& scratch, int x, int y, int w, int h) const;
    // The whole bitmap stretched into x, y, w, h; nothing for an empty area.
    void Stretch(CDC& target, CDC& scratch, int x, int y, int w, int h) const;

private:
    HBITMAP m_handle = nullptr;
    int m_width = 0;
    int m_height = 0;
};

// A double (a thumb position, a scroll amount) as an int: NaN is 0 and
// anything outside +-2^30 is held there, so the conversion is always defined
// and the sums made with it cannot overflow.
int SkinClampToInt(double value);
