#include "tests/skin/skin_fixture.h"

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/system/resource_strings.h"
#include "platform/window/window.h"
#include "recordings/CameraModel.h"
#include "res/ProgramResources.h"
#include "res/SkinPainter.h"
#include "skin/LoadingTextSink.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace rovana::test {

int g_inside_control = 0;

void to_bottom(HWND hwnd) { ::SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); }

namespace {
struct QuietSink final : LoadingTextSink {
    void SetLoadingText(const wchar_t*) override { }
};
} // namespace

ResStorage& skin_store()
{
    static ResStorage* store = [] {
        InstallProgramResources();
        if (!g_hResStrings)
            g_hResStrings = LoadLibraryAsDataFile(ROVANA_STRING_LIBRARY);
        SetCameraModel(CAMERA_MODEL_WEXA);
        auto* s = new ResStorage;
        QuietSink sink;
        if (!s->Load(platform::from_utf8(ROVANA_RESOURCE_PACKAGE).c_str(), &sink))
            throw std::runtime_error("the generated package does not load");
        return s;
    }();
    return *store;
}

const std::vector<res::InventoryComponent>& skin_inventory()
{
    static const auto inventory = res::load_inventory(ROVANA_SKIN_INVENTORY);
    if (!inventory)
        throw std::runtime_error("the skin inventory does not parse");
    return *inventory;
}

const res::InventoryComponent& skin_component(DWORD id)
{
    const auto* found = res::find_component(skin_inventory(), id);
    if (!found)
        throw std::runtime_error("no such component");
    return *found;
}

COLORREF skin_colour(DWORD id, const std::string& role) { return res::role_colour(skin_component(id), role); }

COLORREF shown_at(HWND hwnd, int x, int y)
{
    const auto image = platform::headless::capture_window(hwnd);
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return CLR_INVALID;
    const std::uint32_t p = image.pixel(x, y);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

CHostWnd::CHostWnd(int width, int height)
{
    CreateEx(0, nullptr, L"host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height, nullptr, nullptr);
}

std::vector<CHostWnd::Note> CHostWnd::of(UINT message) const
{
    std::vector<Note> found;
    for (const Note& n : notes)
        if (n.message == message)
            found.push_back(n);
    return found;
}

LRESULT CHostWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
        notes.push_back({ message, wParam, lParam, g_inside_control > 0, platform::clock().now_ms() });
        if (message == WM_COMMAND && on_command)
            on_command();
        return 0;
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}

} // namespace rovana::test
