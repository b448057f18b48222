// Shared by the renderer tests: a headless session with one video window,
// pictures made in YUY2, and the grey levels the device turns them into.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/testing/headless.h"
#include "platform/window/window.h"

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

// A clean headless session with the device's hooks at their defaults.
class RendererSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::d3d9_hooks::reset();
        m_session = std::make_unique<platform::headless::Session>();
    }
    void TearDown() override
    {
        m_session.reset();
        platform::d3d9_hooks::reset();
    }
    std::unique_ptr<platform::headless::Session> m_session;
};

} // namespace rovana::test
