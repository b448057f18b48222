/*
 * Backs surfaces, single-level textures, vertex buffers and the shared test-hook state.
 * Surface::create sizes each row from the format's bytes per pixel, any test padding and planar
 * evenness, then adds a chroma area for planar formats. It allocates zeroed memory, and a colour
 * asked for through fill_later is written only when bits() is next read, for example through
 * LockRect. Texture forwards level 0 calls to its surface and refuses every other level. Each
 * object raises hooks().live_objects when built and lowers it when destroyed, and live_objects()
 * reports that count.
 */
#include "platform/d3d9/d3d9_objects.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace platform::d3d9 {

// Surfaces above this many bytes are refused rather than allocated (a bad size, not a picture).
constexpr std::size_t MAX_SURFACE_BYTES = std::size_t { 256 } << 20;
// Rows start at multiples of this many bytes when a test pads them.
constexpr int PITCH_ALIGNMENT = 16;

Hooks& hooks()
{
    // A function-local static, so every caller shares one instance created on first use.
    static Hooks state;
    return state;
}

int bytes_per_pixel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_YUY2:
    case D3DFMT_UYVY:
        return 2;
    case D3DFMT_YV12:
    case D3DFMT_NV12:
        return 1;
    // A format that maps to 0 here makes Surface::create refuse it.
    default:
        return 0;
    }
}

bool is_planar(D3DFORMAT format) { return format == D3DFMT_YV12 || format == D3DFMT_NV12; }

Surface* Surface::create(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage)
{
    const int bpp = bytes_per_pixel(format);
    if (bpp == 0 || width == 0 || height == 0 || width > 16384 || height > 16384)
        return nullptr;
    std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp);
    // Padding rounds up to whole PITCH_ALIGNMENT steps: width 10 at 4 bytes gives 40, pad 5 adds
    // 16 for a pitch of 56, and pad 17 adds 32.
    if (int pad = hooks().pitch_padding.load(); pad > 0)
        row += (static_cast<std::size_t>(pad) + PITCH_ALIGNMENT - 1) / PITCH_ALIGNMENT * PITCH_ALIGNMENT;
    // Planar formats keep their chroma rows at half the pitch after the luma
    // rows, so the pitch must stay even.
    if (is_planar(format))
        row = (row + 1) & ~std::size_t { 1 };
    std::size_t size = row * height;
    // The chroma area takes half the luma rows, rounded up: YV12 at 7x5 gives row 8, so size is 40
    // + 8*3 = 64.
    if (is_planar(format))
        size += row * ((height + 1) / 2);
    if (size > MAX_SURFACE_BYTES)
        return nullptr;
    // calloc leaves an unfilled surface reading as zero.
    std::unique_ptr<std::uint8_t[], FreeBits> bits(static_cast<std::uint8_t*>(std::calloc(size, 1)));
    if (!bits)
        return nullptr;
    auto* surface = new Surface;
    surface->m_desc.Format = format;
    surface->m_desc.Pool = pool;
    surface->m_desc.Usage = usage;
    surface->m_desc.Width = width;
    surface->m_desc.Height = height;
    surface->m_pitch = static_cast<int>(row);
    surface->m_size = size;
    surface->m_bits = std::move(bits);
    ++hooks().live_objects;
    return surface;
}

Surface::~Surface() { --hooks().live_objects; }

void Surface::FreeBits::operator()(std::uint8_t* p) const { std::free(p); }

void Surface::fill_later(D3DCOLOR colour)
{
    std::lock_guard lock(m_fill_mutex);
    m_fill_colour = colour;
    m_fill_pending.store(true, std::memory_order_release);
}

