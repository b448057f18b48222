/*
 * Tests a single D3D9RenderImpl in one 64×36 headless window with 32×18 frames. It covers how
 * WriteFrame checks its planes per surface format, how write slots and present indices keep in
 * step, and what PresentNext, RepresentCurrentFrame and the captures show or copy. It also covers
 * source rectangles, resizing, mirroring, lost devices and failed creation. The Renderer fixture's
 * start makes the renderer with a FRAME_W × FRAME_H surface, write sends a picture through
 * WriteFrame, and shown reads one pixel of the captured window. Results are judged against
 * grey_of, against traced frame indices, and against ffmpeg and libswscale, and some tests drive
 * the headless Direct3D 9 device directly.
 */
#include "platform/base/last_error.h"
#include "platform/base/trace.h"
#include "platform/d3d9/video_present.h"
#include "platform/framework/main_view.h"
#include "platform/testing/headless.h"
#include "playback/render/D3D9RenderImpl.h"
#include "renderer_support.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>
#include <string>
#include <utility>

namespace {

using namespace rovana::test;
using platform::headless::capture_window;

constexpr int FRAME_W = 32;
constexpr int FRAME_H = 18;

// start fixes the surface to FRAME_W × FRAME_H, half the window each way, so a present scales the
// frame up by two.
class Renderer : public WindowedRenderer {
protected:
    void start(D3DFORMAT format = D3DFMT_YUY2, int stretch = 1)
    {
        WindowedRenderer::start(FRAME_W, FRAME_H, format, stretch);
    }
    // Slot -1: the renderer takes its own turn.
    void write(std::vector<BYTE>& picture, int channel = 0, int slot = 0)
    {
        // An ASSERT inside a helper returns only from the helper; the calling test keeps running
        // after the failure.
        ASSERT_EQ(renderer->WriteFrame(channel, slot, picture.data(), nullptr, nullptr), S_OK);
    }
    // Defaults to the window's centre pixel, (32, 18).
    std::uint32_t shown(int x = CLIENT_W / 2, int y = CLIENT_H / 2) { return capture_window(hwnd).pixel(x, y); }
    // A device of its own on the test window, without a renderer; null on failure.
    CComPtr<IDirect3DDevice9> bare_device()
    {
        // Attach takes over the reference Direct3DCreate9 returns instead of adding one.
        CComPtr<IDirect3D9> d3d;
        d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
        // Zeroed present parameters are passed as they are; a failed creation leaves device null.
        D3DPRESENT_PARAMETERS parameters {};
        CComPtr<IDirect3DDevice9> device;
        if (d3d)
            d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, 0, &parameters, &device);
        return device;
    }
};

// Argument order is plane 0, then c.p2's plane, then c.p1's. YUY2 and both RGB formats need plane
// 0 only, NV12 also needs the last argument, and YV12 needs both.
TEST_F(Renderer, MissingPlanesArePointerErrorsPerFormat)
{
    struct Case {
        D3DFORMAT format;
        bool p1, p2;
        HRESULT expected;
    } cases[] = {
        { D3DFMT_YUY2, false, false, S_OK },
        { D3DFMT_A8R8G8B8, false, false, S_OK },
        { D3DFMT_R5G6B5, false, false, S_OK },
        { D3DFMT_NV12, false, false, E_POINTER },
        { D3DFMT_NV12, true, false, S_OK },
        { D3DFMT_YV12, true, false, E_POINTER },
        { D3DFMT_YV12, false, true, E_POINTER },
        { D3DFMT_YV12, true, true, S_OK },
    };
    std::vector<BYTE> plane(FRAME_W * FRAME_H * 4, 0x80);
    for (const Case& c : cases) {
        // start replaces the renderer each case, so each format gets a fresh surface.
        start(c.format);
        SCOPED_TRACE(c.format);
        // A null first plane is E_POINTER for every format.
        EXPECT_EQ(renderer->WriteFrame(0, 0, nullptr, plane.data(), plane.data()), E_POINTER);
        EXPECT_EQ(renderer->WriteFrame(0, 0, plane.data(), c.p2 ? plane.data() : nullptr, c.p1 ? plane.data() : nullptr),
            c.expected);
        // Display with no planes is E_POINTER as well.
        EXPECT_EQ(renderer->Display(nullptr, nullptr, nullptr), E_POINTER);
    }
}

