#include "platform/framework/main_view.h"
#include "playback/render/D3D9RenderImpl.h"
#include "playback/render/OverlayStore.h"
#include "renderer_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace rovana::test;
using platform::headless::capture_window;

class Overlays : public WindowedRenderer {
protected:
    void SetUp() override
    {
        WindowedRenderer::SetUp();
        // A surface and a back buffer of the client's size, so that overlay
        // coordinates are window pixels.
        g_nScreenWidth = CLIENT_W;
        g_nScreenHeight = CLIENT_H;
        start(CLIENT_W, CLIENT_H);
        if (HasFatalFailure())
            return;
        black = yuy2_flat(CLIENT_W, CLIENT_H, 16);
        renderer->WriteFrame(0, 0, black.data(), nullptr, nullptr);
        renderer->PresentNext(0);
    }
    void TearDown() override
    {
        if (renderer)
            renderer->RemoveAllOverlays();
        g_nScreenWidth = 1920;
        g_nScreenHeight = 1080;
        WindowedRenderer::TearDown();
    }
    platform::headless::Image scene()
    {
        EXPECT_EQ(renderer->RepresentCurrentFrame(), S_OK);
        return capture_window(hwnd);
    }
    static int lit(const platform::headless::Image& image, int x0, int y0, int x1, int y1)
    {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += image.pixel(x, y) != 0;
        return count;
    }

    std::vector<BYTE> black;
};

// Records the order of Draw calls and counts OnRemove.
struct Probe final : Overlay {
    Probe(int tag, std::vector<int>* drawn, int* removed)
        : Overlay(nullptr, 0, 255)
        , tag(tag)
        , drawn(drawn)
        , removed(removed)
    {
    }
    void OnRemove() override { ++*removed; }
    HRESULT Draw() override
    {
        drawn->push_back(tag);
        return S_OK;
    }
    int tag;
    std::vector<int>* drawn;
    int* removed;
};

TEST(OverlayStore, DrawsByIdReplacesAndRemoves)
{
    OverlayStore store;
    std::vector<int> drawn;
    int removed = 0;
    store.RemoveAll(); // empty: nothing happens
    EXPECT_TRUE(store.IsEmpty());
    for (short id : { 5, 1, -2, 3 })
        store.Add(new Probe(id, &drawn, &removed), id);
    store.DrawAll();
    EXPECT_EQ(drawn, (std::vector<int> { -2, 1, 3, 5 }));

    store.Add(new Probe(30, &drawn, &removed), 3); // replaces id 3
    EXPECT_EQ(removed, 1);
    store.Remove(77); // absent: nothing happens
    EXPECT_EQ(removed, 1);
    drawn.clear();
    store.DrawAll();
    EXPECT_EQ(drawn, (std::vector<int> { -2, 1, 30, 5 }));
    store.Remove(1);
    EXPECT_EQ(removed, 2);
    store.RemoveAll();
    EXPECT_EQ(removed, 5);
    EXPECT_TRUE(store.IsEmpty());
}

TEST_F(Overlays, HigherIdsDrawOverLowerOnes)
{
    std::vector<DWORD> red(8 * 8, 0xFFFF0000), blue(8 * 8, 0xFF0000FF);
    renderer->DrawBitmap(5, 4, 4, 8, 8, red.data(), 255);
    renderer->DrawBitmap(1, 4, 4, 8, 8, blue.data(), 255);
    EXPECT_EQ(scene().pixel(8, 8), 0xFF0000u);
    renderer->DrawBitmap(-1, 4, 4, 8, 8, blue.data(), 255);
    EXPECT_EQ(scene().pixel(8, 8), 0xFF0000u);
}

TEST_F(Overlays, LineWidthIsTruncatedToWholePixels)
{
    struct Case {
        float width;
        int pixels;
    } cases[] = { { 6.9f, 6 }, { 6.0f, 6 }, { 1.5f, 1 }, { 3.2f, 3 } };
    for (const Case& c : cases) {
        renderer->DrawLine(2, 4, 18, 60, 18, c.width, 0xFFFFFFFF, 255);
        EXPECT_EQ(lit(scene(), 30, 0, 31, CLIENT_H), c.pixels) << c.width;
    }
}

