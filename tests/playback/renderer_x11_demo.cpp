// Shows one written frame with the on-screen text in a 320x180 window at the
// top left of the display, presented from a thread of its own, then keeps
// the window up: the X11 check photographs it. Usage:
//     renderer_x11_demo READY_FILE SECONDS
#include "platform/base/clock.h"
#include "platform/framework/main_view.h"
#include "platform/window/window.h"
#include "playback/render/D3D9RenderImpl.h"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

void pump_for(int ms)
{
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    while (static_cast<int>(end - GetTickCount()) > 0) {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
        Sleep(10);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    StoreScreenMetrics();
    WNDCLASS wc;
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = L"RendererDemo";
    RegisterClass(&wc);
    HWND hwnd = CreateWindowEx(0, L"RendererDemo", L"renderer", WS_POPUP | WS_VISIBLE, 0, 0, 320, 180, nullptr, nullptr,
        nullptr, nullptr);
    if (!hwnd)
        return 3;
    pump_for(200);
    static wchar_t text[] = L"12가 3456";
    D3D9RenderImpl renderer;
    if (FAILED(renderer.Initialize(hwnd, 1)) || FAILED(renderer.CreateVideoSurface(320, 180, D3DFMT_YUY2)))
        return 4;
    renderer.SetStretch(1);
    // Back-buffer coordinates: the screen's size, scaled down to the window.
    renderer.DrawText(3, text, 65, 15, 1500, 1000, 50 * 4, 0xFF7D7D7D, L"Ariel", 255);
    renderer.DrawText(5, text, 67, 17, 1500, 1000, 50 * 4, 0xFFF0F0F0, L"Ariel", 255);
    std::vector<BYTE> picture(320 * 180 * 2);
    for (std::size_t i = 0; i < picture.size(); i += 2) {
        picture[i] = 200; // luma
        picture[i + 1] = 128;
    }
    std::thread presenter([&] {
        renderer.WriteFrame(0, 0, picture.data(), nullptr, nullptr);
        renderer.PresentNext(0);
    });
    presenter.join();
    pump_for(500);
    if (std::FILE* f = std::fopen(argv[1], "w"))
        std::fclose(f);
    pump_for(std::atoi(argv[2]) * 1000);
    renderer.RemoveAllOverlays();
    DestroyWindow(hwnd);
    return 0;
}