TEST_F(Renderer, DisplayHasNoSurfaceAndFails)
{
    start();
    std::vector<BYTE> picture = yuy2_flat(FRAME_W, FRAME_H, 100);
    // Display with a picture returns D3DERR_INVALIDCALL even after CreateVideoSurface succeeded in
    // start.
    EXPECT_EQ(renderer->Display(picture.data(), nullptr, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(Renderer, RearChannelIsMirroredOnlyWithTheFlag)
{
    // Only channel 1 with g_bFlipRear set is mirrored; channel 0 with the flag and channel 1
    // without it are not.
    struct Case {
        int channel;
        int flag;
        bool mirrored;
    } cases[] = { { 1, 1, true }, { 0, 1, false }, { 1, 0, false } };
    const int lumas[] = { 16, 80, 160, 235 };
    for (const Case& c : cases) {
        g_bFlipRear = c.flag;
        start();
        // Four 8-pixel bands of luma 16, 80, 160 and 235 from left to right: x * 4 / 32 picks the
        // band, so x = 7 is band 0 and x = 8 is band 1.
        auto picture = yuy2_picture(FRAME_W, FRAME_H, [&](int x, int) { return lumas[std::min(3, x * 4 / FRAME_W)]; });
        write(picture, c.channel);
        renderer->PresentNext(0);
        std::vector<BYTE> frame(FRAME_W * FRAME_H * 4);
        int w = 0, h = 0, stride = 0;
        ASSERT_EQ(renderer->CaptureVideoFrame(frame.data(), &w, &h, &stride), 0);
        // Reads the blue bytes of captured pixels 1 and 30, one pixel in from each edge.
        const int left = frame[4 * 1], right = frame[4 * (FRAME_W - 2)];
        // The trace value 11, 1 or 10 names the channel and the flag.
        SCOPED_TRACE(c.channel * 10 + c.flag);
        EXPECT_NEAR(left, grey_of(c.mirrored ? 235 : 16), 3);
        EXPECT_NEAR(right, grey_of(c.mirrored ? 16 : 235), 3);
    }
    // The flag is global, so it is cleared to leave later tests unmirrored.
    g_bFlipRear = 0;
}

TEST_F(Renderer, WriteAndPresentAlternateAfterReset)
{
    start();
    auto picture = yuy2_flat(FRAME_W, FRAME_H, 100);
    write(picture);
    write(picture);
    // Two slot-0 writes leave the indices advanced; after ResetFrameIndices the renderer's own
    // turns start from index 0 again.
    renderer->ResetFrameIndices();
    platform::TraceCapture trace;
    for (int i = 0; i < 3; ++i) {
        write(picture, 0, -1);
        renderer->PresentNext(7); // not a slot: the renderer's own turn
    }
    // Each write traces a '#' line and each present an '@' line with the same index, which goes 0,
    // 1, 0 as the turns alternate.
    EXPECT_EQ(trace.text(), "#idx = 0\n@    idx = 0\n#idx = 1\n@    idx = 1\n#idx = 0\n@    idx = 0\n");
}

TEST_F(Renderer, SlotIndicesKeepWritesAndPresentsInStep)
{
    start();
    auto a = yuy2_flat(FRAME_W, FRAME_H, 60);
    auto b = yuy2_flat(FRAME_W, FRAME_H, 120);
    auto c = yuy2_flat(FRAME_W, FRAME_H, 200);
    write(a, 0, 0);
    write(b, 0, 1); // written while slot 0 still waits
    renderer->PresentNext(0);
    EXPECT_TRUE(is_grey(shown(), grey_of(60))) << std::hex << shown();
    write(c, 0, 0); // a display that was off: writes went on without presents
    // PresentNext(1) shows slot 1's picture even though slot 0 has since been overwritten.
    renderer->PresentNext(1);
    EXPECT_TRUE(is_grey(shown(), grey_of(120))) << std::hex << shown();
    // The current index follows the slot presented last.
    EXPECT_EQ(renderer->CurrentFrameIndex(), 1);
    // Slot 0 now holds c, written after a, so its present shows luma 200.
    renderer->PresentNext(0);
    EXPECT_TRUE(is_grey(shown(), grey_of(200))) << std::hex << shown();
}

TEST_F(Renderer, PresentShowsTheLastWrittenFrameEvenAfterUnpresentedWrites)
{
    start();
    auto frame1 = yuy2_flat(FRAME_W, FRAME_H, 60);
    auto frame2 = yuy2_flat(FRAME_W, FRAME_H, 120);
    auto frame3 = yuy2_flat(FRAME_W, FRAME_H, 200);
    write(frame1);
    renderer->PresentNext(0);
    EXPECT_TRUE(is_grey(shown(), grey_of(60))) << std::hex << shown(); // the first present is not black
    write(frame2); // never presented (a skipped slot)
    write(frame3);
    // Both later writes went to slot 0, so the present shows the second one, and re-presenting
    // repeats it.
    renderer->PresentNext(0);
    EXPECT_TRUE(is_grey(shown(), grey_of(200))) << std::hex << shown();
    EXPECT_EQ(renderer->RepresentCurrentFrame(), S_OK);
    EXPECT_TRUE(is_grey(shown(), grey_of(200)));
}

TEST_F(Renderer, BeforeAnyPresentNothingIsRepresentedOrCaptured)
{
    start();
    // With nothing presented, RepresentCurrentFrame returns 0 and no present reaches the window.
    EXPECT_EQ(renderer->RepresentCurrentFrame(), 0);
    EXPECT_EQ(platform::present_stats(hwnd).presents, 0u);
    BYTE buffer[4] = { 1, 2, 3, 4 };
    int w = -5, h = -6, stride = -7;
    // Capture returns 1, and the sentinel values show that it leaves the sizes and the buffer as
    // they were.
    EXPECT_EQ(renderer->CaptureVideoFrame(buffer, &w, &h, &stride), 1);
    EXPECT_EQ(w, -5);
    EXPECT_EQ(h, -6);
    EXPECT_EQ(stride, -7);
    EXPECT_EQ(buffer[0], 1);
}

TEST_F(Renderer, ACaptureThatDoesNotFitItsBufferCopiesNothing)
{
    start();
    auto grey = yuy2_picture(FRAME_W, FRAME_H, [](int, int) { return 128; });
    write(grey);
    renderer->PresentNext(0);
    // A 32×18 frame at 4 bytes per pixel needs 2304 bytes, so capacities of 2303 and 0 are
    // refused.
    const std::size_t whole = std::size_t(FRAME_W) * FRAME_H * 4;
    const struct {
        std::size_t capacity;
        HRESULT result;
    } cases[] = { { whole - 1, E_NOT_SUFFICIENT_BUFFER }, { 0, E_NOT_SUFFICIENT_BUFFER }, { whole, S_OK } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        // One byte more than asked for, to see that nothing is written past it.
        std::vector<BYTE> frame(c.capacity + 1, 0xAB);
        int w = 0, h = 0, stride = 0;
        EXPECT_EQ(renderer->CaptureVideoFrameInto(frame.data(), c.capacity, &w, &h, &stride), c.result);
        // Width, height and stride are reported even when the copy is refused, so a caller can
        // size its buffer from a failed call.
        EXPECT_EQ(w, FRAME_W);
        EXPECT_EQ(h, FRAME_H);
        EXPECT_EQ(stride, FRAME_W * 4);
        EXPECT_EQ(frame.back(), 0xAB);
        // The first byte changes only on success; luma 128 captures near grey 130, not 0xAB.
        EXPECT_EQ(frame.front() == 0xAB, c.result != S_OK);
    }
}

TEST(FitAspectRect, CentresTheFrameWithTruncatedExcess)
{
    struct Case {
        RECT in, out;
    } cases[] = {
        { { 0, 0, 800, 600 }, { 0, 75, 800, 525 } },
        { { 0, 0, 1000, 400 }, { 144, 0, 856, 400 } },
        { { 0, 0, 640, 360 }, { 0, 0, 640, 360 } },
        { { 0, 0, 801, 600 }, { 0, 74, 801, 526 } },
    };
    // Each rectangle is fitted in place to 1920:1080 and centred, with both margins taking half
    // the excess, truncated. 800×600 gives a height of 450 and margins of 75. 1000×400 gives a
    // width of 711.1 and margins of 144. 801×600 gives a height of 450.56, so half of 149.44
    // truncates to 74 on each side.
    for (Case c : cases) {
        D3D9RenderImpl::FitAspectRect(c.in, 1920, 1080);
        EXPECT_EQ(c.in, c.out) << c.out.left << "," << c.out.top;
    }
}

TEST_F(Renderer, SourceRectShowsOnlyItsPartAndCaptureStaysWhole)
{
    start();
    auto halves = yuy2_picture(FRAME_W, FRAME_H, [](int x, int) { return x < FRAME_W / 2 ? 235 : 16; });
    write(halves);
    // The source rect is given as left, top, width and height; here it takes the white left half,
    // so the whole window shows white.
    renderer->SetSourceRect(0, 0, FRAME_W / 2, FRAME_H);
    renderer->PresentNext(0);
    EXPECT_TRUE(is_grey(shown(2, 2), 255));
    EXPECT_TRUE(is_grey(shown(CLIENT_W - 3, CLIENT_H - 3), 255));
    std::vector<BYTE> frame(FRAME_W * FRAME_H * 4);
    int w = 0, h = 0, stride = 0;
    // The capture holds the whole frame regardless of the source rect, so pixel 30 in the black
    // right half reads 0.
    ASSERT_EQ(renderer->CaptureVideoFrame(frame.data(), &w, &h, &stride), 0);
    EXPECT_EQ(w, FRAME_W);
    EXPECT_EQ(stride, FRAME_W * 4);
    EXPECT_NEAR(frame[(FRAME_W - 2) * 4], 0, 3);

    // A rectangle outside the frame is clipped; an empty one draws nothing new.
    renderer->SetSourceRect(FRAME_W + 10, 0, 8, 8);
    EXPECT_EQ(renderer->RepresentCurrentFrame(), S_OK);

    // Creating the surface again returns to the whole frame, so the window shows white on the left
    // and black on the right.
    ASSERT_EQ(renderer->CreateVideoSurface(FRAME_W, FRAME_H, D3DFMT_YUY2), S_OK);
    write(halves);
    renderer->PresentNext(0);
    EXPECT_TRUE(is_grey(shown(2, 2), 255));
    EXPECT_TRUE(is_grey(shown(CLIENT_W - 3, 2), 0));
}

TEST_F(Renderer, PaddedPitchCaptureWritesExactlyTheFrame)
{
    for (D3DFORMAT format : { D3DFMT_YUY2, D3DFMT_R5G6B5 }) {
        // Each surface row is padded by 40 bytes and the screen depth matches the format, so the
        // capture must skip the padding while packing rows to exactly 32 × 4 bytes.
        platform::d3d9_hooks::set_pitch_padding(40);
        platform::d3d9_hooks::set_screen_bits(format == D3DFMT_R5G6B5 ? 16 : 32);
        start(format);
        std::vector<BYTE> picture(FRAME_W * FRAME_H * 2, 0);
        if (format == D3DFMT_YUY2)
            picture = yuy2_flat(FRAME_W, FRAME_H, 235);
        else
            std::fill(picture.begin(), picture.end(), 0xFF); // white in 5-6-5
        write(picture);
        renderer->PresentNext(0);
        // Exactly width x 4 x height bytes: ASan reports any write past it.
        std::vector<BYTE> frame(FRAME_W * FRAME_H * 4);
        int w = 0, h = 0, stride = 0;
        ASSERT_EQ(renderer->CaptureVideoFrame(frame.data(), &w, &h, &stride), 0);
        EXPECT_EQ(stride, FRAME_W * 4);
        // frame.size() - 2 is the red byte of the last BGRA pixel, which must be near 255.
        EXPECT_NEAR(frame[frame.size() - 2], 255, 3);
        EXPECT_EQ(frame.back(), 255); // opaque alpha
        EXPECT_TRUE(is_grey(shown(), 255)) << std::hex << shown();
    }
}

TEST_F(Renderer, ResizeRecomposesAtTheNextPresentOnly)
{
    start();
    auto quadrants = yuy2_picture(FRAME_W, FRAME_H, [](int x, int y) { return x >= FRAME_W / 2 && y >= FRAME_H / 2 ? 235 : 16; });
    write(quadrants);
    renderer->PresentNext(0);
    // Re-presenting the current frame creates no Direct3D objects, judged by the live count.
    const int live = platform::d3d9_hooks::live_objects();
    renderer->RepresentCurrentFrame();
    EXPECT_EQ(platform::d3d9_hooks::live_objects(), live);
    // Halving the window to 32×18 moves (30, 16) from the old black top-left quadrant into the
    // white bottom-right one, but only once the frame is recomposed for the new size.
    SetWindowPos(hwnd, nullptr, 0, 0, CLIENT_W / 2, CLIENT_H / 2, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_TRUE(is_grey(shown(CLIENT_W / 2 - 2, CLIENT_H / 2 - 2), 0)) << "no present yet: the old picture";
    renderer->RepresentCurrentFrame();
    EXPECT_TRUE(is_grey(shown(CLIENT_W / 2 - 2, CLIENT_H / 2 - 2), 255)) << std::hex << shown(CLIENT_W / 2 - 2, CLIENT_H / 2 - 2);
}

TEST_F(Renderer, LostDeviceSetsTheFlagAndWritesNothing)
{
    start();
    auto first = yuy2_flat(FRAME_W, FRAME_H, 60);
    auto second = yuy2_flat(FRAME_W, FRAME_H, 200);
    write(first);
    renderer->PresentNext(0);
    EXPECT_EQ(renderer->m_device_lost.load(), 0);
    platform::d3d9_hooks::lose_devices();
    // Once the device is lost, the write fails and sets m_device_lost, and the next present still
    // shows the luma-60 picture written before the loss.
    EXPECT_LT(renderer->WriteFrame(0, 0, second.data(), nullptr, nullptr), 0);
    EXPECT_EQ(renderer->m_device_lost.load(), 1);
    renderer->PresentNext(0);
    EXPECT_TRUE(is_grey(shown(), grey_of(60)));
}

TEST_F(Renderer, FailuresAreResultsNotExits)
{
    struct Case {
        const char* name;
        void (*hook)(bool);
    } cases[] = {
        { "object", &platform::d3d9_hooks::fail_create_object },
        { "device", &platform::d3d9_hooks::fail_create_device },
    };
    // With the Direct3D object or its device refused, Initialize fails and each later call fails
    // with a result: no surface is made, WriteFrame gives D3DERR_INVALIDCALL and marks the device
    // lost, and PresentNext fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.hook(true);
        D3D9RenderImpl r;
        EXPECT_LT(r.Initialize(hwnd, 1), 0);
        EXPECT_LT(r.CreateVideoSurface(FRAME_W, FRAME_H, D3DFMT_YUY2), 0);
        std::vector<BYTE> picture = yuy2_flat(FRAME_W, FRAME_H, 60);
        EXPECT_EQ(r.WriteFrame(0, 0, picture.data(), nullptr, nullptr), D3DERR_INVALIDCALL);
        EXPECT_EQ(r.m_device_lost.load(), 1);
        EXPECT_LT(r.PresentNext(0), 0);
        c.hook(false);
    }
    // With only surface creation refused, Initialize succeeds but CreateVideoSurface fails, as it
    // also does for a size of 0 by -3.
    platform::d3d9_hooks::fail_create_surface(true);
    D3D9RenderImpl r;
    ASSERT_EQ(r.Initialize(hwnd, 1), S_OK);
    EXPECT_LT(r.CreateVideoSurface(FRAME_W, FRAME_H, D3DFMT_YUY2), 0);
    EXPECT_LT(r.CreateVideoSurface(0, -3, D3DFMT_YUY2), 0);
}

TEST_F(Renderer, UnknownFormatCopiesNothingButAdvances)
{
    start();
    // The unknown FOURCC is refused, yet the renderer still takes writes.
    EXPECT_LT(renderer->CreateVideoSurface(FRAME_W, FRAME_H, MAKEFOURCC('A', 'B', 'C', 'D')), 0);
    auto picture = yuy2_flat(FRAME_W, FRAME_H, 60);
    platform::TraceCapture trace;
    write(picture, 0, -1);
    write(picture, 0, -1);
    // Self-turn writes still trace indices 0 and 1 although the surface could not be made.
    EXPECT_EQ(trace.text(), "#idx = 0\n#idx = 1\n");
}

TEST_F(Renderer, MinimisedClientSkipsThePresent)
{
    start();
    auto picture = yuy2_flat(FRAME_W, FRAME_H, 60);
    write(picture);
    // A zero-size client makes PresentNext return S_OK without any present reaching the window.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_EQ(renderer->PresentNext(0), S_OK);
    EXPECT_EQ(platform::present_stats(hwnd).presents, 0u);
}

// A present fills the part of its window its top-level buffer holds, with the
// top byte clear as painted pixels have it: whether the picture fits the
// buffer whole (drawn there in place) or hangs out of it (drawn aside and
// copied clipped). A hidden window shows none of it.
TEST_F(Renderer, APresentFillsTheVisiblePartOfItsWindow)
{
    // Each case puts a 40×30 child at the given position in a 100×60 parent. At (-20, 4) only
    // parent columns 0 to 19 show it, and at (70, 40) only the corner from (70, 40) to (99, 59)
    // does.
    const struct {
        const char* name;
        int x, y;
        bool hidden = false;
    } cases[] = { { "inside", 8, 4 }, { "out on the left", -20, 4 }, { "out at the bottom right", 70, 40 }, { "hidden", 8, 4, true } };
    for (const auto& c : cases) {
        HWND parent = video_window(100, 60);
        HWND child = CreateWindowEx(0, L"RendererTestWindow", L"", WS_CHILD | (c.hidden ? 0 : WS_VISIBLE), c.x, c.y, 40, 30, parent,
            nullptr, nullptr, nullptr);
        ASSERT_NE(child, nullptr);
        {
            CComPtr<IDirect3D9> d3d;
            d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
            D3DPRESENT_PARAMETERS parameters {};
            parameters.BackBufferWidth = 40;
            parameters.BackBufferHeight = 30;
            CComPtr<IDirect3DDevice9> device;
            ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, child, 0, &parameters, &device), D3D_OK);
            // The clear colour 0xFF336699 must read back as 0x00336699 in the parent.
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0);
            ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        }
        const platform::headless::Image shown = capture_window(parent);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 100; ++x) {
                // A pixel belongs to the child only when the child is visible and the pixel lies
                // in its 40×30 rectangle as clipped by the parent.
                const bool in_child = !c.hidden && x >= c.x && x < c.x + 40 && y >= c.y && y < c.y + 30;
                const std::uint32_t p = shown.pixel(x, y);
                ASSERT_EQ(p == 0x00336699u, in_child) << c.name << " at " << x << "," << y << ": " << std::hex << p;
            }
        // A hidden child's present is not counted.
        EXPECT_EQ(platform::present_stats(child).presents, c.hidden ? 0u : 1u) << c.name;
    }
}

} // namespace

