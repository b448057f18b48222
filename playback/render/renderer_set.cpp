/*
 * Holds the four renderers and the surface settings they share, and implements the player's
 * picture output on them. create_renderers and recreate_renderers fill the renderer pointers while
 * holding g_renderers_lock exclusively. Every channel call builds a RendererCall, which takes that
 * lock shared unless the channel is suspended, and forwards to the main or zoom renderer.
 * recreate_renderers suspends both channels before locking. renderer_device_watch runs before each
 * event and posts WM_PLAYER_RESET when the front main renderer reports a lost device, or when a
 * failed re-creation's countdown runs out.
 */
#include "playback/render/renderer_set.h"

#include "platform/base/trace.h"
#include "platform/framework/main_view.h"
#include "platform/window/monitor.h"
#include "platform/window/window.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstdlib>
#include <mutex>

std::atomic<int> renderer_suspended[2] = { 0, 0 };
std::atomic<int> suspend_ack[2] = { 0, 0 };
std::atomic<HWND> video_hwnd[2] = { nullptr, nullptr };
D3D9RenderImpl* renderer_main[2] = { nullptr, nullptr };
D3D9RenderImpl* renderer_zoom[2] = { nullptr, nullptr };
// 0 means no retry is pending; a failed re-creation sets it to RESET_RETRY_EVENTS and
// renderer_device_watch counts it down.
std::atomic<int> reset_retry_countdown { 0 };
// These are the values until create_renderers picks the start-up surface (YUY2 at the base size)
// or enter_rgb_mode picks an RGB one.
std::atomic<int> surface_width { 1920 };
std::atomic<int> surface_height { 1080 };
std::atomic<int> surface_rgb_mode { 0 };
std::atomic<int> surface_bpp { 16 };
std::atomic<int> surface_sws_format { AV_PIX_FMT_RGB565LE };
std::atomic<int> surface_d3d_format { D3DFMT_R5G6B5 };
std::atomic<int> display_stretch { 1 };

