/*
 * A software Direct3D 9: the Direct3D object reports the adapter mode, capabilities and supported
 * formats from the monitors and the test hooks, and creates devices. A device creates surfaces,
 * textures and vertex buffers, converts and scales between surfaces with cached libswscale
 * contexts, and records a scene. Clear empties the scene and sets its background; between
 * BeginScene and EndScene, DrawPrimitive and record add commands. Present and GetRenderTargetData
 * compose that scene at the target's scale, through the device mutex that guards all per-device
 * state. Composition buffers come from a process-wide pool.
 */
#include "platform/d3d9/d3d9_objects.h"

#include "platform/window/monitor.h"
#include "platform/base/trace.h"
#include "platform/d3d9/video_present.h"
#include "platform/window/window.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <map>

namespace platform::d3d9 {

namespace {

// Scalers kept per device: the frame-to-window one (two passes at the
// frame's own size) and the capture's full-size one.
constexpr std::size_t MAX_SCALERS = 6;
// Threads of a scaler that writes at least SCALER_THREADED_PIXELS pixels: a
// 1080p picture scaled at four times the speed would otherwise fill its
// calling thread. The rows of the result are split between them; each row
// comes out as a single thread would write it.
constexpr int SCALER_THREADS = 2;
// 256 * 1024 = 262,144 pixels: a 1920x1080 result (2,073,600) gets two threads, a 640x360 one
// (230,400) a single thread.
constexpr int SCALER_THREADED_PIXELS = 256 * 1024;
// A scene that is never cleared stops growing here rather than eating memory.
constexpr std::size_t MAX_SCENE_COMMANDS = 4096;
// Any non-zero value: vertices are transformed by our own compositor.
constexpr DWORD VERTEX_PROCESSING_CAPS = 0x17B;
// The only vertex layout DrawPrimitive accepts; it must match the Vertex layout that quads are
// copied from.
constexpr DWORD QUAD_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Returns AV_PIX_FMT_NONE for a format the scaler cannot be given, which
// CheckDeviceFormatConversion reports as unavailable.
AVPixelFormat av_format(D3DFORMAT format, bool as_destination)
{
    switch (format) {
    case D3DFMT_YUY2:
        return AV_PIX_FMT_YUYV422;
    case D3DFMT_UYVY:
        return AV_PIX_FMT_UYVY422;
    case D3DFMT_YV12:
        return AV_PIX_FMT_YUV420P;
    case D3DFMT_NV12:
        return AV_PIX_FMT_NV12;
    case D3DFMT_A8R8G8B8:
        return AV_PIX_FMT_BGRA;
    case D3DFMT_X8R8G8B8:
        // Written opaque, so that a texture of it blends as opaque.
        return as_destination ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0;
    case D3DFMT_R5G6B5:
        return AV_PIX_FMT_RGB565LE;
    case D3DFMT_X1R5G5B5:
        return AV_PIX_FMT_RGB555LE;
    default:
        return AV_PIX_FMT_NONE;
    }
}

bool is_yuv(D3DFORMAT format)
{
    // Packed 4:2:2 formats, or those is_planar accepts; both have chroma shared by pixel pairs.
    return format == D3DFMT_YUY2 || format == D3DFMT_UYVY || is_planar(format);
}

// Plane pointers and row pitches of `surface` from pixel (x, y); x and y
// already even for formats with subsampled chroma.
void planes_at(std::uint8_t* base, const Surface& surface, int x, int y, std::uint8_t* data[4], int linesize[4])
{
    // The chroma planes follow the luma plane directly: luma takes pitch times height bytes.
    const int pitch = surface.pitch();
    const std::size_t luma = static_cast<std::size_t>(pitch) * static_cast<std::size_t>(surface.height());
    data[0] = base + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * bytes_per_pixel(surface.format());
    linesize[0] = pitch;
    data[1] = data[2] = data[3] = nullptr;
    linesize[1] = linesize[2] = linesize[3] = 0;
    if (surface.format() == D3DFMT_NV12) {
        // The NV12 UV plane is interleaved at the luma pitch, one row per two luma rows; with x
        // even, x bytes reach the pair of pixel x.
        data[1] = base + luma + static_cast<std::size_t>(y / 2) * pitch + static_cast<std::size_t>(x);
        linesize[1] = pitch;
    } else if (surface.format() == D3DFMT_YV12) {
        // V is stored first, then U; half pitch, half height each.
        const int half = pitch / 2;
        std::uint8_t* v = base + luma;
        // With pitch 640 and height 480, V starts at 307,200 and U at 307,200 + 320*240 = 384,000.
        std::uint8_t* u = v + static_cast<std::size_t>(half) * static_cast<std::size_t>(surface.height() / 2);
        const std::size_t offset = static_cast<std::size_t>(y / 2) * half + static_cast<std::size_t>(x / 2);
        data[1] = u + offset;
        data[2] = v + offset;
        linesize[1] = linesize[2] = half;
    }
}

struct Yuv {
    std::uint8_t y, u, v;
};

// BT.601, limited range.
Yuv to_yuv(D3DCOLOR c)
{
    // Integer form of the conversion, scaled by 256 with rounding: white gives Y =
    // (220*255+128)>>8 + 16 = 235 and U = V = 128; black gives Y = 16.
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return Yuv { static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16),
        static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
        static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128) };
}

