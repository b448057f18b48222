/*
 * Builds overlays drawn on a Direct3D 9 device. Lines, rectangles and polygons become point lists
 * drawn by one D3DX line object. Text is drawn with a D3DX font into a fixed rectangle. Bitmaps
 * are copied into a dynamic texture and drawn as a textured quad. Each constructor creates its
 * device objects once; when creation fails, Draw later returns S_OK without drawing. The base
 * class keeps the colour with the opacity in its top byte.
 */
#include "playback/render/Overlay.h"

#include "platform/base/trace.h"
#include "platform/gdi/gdi_constants.h"
#include "playback/render/QuadVertex.h"

#include <cmath>
#include <cstring>

namespace {

// The colour's own alpha is discarded: colour 0x80FF0000 with opacity 0x40 gives 0x40FF0000.
D3DCOLOR with_opacity(D3DCOLOR colour, BYTE opacity) { return (static_cast<D3DCOLOR>(opacity) << 24) | (colour & 0xFFFFFF); }

} // namespace

Overlay::Overlay(IDirect3DDevice9* device, D3DCOLOR colour, BYTE opacity)
    : m_device(device)
    , m_colour(with_opacity(colour, opacity))
    , m_opacity(opacity)
{
}

PolylineOverlay::PolylineOverlay(IDirect3DDevice9* device, std::vector<D3DXVECTOR2> points, float width, D3DCOLOR colour,
    BYTE opacity)
    : Overlay(device, colour, opacity)
    , m_points(std::move(points))
{
    // The line object is made only when there is a device; without one, m_line stays empty and
    // Draw skips the overlay.
    if (m_device && SUCCEEDED(D3DXCreateLine(m_device, &m_line)))
        m_line->SetWidth(std::trunc(width)); // whole pixels: 6.9 draws 6 wide
    else
        platform::trace("overlay: no line object; the overlay draws nothing");
}

HRESULT PolylineOverlay::Draw()
{
    // Fewer than two points cannot form a segment. An empty polygon reaches this with zero points.
    if (!m_line || m_points.size() < 2)
        return S_OK;
    HRESULT hr = m_line->Begin();
    if (FAILED(hr))
        return hr;
    // The whole list is drawn as one connected strip in m_colour, so consecutive points are
    // joined.
    hr = m_line->Draw(m_points.data(), static_cast<DWORD>(m_points.size()), m_colour);
    if (FAILED(hr))
        return hr;
    return m_line->End();
}

LineOverlay::LineOverlay(IDirect3DDevice9* device, int x1, int y1, int x2, int y2, float width, D3DCOLOR colour, BYTE opacity)
    : PolylineOverlay(device,
        { { static_cast<float>(x1), static_cast<float>(y1) }, { static_cast<float>(x2), static_cast<float>(y2) } }, width,
        colour, opacity)
{
}

// Five points: the fifth repeats the first corner so that the outline closes. The corners are used
// as passed, without ordering left against right.
RectangleOverlay::RectangleOverlay(IDirect3DDevice9* device, int left, int top, int right, int bottom, float width,
    D3DCOLOR colour, BYTE opacity)
    : PolylineOverlay(device,
        { { static_cast<float>(left), static_cast<float>(top) }, { static_cast<float>(right), static_cast<float>(top) },
            { static_cast<float>(right), static_cast<float>(bottom) }, { static_cast<float>(left), static_cast<float>(bottom) },
            { static_cast<float>(left), static_cast<float>(top) } },
        width, colour, opacity)
{
}

namespace {

// Repeats the first point at the end to close the outline. A null array or a count of zero or less
// gives an empty list; a count of 1 gives two equal points.
std::vector<D3DXVECTOR2> closed(const POINT* points, int count)
{
    std::vector<D3DXVECTOR2> out;
    if (!points || count <= 0)
        return out;
    for (int i = 0; i < count; ++i)
        out.push_back({ static_cast<float>(points[i].x), static_cast<float>(points[i].y) });
    out.push_back(out.front());
    return out;
}

} // namespace

