// Pictures decoded from bytes, in the shape of the OLE picture loader the
// program is written against (OleLoadPicture, IPicture): a GIF (its first
// image, through GifDecoder), a BMP (BmpFile) or a JPEG (OpenCV) becomes a
// bitmap whose size is told in hundredths of a millimetre (HIMETRIC) at 96
// pixels per inch, rounded as MulDiv rounds. A GIF image keeps its
// transparent pixels: Render leaves the destination alone there.
//
// Reference counted: OleLoadPicture hands out one reference, Release frees
// the picture at zero. Threads: load on any thread; a picture may be rendered
// by one thread at a time (the animation thread of CPictureEx renders its
// frames while the UI thread renders nothing of them).
#pragma once

#include "platform/base/types.h"

#include <cstddef>
#include <cstdint>
#include <string>

using OLE_XPOS_HIMETRIC = LONG;
using OLE_YPOS_HIMETRIC = LONG;
using OLE_XSIZE_HIMETRIC = LONG;
using OLE_YSIZE_HIMETRIC = LONG;
// The picture's bitmap handle (an HBITMAP the picture owns).
using OLE_HANDLE = std::uintptr_t;

constexpr short PICTYPE_BITMAP = 1;
// Hundredths of a millimetre in an inch.
constexpr int HIMETRIC_INCH = 2540;

class IPicture {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT get_Handle(OLE_HANDLE* handle) = 0;
    virtual HRESULT get_Type(short* type) = 0;
    virtual HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) = 0;
    virtual HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) = 0;
    // Draws the source rectangle (HIMETRIC, y counted upward from the
    // bottom, so (0, height, width, -height) is the whole picture upright)
    // into (x, y, cx, cy) of `dc`, stretched to the nearest pixel. `bounds`
    // is for metafiles and ignored. E_INVALIDARG for an empty source or target.
    virtual HRESULT Render(HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
        OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, const RECT* bounds)
        = 0;

protected:
    virtual ~IPicture() = default;
};

namespace platform {
// The largest picture we decode: 16384 a side and 2^26 pixels (256 MiB as
// 32-bit pixels); a header that claims more is refused before anything is
// allocated.
constexpr LONG max_picture_side = 16384;
constexpr std::uint64_t max_picture_pixels = std::uint64_t { 1 } << 26;
bool picture_size_allowed(std::int64_t width, std::int64_t height);
} // namespace platform

// Decodes `size` bytes at `data` (the caller keeps them; nothing is kept
// after the call). S_OK with one reference in *picture; E_POINTER for a null
// `picture`; E_FAIL with *picture null and `error` set for bytes that are no
// GIF, BMP or JPEG, are damaged, or claim a picture larger than we allow.
HRESULT OleLoadPicture(const void* data, std::size_t size, IPicture** picture, std::string* error = nullptr);