// True when the rectangle is non-empty and lies within the surface; right and bottom are
// exclusive.
bool valid_rect(const RECT& r, int width, int height)
{
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && r.left < r.right && r.top < r.bottom;
}

// At most this many composition buffers wait between presents.
constexpr std::size_t MAX_IDLE_CANVASES = 4;

// Composition buffers shared by every device: a present borrows one, so a
// thread presenting for the first time (the interface thread showing the
// zoom, say) gets memory already in use rather than fresh pages, which cost
// a page fault each on first write.
std::mutex g_canvas_mutex;
// At most MAX_IDLE_CANVASES buffers, each moved out while a present uses it.
std::vector<std::vector<std::uint32_t>> g_idle_canvases; // guarded by g_canvas_mutex

// A buffer of at least `count` pixels, the largest idle one when there is one.
std::vector<std::uint32_t> take_canvas(std::size_t count)
{
    std::vector<std::uint32_t> pixels;
    {
        std::lock_guard lock(g_canvas_mutex);
        auto largest = std::max_element(g_idle_canvases.begin(), g_idle_canvases.end(),
            [](const auto& a, const auto& b) { return a.size() < b.size(); });
        if (largest != g_idle_canvases.end()) {
            pixels = std::move(*largest);
            g_idle_canvases.erase(largest);
        }
    }
    if (pixels.size() < count)
        pixels.resize(count);
    return pixels;
}

// Gives the borrowed buffer back when the present is over.
struct CanvasReturn {
    // Refers to the caller's vector; the destructor moves it back into the pool, or leaves it to
    // be freed with the caller's vector when four are already waiting.
    std::vector<std::uint32_t>& pixels;
    ~CanvasReturn()
    {
        std::lock_guard lock(g_canvas_mutex);
        if (g_idle_canvases.size() < MAX_IDLE_CANVASES)
            g_idle_canvases.push_back(std::move(pixels));
    }
};

class Device final : public RefCounted<IDirect3DDevice9> {
public:
    // The loss epoch is read at creation, so only later calls to lose_devices make this device
    // report loss.
    Device(HWND window, const D3DPRESENT_PARAMETERS& parameters, D3DFORMAT display_format)
        : m_window(window)
        , m_parameters(parameters)
        , m_display_format(display_format)
        , m_epoch(hooks().loss_epoch.load())
    {
    }
    // Each cached scaler context is owned by the device and freed with it.
    ~Device() override
    {
        for (auto& s : m_scalers)
            sws_freeContext(s.context);
    }

