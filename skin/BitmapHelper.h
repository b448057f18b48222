// CBitmapHelper: DIB headers for bitmaps, and .bmp files written from them.
// The headers are owning values (no memory for the caller to free by hand).
// UI thread.
#pragma once

#include "platform/base/atltypes.h"
#include "platform/gdi/gdi.h"

#include <cstdint>
#include <string>
#include <vector>

// A BITMAPINFO with its colour table, in one owned block.
class BitmapInfoBlock {
public:
    BitmapInfoBlock() = default;
    explicit BitmapInfoBlock(std::size_t bytes);
    BITMAPINFO* get() { return m_bytes.empty() ? nullptr : reinterpret_cast<BITMAPINFO*>(m_bytes.data()); }
    const BITMAPINFO* get() const { return m_bytes.empty() ? nullptr : reinterpret_cast<const BITMAPINFO*>(m_bytes.data()); }
    BITMAPINFO* operator->() { return get(); }
    std::size_t size() const { return m_bytes.size(); }
    explicit operator bool() const { return !m_bytes.empty(); }

private:
    std::vector<std::uint8_t> m_bytes; // vector storage is aligned for the header's fields
};

class CBitmapHelper {
public:
    // Header and zeroed colour table for that size and depth (rounded up to
    // 1, 4, 8, 16, 24 or 32 bits); bottom-up, uncompressed.
    static BitmapInfoBlock CreateBitmapInfo(int width, int height, int bitCount);
    // The same from the bitmap's own size, planes and depth; empty for a null bitmap.
    static BitmapInfoBlock CreateBitmapInfoFromBitmap(HBITMAP bitmap);
    // Writes the bitmap as a .bmp file at its own depth (24 or 32 bits),
    // always overwriting. `dc` null: the screen DC. FALSE on any failed step.
    static BOOL SaveBitmap(const std::wstring& path, HBITMAP bitmap, HDC dc = nullptr);
    // Rewrites a .bmp file at another depth (24 or 32); TRUE without writing when it already has it.
    static BOOL ConvertBitmapFile(const std::wstring& path, int bitCount);
    // The file's picture size; (-1, -1) when it is not a bitmap we read.
    static CSize GetBitmapFileSize(const std::wstring& path);
};
