// The records behind drawing handles, and the table mapping handles to them.
// Handles are numbers handed out once (never reused in a run), so a stale
// handle finds nothing instead of a newer object.
#pragma once

#include "platform/gdi/bitmap.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/region.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace platform {

class DeviceContext;

struct GdiObject {
    explicit GdiObject(DWORD object_type) : type(object_type) {}
    virtual ~GdiObject() = default;
    const DWORD type; // OBJ_*
    bool stock = false;
    // Number of DCs that have it selected now; a selected object cannot be deleted.
    std::atomic<int> selected { 0 };
};

struct BitmapObject : GdiObject {
    BitmapObject() : GdiObject(OBJ_BITMAP) {}
    std::unique_ptr<Bitmap> bitmap;
    // A 32-bit DIB section whose memory the caller was given (GetObject reports bmBits).
    bool dib_section = false;
};

struct BrushObject : GdiObject {
    BrushObject() : GdiObject(OBJ_BRUSH) {}
    LOGBRUSH brush;
};

struct PenObject : GdiObject {
    PenObject() : GdiObject(OBJ_PEN) {}
    LOGPEN pen;
};

struct FontObject : GdiObject {
    FontObject() : GdiObject(OBJ_FONT) {}
    LOGFONTW font;
    // The face set and size the font resolved to, made on first use (text drawing).
    std::once_flag resolve_once;
    std::shared_ptr<const class ResolvedFont> resolved;
};

struct RegionObject : GdiObject {
    RegionObject() : GdiObject(OBJ_REGION) {}
    Region region;
};

namespace gdi_handles {

// Registers an object and returns its new handle value.
void* add(std::shared_ptr<GdiObject> object);
// The object of a live handle, or null.
std::shared_ptr<GdiObject> find(const void* handle);
// Removes a handle; false when it is not live or is a stock object.
bool remove(const void* handle);

template <class T>
std::shared_ptr<T> find_as(const void* handle)
{
    return std::dynamic_pointer_cast<T>(find(handle));
}

// Stock objects exist from the first use of any to the end of the run.
HGDIOBJ stock(int index);
HBRUSH sys_color_brush(int index);

} // namespace gdi_handles

} // namespace platform

namespace platform::gdi_handles {
// Registers a bitmap made elsewhere (file loaders); null for a null bitmap.
HBITMAP add_bitmap(std::unique_ptr<Bitmap> bitmap, bool dib_section = false);
} // namespace platform::gdi_handles