    HRESULT TestCooperativeLevel() override
    {
        return m_epoch < hooks().loss_epoch.load() ? D3DERR_DEVICELOST : D3D_OK;
    }

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
        IDirect3DTexture9** texture, HANDLE*) override
    {
        // Only one level is kept; 0 is accepted and also gives one level.
        if (!texture || levels > 1)
            return D3DERR_INVALIDCALL;
        *texture = nullptr;
        // A null surface from Surface::create is reported as out of memory.
        Surface* level0 = Surface::create(width, height, format, pool, usage);
        if (!level0)
            return D3DERR_OUTOFVIDEOMEMORY;
        // A new render target starts black.
        *texture = new Texture(level0);
        return D3D_OK;
    }

    HRESULT CreateVertexBuffer(UINT length, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9** buffer, HANDLE*) override
    {
        // Accepts lengths from 1 byte to 1 << 20 = 1,048,576 bytes; usage, FVF and pool are
        // ignored.
        if (!buffer || length == 0 || length > (1u << 20))
            return D3DERR_INVALIDCALL;
        *buffer = new VertexBuffer(length);
        return D3D_OK;
    }

    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
        IDirect3DSurface9** surface, HANDLE*) override
    {
        if (!surface)
            return D3DERR_INVALIDCALL;
        *surface = nullptr;
        // Test hooks are checked before the format, so a refused format fails as unavailable
        // rather than invalid.
        if (hooks().fail_surface || format == hooks().refused_format.load())
            return D3DERR_NOTAVAILABLE;
        // A format with no byte size is one the device cannot store.
        if (bytes_per_pixel(format) == 0)
            return D3DERR_INVALIDCALL;
        Surface* s = Surface::create(width, height, format, pool, 0);
        if (!s)
            return D3DERR_OUTOFVIDEOMEMORY;
        *surface = s;
        return D3D_OK;
    }

    HRESULT ColorFill(IDirect3DSurface9* target, const RECT* rect, D3DCOLOR colour) override
    {
        auto* surface = static_cast<Surface*>(target);
        if (!surface)
            return D3DERR_INVALIDCALL;
        // Taken after the null check but before the rectangle is checked, so all of the fill runs
        // under the device lock.
        std::lock_guard lock(m_mutex);
        const RECT whole { 0, 0, surface->width(), surface->height() };
        RECT r = rect ? *rect : whole;
        if (!valid_rect(r, surface->width(), surface->height()))
            return D3DERR_INVALIDCALL;
        // A whole-surface fill (a new surface made black, say) is written by
        // the surface's next user, which is often about to overwrite it anyway.
        if (r == whole)
            surface->fill_later(colour);
        else
            fill_pixels(surface->bits(), *surface, r, colour);
        return D3D_OK;
    }

    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* source_rect, IDirect3DSurface9* dest, const RECT* dest_rect,
        D3DTEXTUREFILTERTYPE filter) override
    {
        auto* from = static_cast<Surface*>(source);
        auto* to = static_cast<Surface*>(dest);
        // Converting a surface into itself is refused, as the source and destination memory would
        // overlap.
        if (!from || !to || from == to)
            return D3DERR_INVALIDCALL;
        RECT s = source_rect ? *source_rect : RECT { 0, 0, from->width(), from->height() };
        RECT d = dest_rect ? *dest_rect : RECT { 0, 0, to->width(), to->height() };
        if (!valid_rect(s, from->width(), from->height()) || !valid_rect(d, to->width(), to->height()))
            return D3DERR_INVALIDCALL;
        // Subsampled chroma starts on an even pixel.
        if (is_yuv(from->format()))
            s.left &= ~1;
        if (is_planar(from->format()))
            s.top &= ~1;
        if (is_yuv(to->format()))
            d.left &= ~1;
        if (is_planar(to->format()))
            d.top &= ~1;
        std::lock_guard lock(m_mutex);
        // Sizes are taken after the even rounding, so they include any pixel it added.
        const int sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
        // Same format and size: rows are copied byte for byte and the filter is ignored; planar
        // formats go through the scaler because their chroma lies apart from the luma.
        if (from->format() == to->format() && sw == dw && sh == dh && !is_planar(from->format())) {
            const int bpp = bytes_per_pixel(from->format());
            for (int y = 0; y < sh; ++y)
                std::memcpy(to->bits() + static_cast<std::size_t>(d.top + y) * to->pitch() + static_cast<std::size_t>(d.left) * bpp,
                    from->bits() + static_cast<std::size_t>(s.top + y) * from->pitch() + static_cast<std::size_t>(s.left) * bpp,
                    static_cast<std::size_t>(sw) * bpp);
            return D3D_OK;
        }
        // Each Picture points at its rectangle's first pixel in every plane, so the scaler sees
        // only the chosen area.
        Picture in { av_format(from->format(), false), sw, sh, {}, {} };
        Picture out { av_format(to->format(), true), dw, dh, {}, {} };
        planes_at(from->bits(), *from, s.left, s.top, in.data, in.pitch);
        planes_at(to->bits(), *to, d.left, d.top, out.data, out.pitch);
        // Only D3DTEXF_LINEAR filters; D3DTEXF_NONE and D3DTEXF_POINT both pick the nearest pixel.
        const int flags = filter == D3DTEXF_LINEAR ? SWS_BILINEAR : SWS_POINT;
        // A YUY2 frame shown at its own size on 32-bit RGB (a window of the
        // frame's size): the scaler turns packed 4:2:2 into RGB on its generic
        // path but planar 4:2:2 on its fast one, so the frame is split into
        // planes first. Both passes together cost about a third of the one.
        if (from->format() == D3DFMT_YUY2 && sw == dw && sh == dh && bytes_per_pixel(to->format()) == 4) {
            // The scratch planes belong to the device and are used under its lock; the second pass
            // then scales them with the caller's filter.
            Picture planar = planar_scratch(sw, sh);
            if (!convert(in, planar, SWS_POINT))
                return D3DERR_INVALIDCALL;
            in = planar;
        }
        return convert(in, out, flags) ? D3D_OK : D3DERR_INVALIDCALL;
    }

    // Only target 0 exists.
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override
    {
        if (index != 0 || !surface)
            return D3DERR_INVALIDCALL;
        // The back buffer is composed on demand; this surface only describes it.
        Surface* s = Surface::create(m_parameters.BackBufferWidth, m_parameters.BackBufferHeight, m_display_format,
            D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
        *surface = s;
        return s ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
    }

    // The render-target argument is ignored; any 32-bit destination receives the scene.
    HRESULT GetRenderTargetData(IDirect3DSurface9*, IDirect3DSurface9* dest) override
    {
        auto* to = static_cast<Surface*>(dest);
        if (!to || bytes_per_pixel(to->format()) != 4)
            return D3DERR_INVALIDCALL;
        std::lock_guard lock(m_mutex);
        // Scaled from back-buffer to destination size, with the stride in pixels (pitch / 4); an
        // 800x600 destination of a 400x300 back buffer draws at scale 2.
        Canvas canvas { reinterpret_cast<std::uint32_t*>(to->bits()), to->width(), to->height(), to->pitch() / 4,
            static_cast<float>(to->width()) / static_cast<float>(m_parameters.BackBufferWidth),
            static_cast<float>(to->height()) / static_cast<float>(m_parameters.BackBufferHeight) };
        compose(canvas, m_clear, m_scene);
        return D3D_OK;
    }

    // Without D3DCLEAR_TARGET nothing happens; with it the whole scene is dropped and the colour
    // becomes the next background, whatever the rectangles, depth or stencil.
    HRESULT Clear(DWORD, const D3DRECT*, DWORD flags, D3DCOLOR colour, float, DWORD) override
    {
        if (!(flags & D3DCLEAR_TARGET))
            return D3D_OK;
        std::lock_guard lock(m_mutex);
        m_scene.clear();
        m_clear = colour;
        return D3D_OK;
    }

    HRESULT BeginScene() override
    {
        std::lock_guard lock(m_mutex);
        // Scenes do not nest: a second BeginScene fails without changing the state.
        if (m_in_scene)
            return D3DERR_INVALIDCALL;
        m_in_scene = true;
        return D3D_OK;
    }

    HRESULT EndScene() override
    {
        std::lock_guard lock(m_mutex);
        if (!m_in_scene)
            return D3DERR_INVALIDCALL;
        // Ending a scene keeps its commands; they are shown by every Present until the next Clear.
        m_in_scene = false;
        return D3D_OK;
    }

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        std::lock_guard lock(m_mutex);
        // Render, stage and transform states are only stored, to be read back; compose receives
        // only the clear colour and the scene.
        m_render_states[state] = value;
        return D3D_OK;
    }

    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override
    {
        if (!value)
            return D3DERR_INVALIDCALL;
        std::lock_guard lock(m_mutex);
        auto it = m_render_states.find(state);
        *value = it == m_render_states.end() ? 0 : it->second;
        return D3D_OK;
    }

    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override
    {
        std::lock_guard lock(m_mutex);
        // Stage in the high 16 bits and type in the low: stage 1 with D3DTSS_COLOROP gives
        // 0x10001.
        m_stage_states[(stage << 16) | type] = value;
        return D3D_OK;
    }

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override
    {
        if (!matrix)
            return D3DERR_INVALIDCALL;
        std::lock_guard lock(m_mutex);
        m_transforms[state] = *matrix;
        return D3D_OK;
    }

    HRESULT SetFVF(DWORD fvf) override
    {
        std::lock_guard lock(m_mutex);
        m_fvf = fvf;
        return D3D_OK;
    }

    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override
    {
        if (stream != 0)
            return D3DERR_INVALIDCALL;
        std::lock_guard lock(m_mutex);
        // The buffer is held by a counted reference, so it stays alive while bound even after the
        // caller releases it.
        m_stream = static_cast<VertexBuffer*>(buffer);
        m_stream_offset = offset;
        m_stream_stride = stride;
        return D3D_OK;
    }

    HRESULT SetTexture(DWORD stage, IDirect3DTexture9* texture) override
    {
        if (stage != 0)
            return D3DERR_INVALIDCALL;
        std::lock_guard lock(m_mutex);
        m_texture = static_cast<Texture*>(texture);
        return D3D_OK;
    }

    // Only the fixed-function pipeline exists: clearing a shader succeeds, setting one fails.
    HRESULT SetPixelShader(void* shader) override { return shader ? D3DERR_INVALIDCALL : D3D_OK; }
    HRESULT SetVertexShader(void* shader) override { return shader ? D3DERR_INVALIDCALL : D3D_OK; }

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override
    {
        std::lock_guard lock(m_mutex);
        // Only a fan of two triangles over four vertices of the quad layout is accepted, and only
        // inside a scene.
        if (!m_in_scene || type != D3DPT_TRIANGLEFAN || count != 2 || m_fvf != QUAD_FVF || !m_stream
            || m_stream_stride != sizeof(Vertex))
            return D3DERR_INVALIDCALL;
        const std::size_t first = m_stream_offset + static_cast<std::size_t>(start) * sizeof(Vertex);
        // With offset 0 and start 4, vertices 4 to 7 are read, so the buffer must hold at least
        // eight.
        if (first + 4 * sizeof(Vertex) > m_stream->bytes().size())
            return D3DERR_INVALIDCALL;
        QuadCommand quad;
        quad.texture = m_texture;
        // The vertices are copied now, so later writes to the buffer leave the recorded quad as it
        // was; the texture bound at this moment goes with it.
        std::memcpy(quad.corners, m_stream->bytes().data() + first, sizeof(quad.corners));
        // Past MAX_SCENE_COMMANDS the quad is dropped while the call still succeeds.
        add(std::move(quad));
        return D3D_OK;
    }

    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override
    {
        RECT client;
        // A window whose client area cannot be read is reported as a lost device.
        if (!GetClientRect(m_window, &client))
            return D3DERR_DEVICELOST;
        if (client.Width() <= 0 || client.Height() <= 0 || !IsWindowVisible(m_window))
            return D3D_OK; // minimised or hidden: nothing to show
        const int width = client.Width(), height = client.Height();
        // The scene is drawn at the client size: a 1280-wide client over a 640-wide back buffer
        // gives scale_x 2.
        const float scale_x = static_cast<float>(width) / static_cast<float>(m_parameters.BackBufferWidth);
        const float scale_y = static_cast<float>(height) / static_cast<float>(m_parameters.BackBufferHeight);
        std::lock_guard lock(m_mutex);
        // A scene is composed within this call: straight into the window's
        // pixels when it fits them, else into a buffer lent for it and copied.
        auto draw = [&](std::uint32_t* pixels, std::ptrdiff_t stride) {
            // The 0x00FFFFFF mask leaves the alpha byte of every pixel shown at 0.
            compose(Canvas { pixels, width, height, stride, scale_x, scale_y, 0x00FFFFFFu }, m_clear, m_scene);
        };
        // When the window layer reports false, the scene is composed into a pooled buffer and
        // copied to the window.
        if (present_window_in_place(m_window, width, height, draw))
            return D3D_OK;
        std::vector<std::uint32_t> pixels = take_canvas(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        // Declared after `pixels`, so it runs before the vector is destroyed and after the pixels
        // have been shown.
        CanvasReturn give_back { pixels };
        draw(pixels.data(), width);
        present_window_pixels(m_window, pixels.data(), width, height, width);
        return D3D_OK;
    }

    void add(SceneCommand command)
    {
        // Commands beyond the limit are dropped silently; the caller must hold m_mutex.
        if (m_scene.size() < MAX_SCENE_COMMANDS)
            m_scene.push_back(std::move(command));
    }

    // For callers outside the class: commands arriving outside BeginScene and EndScene are
    // discarded.
    void record_locked(SceneCommand command)
    {
        std::lock_guard lock(m_mutex);
        if (m_in_scene)
            add(std::move(command));
    }

private:
    // A picture's memory as the scaler sees it: plane pointers at its first
    // pixel and their row pitches.
    struct Picture {
        AVPixelFormat format;
        int width, height;
        // Four plane pointers, as the scaler's frame holds; unused ones are null.
        std::uint8_t* data[4];
        int pitch[4];
    };

    // A cache key of sizes, formats and flags with the context built for it.
    struct Scaler {
        int sw, sh, dw, dh, flags;
        AVPixelFormat sf, df;
        SwsContext* context;
    };

    // `in` converted and scaled into `out`.
    bool convert(const Picture& in, const Picture& out, int flags)
    {
        // False when no scaler could be built for these pictures or the scaling fails.
        SwsContext* context = scaler(in.width, in.height, in.format, out.width, out.height, out.format, flags);
        return context && scale(context, in, out);
    }

    // Planar 4:2:2 of `width` x `height` in the device's scratch memory.
    Picture planar_scratch(int width, int height)
    {
        // Chroma width rounds up: a 641-pixel row has 321 chroma samples. A 1920x1080 frame needs
        // 2,073,600 + 2 * 1,036,800 bytes.
        const int chroma_width = (width + 1) / 2;
        const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        const std::size_t chroma = static_cast<std::size_t>(chroma_width) * static_cast<std::size_t>(height);
        // The buffer only grows; the returned pointers hold until the next call resizes it.
        m_planar.resize(luma + 2 * chroma);
        std::uint8_t* base = m_planar.data();
        return Picture { AV_PIX_FMT_YUV422P, width, height, { base, base + luma, base + luma + chroma, nullptr },
            { width, chroma_width, chroma_width, 0 } };
    }

    SwsContext* scaler(int sw, int sh, AVPixelFormat sf, int dw, int dh, AVPixelFormat df, int flags)
    {
        for (auto it = m_scalers.begin(); it != m_scalers.end(); ++it) {
            if (it->sw == sw && it->sh == sh && it->sf == sf && it->dw == dw && it->dh == dh && it->df == df
                && it->flags == flags) {
                // Moves the hit to the front, keeping the list in most-recent-first order for
                // eviction.
                std::rotate(m_scalers.begin(), it, it + 1); // most recent first
                return m_scalers.front().context;
            }
        }
        SwsContext* context = new_scaler(sw, sh, sf, dw, dh, df, flags);
        if (!context) {
            platform::tracef("d3d9: no scaler from %dx%d %s to %dx%d %s\n", sw, sh, av_get_pix_fmt_name(sf), dw, dh,
                av_get_pix_fmt_name(df));
            return nullptr;
        }
        // Both sides use BT.601 coefficients, so the range flags alone tell YUV from RGB.
        const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
        // YUV pictures are limited range; RGB results are full range.
        sws_setColorspaceDetails(context, bt601, is_rgb(sf) ? 1 : 0, bt601, is_rgb(df) ? 1 : 0, 0, 1 << 16, 1 << 16);
        // When full, the least recently used context is freed before the new one is added at the
        // front.
        if (m_scalers.size() == MAX_SCALERS) {
            sws_freeContext(m_scalers.back().context);
            m_scalers.pop_back();
        }
        m_scalers.insert(m_scalers.begin(), Scaler { sw, sh, dw, dh, flags, sf, df, context });
        return context;
    }

    static bool is_rgb(AVPixelFormat format)
    {
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
        return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB);
    }

    static SwsContext* new_scaler(int sw, int sh, AVPixelFormat sf, int dw, int dh, AVPixelFormat df, int flags)
    {
        SwsContext* context = sws_alloc_context();
        if (!context)
            return nullptr;
        // The product is taken in long long so that large sizes cannot overflow int.
        const int threads = static_cast<long long>(dw) * dh >= SCALER_THREADED_PIXELS ? SCALER_THREADS : 1;
        // The first failing option or the initialisation frees the context, and no scaler is
        // returned.
        if (av_opt_set_int(context, "srcw", sw, 0) < 0 || av_opt_set_int(context, "srch", sh, 0) < 0
            || av_opt_set_int(context, "src_format", sf, 0) < 0 || av_opt_set_int(context, "dstw", dw, 0) < 0
            || av_opt_set_int(context, "dsth", dh, 0) < 0 || av_opt_set_int(context, "dst_format", df, 0) < 0
            || av_opt_set_int(context, "sws_flags", flags, 0) < 0 || av_opt_set_int(context, "threads", threads, 0) < 0
            || sws_init_context(context, nullptr, nullptr) < 0) {
            sws_freeContext(context);
            return nullptr;
        }
        return context;
    }

    // One whole picture through `context`. The frames only describe the
    // pictures' memory: the buffer references the scaler asks for own nothing.
    static bool scale(SwsContext* context, const Picture& from, const Picture& to)
    {
        AVFrame* in = av_frame_alloc();
        AVFrame* out = av_frame_alloc();
        // Both frames are freed on every path; a failed allocation or description just makes the
        // call fail.
        bool ok = in && out && describe(in, from) && describe(out, to) && sws_scale_frame(context, out, in) >= 0;
        av_frame_free(&in);
        av_frame_free(&out);
        return ok;
    }

    static bool describe(AVFrame* frame, const Picture& picture)
    {
        frame->width = picture.width;
        frame->height = picture.height;
        frame->format = picture.format;
        for (int i = 0; i < 4; ++i) {
            frame->data[i] = picture.data[i];
            frame->linesize[i] = picture.pitch[i];
        }
        // Any non-null data will do for the reference; the memory belongs to the surface.
        frame->buf[0] = av_buffer_create(picture.data[0], 1, [](void*, std::uint8_t*) {}, nullptr, 0);
        return frame->buf[0] != nullptr;
    }

    HWND m_window;
    D3DPRESENT_PARAMETERS m_parameters;
    D3DFORMAT m_display_format;
    // The loss epoch seen at creation, compared by TestCooperativeLevel.
    std::uint64_t m_epoch;
    // Guards every member below it; taken by every call that touches the scene, state or scalers.
    std::mutex m_mutex;
    bool m_in_scene = false;
    // Opaque black until the first Clear sets it.
    D3DCOLOR m_clear = 0xFF000000;
    std::vector<SceneCommand> m_scene;
    std::map<DWORD, DWORD> m_render_states;
    std::map<DWORD, DWORD> m_stage_states;
    std::map<DWORD, D3DMATRIX> m_transforms;
    DWORD m_fvf = 0;
    CComPtr<VertexBuffer> m_stream;
    UINT m_stream_offset = 0;
    UINT m_stream_stride = 0;
    CComPtr<Texture> m_texture;
    std::vector<Scaler> m_scalers;
    std::vector<std::uint8_t> m_planar; // a YUY2 frame split into planes on its way to RGB
};

