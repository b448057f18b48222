#include "fuzz/package_load.h"

#include "fuzz/fuzz_support.h"
#include "platform/gdi/gdi.h"
#include "skin/ResStorage.h"
#include "skin/ResourcePackage.h"

namespace fuzz {

namespace {

struct SilentView final : LoadingTextSink {
    void SetLoadingText(const wchar_t*) override {}
};

// The ids of the small package, one of each record type, and one that no table holds.
constexpr eComponentID kAskedIds[] = { static_cast<eComponentID>(0x1000001E), static_cast<eComponentID>(0x10000016),
    static_cast<eComponentID>(0x100000FF), static_cast<eComponentID>(0x10000015), static_cast<eComponentID>(0x10000006),
    static_cast<eComponentID>(0x110000E6), static_cast<eComponentID>(0x7FFFFFFF) };

} // namespace

void load_package(const std::wstring& path)
{
    ResStorage store;
    SilentView view;
    if (!LoadResourcePackage(store, path.c_str(), view))
        return;
    for (eComponentID id : kAskedIds) {
        store.GetRect(id, RECT { 0, 0, 0, 0 });
        // A bitmap the store hands out must be one the drawing layer knows.
        for (HBITMAP bitmap : store.GetBitmaps(id)) {
            BITMAP info {};
            if (bitmap && GetObject(bitmap, sizeof info, &info) != sizeof info)
                fail("the store handed out a bitmap the drawing layer does not know");
        }
        store.GetComboHighlightColor(id, 1);
        store.GetComboNormalColor(id, 0);
    }
    store.FindDevice(0x1D6B, 0x0105);
    store.GetDefaultConfig();
}

} // namespace fuzz
