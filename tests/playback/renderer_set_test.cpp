/*
 * Drives the pair of channel renderers through the player's entry points on a headless session:
 * surface format choice at creation, zoom selection, on-screen text overlays, speed and repaint
 * handling, the display mode, and device loss with its suspension, recreation and retry countdown.
 * The fixture gives each channel a 960×540 window side by side, sets each channel's VideoState to
 * displayed and paused, and makes a small main view window that receives the player's reset
 * message. Most tests call create_renderers first, write and present a flat picture through play,
 * and judge the result from captured window pixels or present counts. TearDown releases the
 * renderers and puts the shared globals back, so each test starts from the same display mode and
 * countdown.
 */
#include "platform/framework/main_view.h"
#include "platform/window/monitor.h"
#include "platform/d3d9/video_present.h"
#include "playback/player.h"
#include "playback/render/renderer_set.h"
#include "playback/video_state.h"
#include "renderer_support.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace rovana::test;
using platform::headless::capture_window;

// Video windows of half the screen, as the main view lays them out.
constexpr int VIDEO_W = 960;
constexpr int VIDEO_H = 540;

// SetUp runs RendererSession::SetUp first so the headless session exists before any window is
// made; TearDown releases the renderers before RendererSession::TearDown destroys the windows they
// draw in.
class RendererSet : public RendererSession {
protected:
    void SetUp() override
    {
        RendererSession::SetUp();
        // Channel c's window sits at x = c × 960, so channel 1's window begins where channel 0's
        // ends; both handles go into the shared video_hwnd table.
        for (int c = 0; c < 2; ++c) {
            windows[c] = video_window(VIDEO_W, VIDEO_H, c * VIDEO_W, 0);
            video_hwnd[c] = windows[c];
            state[c].channel = c;
            state[c].display_enabled = 1;
            // Channels start paused; the repaint test clears this for channel 0 where it needs the
            // running case.
            state[c].paused = 1;
            channel_eof[c] = 0;
        }
        // The small window becomes g_hMainView, the window that reset_posted reads WM_PLAYER_RESET
        // posts from.
        view = video_window(10, 10);
        g_hMainView = view;
    }
    void TearDown() override
    {
        release_renderers();
        for (int c = 0; c < 2; ++c) {
            renderer_suspended[c] = 0;
            video_hwnd[c] = nullptr;
        }
        g_hMainView = nullptr;
        // Restores the display mode to the value DisplayModeNamesTheEnlargedChannel expects once
        // the mode is turned off, and clears any retry countdown a failed recreation left behind.
        display_mode = 0xFFFF0000u;
        reset_retry_countdown = 0;
        RendererSession::TearDown();
    }
    // Writes and presents one flat picture on channel c's main renderer.
    void play(int c, int luma)
    {
        // The picture is sized from surface_width and surface_height, so it matches whatever
        // surface create_renderers chose.
        auto picture = yuy2_flat(surface_width, surface_height, luma);
        // RendererCall guards access to channel c's renderers; main() is null when there is no
        // main renderer, which fails the test here.
        RendererCall call(c);
        ASSERT_TRUE(call.main());
        ASSERT_EQ(call.main()->WriteFrame(c, 0, picture.data(), nullptr, nullptr), S_OK);
        ASSERT_EQ(call.main()->PresentNext(0), S_OK);
    }
    bool reset_posted()
    {
        MSG msg;
        bool posted = false;
        // Drains every message queued for the view instead of stopping at the first reset, so a
        // reset posted before one check cannot leak into the next.
        while (PeekMessage(&msg, view, 0, 0, PM_REMOVE))
            posted = posted || msg.message == WM_PLAYER_RESET;
        return posted;
    }
    // Pixels of window c brighter than the black picture.
    int text_pixels(int c)
    {
        // A luma-16 picture captures as black, so anything more than 8 away from black is counted
        // as drawn on top of it.
        auto image = capture_window(windows[c]);
        int count = 0;
        for (std::uint32_t p : image.pixels)
            count += !is_grey(p, 0, 8);
        return count;
    }
    // Pixels of window c in the on-screen text's near-white.
    int white_pixels(int c)
    {
        auto image = capture_window(windows[c]);
        int count = 0;
        for (std::uint32_t p : image.pixels)
            count += is_grey(p, 0xF0, 2);
        return count;
    }

    HWND windows[2] = {};
    HWND view = nullptr;
    VideoState state[2];
};