int screen_bits()
{
    // A non-zero hook value wins; otherwise the primary monitor's depth, and 32 when no monitor is
    // primary.
    if (int bits = hooks().screen_bits.load(); bits != 0)
        return bits;
    for (const MonitorDescription& m : platform::monitors())
        if (m.primary)
            return m.bits_per_pixel;
    return 32;
}

} // namespace

// The first row of `r` pixel by pixel, the others copied from it.
void fill_pixels(std::uint8_t* base, const Surface& surface, const RECT& r, D3DCOLOR colour)
{
    const D3DFORMAT format = surface.format();
    const int pitch = surface.pitch();
    auto row = [&](int y) { return base + static_cast<std::size_t>(y) * pitch; };
    const Yuv yuv = to_yuv(colour);
    // An empty rectangle writes no luma; planar chroma below may still be written.
    if (r.top < r.bottom) {
        std::uint8_t* p = row(r.top);
        for (int x = r.left; x < r.right; ++x) {
            switch (format) {
            case D3DFMT_A8R8G8B8:
            case D3DFMT_X8R8G8B8:
                std::memcpy(p + 4 * x, &colour, 4);
                break;
            case D3DFMT_R5G6B5: {
                // Top bits of each 8-bit channel: 0xFF8040 gives red 0xF800, green 0x400 and blue
                // 0x08, so 0xFC08.
                const std::uint16_t v = static_cast<std::uint16_t>(((colour >> 8) & 0xF800) | ((colour >> 5) & 0x07E0) | ((colour >> 3) & 0x001F));
                std::memcpy(p + 2 * x, &v, 2);
                break;
            }
            case D3DFMT_X1R5G5B5: {
                const std::uint16_t v = static_cast<std::uint16_t>(((colour >> 9) & 0x7C00) | ((colour >> 6) & 0x03E0) | ((colour >> 3) & 0x001F));
                std::memcpy(p + 2 * x, &v, 2);
                break;
            }
            case D3DFMT_YUY2:
                p[2 * x] = yuv.y;
                // YUY2 pairs share chroma: an even pixel stores U after its Y, an odd one V.
                p[2 * x + 1] = (x & 1) ? yuv.v : yuv.u;
                break;
            case D3DFMT_UYVY:
                p[2 * x] = (x & 1) ? yuv.v : yuv.u;
                p[2 * x + 1] = yuv.y;
                break;
            default: // planar: luma here, chroma below
                p[x] = yuv.y;
                break;
            }
        }
        const std::size_t offset = static_cast<std::size_t>(r.left) * static_cast<std::size_t>(bytes_per_pixel(format));
        const std::size_t length = static_cast<std::size_t>(r.right - r.left) * static_cast<std::size_t>(bytes_per_pixel(format));
        // The other rows copy the finished first row, over the rectangle's width in bytes.
        for (int y = r.top + 1; y < r.bottom; ++y)
            std::memcpy(row(y) + offset, p + offset, length);
    }
    if (is_planar(format)) {
        std::uint8_t* data[4];
        int linesize[4];
        planes_at(base, surface, r.left & ~1, r.top & ~1, data, linesize);
        // The chroma area starts on even coordinates and rounds up: left 3 and right 8 give left 2
        // and (6+1)/2 = 3 chroma columns, for pixels 2 to 7.
        const int cw = (r.right - (r.left & ~1) + 1) / 2, ch = (r.bottom - (r.top & ~1) + 1) / 2;
        // The row count is limited so writing never runs past the bottom of the chroma planes.
        for (int y = 0; y < std::min(ch, surface.height() / 2 - (r.top / 2)); ++y) {
            if (format == D3DFMT_NV12) {
                for (int x = 0; x < cw; ++x) {
                    // NV12 chroma is stored as U,V pairs; YV12 fills its separate U and V planes.
                    data[1][y * linesize[1] + 2 * x] = yuv.u;
                    data[1][y * linesize[1] + 2 * x + 1] = yuv.v;
                }
            } else {
                std::memset(data[1] + y * linesize[1], yuv.u, static_cast<std::size_t>(cw));
                std::memset(data[2] + y * linesize[2], yuv.v, static_cast<std::size_t>(cw));
            }
        }
    }
}

