// The seam into the drawing layer for the window layer and image loaders:
// device contexts over pixel memory the caller owns (a top-level window's
// back buffer), and the pixels and regions behind handles.
#pragma once

#include "platform/gdi/bitmap.h"
#include "platform/gdi/region.h"
#include "platform/base/types.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// Caller-owned 32-bit pixels (0x00RRGGBB words), `stride` words from one row to the next.
struct PixelSurface {
    std::uint32_t* pixels = nullptr;
    LONG width = 0;
    LONG height = 0;
    std::ptrdiff_t stride = 0;
};

// A DC whose device point (0, 0) is `origin` on the surface (the window's
// client corner in its top-level back buffer) and which never draws outside
// `clip`, given in device coordinates (the window's visible part: client
// area minus clipped children and siblings, within the window region).
// The application's own clip (SelectClipRgn, ExcludeClipRect ...) works
// inside it, and GetClipBox without one reports `clip`'s box. DeleteDC frees
// the DC; the surface must outlive it. Returns null for an empty surface.
HDC CreateSurfaceDC(const PixelSurface& surface, POINT origin, Region clip);
// Moves a surface DC (the window moved, the visible part changed); the application's clip is kept.
BOOL SetSurfaceDCPlacement(HDC dc, POINT origin, const Region& clip);

// The pixels of a bitmap (a back buffer made with CreateCompatibleBitmap); empty for a bad handle.
PixelSurface GetBitmapSurface(HBITMAP bitmap);
// A copy of a region's pixels set; false for a bad handle.
bool GetRegionData(HRGN region, Region* out);
// A new region handle holding `region` (for SetWindowRgn's tests and window code).
HRGN CreateRegionHandle(const Region& region);
// A new bitmap handle owning `bitmap` (decoded images: BmpFile, GifDecoder::compose); null for null.
HBITMAP CreateBitmapHandle(std::unique_ptr<Bitmap> bitmap);

} // namespace platform
