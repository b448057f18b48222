/*
 * Implements the D3DX helpers over the software device. The line and font objects turn draw calls
 * into commands handed to record() for the device, and two functions fill matrices. Line keeps
 * Begin, Draw and End in order with one flag. A font keeps the LOGFONTW it was made with and
 * resolves a scaled copy through FontEngine on demand, caching it under a mutex.
 */
#include "platform/d3d9/d3d9_objects.h"

#include "platform/gdi/gdi_constants.h"

#include <cmath>
#include <cwchar>

namespace platform::d3d9 {

namespace {

// Longer texts are cut here: no overlay needs more, and a runaway buffer must not stall a scene.
constexpr std::size_t MAX_TEXT_CHARACTERS = 4096;

class Line final : public RefCounted<ID3DXLine> {
public:
    explicit Line(IDirect3DDevice9* device)
        : m_device(device)
    {
    }
    HRESULT SetWidth(float width) override
    {
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // widths.
        if (!(width > 0))
            return D3DERR_INVALIDCALL;
        m_width = width;
        return D3D_OK;
    }
    HRESULT Begin() override
    {
        if (m_begun)
            return D3DERR_INVALIDCALL;
        m_begun = true;
        return D3D_OK;
    }
    HRESULT Draw(const D3DXVECTOR2* points, DWORD count, D3DCOLOR colour) override
    {
        // Fewer than two points make no segment. The points are copied into the command, so the
        // caller may reuse its array once Draw returns.
        if (!m_begun || !points || count < 2)
            return D3DERR_INVALIDCALL;
        record(m_device, LineCommand { std::vector<D3DXVECTOR2>(points, points + count), m_width, colour });
        return D3D_OK;
    }
    HRESULT End() override
    {
        if (!m_begun)
            return D3DERR_INVALIDCALL;
        m_begun = false;
        return D3D_OK;
    }

private:
    IDirect3DDevice9* m_device; // not counted: the device outlives what draws on it
    float m_width = 1;
    bool m_begun = false;
};

} // namespace

Font::Font(IDirect3DDevice9* device, const LOGFONTW& logfont)
    : m_device(device)
    , m_logfont(logfont)
{
}

int Font::DrawTextW(void*, const wchar_t* text, int count, RECT* rect, DWORD, D3DCOLOR colour)
{
    if (!text || !rect)
        return 0;
    // A negative count means up to the terminator; either way at most MAX_TEXT_CHARACTERS are
    // taken, so 5000 characters with count -1 record 4096.
    std::size_t length = count < 0 ? std::wcslen(text) : static_cast<std::size_t>(count);
    length = std::min(length, MAX_TEXT_CHARACTERS);
    record(m_device, TextCommand { CComPtr<Font>(this), to_u32(text, length), *rect, colour });
    // The cell height, whatever the text: 16 for a font made with height -16.
    return std::abs(m_logfont.lfHeight);
}

std::shared_ptr<const ResolvedFont> Font::scaled(float scale)
{
    // Rounded and kept at least 1: lfHeight 12 at scale 1.5 gives 18.
    const LONG height = std::max<LONG>(1, static_cast<LONG>(std::lround(static_cast<float>(m_logfont.lfHeight) * scale)));
    std::lock_guard lock(m_mutex);
    // Only one scaled font is kept; the same height reuses it and another height replaces it.
    if (!m_scaled || height != m_scaled_height) {
        LOGFONTW lf = m_logfont;
        lf.lfHeight = height;
        m_scaled = FontEngine::resolve(lf);
        m_scaled_height = height;
    }
    return m_scaled;
}

} // namespace platform::d3d9

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out)
{
    if (!out)
        return nullptr;
    *out = D3DXMATRIX {};
    for (int i = 0; i < 4; ++i)
        out->m[i][i] = 1;
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float left, float right, float bottom, float top, float near_plane,
    float far_plane)
{
    // A zero width, height or depth would divide by zero, so *out is returned untouched.
    if (!out || right == left || top == bottom || far_plane == near_plane)
        return out;
    D3DXMatrixIdentity(out);
    // Maps left..right to -1..1 and top..bottom to 1..-1. With left 0, right 800, top 0 and bottom
    // 600, m00 is 0.0025, m11 is -1/300, m30 is -1 and m31 is 1, so pixel (0, 0) lands at (-1, 1).
    out->m[0][0] = 2 / (right - left);
    out->m[1][1] = 2 / (top - bottom);
    out->m[2][2] = 1 / (far_plane - near_plane);
    out->m[3][0] = (left + right) / (left - right);
    out->m[3][1] = (top + bottom) / (bottom - top);
    out->m[3][2] = near_plane / (near_plane - far_plane);
    return out;
}

HRESULT D3DXCreateLine(IDirect3DDevice9* device, ID3DXLine** line)
{
    if (!device || !line)
        return D3DERR_INVALIDCALL;
    *line = new platform::d3d9::Line(device);
    return D3D_OK;
}

HRESULT D3DXCreateFontW(IDirect3DDevice9* device, int height, UINT width, UINT weight, UINT, BOOL italic, DWORD charset,
    DWORD output_precision, DWORD quality, DWORD pitch_and_family, const wchar_t* face, ID3DXFont** font)
{
    if (!device || !font || height == 0)
        return D3DERR_INVALIDCALL;
    LOGFONTW lf;
    lf.lfHeight = height;
    lf.lfWidth = static_cast<LONG>(width);
    lf.lfWeight = static_cast<LONG>(weight);
    lf.lfItalic = italic ? 1 : 0;
    lf.lfCharSet = static_cast<BYTE>(charset);
    lf.lfOutPrecision = static_cast<BYTE>(output_precision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
    if (face)
        std::wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    *font = new platform::d3d9::Font(device, lf);
    return D3D_OK;
}