namespace {

class Direct3D final : public RefCounted<IDirect3D9Ex> {
public:
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override
    {
        if (adapter != D3DADAPTER_DEFAULT || !mode)
            return D3DERR_INVALIDCALL;
        // 1920x1080 when no monitor is primary; the refresh rate is always reported as 60.
        RECT area { 0, 0, 1920, 1080 };
        for (const MonitorDescription& m : platform::monitors())
            if (m.primary)
                area = m.area;
        mode->Width = static_cast<UINT>(area.Width());
        mode->Height = static_cast<UINT>(area.Height());
        mode->RefreshRate = 60;
        // 24-bit X visuals keep 32-bit pixels.
        mode->Format = screen_bits() >= 24 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
        return D3D_OK;
    }

    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override
    {
        if (adapter != D3DADAPTER_DEFAULT || !caps)
            return D3DERR_INVALIDCALL;
        *caps = D3DCAPS9 {};
        // Reports the type asked for, with a non-zero vertex processing value.
        caps->DeviceType = type;
        caps->VertexProcessingCaps = VERTEX_PROCESSING_CAPS;
        return D3D_OK;
    }

    HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE, D3DFORMAT format) override
    {
        // Only the resource format is checked: any format the device can store is available unless
        // the hook refuses it.
        return bytes_per_pixel(format) == 0 || format == hooks().refused_format.load() ? D3DERR_NOTAVAILABLE : D3D_OK;
    }

