// KeptPicture: a picture a window keeps from one paint to the next, held
// selected in a memory DC of its own, so that drawing into it and copying
// it (to the screen, to a control above) need no DC made per paint. The
// bitmap and the DC are the object's own. UI thread.
#pragma once

#include "platform/gdi/cdc.h"

class KeptPicture {
public:
    KeptPicture() = default;
    ~KeptPicture();
    KeptPicture(const KeptPicture&) = delete;
    KeptPicture& operator=(const KeptPicture&) = delete;

    // Makes the picture `width` x `height`: a new black bitmap, or with
    // `keep_pixels` the present one when it has that size already. False
    // (and no picture) when the bitmap or the DC cannot be made.
    bool Prepare(CDC* compatible, int width, int height, bool keep_pixels);
    bool Has(int width, int height) const;
    explicit operator bool() const { return m_hFirst != nullptr; }
    // The DC holding the picture; draw in SaveDC/RestoreDC so that every
    // drawing starts in the state the DC was made with.
    CDC* DC() { return &m_dc; }
    void Reset();

private:
    CBitmap m_bitmap;
    CDC m_dc;
    HGDIOBJ m_hFirst = nullptr; // what the DC held before the picture; null when it holds none
    int m_nWidth = 0;
    int m_nHeight = 0;
};