PolygonOverlay::PolygonOverlay(IDirect3DDevice9* device, const POINT* points, int count, float width, D3DCOLOR colour,
    BYTE opacity)
    : PolylineOverlay(device, closed(points, count), width, colour, opacity)
{
}

TextOverlay::TextOverlay(IDirect3DDevice9* device, const wchar_t* text, const RECT& rect, int height, D3DCOLOR colour,
    const wchar_t* face, BYTE opacity)
    : Overlay(device, colour, opacity)
    , m_text(text)
    , m_rect(rect)
{
    // A width of 0 lets D3DX choose the character width, and the weight is bold. A null face is
    // passed as an empty name.
    if (!m_device
        || FAILED(D3DXCreateFontW(m_device, height, 0, FW_BOLD, 0, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
            DEFAULT_QUALITY, 0, face ? face : L"", &m_font)))
        platform::trace("overlay: no font object; the text draws nothing");
}

HRESULT TextOverlay::Draw()
{
    // A count of -1 draws up to the terminating null. The result is ignored, so Draw reports S_OK
    // whether or not text appeared.
    if (m_font && m_text)
        m_font->DrawTextW(nullptr, m_text, -1, &m_rect, 0, m_colour);
    return S_OK;
}

// The colour passed is 0, so m_colour holds only the opacity, as opacity << 24.
BitmapOverlay::BitmapOverlay(IDirect3DDevice9* device, int x, int y, int width, int height, const DWORD* pixels, BYTE opacity)
    : Overlay(device, 0, opacity)
{
    if (!m_device || !pixels || width <= 0 || height <= 0) {
        platform::trace("overlay: no bitmap to draw");
        return;
    }
    if (FAILED(m_device->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, D3DUSAGE_DYNAMIC,
            D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &m_texture, nullptr)))
        return;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(m_texture->LockRect(0, &locked, nullptr, 0))) {
        // Source rows are width pixels apart, and destination rows are Pitch bytes apart because
        // the texture's rows may be wider. For width 100, each copy is 400 bytes.
        for (int row = 0; row < height; ++row)
            std::memcpy(static_cast<BYTE*>(locked.pBits) + static_cast<std::size_t>(row) * static_cast<std::size_t>(locked.Pitch),
                pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(width), static_cast<std::size_t>(width) * 4);
        m_texture->UnlockRect(0);
    }
    // When the quad cannot be made, the texture is released as well, so Draw's check skips the
    // overlay.
    if (FAILED(m_device->CreateVertexBuffer(4 * sizeof(QuadVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, QUAD_VERTEX_FVF,
            D3DPOOL_DEFAULT, &m_quad, nullptr))) {
        m_texture.Release();
        return;
    }
    void* data = nullptr;
    if (SUCCEEDED(m_quad->Lock(0, 4 * sizeof(QuadVertex), &data, D3DLOCK_DISCARD))) {
        // OR-ing with 0xFFFFFF makes the vertex colour white with the opacity as alpha; opacity
        // 0x80 gives 0x80FFFFFF.
        fill_quad(static_cast<QuadVertex*>(data), static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
            static_cast<float>(height), m_colour | 0xFFFFFF);
        m_quad->Unlock();
    }
}

HRESULT BitmapOverlay::Draw()
{
    if (!m_texture || !m_quad)
        return S_OK;
    // Clearing both shaders selects the fixed-function pipeline with the quad's FVF. Texture stage
    // 0 and stream 0 stay set for whatever draws next.
    m_device->SetPixelShader(nullptr);
    m_device->SetVertexShader(nullptr);
    m_device->SetTexture(0, m_texture);
    m_device->SetStreamSource(0, m_quad, 0, sizeof(QuadVertex));
    m_device->SetFVF(QUAD_VERTEX_FVF);
    // Two triangles fanned from the first vertex cover the four-vertex quad.
    m_device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
    return S_OK;
}