namespace {

// The capture agrees with ffmpeg's own conversion of the same YUY2 picture.
TEST_F(Renderer, CaptureMatchesFfmpegsConversion)
{
    using rovana::test::TempDir;
    // Runs the ffmpeg program twice: once to render one testsrc2 frame as raw YUYV 4:2:2, and once
    // to turn that file into raw BGRA as the expected colours.
    TempDir dir;
    const std::string size = std::to_string(FRAME_W) + "x" + std::to_string(FRAME_H);
    ASSERT_EQ(rovana::test::run_program({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=1",
                  "-frames:v", "1", "-pix_fmt", "yuyv422", "-f", "rawvideo", (dir / "frame.yuv").string() }),
        0);
    ASSERT_EQ(rovana::test::run_program({ "ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", size,
                  "-i", (dir / "frame.yuv").string(), "-pix_fmt", "bgra", "-f", "rawvideo", (dir / "frame.bgra").string() }),
        0);
    std::string yuv = rovana::test::read_file(dir / "frame.yuv");
    const std::string expected = rovana::test::read_file(dir / "frame.bgra");
    // Both files must hold exactly one 32×18 frame, 1152 and 2304 bytes, before they are compared.
    ASSERT_EQ(yuv.size(), static_cast<std::size_t>(FRAME_W * FRAME_H * 2));
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(FRAME_W * FRAME_H * 4));
    start();
    std::vector<BYTE> picture(yuv.begin(), yuv.end());
    write(picture);
    renderer->PresentNext(0);
    std::vector<BYTE> frame(expected.size());
    int w = 0, h = 0, stride = 0;
    ASSERT_EQ(renderer->CaptureVideoFrame(frame.data(), &w, &h, &stride), 0);
    double total = 0;
    int count = 0;
    // Alpha bytes are left out, and the mean absolute difference over the 1728 colour bytes must
    // be at most 2.
    for (std::size_t i = 0; i < frame.size(); ++i) {
        if (i % 4 == 3)
            continue; // alpha
        total += std::abs(static_cast<int>(frame[i]) - static_cast<int>(static_cast<BYTE>(expected[i])));
        ++count;
    }
    EXPECT_LE(total / count, 2.0);
}

