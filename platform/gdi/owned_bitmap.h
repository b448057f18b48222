// A bitmap handle with one owner: moving hands the bitmap over, the last
// owner deletes it. For bitmaps passed between windows (the captured frames
// the defog viewer takes), so that no one deletes what it gave away.
#pragma once

#include "platform/gdi/gdi.h"

#include <utility>

namespace platform {

class OwnedBitmap {
public:
    OwnedBitmap() = default;
    explicit OwnedBitmap(HBITMAP bitmap) : m_bitmap(bitmap) { }
    OwnedBitmap(OwnedBitmap&& other) noexcept : m_bitmap(std::exchange(other.m_bitmap, nullptr)) { }
    OwnedBitmap& operator=(OwnedBitmap&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_bitmap, nullptr));
        return *this;
    }
    OwnedBitmap(const OwnedBitmap&) = delete;
    OwnedBitmap& operator=(const OwnedBitmap&) = delete;
    ~OwnedBitmap() { reset(); }

    HBITMAP get() const { return m_bitmap; }
    explicit operator bool() const { return m_bitmap != nullptr; }
    // Gives the handle up without deleting it.
    HBITMAP release() { return std::exchange(m_bitmap, nullptr); }
    void reset(HBITMAP bitmap = nullptr)
    {
        if (m_bitmap)
            ::DeleteObject(m_bitmap);
        m_bitmap = bitmap;
    }

private:
    HBITMAP m_bitmap = nullptr;
};

} // namespace platform
