// The handle table, stock objects and system colours.
#include "platform/gdi/device_context.h"
#include "platform/gdi/gdi_object.h"
#include "platform/base/trace.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>

namespace platform::gdi_handles {

namespace {

// Handle values start well above COLOR_* + 1 (which FillRect takes in place
// of a brush) and step by 16 so that a handle never looks like a small number.
constexpr std::uintptr_t first_handle = 0x10000;
// The table hands out 0x10000, 0x10010, 0x10020 and so on; values only grow, so a deleted handle
// is never given out again.
constexpr std::uintptr_t handle_step = 0x10;

// One process-wide table; every access to `objects` or `next` happens under `mutex`.
struct Table {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<GdiObject>> objects;
    // The value the next add returns.
    std::uintptr_t next = first_handle;
};

Table& table()
{
    static Table* t = new Table; // lives to the end of the run: DCs may be freed from static destructors
    return *t;
}

// Classic system colours, indexed by COLOR_*.
constexpr std::array<COLORREF, 31> sys_colors = {
    RGB(212, 208, 200), // COLOR_SCROLLBAR
    RGB(58, 110, 165),  // COLOR_BACKGROUND
    RGB(10, 36, 106),   // COLOR_ACTIVECAPTION
    RGB(128, 128, 128), // COLOR_INACTIVECAPTION
    RGB(212, 208, 200), // COLOR_MENU
    RGB(255, 255, 255), // COLOR_WINDOW
    RGB(0, 0, 0),       // COLOR_WINDOWFRAME
    RGB(0, 0, 0),       // COLOR_MENUTEXT
    RGB(0, 0, 0),       // COLOR_WINDOWTEXT
    RGB(255, 255, 255), // COLOR_CAPTIONTEXT
    RGB(212, 208, 200), // COLOR_ACTIVEBORDER
    RGB(212, 208, 200), // COLOR_INACTIVEBORDER
    RGB(128, 128, 128), // COLOR_APPWORKSPACE
    RGB(10, 36, 106),   // COLOR_HIGHLIGHT
    RGB(255, 255, 255), // COLOR_HIGHLIGHTTEXT
    RGB(212, 208, 200), // COLOR_BTNFACE
    RGB(128, 128, 128), // COLOR_BTNSHADOW
    RGB(128, 128, 128), // COLOR_GRAYTEXT
    RGB(0, 0, 0),       // COLOR_BTNTEXT
    RGB(212, 208, 200), // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255), // COLOR_BTNHIGHLIGHT
    RGB(64, 64, 64),    // COLOR_3DDKSHADOW
    RGB(212, 208, 200), // COLOR_3DLIGHT
    RGB(0, 0, 0),       // COLOR_INFOTEXT
    RGB(255, 255, 225), // COLOR_INFOBK
    RGB(181, 181, 181), // 25: unused
    RGB(0, 0, 128),     // COLOR_HOTLIGHT
    RGB(166, 202, 240), // COLOR_GRADIENTACTIVECAPTION
    RGB(192, 192, 192), // COLOR_GRADIENTINACTIVECAPTION
    RGB(49, 106, 197),  // COLOR_MENUHILIGHT
    RGB(212, 208, 200), // COLOR_MENUBAR
};

// Stock indices run from 0 to stock_count - 1; entries that stock_objects never assigns stay null
// from the brace initializer.
constexpr int stock_count = 18;

struct Stock {
    std::array<HGDIOBJ, stock_count> objects {};
    // One solid brush per system colour, in the same order as sys_colors, so brush i paints
    // GetSysColor(i).
    std::array<HBRUSH, sys_colors.size()> sys_brushes {};
};

HGDIOBJ add_stock(std::shared_ptr<GdiObject> object)
{
    // The flag is set before the object enters the table, so remove refuses it from the first
    // moment the handle is live.
    object->stock = true;
    return add(std::move(object));
}

HGDIOBJ stock_brush(COLORREF colour, UINT style = BS_SOLID)
{
    auto brush = std::make_shared<BrushObject>();
    brush->brush.lbStyle = style;
    brush->brush.lbColor = colour;
    return add_stock(brush);
}

HGDIOBJ stock_pen(COLORREF colour, int style = PS_SOLID)
{
    auto pen = std::make_shared<PenObject>();
    pen->pen.lopnStyle = static_cast<UINT>(style);
    // Stock pens are one pixel wide.
    pen->pen.lopnWidth = { 1, 0 };
    pen->pen.lopnColor = colour;
    return add_stock(pen);
}

HGDIOBJ stock_font(const wchar_t* face, LONG height, LONG weight)
{
    auto font = std::make_shared<FontObject>();
    font->font.lfHeight = height;
    font->font.lfWeight = weight;
    // Copies at most LF_FACESIZE - 1 characters and stops at the face's terminator.
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i)
        font->font.lfFaceName[i] = face[i];
    return add_stock(font);
}

const Stock& stock_objects()
{
    // A function-local static is built once even under concurrent first calls; like the table, it
    // is never freed, so stock handles stay valid until the run ends.
    static const Stock* s = [] {
        auto* made = new Stock;
        auto& o = made->objects;
        o[WHITE_BRUSH] = stock_brush(RGB(255, 255, 255));
        o[LTGRAY_BRUSH] = stock_brush(RGB(192, 192, 192));
        o[GRAY_BRUSH] = stock_brush(RGB(128, 128, 128));
        o[DKGRAY_BRUSH] = stock_brush(RGB(64, 64, 64));
        o[BLACK_BRUSH] = stock_brush(RGB(0, 0, 0));
        o[NULL_BRUSH] = stock_brush(0, BS_NULL);
        o[WHITE_PEN] = stock_pen(RGB(255, 255, 255));
        o[BLACK_PEN] = stock_pen(RGB(0, 0, 0));
        o[NULL_PEN] = stock_pen(0, PS_NULL);
        // The system font is the bold 16-pixel face every new DC starts with.
        o[SYSTEM_FONT] = stock_font(L"MS Shell Dlg", 16, FW_BOLD);
        // Aliases share one handle, so both indices return the same value and the same record.
        o[DEVICE_DEFAULT_FONT] = o[SYSTEM_FONT];
        // A positive lfHeight, as in the system font, is a cell height; these negative values are
        // character heights.
        o[ANSI_VAR_FONT] = stock_font(L"MS Shell Dlg", -11, FW_NORMAL);
        o[DEFAULT_GUI_FONT] = stock_font(L"MS Shell Dlg", -11, FW_NORMAL);
        o[OEM_FIXED_FONT] = stock_font(L"Courier New", -13, FW_NORMAL);
        o[ANSI_FIXED_FONT] = o[OEM_FIXED_FONT];
        o[SYSTEM_FIXED_FONT] = o[OEM_FIXED_FONT];
        // The 1x1 monochrome bitmap a new memory DC holds.
        auto bitmap = std::make_shared<BitmapObject>();
        bitmap->bitmap = Bitmap::create(1, 1, 1);
        // Slot 15 takes the default bitmap that a new memory DC holds.
        o[15] = add_stock(bitmap);
        // Builds the brushes in sys_colors order, which sys_color_brush relies on.
        for (std::size_t i = 0; i < sys_colors.size(); ++i)
            made->sys_brushes[i] = static_cast<HBRUSH>(stock_brush(sys_colors[i]));
        return made;
    }();
    return *s;
}

} // namespace

