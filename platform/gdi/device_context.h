// The state behind an HDC: what it draws into (a selected bitmap, or caller
// pixels for a window DC), the selected objects, colours and modes, the
// origins and the clip, and the SaveDC stack. Drawing primitives here take
// surface coordinates and respect the effective clip.
#pragma once

#include "platform/gdi/dc_surface.h"
#include "platform/gdi/gdi_object.h"

#include <optional>
#include <vector>

namespace platform {

class DeviceContext : public GdiObject {
public:
    // Memory DC with the 1x1 stock bitmap selected.
    DeviceContext();
    // DC over caller pixels; see CreateSurfaceDC.
    DeviceContext(const PixelSurface& surface, POINT origin, Region clip);
    ~DeviceContext() override;

    template <class T>
    struct Selected {
        std::shared_ptr<T> object;
        HGDIOBJ handle = nullptr;
    };
    struct State {
        Selected<BitmapObject> bitmap; // memory DCs only
        Selected<BrushObject> brush;
        Selected<PenObject> pen;
        Selected<FontObject> font;
        COLORREF text_colour = 0;
        COLORREF bk_colour = 0xFFFFFF;
        int bk_mode = OPAQUE;
        int rop2 = R2_COPYPEN;
        int stretch_mode = BLACKONWHITE;
        POINT brush_origin;
        UINT text_align = TA_LEFT | TA_TOP;
        POINT viewport;
        POINT position;
        std::optional<Region> clip; // the application's clip, device coordinates
    };

    State& state() { return m_state; }
    bool is_memory() const { return type == OBJ_MEMDC; }

    // Returns the previous handle of that kind, null on failure.
    HGDIOBJ select(HGDIOBJ handle);
    int save();
    bool restore(int level);
    void set_placement(POINT origin, const Region& clip);
    // Clip changes (device coordinates); return the resulting region type.
    int set_clip(const Region* clip, int mode);
    // The clip in device coordinates: application clip within the surface's visible part.
    Region device_clip();
    int clip_box(RECT* box);

    // What drawing goes into; never null.
    Bitmap& target();
    // Logical to surface coordinates.
    // Far-away points are clamped to +-2^30 rather than overflow.
    POINT to_surface(LONG x, LONG y) const
    {
        constexpr std::int64_t limit = std::int64_t { 1 } << 30;
        auto place = [](std::int64_t v) { return static_cast<LONG>(v < -limit ? -limit : v > limit ? limit : v); };
        return { place(std::int64_t { x } + m_state.viewport.x + m_origin.x),
            place(std::int64_t { y } + m_state.viewport.y + m_origin.y) };
    }
    // The effective clip in surface coordinates (cached until the clip or origin changes).
    const Region& surface_clip();

    // Primitives, surface coordinates. `rop` is an R2_* mix mode.
    void fill_rect(const RECT& rect, std::uint32_t pixel, int rop = R2_COPYPEN);
    void fill_region(const Region& region, std::uint32_t pixel, int rop = R2_COPYPEN);
    void plot(LONG x, LONG y, std::uint32_t pixel, int rop);
    // Blends `pixel` with coverage 0..255.
    void blend(LONG x, LONG y, std::uint32_t pixel, unsigned coverage);
    bool visible(LONG x, LONG y);

private:
    void adopt_bitmap(Selected<BitmapObject> bitmap);
    void invalidate_clip() { m_clip_valid = false; }

    State m_state;
    std::vector<State> m_saved;
    // Window DCs: the caller's pixels, the device origin on them and the visible part.
    std::unique_ptr<Bitmap> m_surface;
    POINT m_origin;
    std::optional<Region> m_base_clip;
    Region m_surface_clip;
    bool m_clip_valid = false;
};

// The DC behind a handle, or null.
std::shared_ptr<DeviceContext> find_dc(HDC dc);

// Applies an R2_* mix of `pen` onto `dest`.
std::uint32_t mix(int rop, std::uint32_t pen, std::uint32_t dest);

} // namespace platform