// Each case pairs the monitor's colour depth with the RGB surface the renderer must fall back to
// once YUY2 is refused: 32 bits gives BGRA in A8R8G8B8, 16 bits gives RGB565LE in R5G6B5.
TEST_F(RendererSet, RefusedYuy2FallsBackToTheScreensDepth)
{
    struct Case {
        int bits;
        int sws;
        D3DFORMAT format;
    } cases[] = { { 32, AV_PIX_FMT_BGRA, D3DFMT_A8R8G8B8 }, { 16, AV_PIX_FMT_RGB565LE, D3DFMT_R5G6B5 } };
    for (const Case& c : cases) {
        platform::MonitorDescription screen;
        screen.area = RECT { 0, 0, 1920, 1080 };
        screen.work_area = screen.area;
        screen.bits_per_pixel = c.bits;
        screen.primary = true;
        platform::headless::set_monitors({ screen });
        platform::d3d9_hooks::refuse_format(D3DFMT_YUY2);
        ASSERT_EQ(create_renderers(), 1);
        EXPECT_EQ(surface_rgb_mode.load(), 1);
        EXPECT_EQ(surface_bpp.load(), c.bits);
        EXPECT_EQ(surface_sws_format.load(), c.sws);
        EXPECT_EQ(surface_d3d_format.load(), static_cast<int>(c.format));
        // The surface takes the described monitor's 1920-pixel width.
        EXPECT_EQ(surface_width.load(), 1920);
        // With the RGB surface refused as well, no format is left and create_renderers reports 0.
        platform::d3d9_hooks::fail_create_surface(true);
        EXPECT_EQ(create_renderers(), 0) << "a refused RGB surface fails the start";
        // Resets the hooks so each case sets up its own monitor and YUY2 refusal.
        platform::d3d9_hooks::reset();
    }
    // With no monitors described and no refusal, YUY2 is accepted and RGB mode is off.
    platform::headless::set_monitors({});
    ASSERT_EQ(create_renderers(), 1);
    EXPECT_EQ(surface_rgb_mode.load(), 0);
    EXPECT_EQ(surface_d3d_format.load(), static_cast<int>(D3DFMT_YUY2));
}

TEST_F(RendererSet, ZoomDragSelectsTheSurfaceRectangle)
{
    ASSERT_EQ(create_renderers(), 1);
    play(0, 100);
    // The corners come in as (100, 50) then (20, 10), and the expected rectangle is ordered and
    // doubled: left 40, top 20, right 200, bottom 100.
    player_zoom_select(&state[0], 1, 100, 50, 20, 10);
    EXPECT_EQ(renderer_zoom[0]->GetSourceRect(), (RECT { 40, 20, 200, 100 }));
    EXPECT_EQ(state[0].zoom_on.load(), 1);
    // The zoom shows in the other window.
    EXPECT_GT(platform::present_stats(windows[1]).presents, 0u);

    // Tracking the same drag must leave something other than black in channel 0's window.
    player_zoom_track(&state[0], 100, 50, 20, 10);
    EXPECT_GT(text_pixels(0), 0);
    // Selecting with the first flag 0 turns zoom off.
    player_zoom_select(&state[0], 0, 0, 0, 0, 0);
    EXPECT_EQ(state[0].zoom_on.load(), 0);
    state[0].display_enabled = 0;
    player_zoom_select(&state[0], 1, 0, 0, 10, 10);
    EXPECT_EQ(state[0].zoom_on.load(), 0) << "nothing while the display is off";
}

TEST_F(RendererSet, OsdTextIsTwoOverlaysInsideItsRectangle)
{
    ASSERT_EQ(create_renderers(), 1);
    for (int c = 0; c < 2; ++c) {
        // With a luma-16 picture the window captures as black, so no pixel counts before the text
        // is shown.
        play(c, 16);
        EXPECT_EQ(text_pixels(c), 0);
        player_show_osd_text(&state[c], L"12가 3456");
        EXPECT_STREQ(state[c].osd_text, L"12가 3456");
        auto image = capture_window(windows[c]);
        int grey = 0, white = 0, outside = 0;
        for (int y = 0; y < VIDEO_H; ++y)
            for (int x = 0; x < VIDEO_W; ++x) {
                std::uint32_t p = image.pixel(x, y);
                if (is_grey(p, 0, 8))
                    continue;
                // Text must stay within x from 32 (65 / 2) to 749 and y from 7 (15 / 2) to 499;
                // any non-black pixel beyond those bounds counts as outside.
                if (x < 65 / 2 || y < 15 / 2 || x >= 750 || y >= 500)
                    ++outside;
                // The text is drawn in two greys, near 0x7D and near 0xF0, and each must cover
                // more than 10 pixels.
                grey += is_grey(p, 0x7D, 2);
                white += is_grey(p, 0xF0, 2);
            }
        EXPECT_GT(grey, 10);
        EXPECT_GT(white, 10);
        EXPECT_EQ(outside, 0);
        // Overlay id c + 5 is removed, and the current frame is re-presented without a new write.
        renderer_main[c]->RemoveOverlay(static_cast<short>(c + 5));
        renderer_main[c]->RepresentCurrentFrame();
        image = capture_window(windows[c]);
        white = 0;
        for (std::uint32_t p : image.pixels)
            white += is_grey(p, 0xF0, 2);
        EXPECT_EQ(white, 0) << "the near-white text is overlay " << c + 5;
    }
}