void Surface::write_pending_fill() const
{
    std::lock_guard lock(m_fill_mutex);
    // settle() checked the flag without the lock, so it is checked again here to fill only once.
    if (!m_fill_pending.load(std::memory_order_relaxed))
        return; // another thread wrote it meanwhile
    fill_pixels(m_bits.get(), *this, RECT { 0, 0, width(), height() }, m_fill_colour);
    // The release store comes after the pixels are written, so a reader whose acquire load sees
    // false also sees the fill.
    m_fill_pending.store(false, std::memory_order_release);
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD)
{
    if (!locked)
        return D3DERR_INVALIDCALL;
    std::size_t offset = 0;
    if (rect) {
        // The rectangle must be non-empty and inside the surface, and planar surfaces can only be
        // locked whole.
        if (rect->left < 0 || rect->top < 0 || rect->right > width() || rect->bottom > height() || rect->left >= rect->right
            || rect->top >= rect->bottom || is_planar(format()))
            return D3DERR_INVALIDCALL;
        // Offset of the top-left pixel: top 2, left 3, pitch 40 and 4 bytes per pixel give 80 + 12
        // = 92.
        offset = static_cast<std::size_t>(rect->top) * static_cast<std::size_t>(m_pitch)
            + static_cast<std::size_t>(rect->left) * static_cast<std::size_t>(bytes_per_pixel(format()));
    }
    locked->Pitch = m_pitch;
    // bits() writes any pending fill before the pointer is handed out.
    locked->pBits = bits() + offset;
    return D3D_OK;
}

// Nothing to do: LockRect hands out the surface memory directly.
HRESULT Surface::UnlockRect() { return D3D_OK; }

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = m_desc;
    return D3D_OK;
}

Texture::Texture(Surface* level0)
{
    // Attach keeps the caller's reference without adding another.
    m_level0.Attach(level0);
    ++hooks().live_objects;
}

Texture::~Texture() { --hooks().live_objects; }

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    if (level != 0 || !surface)
        return D3DERR_INVALIDCALL;
    // The caller receives its own reference to release.
    m_level0->AddRef();
    *surface = m_level0.p();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (level != 0)
        return D3DERR_INVALIDCALL;
    return m_level0->LockRect(locked, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) { return level == 0 ? m_level0->UnlockRect() : D3DERR_INVALIDCALL; }

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (level != 0)
        return D3DERR_INVALIDCALL;
    return m_level0->GetDesc(desc);
}

VertexBuffer::VertexBuffer(UINT length)
    : m_bytes(length, 0)
{
    ++hooks().live_objects;
}

VertexBuffer::~VertexBuffer() { --hooks().live_objects; }

HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD)
{
    // Comparing against the remaining length avoids overflowing offset + size: for 16 bytes,
    // offset 8 with size 8 passes and size 9 is refused.
    if (!data || offset > m_bytes.size() || size > m_bytes.size() - offset)
        return D3DERR_INVALIDCALL;
    *data = m_bytes.data() + offset;
    return D3D_OK;
}

HRESULT VertexBuffer::Unlock() { return D3D_OK; }

} // namespace platform::d3d9

namespace platform::d3d9_hooks {
using platform::d3d9::hooks;
void reset()
{
    // loss_epoch and live_objects are left as they are.
    hooks().refused_format = D3DFMT_UNKNOWN;
    hooks().fail_object = false;
    hooks().fail_device = false;
    hooks().fail_surface = false;
    hooks().pitch_padding = 0;
    hooks().screen_bits = 0;
}
// Raising the epoch marks every device created before now as lost.
void lose_devices() { ++hooks().loss_epoch; }
void refuse_format(D3DFORMAT format) { hooks().refused_format = format; }
void fail_create_object(bool fail) { hooks().fail_object = fail; }
void fail_create_device(bool fail) { hooks().fail_device = fail; }
void fail_create_surface(bool fail) { hooks().fail_surface = fail; }
void set_pitch_padding(int bytes) { hooks().pitch_padding = bytes; }
void set_screen_bits(int bits) { hooks().screen_bits = bits; }
int live_objects() { return hooks().live_objects; }
} // namespace platform::d3d9_hooks
