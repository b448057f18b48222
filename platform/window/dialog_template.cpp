#include "platform/window/dialog_template.h"

#include "platform/base/trace.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace platform {

namespace {

// Base units of "MS Shell Dlg" at 8 pt and 96 dpi.
constexpr int SHELL_DLG_8PT_WIDTH = 6;
constexpr int SHELL_DLG_8PT_HEIGHT = 13;
constexpr int REFERENCE_POINT_SIZE = 8;
// Dialog-unit values beyond this are faults of the template (no screen is
// 32767 dialog units wide).
constexpr int MAX_DIALOG_UNITS = 32767;

int clamp_units(int v, const char* what, bool size)
{
    int low = size ? 0 : -MAX_DIALOG_UNITS;
    if (v < low || v > MAX_DIALOG_UNITS) {
        tracef("dialog template: %s %d clamped", what, v);
        return std::clamp(v, low, MAX_DIALOG_UNITS);
    }
    return v;
}

std::mutex g_mutex;
std::map<UINT, DialogTemplate>& templates()
{
    static std::map<UINT, DialogTemplate> map;
    return map;
}

} // namespace

SIZE dialog_base_units(const DialogTemplate& tmpl)
{
    int points = tmpl.point_size > 0 ? std::min(tmpl.point_size, 72) : REFERENCE_POINT_SIZE;
    return SIZE { (SHELL_DLG_8PT_WIDTH * points + REFERENCE_POINT_SIZE / 2) / REFERENCE_POINT_SIZE,
        (SHELL_DLG_8PT_HEIGHT * points + REFERENCE_POINT_SIZE / 2) / REFERENCE_POINT_SIZE };
}

RECT dialog_units_to_pixels(const DialogTemplate& tmpl, int x, int y, int cx, int cy)
{
    SIZE base = dialog_base_units(tmpl);
    x = clamp_units(x, "x", false);
    y = clamp_units(y, "y", false);
    cx = clamp_units(cx, "width", true);
    cy = clamp_units(cy, "height", true);
    // 64-bit products: 32767 units times a large base must not overflow.
    auto px = [](int v, int base_unit, int divisor) {
        return static_cast<LONG>((static_cast<std::int64_t>(v) * base_unit) / divisor);
    };
    LONG left = px(x, base.cx, 4);
    LONG top = px(y, base.cy, 8);
    return RECT { left, top, left + px(cx, base.cx, 4), top + px(cy, base.cy, 8) };
}

void register_dialog_template(UINT id, const DialogTemplate& tmpl)
{
    std::lock_guard lock(g_mutex);
    templates()[id] = tmpl;
}

const DialogTemplate* find_dialog_template(UINT id)
{
    std::lock_guard lock(g_mutex);
    auto it = templates().find(id);
    // Entries are never removed, so the pointer stays valid.
    return it == templates().end() ? nullptr : &it->second;
}

} // namespace platform