// Takes ownership of the object and returns its handle; the table keeps the object alive until
// remove erases it.
void* add(std::shared_ptr<GdiObject> object)
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    const std::uintptr_t handle = t.next;
    t.next += handle_step;
    t.objects.emplace(handle, std::move(object));
    return reinterpret_cast<void*>(handle);
}

// A null handle returns early without touching the table; an unknown or deleted handle also
// returns null.
std::shared_ptr<GdiObject> find(const void* handle)
{
    if (!handle)
        return nullptr;
    auto& t = table();
    std::lock_guard lock(t.mutex);
    // The returned shared_ptr keeps the object alive even if another thread removes the handle
    // afterwards.
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

bool remove(const void* handle)
{
    // Declared before the lock, so it is destroyed after the mutex is released, and the object's
    // destructor never runs while the table is locked.
    std::shared_ptr<GdiObject> removed; // freed outside the lock
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    // Stock objects are refused here as well as in DeleteObject, so no path can erase them.
    if (it == t.objects.end() || it->second->stock)
        return false;
    removed = std::move(it->second);
    t.objects.erase(it);
    return true;
}

HGDIOBJ stock(int index)
{
    // Slot 9 is rejected along with out-of-range indices.
    if (index < 0 || index >= stock_count || index == 9)
        return nullptr;
    return stock_objects().objects[static_cast<std::size_t>(index)];
}

// Out-of-range indices return null rather than building the stock objects.
HBRUSH sys_color_brush(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= sys_colors.size())
        return nullptr;
    return stock_objects().sys_brushes[static_cast<std::size_t>(index)];
}

} // namespace platform::gdi_handles

using namespace platform;

DWORD GetSysColor(int index)
{
    // An out-of-range index returns 0, which is the same value as black.
    if (index < 0 || static_cast<std::size_t>(index) >= gdi_handles::sys_colors.size())
        return 0;
    return gdi_handles::sys_colors[static_cast<std::size_t>(index)];
}

HBRUSH GetSysColorBrush(int index) { return gdi_handles::sys_color_brush(index); }

