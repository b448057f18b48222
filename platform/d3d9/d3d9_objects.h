// The objects behind d3d9.h and d3dx9.h: pixel memory, the recorded scene
// and its composition. A private seam of platform/; nothing outside includes it.
#pragma once

#include "platform/base/com_ptr.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/gdi/font_engine.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace platform::d3d9 {

// The counting half of every object; the last Release deletes it.
template <class Base>
class RefCounted : public Base {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> m_refs { 1 };
};

// The test hooks' current values (d3d9_hooks in d3d9.h).
struct Hooks {
    // Devices created before this epoch are lost.
    std::atomic<std::uint64_t> loss_epoch { 0 };
    std::atomic<D3DFORMAT> refused_format { D3DFMT_UNKNOWN };
    std::atomic<bool> fail_object { false };
    std::atomic<bool> fail_device { false };
    std::atomic<bool> fail_surface { false };
    std::atomic<int> pitch_padding { 0 };
    std::atomic<int> screen_bits { 0 };
    std::atomic<int> live_objects { 0 };
};
Hooks& hooks();

// Bytes of one pixel of the first plane; 0 for a format the device does not know.
int bytes_per_pixel(D3DFORMAT format);
bool is_planar(D3DFORMAT format);

class Surface final : public RefCounted<IDirect3DSurface9> {
public:
    // Null when the size is not positive or too large to allocate.
    static Surface* create(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage);
    ~Surface() override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;

    D3DFORMAT format() const { return m_desc.Format; }
    int width() const { return static_cast<int>(m_desc.Width); }
    int height() const { return static_cast<int>(m_desc.Height); }
    int pitch() const { return m_pitch; }
    // The pixels, with a fill asked for by fill_later written first.
    std::uint8_t* bits()
    {
        settle();
        return m_bits.get();
    }
    const std::uint8_t* bits() const
    {
        settle();
        return m_bits.get();
    }
    // Fills the whole surface with `colour` when its pixels are next used, on
    // whichever thread uses them: a new surface's pages stay untouched until then.
    void fill_later(D3DCOLOR colour);

private:
    struct FreeBits {
        void operator()(std::uint8_t* p) const;
    };

    Surface() = default;
    void settle() const
    {
        if (m_fill_pending.load(std::memory_order_acquire))
            write_pending_fill();
    }
    void write_pending_fill() const;

    D3DSURFACE_DESC m_desc;
    int m_pitch = 0;
    std::size_t m_size = 0;
    // From calloc: fresh pages read as zero without being written here.
    std::unique_ptr<std::uint8_t[], FreeBits> m_bits;
    mutable std::mutex m_fill_mutex;
    mutable std::atomic<bool> m_fill_pending { false };
    D3DCOLOR m_fill_colour = 0; // guarded by m_fill_mutex
};

// Writes `colour` over `r` of `surface`, whose pixels start at `base`.
void fill_pixels(std::uint8_t* base, const Surface& surface, const RECT& r, D3DCOLOR colour);

class Texture final : public RefCounted<IDirect3DTexture9> {
public:
    explicit Texture(Surface* level0); // takes over the reference
    ~Texture() override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    Surface* level0() const { return m_level0.p(); }

private:
    CComPtr<Surface> m_level0;
};

class VertexBuffer final : public RefCounted<IDirect3DVertexBuffer9> {
public:
    explicit VertexBuffer(UINT length);
    ~VertexBuffer() override;
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// One vertex of the flexible format XYZ | DIFFUSE | TEX1 (24 bytes).
struct Vertex {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(Vertex) == 24);

class Font;

// What a scene holds until it is composed.
struct QuadCommand {
    CComPtr<Texture> texture;
    Vertex corners[4];
};
struct LineCommand {
    std::vector<D3DXVECTOR2> points;
    float width;
    D3DCOLOR colour;
};
struct TextCommand {
    CComPtr<Font> font;
    std::u32string text;
    RECT rect;
    D3DCOLOR colour;
};
using SceneCommand = std::variant<QuadCommand, LineCommand, TextCommand>;

// 32-bit pixels 0xAARRGGBB of the composed back buffer (alpha unused).
struct Canvas {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0; // in pixels
    float scale_x = 1;         // canvas pixels per back-buffer pixel
    float scale_y = 1;
    // Every pixel written is masked with it: a window's pixels keep their top
    // byte clear, as painted ones do.
    std::uint32_t mask = 0xFFFFFFFFu;
};

void compose(const Canvas& canvas, D3DCOLOR clear, const std::vector<SceneCommand>& scene);

class Font final : public RefCounted<ID3DXFont> {
public:
    Font(IDirect3DDevice9* device, const LOGFONTW& logfont);
    int DrawTextW(void* sprite, const wchar_t* text, int count, RECT* rect, DWORD format, D3DCOLOR colour) override;
    // The font at `scale` times its height (composition thread).
    std::shared_ptr<const ResolvedFont> scaled(float scale);

private:
    IDirect3DDevice9* m_device; // not counted: the device outlives what draws on it
    LOGFONTW m_logfont;
    std::mutex m_mutex;
    LONG m_scaled_height = 0;
    std::shared_ptr<const ResolvedFont> m_scaled;
};

// Scene recording entry points of the device for the D3DX objects.
void record(IDirect3DDevice9* device, SceneCommand command);

} // namespace platform::d3d9