    HRESULT CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT source, D3DFORMAT target) override
    {
        // Both formats must map to a scaler format; the refused-format hook applies only to the
        // source.
        return av_format(source, false) == AV_PIX_FMT_NONE || av_format(target, true) == AV_PIX_FMT_NONE
                || source == hooks().refused_format.load()
            ? D3DERR_NOTAVAILABLE
            : D3D_OK;
    }

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE, HWND window, DWORD, D3DPRESENT_PARAMETERS* parameters,
        IDirect3DDevice9** device) override
    {
        if (!device)
            return D3DERR_INVALIDCALL;
        *device = nullptr;
        // The output is nulled before these checks, so every failure after the null check leaves
        // it null.
        if (adapter != D3DADAPTER_DEFAULT || !parameters || !IsWindow(window))
            return D3DERR_INVALIDCALL;
        if (hooks().fail_device)
            return D3DERR_NOTAVAILABLE;
        D3DDISPLAYMODE mode;
        GetAdapterDisplayMode(adapter, &mode);
        D3DPRESENT_PARAMETERS p = *parameters;
        // A zero back-buffer size takes the window's client size, at least 1x1, so the scale
        // divisions in Present never divide by zero.
        if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
            RECT client {};
            GetClientRect(window, &client);
            p.BackBufferWidth = static_cast<UINT>(std::max<LONG>(1, client.Width()));
            p.BackBufferHeight = static_cast<UINT>(std::max<LONG>(1, client.Height()));
        }
        *device = new Device(window, p, mode.Format);
        return D3D_OK;
    }
};

} // namespace

void record(IDirect3DDevice9* device, SceneCommand command)
{
    // A null device is ignored; otherwise the command is added under the device lock, if a scene
    // is open.
    if (device)
        static_cast<Device*>(device)->record_locked(std::move(command));
}

} // namespace platform::d3d9

IDirect3D9* Direct3DCreate9(UINT sdk_version)
{
    // A wrong SDK version or the failure hook gives null.
    if (sdk_version != D3D_SDK_VERSION || platform::d3d9::hooks().fail_object)
        return nullptr;
    return new platform::d3d9::Direct3D;
}

HRESULT Direct3DCreate9Ex(UINT sdk_version, IDirect3D9Ex** object)
{
    if (!object)
        return D3DERR_INVALIDCALL;
    *object = nullptr;
    // As Direct3DCreate9, but the failure is returned as a code, with the output already nulled.
    if (sdk_version != D3D_SDK_VERSION || platform::d3d9::hooks().fail_object)
        return D3DERR_NOTAVAILABLE;
    *object = new platform::d3d9::Direct3D;
    return D3D_OK;
}