TEST_F(Overlays, OpacityReplacesTheColoursAlpha)
{
    renderer->DrawRectangle(1, 4, 4, 60, 30, 4, 0xFF7D7D7D, 128);
    const std::uint32_t p = scene().pixel(30, 4);
    EXPECT_TRUE(is_grey(p, 0x7D * 128 / 255, 2)) << std::hex << p;
    renderer->DrawRectangle(1, 4, 4, 60, 30, 4, 0x007D7D7D, 255);
    EXPECT_TRUE(is_grey(scene().pixel(30, 4), 0x7D, 1));
}

TEST_F(Overlays, PolygonClosesBackToItsFirstPoint)
{
    const POINT triangle[] = { { 10, 4 }, { 50, 4 }, { 50, 30 } };
    renderer->DrawPolygon(2, triangle, 3, 2, 0xFFFFFFFF, 255);
    const auto image = scene();
    EXPECT_NE(image.pixel(30, 17), 0u) << "the closing edge from (50, 30) to (10, 4)";
    EXPECT_EQ(image.pixel(20, 25), 0u);
    // Degenerate polygons draw nothing and do not crash.
    const POINT one[] = { { 5, 5 } };
    renderer->DrawPolygon(2, one, 1, 2, 0xFFFFFFFF, 255);
    renderer->DrawPolygon(3, nullptr, 0, 2, 0xFFFFFFFF, 255);
    EXPECT_EQ(lit(scene(), 0, 0, CLIENT_W, CLIENT_H), 0);
}

TEST_F(Overlays, TextIsReadFromTheCallersBufferAtEachScene)
{
    wchar_t text[8] = L"I";
    renderer->DrawText(4, text, 2, 2, 62, 34, 28, 0xFFF0F0F0, L"Ariel", 255);
    const int thin = lit(scene(), 0, 0, CLIENT_W, CLIENT_H);
    EXPECT_GT(thin, 0);
    std::wcscpy(text, L"WWW");
    const int wide = lit(scene(), 0, 0, CLIENT_W, CLIENT_H);
    EXPECT_GT(wide, thin);
    // Clipped to its rectangle.
    renderer->DrawText(4, text, 2, 2, 20, 34, 28, 0xFFF0F0F0, L"Ariel", 255);
    EXPECT_EQ(lit(scene(), 20, 0, CLIENT_W, CLIENT_H), 0);
}

TEST_F(Overlays, HangulPlateAndBadTextsDraw)
{
    renderer->DrawText(4, L"12가 3456", 0, 0, CLIENT_W, CLIENT_H, 20, 0xFFFFFFFF, L"Ariel", 255);
    EXPECT_GT(lit(scene(), 0, 0, CLIENT_W, CLIENT_H), 0);
    renderer->DrawText(4, L"\uAC00", 0, 0, CLIENT_W, CLIENT_H, 20, 0xFFFFFFFF, L"No Such Face 123", 255);
    EXPECT_GT(lit(scene(), 0, 0, CLIENT_W, CLIENT_H), 0);
    std::wstring very_long(100000, L'W');
    renderer->DrawText(4, very_long.c_str(), 0, 0, CLIENT_W, CLIENT_H, 20, 0xFFFFFFFF, L"Ariel", 255);
    EXPECT_GT(lit(scene(), 0, 0, CLIENT_W, CLIENT_H), 0);
    renderer->DrawText(4, nullptr, 0, 0, CLIENT_W, CLIENT_H, 20, 0xFFFFFFFF, nullptr, 255);
    EXPECT_EQ(lit(scene(), 0, 0, CLIENT_W, CLIENT_H), 0);
}

TEST_F(Overlays, BitmapBlendsByTexelAlphaTimesOpacity)
{
    struct Case {
        DWORD texel;
        BYTE opacity;
        int level;
    } cases[] = { { 0xFFFFFFFF, 255, 255 }, { 0x80FFFFFF, 255, 128 }, { 0xFFFFFFFF, 128, 128 }, { 0x00FFFFFF, 255, 0 } };
    for (const Case& c : cases) {
        std::vector<DWORD> pixels(4 * 4, c.texel);
        renderer->DrawBitmap(7, 10, 10, 4, 4, pixels.data(), c.opacity);
        const auto image = scene();
        EXPECT_TRUE(is_grey(image.pixel(11, 11), c.level, 2)) << std::hex << image.pixel(11, 11);
        EXPECT_EQ(image.pixel(9, 9), 0u);
    }
    renderer->DrawBitmap(7, 10, 10, 4, 4, nullptr, 255);
    renderer->DrawBitmap(8, 10, 10, 0, -4, nullptr, 255);
    EXPECT_EQ(lit(scene(), 0, 0, CLIENT_W, CLIENT_H), 0);
}

} // namespace
