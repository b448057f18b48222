// Shared by the renderer tests: a headless session with its video windows, a
// renderer in one of them, pictures made in YUY2, and the grey levels the
// device turns them into.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/testing/headless.h"
#include "platform/window/window.h"
#include "playback/render/D3D9RenderImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace rovana::test {

inline HWND make_video_window(int width, int height, int x = 0, int y = 0)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        WNDCLASS wc;
        wc.lpfnWndProc = &DefWindowProc;
        wc.lpszClassName = L"RendererTestWindow";
        RegisterClass(&wc);
    }
    return CreateWindowEx(0, L"RendererTestWindow", L"", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr, nullptr,
        nullptr, nullptr);
}

// A YUY2 picture whose luma comes from `luma(x, y)`; chroma neutral.
inline std::vector<BYTE> yuy2_picture(int width, int height, const std::function<int(int, int)>& luma)
{
    std::vector<BYTE> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            BYTE* p = bytes.data() + (static_cast<std::size_t>(y) * width + x) * 2;
            p[0] = static_cast<BYTE>(luma(x, y));
            p[1] = 128;
        }
    return bytes;
}

inline std::vector<BYTE> yuy2_flat(int width, int height, int luma)
{
    return yuy2_picture(width, height, [luma](int, int) { return luma; });
}

// The grey level a limited-range luma value shows as.
inline int grey_of(int luma) { return std::clamp((luma - 16) * 255 / 219, 0, 255); }

inline int blue(std::uint32_t p) { return static_cast<int>(p & 0xFF); }
inline int green(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
inline int red(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }

// Every channel of `p` within `tolerance` of `level`.
inline bool is_grey(std::uint32_t p, int level, int tolerance = 3)
{
    return std::abs(red(p) - level) <= tolerance && std::abs(green(p) - level) <= tolerance
        && std::abs(blue(p) - level) <= tolerance;
}

// A clean headless session with the device's hooks at their defaults. The
// video windows it makes go with it.
class RendererSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::d3d9_hooks::reset();
        m_session = std::make_unique<platform::headless::Session>();
    }
    void TearDown() override
    {
        for (HWND window : m_windows)
            DestroyWindow(window);
        m_windows.clear();
        m_session.reset();
        platform::d3d9_hooks::reset();
    }
    HWND video_window(int width, int height, int x = 0, int y = 0)
    {
        HWND window = make_video_window(width, height, x, y);
        m_windows.push_back(window);
        return window;
    }
    std::unique_ptr<platform::headless::Session> m_session;

private:
    std::vector<HWND> m_windows;
};

// One video window of CLIENT_W × CLIENT_H and the renderer that start() makes
// in it, freed before the window goes.
class WindowedRenderer : public RendererSession {
protected:
    static constexpr int CLIENT_W = 64;
    static constexpr int CLIENT_H = 36;

    void SetUp() override
    {
        RendererSession::SetUp();
        hwnd = video_window(CLIENT_W, CLIENT_H);
        ASSERT_NE(hwnd, nullptr);
    }
    void TearDown() override
    {
        renderer.reset();
        RendererSession::TearDown();
    }
    // A renderer with a surface of width × height in `format`.
    void start(int width, int height, D3DFORMAT format = D3DFMT_YUY2, int stretch = 1)
    {
        renderer = std::make_unique<D3D9RenderImpl>();
        ASSERT_EQ(renderer->Initialize(hwnd, 1), S_OK);
        ASSERT_EQ(renderer->CreateVideoSurface(width, height, format), S_OK);
        renderer->SetStretch(stretch);
    }

    HWND hwnd = nullptr;
    std::unique_ptr<D3D9RenderImpl> renderer;
};

} // namespace rovana::test