HGDIOBJ GetStockObject(int index) { return gdi_handles::stock(index); }

// DC handles are refused here, and deleting a stock object reports success without removing it.
BOOL DeleteObject(HGDIOBJ object)
{
    auto found = gdi_handles::find(object);
    if (!found || found->type == OBJ_DC || found->type == OBJ_MEMDC)
        return FALSE;
    if (found->stock)
        return TRUE;
    // A DC that still has the object selected keeps it alive until it selects another.
    return gdi_handles::remove(object) ? TRUE : FALSE;
}

// The type is the OBJ_* value fixed when the object was made; an unknown handle gives 0.
DWORD GetObjectType(HGDIOBJ object)
{
    auto found = gdi_handles::find(object);
    return found ? found->type : 0;
}

namespace {

// Writes a whole T into the caller's buffer and returns its size in bytes.
template <class T>
int copy_out(const T& value, int size, void* buffer)
{
    // A null buffer is a size query: the caller learns how many bytes to allocate.
    if (!buffer)
        return static_cast<int>(sizeof(T));
    // A buffer too small for the whole record gets nothing written and a result of 0.
    if (size < static_cast<int>(sizeof(T)))
        return 0;
    *static_cast<T*>(buffer) = value;
    return static_cast<int>(sizeof(T));
}

} // namespace

// Tries each object kind in turn; a region, or any other kind with no record to copy, returns 0.
int GetObject(HGDIOBJ object, int size, void* buffer)
{
    auto found = gdi_handles::find(object);
    if (!found)
        return 0;
    if (auto bitmap = std::dynamic_pointer_cast<BitmapObject>(found)) {
        const Bitmap& b = *bitmap->bitmap;
        BITMAP info;
        info.bmWidth = b.width();
        info.bmHeight = b.height();
        info.bmPlanes = 1;
        info.bmBitsPixel = static_cast<WORD>(b.depth());
        // DIB sections report DWORD-aligned rows, other bitmaps WORD-aligned ones.
        const LONG align_bits = bitmap->dib_section ? 32 : 16;
        // Rounds each row up to the alignment; for a width of 10 at depth 24 (240 bits), a DIB
        // section gives (240 + 31) / 32 × 4 = 32 bytes and any other bitmap (240 + 15) / 16 × 2 =
        // 30.
        info.bmWidthBytes = static_cast<LONG>(
            (static_cast<std::int64_t>(b.width()) * b.depth() + align_bits - 1) / align_bits * (align_bits / 8));
        // Only a DIB section exposes its pixel memory; other bitmaps report null bits.
        info.bmBits = bitmap->dib_section ? bitmap->bitmap->memory() : nullptr;
        return copy_out(info, size, buffer);
    }
    if (auto brush = std::dynamic_pointer_cast<BrushObject>(found))
        return copy_out(brush->brush, size, buffer);
    if (auto pen = std::dynamic_pointer_cast<PenObject>(found))
        return copy_out(pen->pen, size, buffer);
    if (auto font = std::dynamic_pointer_cast<FontObject>(found))
        return copy_out(font->font, size, buffer);
    return 0;
}

HBRUSH CreateSolidBrush(COLORREF colour)
{
    auto brush = std::make_shared<BrushObject>();
    // The mask keeps the red, green and blue bytes and clears the top byte.
    brush->brush.lbColor = colour & 0xFFFFFF;
    return static_cast<HBRUSH>(gdi_handles::add(brush));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* logbrush)
{
    // Hatched and pattern styles are refused, with a trace message, rather than being drawn as
    // solid.
    if (!logbrush || (logbrush->lbStyle != BS_SOLID && logbrush->lbStyle != BS_NULL)) {
        platform::trace("CreateBrushIndirect: only solid and null brushes are supported");
        return nullptr;
    }
    auto brush = std::make_shared<BrushObject>();
    brush->brush = *logbrush;
    brush->brush.lbColor &= 0xFFFFFF;
    return static_cast<HBRUSH>(gdi_handles::add(brush));
}

// Styles outside PS_SOLID to PS_INSIDEFRAME give a null handle.
HPEN CreatePen(int style, int width, COLORREF colour)
{
    if (style < PS_SOLID || style > PS_INSIDEFRAME)
        return nullptr;
    auto pen = std::make_shared<PenObject>();
    // Dashed and dotted styles draw solid lines.
    pen->pen.lopnStyle = static_cast<UINT>(style);
    // A width of 0 or below is stored as 1, so every pen draws at least one pixel.
    pen->pen.lopnWidth = { std::max(1, width), 0 };
    pen->pen.lopnColor = colour & 0xFFFFFF;
    return static_cast<HPEN>(gdi_handles::add(pen));
}