namespace {

// Guards the four pointers: shared for each use, exclusive to replace them.
std::shared_mutex g_renderers_lock;

constexpr D3DCOLOR ZOOM_SELECTION_COLOUR = 0xFFFFFFFF;
constexpr float ZOOM_SELECTION_WIDTH = 6.0f;
constexpr D3DCOLOR OSD_SHADOW_COLOUR = 0xFF7D7D7D;
constexpr D3DCOLOR OSD_TEXT_COLOUR = 0xFFF0F0F0;
// The shadow rectangle is the text rectangle moved 2 pixels left and up; both are in back-buffer
// pixels.
constexpr RECT OSD_SHADOW_RECT { 65, 15, 1500, 1000 };
constexpr RECT OSD_TEXT_RECT { 67, 17, 1500, 1000 };
constexpr int OSD_HEIGHT = 50;
constexpr const wchar_t* OSD_FACE = L"Ariel";

bool valid_channel(int c) { return c == 0 || c == 1; }

// The renderers' windows: main c on window c, zoom c on the other one.
HWND main_window(int c) { return video_hwnd[c].load(); }
HWND zoom_window(int c) { return video_hwnd[1 - c].load(); }

// Initialize and CreateVideoSurface with the traces of step `first`
// ("[n] hr" at start-up, "[*n] hr" on re-creation). Null on a failure when
// `stop_on_failure`, else the renderer whatever its results.
D3D9RenderImpl* make_renderer(HWND window, int first, const char* style, bool stop_on_failure)
{
    // With stop_on_failure false, a failed step is only traced and the renderer is still returned,
    // so the caller keeps it in its slot.
    auto* r = new D3D9RenderImpl;
    HRESULT hr = r->Initialize(window, 1);
    platform::tracef(style, first, static_cast<unsigned>(hr));
    if (FAILED(hr) && stop_on_failure) {
        delete r;
        return nullptr;
    }
    hr = r->CreateVideoSurface(surface_width, surface_height, static_cast<D3DFORMAT>(surface_d3d_format.load()));
    platform::tracef(style, first + 1, static_cast<unsigned>(hr));
    if (FAILED(hr) && stop_on_failure) {
        delete r;
        return nullptr;
    }
    r->SetStretch(display_stretch);
    return r;
}

// Exclusive lock held (or no other thread running yet).
void delete_all_locked()
{
    for (int c = 0; c < 2; ++c) {
        for (D3D9RenderImpl** slot : { &renderer_main[c], &renderer_zoom[c] }) {
            // Overlays are removed before the delete. Each slot is nulled, so a second call, as
            // after a failed re-creation, finds nothing to delete.
            if (*slot) {
                (*slot)->RemoveAllOverlays();
                delete *slot;
                *slot = nullptr;
            }
        }
    }
}

void enter_rgb_mode()
{
    // Mode 1 makes surface() report the sws format and bytes per pixel chosen below, so the
    // decoder converts to RGB.
    surface_rgb_mode = 1;
    const int bpp = screen_bits_per_pixel();
    surface_bpp = bpp;
    if (bpp == 32) {
        surface_sws_format = AV_PIX_FMT_BGRA;
        surface_d3d_format = D3DFMT_A8R8G8B8;
    } else {
        surface_sws_format = AV_PIX_FMT_RGB565LE;
        surface_d3d_format = D3DFMT_R5G6B5;
    }
    const int base = g_nSurfaceBaseWidth;
    // The width is rounded up to a multiple of bpp. A base of 1918 at 16 bpp gives 1918 % 16 = 14,
    // so 1918 + 2 = 1920; a base of 1920 at 32 bpp stays 1920.
    surface_width = base % bpp == 0 ? base : base + (bpp - base % bpp);
    surface_height = g_nSurfaceBaseHeight.load();
}

// Client point scaled to `to_w` x `to_h`; a positive odd result is raised by one.
int scale_even(int v, int to, int from)
{
    // A client area of zero width or height gives 0 instead of a division by zero.
    if (from <= 0)
        return 0;
    // The product is taken in 64 bits, then truncated. v = 101, to = 1920, from = 1000 gives
    // 193920 / 1000 = 193, which is odd and becomes 194; zero and negative results are kept as
    // they are.
    int s = static_cast<int>(static_cast<long long>(v) * to / from);
    return s > 0 && (s & 1) ? s + 1 : s;
}

void draw_osd(D3D9RenderImpl* main, int c, const wchar_t* text)
{
    // The shadow's id, 3 + c, sorts before the text's, 5 + c (3 before 5, 4 before 6), so the
    // store draws the shadow first and the text over it. Both overlays keep the text pointer, so
    // the buffer must stay readable until RemoveText or RemoveOverlays.
    main->DrawText(static_cast<short>(c + OSD_SHADOW_OVERLAY), text, OSD_SHADOW_RECT.left, OSD_SHADOW_RECT.top,
        OSD_SHADOW_RECT.right, OSD_SHADOW_RECT.bottom, OSD_HEIGHT, OSD_SHADOW_COLOUR, OSD_FACE, 255);
    main->DrawText(static_cast<short>(c + OSD_TEXT_OVERLAY), text, OSD_TEXT_RECT.left, OSD_TEXT_RECT.top,
        OSD_TEXT_RECT.right, OSD_TEXT_RECT.bottom, OSD_HEIGHT, OSD_TEXT_COLOUR, OSD_FACE, 255);
}

void suspend_both()
{
    renderer_suspended[0] = 1;
    renderer_suspended[1] = 1;
}

} // namespace

RendererCall::RendererCall(int channel)
{
    if (!valid_channel(channel))
        return;
    // A suspended channel does not even touch the lock, so a waiting
    // re-creation is never held up by a stream of skipped calls.
    if (!renderer_suspended[channel]) {
        m_lock = std::shared_lock(g_renderers_lock);
        // This re-check follows the locking. A suspension that came in meanwhile means a
        // re-creation is waiting for the exclusive lock, so the shared lock is dropped at once and
        // the call is skipped.
        if (renderer_suspended[channel])
            m_lock.unlock();
    }
    if (!m_lock.owns_lock()) {
        // The channel was suspended, or the re-check dropped the lock. The pointers stay null and
        // the skip is acknowledged.
        suspend_ack[channel] = 1;
        return;
    }
    suspend_ack[channel] = 0;
    // The pointers are read under the shared lock, which the object keeps until it goes, so
    // neither renderer can be deleted while the call uses it.
    m_main = renderer_main[channel];
    m_zoom = renderer_zoom[channel];
}