// A picture written after a present is scaled ahead for the window as it was;
// a change made before its own present must still show.
TEST_F(Renderer, PictureScaledAheadFollowsChangesBeforeItsPresent)
{
    struct Case {
        const char* name;
        std::function<void(D3D9RenderImpl&, HWND)> change;
        POINT probe;
        int level; // there only if the change took effect
    };
    // In each case a dark picture is presented from slot 0, the quadrant picture is written to
    // slot 1, the change is made, and slot 1 is presented. In the 64×18 window of the resize case
    // a 32×18 picture fills x 16 to 47, so the probe at x = 61 falls in a black bar.
    const Case cases[] = {
        { "nothing", [](D3D9RenderImpl&, HWND) {}, { CLIENT_W - 3, CLIENT_H - 3 }, 255 },
        { "source rect", [](D3D9RenderImpl& r, HWND) { r.SetSourceRect(FRAME_W / 2, FRAME_H / 2, FRAME_W / 2, FRAME_H / 2); },
            { 2, 2 }, 255 },
        // Twice as wide: the picture keeps its shape between black bars.
        { "resize",
            [](D3D9RenderImpl&, HWND w) { SetWindowPos(w, nullptr, 0, 0, CLIENT_W, CLIENT_H / 2, SWP_NOZORDER | SWP_NOMOVE); },
            { CLIENT_W - 3, CLIENT_H / 2 - 2 }, 0 },
    };
    auto dark = yuy2_flat(FRAME_W, FRAME_H, 16);
    // White only in the bottom-right quadrant, where x ≥ 16 and y ≥ 9.
    auto quadrants = yuy2_picture(FRAME_W, FRAME_H, [](int x, int y) { return x >= FRAME_W / 2 && y >= FRAME_H / 2 ? 235 : 16; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window size is restored for each case because the resize case leaves it at 64×18.
        SetWindowPos(hwnd, nullptr, 0, 0, CLIENT_W, CLIENT_H, SWP_NOZORDER | SWP_NOMOVE);
        start(D3DFMT_YUY2, 0);
        write(dark, 0, 0);
        renderer->PresentNext(0);
        write(quadrants, 0, 1);
        c.change(*renderer, hwnd);
        renderer->PresentNext(1);
        EXPECT_TRUE(is_grey(shown(c.probe.x, c.probe.y), c.level)) << std::hex << shown(c.probe.x, c.probe.y);
    }
}

// Scales big enough to be split between threads come out exactly as one
// thread writes them.
TEST_F(Renderer, LargeScalesMatchASingleThreadedScaler)
{
    // A 1280×720 YUY2 picture is scaled to 960×540 both by the device's StretchRect and by one
    // libswscale context, and every output row must match byte for byte.
    constexpr int SW = 1280, SH = 720, DW = 960, DH = 540;
    std::vector<BYTE> picture(SW * SH * 2);
    std::uint32_t seed = 1;
    // The first half of the bytes is the top byte of a linear congruential sequence, and the
    // second half is a ramp of (i / 7) & 0xFF.
    for (std::size_t i = 0; i < picture.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        picture[i] = static_cast<BYTE>(i < picture.size() / 2 ? (seed >> 24) : (i / 7) & 0xFF);
    }
    CComPtr<IDirect3DDevice9> device = bare_device();
    ASSERT_NE(device.p(), nullptr);
    CComPtr<IDirect3DSurface9> from, to;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(SW, SH, D3DFMT_YUY2, D3DPOOL_DEFAULT, &from, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(DW, DH, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &to, nullptr), D3D_OK);
    D3DLOCKED_RECT in {}, out {};
    ASSERT_EQ(from->LockRect(&in, nullptr, 0), D3D_OK);
    for (int y = 0; y < SH; ++y)
        std::memcpy(static_cast<BYTE*>(in.pBits) + y * in.Pitch, picture.data() + y * SW * 2, SW * 2);
    ASSERT_EQ(device->StretchRect(from, nullptr, to, nullptr, D3DTEXF_LINEAR), D3D_OK);
    ASSERT_EQ(to->LockRect(&out, nullptr, 0), D3D_OK);

    SwsContext* single = sws_getContext(SW, SH, AV_PIX_FMT_YUYV422, DW, DH, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    ASSERT_NE(single, nullptr);
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    // libswscale is set to BT.601 with limited-range input and full-range output, brightness 0,
    // and contrast and saturation at 1 << 16, its unity value.
    sws_setColorspaceDetails(single, bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16);
    std::vector<BYTE> expected(DW * DH * 4);
    const std::uint8_t* src[4] = { picture.data(), nullptr, nullptr, nullptr };
    const int src_pitch[4] = { SW * 2, 0, 0, 0 };
    std::uint8_t* dst[4] = { expected.data(), nullptr, nullptr, nullptr };
    const int dst_pitch[4] = { DW * 4, 0, 0, 0 };
    sws_scale(single, src, src_pitch, 0, SH, dst, dst_pitch);
    sws_freeContext(single);
    int differing_rows = 0;
    // Each device row is read through out.Pitch, since the locked rows may be padded.
    for (int y = 0; y < DH; ++y)
        differing_rows += std::memcmp(static_cast<const BYTE*>(out.pBits) + y * out.Pitch, expected.data() + y * DW * 4, DW * 4) != 0;
    EXPECT_EQ(differing_rows, 0);
}

} // namespace

// A whole-surface fill is written when the pixels are next used, so a later
// partial fill must still land on top of it, and a later whole fill replace it.
TEST_F(Renderer, ColourFillsLandInTheOrderTheyWereAsked)
{
    // bytes is the size of one first-plane pixel: 4 for X8R8G8B8, 2 for R5G6B5 and YUY2, and 1 for
    // NV12's luma plane.
    struct Case {
        D3DFORMAT format;
        int bytes; // of the first plane's pixel
    };
    constexpr D3DCOLOR RED = 0xFFFF0000, WHITE = 0xFFFFFFFF, BLUE = 0xFF0000FF;
    const RECT inner { 3, 2, 7, 5 }; // odd left: the copied rows keep their phase
    for (const Case& c : { Case { D3DFMT_X8R8G8B8, 4 }, Case { D3DFMT_R5G6B5, 2 }, Case { D3DFMT_YUY2, 2 },
             Case { D3DFMT_NV12, 1 } }) {
        SCOPED_TRACE(static_cast<unsigned>(c.format));
        CComPtr<IDirect3DDevice9> device = bare_device();
        ASSERT_NE(device.p(), nullptr);
        // Each call makes a fresh 8×6 surface, applies the fills in order and reads five pixels.
        // Because a RECT's right and bottom are exclusive, (0,0) and (7,5) lie outside inner, and
        // (3,2), (4,4) and (6,4) lie inside it.
        auto pixels_after = [&](const std::vector<std::pair<const RECT*, D3DCOLOR>>& fills) {
            CComPtr<IDirect3DSurface9> surface;
            EXPECT_EQ(device->CreateOffscreenPlainSurface(8, 6, c.format, D3DPOOL_DEFAULT, &surface, nullptr), D3D_OK);
            for (const auto& [rect, colour] : fills)
                EXPECT_EQ(device->ColorFill(surface, rect, colour), D3D_OK);
            D3DLOCKED_RECT locked {};
            EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
            auto at = [&](int x, int y) {
                std::uint32_t v = 0;
                // Copies c.bytes bytes from row y, column x into a zeroed word, so pixels of every
                // size compare as plain values.
                std::memcpy(&v, static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + x * c.bytes, static_cast<std::size_t>(c.bytes));
                return v;
            };
            std::vector<std::uint32_t> probe { at(0, 0), at(3, 2), at(4, 4), at(6, 4), at(7, 5) };
            surface->UnlockRect();
            return probe;
        };
        // Plain whole fills give the reference value of each colour in this format.
        const auto red = pixels_after({ { nullptr, RED } });
        const auto white = pixels_after({ { nullptr, WHITE } });
        const auto blue = pixels_after({ { nullptr, BLUE } });
        // A new surface reads as zero until something is written.
        EXPECT_EQ(pixels_after({}), std::vector<std::uint32_t>(5, 0));
        // A whole red fill followed by a white fill inside inner makes the inner probes read white
        // and the outer ones red.
        const auto layered = pixels_after({ { nullptr, RED }, { &inner, WHITE } });
        EXPECT_EQ(layered[0], red[0]);
        EXPECT_EQ(layered[1], white[1]);
        EXPECT_EQ(layered[2], white[2]);
        EXPECT_EQ(layered[3], white[3]);
        EXPECT_EQ(layered[4], red[4]);
        // A whole blue fill after both replaces them, matching a plain blue fill at all five
        // probes.
        EXPECT_EQ(pixels_after({ { nullptr, RED }, { &inner, WHITE }, { nullptr, BLUE } }), blue);
    }
}