TEST_F(RendererSet, SpeedChangesRedrawTheTextExceptForNormalSpeed)
{
    ASSERT_EQ(create_renderers(), 1);
    play(0, 16);
    player_show_osd_text(&state[0], L"AB");
    // All overlays are removed first, so any text seen afterwards must have been redrawn by a
    // speed change.
    renderer_main[0]->RemoveAllOverlays();
    // Speed (1, 1) must not redraw: after re-presenting, the window is still all black.
    player_set_speed(&state[0], 1, 1);
    renderer_main[0]->RepresentCurrentFrame();
    EXPECT_EQ(text_pixels(0), 0);
    // Speed (1, 0) brings the text back without any call to re-present.
    player_set_speed(&state[0], 1, 0);
    EXPECT_GT(text_pixels(0), 0);
}

TEST_F(RendererSet, RepaintWithin200MsOfAPictureIsLeftToTheNextPicture)
{
    ASSERT_EQ(create_renderers(), 1);
    play(0, 100);
    state[0].paused = 0;
    // Each case sets the last display time to now and moves the session clock by advance_ms. At 0
    // and 200 ms after a picture at speed 1 the request is dropped. At speed 0.25 it is left
    // pending as redraw_req = 1. At 201 ms it presents at once.
    struct Case {
        std::uint64_t advance_ms;
        double speed;
        bool presents;
        int redraw_req;
    } cases[] = { { 0, 1.0, false, 0 }, { 200, 1.0, false, 0 }, { 0, 0.25, false, 1 }, { 201, 1.0, true, 0 } };
    for (const Case& c : cases) {
        // last_display_tick is reset for each case so the advance alone decides the gap.
        last_display_tick[0] = GetTickCount();
        m_session->advance(c.advance_ms);
        state[0].speed = c.speed;
        state[0].redraw_req = 0;
        const auto before = platform::present_stats(windows[0]).presents;
        player_request_redraw(&state[0], 0);
        EXPECT_EQ(platform::present_stats(windows[0]).presents > before, c.presents) << c.advance_ms << " " << c.speed;
        EXPECT_EQ(state[0].redraw_req.load(), c.redraw_req);
    }
    // A window showing the partner's zoom is not painted over by its own channel.
    state[0].paused = 1;
    state[0].display_enabled = 0;
    const auto before = platform::present_stats(windows[0]).presents;
    player_request_redraw(&state[0], 1);
    EXPECT_EQ(platform::present_stats(windows[0]).presents, before);
}

TEST_F(RendererSet, DisplayModeNamesTheEnlargedChannel)
{
    ASSERT_EQ(create_renderers(), 1);
    // Passing 1 as the last argument for channel 1 sets display_mode to 0x10001 and makes channel
    // 1 the display channel; passing 0 restores the value TearDown also writes.
    player_set_display_mode(&state[1], 0, 1);
    EXPECT_EQ(display_mode.load(), 0x10001u);
    EXPECT_EQ(player_get_display_channel(), 1);
    player_set_display_mode(&state[1], 0, 0);
    EXPECT_EQ(display_mode.load(), 0xFFFF0000u);
}

TEST_F(RendererSet, LostDeviceIsReportedAndRecreatedWithoutOverlays)
{
    ASSERT_EQ(create_renderers(), 1);
    play(0, 100);
    player_show_osd_text(&state[0], L"AB");
    // With healthy devices the watch posts nothing, and the text shows as near-white pixels.
    renderer_device_watch();
    EXPECT_FALSE(reset_posted());
    EXPECT_GT(white_pixels(0), 0);
    platform::d3d9_hooks::lose_devices();
    auto picture = yuy2_flat(surface_width, surface_height, 100);
    // After the loss the next write fails and sets m_device_lost, which the following watch turns
    // into a WM_PLAYER_RESET post and a suspension of channel 0.
    EXPECT_LT(renderer_main[0]->WriteFrame(0, 0, picture.data(), nullptr, nullptr), 0);
    EXPECT_EQ(renderer_main[0]->m_device_lost.load(), 1);
    renderer_device_watch();
    EXPECT_TRUE(reset_posted());
    EXPECT_EQ(renderer_suspended[0].load(), 1);
    {
        // While renderers are suspended, a RendererCall for channel 1 is false and acknowledges
        // through suspend_ack[1], so the caller skips rendering.
        RendererCall skipped(1);
        EXPECT_FALSE(skipped);
        EXPECT_EQ(suspend_ack[1].load(), 1);
    }
    // Recreation lifts the suspension; the new renderers come up without the old overlays, while
    // osd_text in the state is kept.
    player_recreate_renderers();
    EXPECT_EQ(renderer_suspended[0].load(), 0);
    play(0, 200);
    EXPECT_TRUE(is_grey(capture_window(windows[0]).pixel(VIDEO_W / 2, VIDEO_H / 2), grey_of(200)));
    EXPECT_EQ(white_pixels(0), 0) << "frames continue, without the text";
    EXPECT_STREQ(state[0].osd_text, L"AB");
}