namespace {

class RendererSetOutput final : public PictureOutput {
public:
    PictureSurface surface() override
    {
        PictureSurface surface;
        surface.width = surface_width;
        surface.height = surface_height;
        // Outside RGB mode, format and bytes_per_pixel keep PictureSurface's defaults.
        if (surface_rgb_mode) {
            surface.format = static_cast<AVPixelFormat>(surface_sws_format.load());
            surface.bytes_per_pixel = surface_bpp / 8;
        }
        return surface;
    }
    HRESULT WriteFrame(int channel, RendererKind kind, int index, BYTE* plane0) override
    {
        RendererCall call(channel);
        D3D9RenderImpl* renderer = renderer_of(call, kind);
        // A skipped call or a missing renderer reports S_OK, so the player goes on as if the frame
        // had been written.
        return renderer ? renderer->WriteFrame(channel, index, plane0, nullptr, nullptr) : S_OK;
    }
    HRESULT PresentNext(int channel, RendererKind kind, int index) override
    {
        RendererCall call(channel);
        D3D9RenderImpl* renderer = renderer_of(call, kind);
        return renderer ? renderer->PresentNext(index) : S_OK;
    }
    HRESULT RepresentCurrentFrame(int channel, RendererKind kind) override
    {
        RendererCall call(channel);
        D3D9RenderImpl* renderer = renderer_of(call, kind);
        return renderer ? renderer->RepresentCurrentFrame() : S_OK;
    }

    bool Open(HWND front, HWND rear) override
    {
        // The windows are stored first because create_renderers reads them through main_window and
        // zoom_window. On failure, Close deletes any renderer made and clears the windows again.
        video_hwnd[0] = front;
        video_hwnd[1] = rear;
        if (create_renderers())
            return true;
        Close();
        return false;
    }
    void Close() override
    {
        release_renderers();
        video_hwnd[0] = nullptr;
        video_hwnd[1] = nullptr;
    }
    void Recreate() override { recreate_renderers(); }
    void WatchDevice() override { renderer_device_watch(); }
    void ResetFrameIndices(int channel) override
    {
        RendererCall call(channel);
        if (call.main())
            call.main()->ResetFrameIndices();
        if (call.zoom())
            call.zoom()->ResetFrameIndices();
    }
    bool DrawText(int channel, const wchar_t* text) override
    {
        RendererCall call(channel);
        if (!call.main())
            return false;
        draw_osd(call.main(), channel, text);
        return true;
    }
    void RemoveText(int channel) override
    {
        if (!valid_channel(channel))
            return;
        // The text overlays read their text inside the overlay store's lock,
        // so once they are removed nothing reads it: also on a suspended
        // channel, whose renderers cannot go while the set's lock is held shared.
        std::shared_lock lock(g_renderers_lock);
        if (D3D9RenderImpl* main = renderer_main[channel]) {
            main->RemoveOverlay(static_cast<short>(channel + OSD_SHADOW_OVERLAY));
            main->RemoveOverlay(static_cast<short>(channel + OSD_TEXT_OVERLAY));
        }
    }
    void RemoveOverlays(int channel) override
    {
        if (!valid_channel(channel))
            return;
        // Also while suspended: the texts point into a state about to be freed,
        // and the store's lock keeps a scene in flight from drawing them meanwhile.
        std::shared_lock lock(g_renderers_lock);
        if (D3D9RenderImpl* main = renderer_main[channel]) {
            main->RemoveOverlay(ZOOM_SELECTION_OVERLAY);
            main->RemoveOverlay(static_cast<short>(channel + OSD_SHADOW_OVERLAY));
            main->RemoveOverlay(static_cast<short>(channel + OSD_TEXT_OVERLAY));
        }
    }
    bool SelectZoom(int channel, int x1, int y1, int x2, int y2) override
    {
        if (!valid_channel(channel))
            return false;
        RECT client {};
        GetClientRect(main_window(channel), &client);
        // Client-area points become surface pixels, because the source rectangle is in the video
        // surface's coordinates. The selection outline, by contrast, is scaled to the screen size.
        const int cw = client.Width(), ch = client.Height();
        x1 = scale_even(x1, surface_width, cw);
        x2 = scale_even(x2, surface_width, cw);
        y1 = scale_even(y1, surface_height, ch);
        y2 = scale_even(y2, surface_height, ch);
        RendererCall call(channel);
        if (!call.zoom())
            return false;
        // The corners may come in either order. The smaller coordinates give the origin and the
        // absolute differences give the size: x1 = 400 and x2 = 100 give a left of 100 and a width
        // of 300.
        call.zoom()->SetSourceRect(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1));
        // The zoom renderer holds the same pictures: show the one on screen.
        call.zoom()->PresentNext(call.main() ? call.main()->CurrentFrameIndex() : -1);
        return true;
    }
    bool DrawZoomSelection(int channel, int x1, int y1, int x2, int y2) override
    {
        if (!valid_channel(channel))
            return false;
        RECT client {};
        GetClientRect(main_window(channel), &client);
        // These are scaled to the screen size, the back-buffer pixels that the overlays use.
        x1 = scale_even(x1, g_nScreenWidth, client.Width());
        x2 = scale_even(x2, g_nScreenWidth, client.Width());
        y1 = scale_even(y1, g_nScreenHeight, client.Height());
        y2 = scale_even(y2, g_nScreenHeight, client.Height());
        const int left = std::min(x1, x2), top = std::min(y1, y2);
        RendererCall call(channel);
        if (!call.main())
            return false;
        // The outline is stored under ZOOM_SELECTION_OVERLAY, so each call replaces the previous
        // one.
        call.main()->DrawRectangle(ZOOM_SELECTION_OVERLAY, left, top, left + std::abs(x2 - x1), top + std::abs(y2 - y1),
            ZOOM_SELECTION_WIDTH, ZOOM_SELECTION_COLOUR, 255);
        return true;
    }
    bool RemoveZoomSelection(int channel) override
    {
        RendererCall call(channel);
        // This is false only when the call is skipped. With no main renderer there is nothing to
        // remove, and the result is still true.
        if (!call)
            return false;
        if (call.main())
            call.main()->RemoveOverlay(ZOOM_SELECTION_OVERLAY);
        return true;
    }
    HRESULT CaptureFrame(int channel, BYTE* buffer, std::size_t capacity, int* width, int* height, int* stride) override
    {
        RendererCall call(channel);
        // A skipped channel or a missing main renderer gives D3DERR_INVALIDCALL, and the buffer is
        // not touched.
        if (!call.main())
            return D3DERR_INVALIDCALL;
        return call.main()->CaptureVideoFrameInto(buffer, capacity, width, height, stride);
    }

private:
    static D3D9RenderImpl* renderer_of(const RendererCall& call, RendererKind kind)
    {
        // Any kind other than main selects the zoom renderer.
        return kind == RendererKind::main ? call.main() : call.zoom();
    }
};

} // namespace

PictureOutput& renderer_set_output()
{
    // A function-local static is built once, on the first call, and the same object serves every
    // caller.
    static RendererSetOutput output;
    return output;
}

int screen_bits_per_pixel()
{
    // The display's own depth (the monitor description); planes count as one.
    int bits = 32;
    // The result is 32 when no monitor is marked primary. Otherwise a primary depth of 24 or more
    // maps to 32, and anything less, such as 16 or 8, maps to 16.
    for (const platform::MonitorDescription& m : platform::monitors())
        if (m.primary)
            bits = m.bits_per_pixel;
    return bits >= 24 ? 32 : 16;
}