TEST_F(RendererSet, FailedRecreationRetriesAfter2000Events)
{
    ASSERT_EQ(create_renderers(), 1);
    // With device creation failing, recreation leaves the renderer slots null and sets the
    // countdown to 2000.
    platform::d3d9_hooks::fail_create_device(true);
    player_recreate_renderers();
    EXPECT_EQ(renderer_main[0], nullptr);
    EXPECT_EQ(renderer_zoom[1], nullptr);
    EXPECT_EQ(reset_retry_countdown.load(), 2000);
    // Player calls still work with null renderers: text is stored, a redraw does nothing, and
    // capture reports D3DERR_INVALIDCALL.
    player_show_osd_text(&state[0], L"kept");
    EXPECT_STREQ(state[0].osd_text, L"kept");
    player_request_redraw(&state[0], 1);
    EXPECT_EQ(player_capture_frame(&state[0], reinterpret_cast<BYTE*>(state[0].osd_text), nullptr, nullptr, nullptr),
        D3DERR_INVALIDCALL);
    // Each watch call counts down; 1999 calls leave it short with no post, and the 2000th posts
    // the reset.
    for (int i = 0; i < 1999; ++i)
        renderer_device_watch();
    EXPECT_FALSE(reset_posted());
    renderer_device_watch();
    EXPECT_TRUE(reset_posted());
    platform::d3d9_hooks::fail_create_device(false);
    // Once creation succeeds again, recreation clears the countdown and frames play.
    player_recreate_renderers();
    ASSERT_NE(renderer_main[0], nullptr);
    EXPECT_EQ(reset_retry_countdown.load(), 0);
    play(0, 100);
}

TEST_F(RendererSet, ThreadsHammerThroughALossAndRecreation)
{
    ASSERT_EQ(create_renderers(), 1);
    std::atomic<bool> stop { false };
    auto picture = yuy2_flat(surface_width, surface_height, 120);
    // The writer sends the same picture to channel 0's main and zoom renderers, taking a fresh
    // RendererCall each pass so it sees recreated renderers and suspensions.
    std::thread writer([&] {
        while (!stop) {
            RendererCall call(0);
            if (call.main())
                call.main()->WriteFrame(0, 0, picture.data(), nullptr, nullptr);
            if (call.zoom())
                call.zoom()->WriteFrame(0, 0, picture.data(), nullptr, nullptr);
        }
    });
    // The presenter presents both renderers and then runs the device watch outside the
    // RendererCall scope; the watch is what posts the reset and suspends after the loss.
    std::thread presenter([&] {
        while (!stop) {
            {
                RendererCall call(0);
                if (call.main())
                    call.main()->PresentNext(0);
                if (call.zoom())
                    call.zoom()->PresentNext(0);
            }
            renderer_device_watch();
        }
    });
    std::vector<BYTE> frame(static_cast<std::size_t>(surface_width) * surface_height * 4);
    int w, h, stride;
    // Six rounds on the main thread alternate the text, move and select the zoom, redraw and
    // capture while the other two threads run. Round 2 loses every device, and any round that
    // finds channel 0 suspended recreates the renderers.
    for (int round = 0; round < 6; ++round) {
        player_show_osd_text(&state[0], round % 2 ? L"12가 3456" : L"AB");
        player_zoom_track(&state[0], 10, 10, 200 + round, 100);
        player_zoom_select(&state[0], 1, 10, 10, 200, 100);
        player_request_redraw(&state[0], 1);
        player_capture_frame(&state[0], frame.data(), &w, &h, &stride);
        if (round == 2)
            platform::d3d9_hooks::lose_devices();
        if (renderer_suspended[0])
            player_recreate_renderers();
    }
    stop = true;
    writer.join();
    presenter.join();
    // The test passes if all three threads finish; no picture is checked.
    SUCCEED();
}

} // namespace