int create_renderers()
{
    std::unique_lock lock(g_renderers_lock);
    // Any renderers from an earlier Open are deleted first; the exclusive lock keeps every
    // RendererCall out meanwhile.
    delete_all_locked();
    // Surface choice at start-up: YUY2 at the base size.
    surface_rgb_mode = 0;
    surface_d3d_format = static_cast<int>(D3DFMT_YUY2);
    surface_width = g_nSurfaceBaseWidth.load();
    surface_height = g_nSurfaceBaseHeight.load();

    auto* front = new D3D9RenderImpl;
    HRESULT hr = front->Initialize(main_window(0), 1);
    platform::tracef("[0] hr = 0x%08X\n", static_cast<unsigned>(hr));
    hr = front->CreateVideoSurface(surface_width, surface_height, static_cast<D3DFORMAT>(surface_d3d_format.load()));
    platform::tracef("[1] hr = 0x%08X\n", static_cast<unsigned>(hr));
    // The surface step decides. When YUY2 is refused, the whole set switches to an RGB surface and
    // tries again on the same renderer; a second refusal returns 0 with every slot empty.
    if (FAILED(hr)) {
        enter_rgb_mode();
        hr = front->CreateVideoSurface(surface_width, surface_height, static_cast<D3DFORMAT>(surface_d3d_format.load()));
        platform::tracef("[2] hr = 0x%08X\n", static_cast<unsigned>(hr));
        if (FAILED(hr)) {
            delete front;
            return 0;
        }
    }
    front->SetStretch(display_stretch);
    renderer_main[0] = front;
    // The other three are made on the surface the front one settled on, and each is kept even when
    // a step fails. Their trace steps go on at 3, 5 and 7.
    renderer_zoom[0] = make_renderer(zoom_window(0), 3, "[%d] hr = 0x%08X\n", false);
    renderer_main[1] = make_renderer(main_window(1), 5, "[%d] hr = 0x%08X\n", false);
    renderer_zoom[1] = make_renderer(zoom_window(1), 7, "[%d] hr = 0x%08X\n", false);
    // Both channels are resumed and any pending retry is cancelled, also after an earlier failed
    // re-creation.
    renderer_suspended[0] = 0;
    renderer_suspended[1] = 0;
    reset_retry_countdown = 0;
    return 1;
}

void release_renderers()
{
    std::unique_lock lock(g_renderers_lock);
    delete_all_locked();
}

void recreate_renderers()
{
    suspend_both();
    // Waits only for calls already inside a renderer; new ones see the suspension.
    std::unique_lock lock(g_renderers_lock);
    delete_all_locked();
    // Re-creation traces its steps as [*1] to [*8]. The && chain stops at the first renderer that
    // fails, so the later slots stay null.
    const char* style = "[*%d] hr = 0x%08X\n";
    bool created = (renderer_main[0] = make_renderer(main_window(0), 1, style, true))
        && (renderer_zoom[0] = make_renderer(zoom_window(0), 3, style, true))
        && (renderer_main[1] = make_renderer(main_window(1), 5, style, true))
        && (renderer_zoom[1] = make_renderer(zoom_window(1), 7, style, true));
    if (created) {
        renderer_suspended[0] = 0;
        renderer_suspended[1] = 0;
        reset_retry_countdown = 0;
        return;
    }
    // A partial set is not kept: the renderers made are deleted, both channels stay suspended, and
    // renderer_device_watch asks again after RESET_RETRY_EVENTS events.
    delete_all_locked();
    reset_retry_countdown = RESET_RETRY_EVENTS;
}

void renderer_device_watch()
{
    // While a retry is pending, nothing else is watched. From 2000 the count drops by one per
    // event; the call that finds 1, the 2000th, suspends both channels again and posts
    // WM_PLAYER_RESET.
    if (int countdown = reset_retry_countdown.load(); countdown > 0) {
        if (countdown == 1) {
            suspend_both();
            reset_retry_countdown = 0;
            PostToMainView(WM_PLAYER_RESET, 0, 0);
        } else {
            reset_retry_countdown = countdown - 1;
        }
        return;
    }
    // A suspension means a re-creation is pending or under way, so no second reset is posted.
    if (renderer_suspended[0] || renderer_suspended[1])
        return;
    bool lost = false;
    {
        std::shared_lock lock(g_renderers_lock);
        // Only the front main renderer's lost-device flag is read. The shared lock keeps that
        // renderer from being deleted while it is read.
        lost = renderer_main[0] && renderer_main[0]->m_device_lost.load() == 1;
    }
    if (lost) {
        suspend_both();
        PostToMainView(WM_PLAYER_RESET, 0, 0);
    }
}
