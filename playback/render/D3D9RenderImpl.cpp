#include "playback/render/D3D9RenderImpl.h"

#include "platform/base/last_error.h"
#include "platform/base/trace.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/framework/main_view.h"
#include "platform/window/window.h"
#include "playback/render/QuadVertex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr D3DCOLOR OPAQUE_BLACK = 0xFF000000;
constexpr DWORD CAPTURE_LOCK_FLAGS = D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK | D3DLOCK_NO_DIRTY_UPDATE;

// Bytes per pixel of the packed formats the renderer copies; 0 for the planar ones and unknown ones.
int packed_bytes(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_YUY2:
    case D3DFMT_UYVY:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
        return 2;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 4;
    default:
        return 0;
    }
}

void copy_rows(BYTE* to, int to_pitch, const BYTE* from, int from_pitch, int row_bytes, int rows)
{
    for (int r = 0; r < rows; ++r)
        std::memcpy(to + static_cast<std::ptrdiff_t>(r) * to_pitch, from + static_cast<std::ptrdiff_t>(r) * from_pitch,
            static_cast<std::size_t>(row_bytes));
}

// Group k of a "YUY2" row (Y0 U Y1 V) becomes group width / 2 - 1 - k with its luma samples swapped.
void mirror_yuy2_row(BYTE* to, const BYTE* from, int width)
{
    const int groups = width / 2;
    for (int k = 0; k < groups; ++k) {
        const BYTE* g = from + 4 * k;
        BYTE* m = to + 4 * (groups - 1 - k);
        m[0] = g[2];
        m[1] = g[1];
        m[2] = g[0];
        m[3] = g[3];
    }
}

} // namespace

D3D9RenderImpl::D3D9RenderImpl() = default;

D3D9RenderImpl::~D3D9RenderImpl()
{
    m_overlays.RemoveAll();
}

HRESULT D3D9RenderImpl::Initialize(HWND hwnd, BOOL windowed)
{
    std::lock_guard lock(m_lock);
    m_current_index = -1;
    m_hwnd = hwnd;
    D3DCAPS9 caps;
    // Our device is linked in, so the 9Ex entry point always exists; the
    // plain one stays as the fallback when it refuses.
    IDirect3D9* object = nullptr;
    if (SUCCEEDED(Direct3DCreate9Ex(D3D_SDK_VERSION, &m_d3d9ex))) {
        object = m_d3d9ex;
    } else {
        m_d3d9.Attach(Direct3DCreate9(D3D_SDK_VERSION));
        object = m_d3d9;
    }
    if (!object) {
        platform::trace("Direct3D could not be created");
        m_device_lost = 1;
        return E_FAIL;
    }
    HRESULT hr = object->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &m_display_mode);
    if (FAILED(hr))
        return hr;
    hr = object->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
    if (FAILED(hr))
        return hr;
    DWORD behaviour = D3DCREATE_MULTITHREADED
        | (caps.VertexProcessingCaps != 0 ? D3DCREATE_HARDWARE_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    m_present_parameters = D3DPRESENT_PARAMETERS {};
    m_present_parameters.BackBufferWidth = static_cast<UINT>(g_nScreenWidth.load());
    m_present_parameters.BackBufferHeight = static_cast<UINT>(g_nScreenHeight.load());
    m_present_parameters.BackBufferFormat = m_display_mode.Format;
    m_present_parameters.BackBufferCount = 1;
    m_present_parameters.SwapEffect = D3DSWAPEFFECT_COPY;
    m_present_parameters.hDeviceWindow = hwnd;
    m_present_parameters.Windowed = windowed;
    m_present_parameters.Flags = D3DPRESENTFLAG_VIDEO;
    m_present_parameters.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    hr = object->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd, behaviour, &m_present_parameters, &m_device);
    if (FAILED(hr)) {
        platform::tracef("Direct3D device creation failed: hr = 0x%08X\n", static_cast<unsigned>(hr));
        m_device_lost = 1;
        return hr;
    }
    GetClientRect(hwnd, &m_client_rect);
    m_device_lost = 0;

    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_SPECULAR);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    hr = CreateRenderTarget();
    if (FAILED(hr))
        return hr;
    hr = m_device->CreateVertexBuffer(4 * sizeof(QuadVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, QUAD_VERTEX_FVF,
        D3DPOOL_DEFAULT, &m_quad, nullptr);
    if (FAILED(hr))
        return hr;
    void* data = nullptr;
    hr = m_quad->Lock(0, 0 + 4 * sizeof(QuadVertex), &data, D3DLOCK_DISCARD);
    if (FAILED(hr))
        return hr;
    fill_quad(static_cast<QuadVertex*>(data), 0, 0, static_cast<float>(m_present_parameters.BackBufferWidth),
        static_cast<float>(m_present_parameters.BackBufferHeight), 0xFFFFFFFF);
    hr = m_quad->Unlock();
    if (FAILED(hr))
        return hr;
    D3DXMATRIX matrix;
    D3DXMatrixOrthoOffCenterLH(&matrix, 0, static_cast<float>(m_present_parameters.BackBufferWidth),
        static_cast<float>(m_present_parameters.BackBufferHeight), 0, 0, 1);
    hr = m_device->SetTransform(D3DTS_PROJECTION, &matrix);
    if (FAILED(hr))
        return hr;
    D3DXMatrixIdentity(&matrix);
    hr = m_device->SetTransform(D3DTS_WORLD, &matrix);
    if (FAILED(hr))
        return hr;
    return m_device->SetTransform(D3DTS_VIEW, &matrix);
}

// The render-target textures at the stored client size and their level 0.
HRESULT D3D9RenderImpl::CreateRenderTarget()
{
    const int width = std::max<LONG>(1, m_client_rect.Width());
    const int height = std::max<LONG>(1, m_client_rect.Height());
    for (int slot = 0; slot < 2; ++slot) {
        m_scaled[slot].valid = false;
        m_render_target_surface[slot].Release();
        m_render_target[slot].Release();
        HRESULT hr = m_device->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, D3DUSAGE_RENDERTARGET,
            m_display_mode.Format, D3DPOOL_DEFAULT, &m_render_target[slot], nullptr);
        if (FAILED(hr))
            return hr;
        hr = m_render_target[slot]->GetSurfaceLevel(0, &m_render_target_surface[slot]);
        if (FAILED(hr))
            return hr;
        // Black from the start; the software device writes this on the surface's
        // first use (see WriteFrame), not here on the interface thread.
        m_device->ColorFill(m_render_target_surface[slot], nullptr, OPAQUE_BLACK);
    }
    return D3D_OK;
}

// Scales slot `index`'s picture into its render target for the stored client
// size, source rectangle and stretch mode; either thread, under m_lock.
HRESULT D3D9RenderImpl::ScaleToTarget(int index)
{
    m_scaled[index].valid = false;
    RECT dest = m_client_rect;
    if (!m_stretch) {
        FitAspectRect(dest, m_frame_width, m_frame_height);
        m_device->ColorFill(m_render_target_surface[index], nullptr, OPAQUE_BLACK);
    }
    if (HasSource() && dest.right > dest.left && dest.bottom > dest.top) {
        HRESULT hr = m_device->StretchRect(m_frame[index], &m_source_rect, m_render_target_surface[index], &dest, D3DTEXF_LINEAR);
        if (FAILED(hr))
            return hr;
    }
    m_scaled[index] = ScaledPicture { true, m_client_rect, m_source_rect, m_stretch };
    return D3D_OK;
}

bool D3D9RenderImpl::HasSource() const
{
    return m_source_rect.right > m_source_rect.left && m_source_rect.bottom > m_source_rect.top;
}

bool D3D9RenderImpl::IsScaled(int index) const
{
    const ScaledPicture& s = m_scaled[index];
    return s.valid && s.client == m_client_rect && s.source == m_source_rect && s.stretch == m_stretch;
}

HRESULT D3D9RenderImpl::CheckFormatConversion(D3DFORMAT format)
{
    IDirect3D9* object = m_d3d9 ? m_d3d9.p() : m_d3d9ex.p();
    if (!object)
        return D3DERR_INVALIDCALL;
    HRESULT hr = object->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_display_mode.Format, 0, D3DRTYPE_SURFACE, format);
    if (FAILED(hr))
        return hr;
    return object->CheckDeviceFormatConversion(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, format, m_display_mode.Format);
}

HRESULT D3D9RenderImpl::CreateVideoSurface(int width, int height, D3DFORMAT format)
{
    std::lock_guard lock(m_lock);
    m_frame_width = width;
    m_frame_height = height;
    m_source_format = format;
    m_display_surface.Release();
    if (!m_device) {
        // Without a device there is nothing to draw on: the caller fails its start-up.
        platform::trace("Direct3D has no device: the video surfaces cannot be created");
        m_device_lost = 1;
        return D3DERR_INVALIDCALL;
    }
    if (width <= 0 || height <= 0)
        return D3DERR_INVALIDCALL;
    for (auto& frame : m_frame) {
        HRESULT hr = m_device->CreateOffscreenPlainSurface(static_cast<UINT>(width), static_cast<UINT>(height), format,
            D3DPOOL_DEFAULT, &frame, nullptr);
        if (FAILED(hr))
            return hr;
        m_device->ColorFill(frame, nullptr, OPAQUE_BLACK);
    }
    m_source_rect = RECT { 0, 0, width, height };
    m_scaled[0].valid = m_scaled[1].valid = false;
    return m_device->ColorFill(m_frame[0], nullptr, OPAQUE_BLACK);
}

// The planes the source format needs, then the device test.
HRESULT D3D9RenderImpl::CheckPlanesAndDevice(BYTE* plane0, BYTE* plane1, BYTE* plane2)
{
    if (!plane0)
        return E_POINTER;
    if (m_source_format == D3DFMT_NV12 && !plane1)
        return E_POINTER;
    if (m_source_format == D3DFMT_YV12 && (!plane1 || !plane2))
        return E_POINTER;
    return CheckDevice();
}

HRESULT D3D9RenderImpl::CheckDevice()
{
    if (!m_device) {
        // Not a success: a caller would go on to lock a surface that is not there.
        m_device_lost = 1;
        return D3DERR_INVALIDCALL;
    }
    HRESULT hr = m_device->TestCooperativeLevel();
    m_device_lost = FAILED(hr) ? 1 : 0;
    return hr;
}

void D3D9RenderImpl::CopyPlanes(BYTE* bits, int pitch, int channel, BYTE* plane0, BYTE* plane2, BYTE* plane1)
{
    const int width = m_frame_width, height = m_frame_height;
    switch (m_source_format) {
    case D3DFMT_YV12:
        copy_rows(bits, pitch, plane0, width, width, height);
        bits += static_cast<std::ptrdiff_t>(pitch) * height;
        copy_rows(bits, pitch / 2, plane1, width / 2, width / 2, height / 2);
        bits += static_cast<std::ptrdiff_t>(pitch / 2) * (height / 2);
        copy_rows(bits, pitch / 2, plane2, width / 2, width / 2, height / 2);
        return;
    case D3DFMT_NV12:
        copy_rows(bits, pitch, plane0, width, width, height);
        copy_rows(bits + static_cast<std::ptrdiff_t>(pitch) * height, pitch, plane1, width, width, height / 2);
        return;
    case D3DFMT_YUY2:
        if (channel == 1 && g_bFlipRear.load() == 1) {
            for (int r = 0; r < height; ++r)
                mirror_yuy2_row(bits + static_cast<std::ptrdiff_t>(r) * pitch, plane0 + static_cast<std::ptrdiff_t>(r) * width * 2, width);
            return;
        }
        [[fallthrough]];
    default:
        // Source rows are width x bytes per pixel apart whatever the surface's pitch.
        if (int bpp = packed_bytes(m_source_format))
            copy_rows(bits, pitch, plane0, width * bpp, width * bpp, height);
        return;
    }
}

namespace {
bool is_surface_index(int index) { return index == 0 || index == 1; }
} // namespace

HRESULT D3D9RenderImpl::WriteFrame(int channel, int index, BYTE* plane0, BYTE* plane2, BYTE* plane1)
{
    std::lock_guard lock(m_lock);
    HRESULT hr = CheckPlanesAndDevice(plane0, plane1, plane2);
    if (FAILED(hr))
        return hr;
    const int target = is_surface_index(index) ? index : (m_written_index + 1) % 2;
    if (packed_bytes(m_source_format) == 0 && m_source_format != D3DFMT_YV12 && m_source_format != D3DFMT_NV12) {
        // A format we cannot copy: nothing is written, but the picture counts.
        m_written_index = target;
        if (m_source_rect.left == 0)
            platform::tracef("#idx = %d\n", target);
        return S_OK;
    }
    if (!m_frame[target])
        return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT locked;
    hr = m_frame[target]->LockRect(&locked, nullptr, 0);
    if (FAILED(hr))
        return hr;
    CopyPlanes(static_cast<BYTE*>(locked.pBits), locked.Pitch, channel, plane0, plane2, plane1);
    m_written_index = target;
    if (m_source_rect.left == 0)
        platform::tracef("#idx = %d\n", target);
    hr = m_frame[target]->UnlockRect();
    m_scaled[target].valid = false;
    const bool presenting = m_presented_since_write;
    m_presented_since_write = false;
    if (!m_render_target_surface[target])
        return hr;
    // While every picture written is also presented, the decoding thread
    // scales it for the window as it was at the last present, so that the
    // present on the interface thread only draws it; a present for another
    // size or source rectangle scales again. A renderer written but not shown
    // (the zoom while closed) scales nothing. The slot on screen is left
    // alone: a capture of the display composes it again.
    if (presenting && target != m_shown_index && HasSource()) {
        ScaleToTarget(target);
        return hr;
    }
    // Otherwise it touches the first slot's new render target, so that the
    // first present of a renderer shown later (the zoom) does not pay for all
    // of its fresh memory on the interface thread; the second slot's stays
    // untouched (a closed zoom would otherwise hold two window-sized targets).
    // A device that cannot lock it refuses: no harm.
    if (target == 0 && SUCCEEDED(m_render_target_surface[0]->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        m_render_target_surface[0]->UnlockRect();
    return hr;
}

HRESULT D3D9RenderImpl::RenderScene(int target)
{
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, OPAQUE_BLACK, 1.0f, 0);
    HRESULT hr = m_device->BeginScene();
    if (FAILED(hr))
        return hr;
    hr = m_device->SetFVF(QUAD_VERTEX_FVF);
    if (SUCCEEDED(hr))
        hr = m_device->SetStreamSource(0, m_quad, 0, sizeof(QuadVertex));
    if (SUCCEEDED(hr))
        hr = m_device->SetTexture(0, m_render_target[target]);
    if (SUCCEEDED(hr))
        hr = m_device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
    if (FAILED(hr)) {
        m_device->EndScene();
        return hr;
    }
    m_overlays.DrawAll();
    return m_device->EndScene();
}

// Stretches the frame into the render target first and draws the scene
// after, so that a present shows the frame it was asked for.
HRESULT D3D9RenderImpl::PresentFrame(int index, int again)
{
    if (!m_device || !m_frame[index] || !m_quad)
        return D3DERR_INVALIDCALL;
    RECT client;
    if (!GetClientRect(m_hwnd, &client))
        return D3DERR_INVALIDCALL;
    if (client.Width() <= 0 || client.Height() <= 0)
        return S_OK; // minimised: nothing to show, the render target is kept
    if (client != m_client_rect || !m_render_target_surface[0] || !m_render_target_surface[1]) {
        m_client_rect = client;
        HRESULT hr = CreateRenderTarget();
        if (FAILED(hr))
            return hr;
    }
    // An empty source in stretch mode leaves the render target as the last
    // present drew it.
    int target = index;
    if (!HasSource() && m_stretch)
        target = m_drawn_target;
    else if (!IsScaled(index)) {
        HRESULT hr = ScaleToTarget(index);
        if (FAILED(hr))
            return hr;
    }
    m_drawn_target = target;
    if (!again) {
        m_current_index = m_shown_index = index;
        m_presented_since_write = true;
    }
    if (m_source_rect.left == 0)
        platform::tracef(again ? "*        idx = %d\n" : "@    idx = %d\n", index);
    HRESULT hr = RenderScene(target);
    if (FAILED(hr))
        return hr;
    return m_device->Present(nullptr, nullptr, nullptr, nullptr);
}

HRESULT D3D9RenderImpl::PresentNext(int index)
{
    std::lock_guard lock(m_lock);
    if (!m_device)
        return D3DERR_INVALIDCALL;
    // Without a slot: the surface written last; before any write, the next one in turn.
    if (!is_surface_index(index))
        index = m_written_index >= 0 ? m_written_index : (m_shown_index + 1) % 2;
    m_presenting = 1;
    HRESULT hr = PresentFrame(index, 0);
    m_presenting = 0;
    return hr;
}

HRESULT D3D9RenderImpl::RepresentCurrentFrame()
{
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock() || m_current_index == -1 || m_presenting == 1)
        return 0;
    m_presenting = 1;
    HRESULT hr = PresentFrame(m_current_index, 1);
    m_presenting = 0;
    return hr;
}

void D3D9RenderImpl::FitAspectRect(RECT& rect, int frame_width, int frame_height)
{
    if (frame_width <= 0 || frame_height <= 0)
        return;
    const float ratio = static_cast<float>(frame_width) / static_cast<float>(frame_height);
    const float w = static_cast<float>(std::abs(rect.right - rect.left));
    const float h = static_cast<float>(std::abs(rect.bottom - rect.top));
    const float hw = w / ratio;
    if (h < hw) {
        const LONG excess = static_cast<LONG>(std::fabs(h * ratio - w) / 2);
        rect.left += excess;
        rect.right -= excess;
    } else {
        const LONG excess = static_cast<LONG>(std::fabs(hw - h) / 2);
        rect.top += excess;
        rect.bottom -= excess;
    }
}

void D3D9RenderImpl::SetSourceRect(int x, int y, int width, int height)
{
    std::lock_guard lock(m_lock);
    // Clipped to the frame; an empty result draws nothing.
    m_source_rect.left = std::clamp(x, 0, m_frame_width);
    m_source_rect.top = std::clamp(y, 0, m_frame_height);
    m_source_rect.right = std::clamp(x + std::max(0, width), m_source_rect.left, m_frame_width);
    m_source_rect.bottom = std::clamp(y + std::max(0, height), m_source_rect.top, m_frame_height);
}

RECT D3D9RenderImpl::GetSourceRect()
{
    std::lock_guard lock(m_lock);
    return m_source_rect;
}

int D3D9RenderImpl::CurrentFrameIndex()
{
    std::lock_guard lock(m_lock);
    return m_current_index;
}

HRESULT D3D9RenderImpl::ResetFrameIndices()
{
    std::lock_guard lock(m_lock);
    m_current_index = m_written_index = m_shown_index = -1;
    m_presenting = 0;
    return 0;
}

HRESULT D3D9RenderImpl::CaptureVideoFrame(BYTE* buffer, int* width, int* height, int* stride)
{
    return CaptureVideoFrameInto(buffer, SIZE_MAX, width, height, stride);
}

HRESULT D3D9RenderImpl::CaptureVideoFrameInto(BYTE* buffer, std::size_t capacity, int* width, int* height, int* stride)
{
    std::lock_guard lock(m_lock);
    if (m_current_index == -1)
        return 1;
    if (!buffer || !width || !height || !stride)
        return E_POINTER;
    *width = m_frame_width;
    *height = m_frame_height;
    *stride = m_frame_width * 4;
    // Checked under the lock that keeps the size: the picture cannot grow between check and copy.
    if (static_cast<std::uint64_t>(*stride) * static_cast<std::uint64_t>(std::max(0, m_frame_height)) > capacity)
        return E_NOT_SUFFICIENT_BUFFER;
    if (!m_device)
        return D3DERR_INVALIDCALL;
    // Always 32-bit, whatever the display's depth: the callers read 4 bytes a pixel.
    CComPtr<IDirect3DSurface9> capture;
    HRESULT hr = m_device->CreateOffscreenPlainSurface(static_cast<UINT>(m_frame_width), static_cast<UINT>(m_frame_height),
        D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &capture, nullptr);
    if (FAILED(hr))
        return hr;
    hr = m_device->StretchRect(m_frame[m_current_index], nullptr, capture, nullptr, D3DTEXF_LINEAR);
    if (FAILED(hr))
        return hr;
    D3DLOCKED_RECT locked;
    hr = capture->LockRect(&locked, nullptr, CAPTURE_LOCK_FLAGS);
    if (FAILED(hr))
        return hr;
    copy_rows(buffer, *stride, static_cast<const BYTE*>(locked.pBits), locked.Pitch, *stride, m_frame_height);
    capture->UnlockRect();
    return 0;
}

HRESULT D3D9RenderImpl::CaptureDisplay(BYTE* buffer, int* width, int* height, int* stride)
{
    std::lock_guard lock(m_lock);
    if (!buffer || !width || !height || !stride)
        return E_POINTER;
    if (!m_device)
        return D3DERR_INVALIDCALL;
    CComPtr<IDirect3DSurface9> target;
    HRESULT hr = m_device->GetRenderTarget(0, &target);
    if (FAILED(hr))
        return hr;
    D3DSURFACE_DESC desc;
    hr = target->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    *width = static_cast<int>(desc.Width);
    *height = static_cast<int>(desc.Height);
    *stride = *width * 4;
    CComPtr<IDirect3DSurface9> copy;
    hr = m_device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    if (FAILED(hr))
        return hr;
    hr = m_device->GetRenderTargetData(target, copy);
    if (FAILED(hr))
        return hr;
    D3DLOCKED_RECT locked;
    hr = copy->LockRect(&locked, nullptr, CAPTURE_LOCK_FLAGS);
    if (FAILED(hr))
        return hr;
    copy_rows(buffer, *stride, static_cast<const BYTE*>(locked.pBits), locked.Pitch, *stride, *height);
    copy->UnlockRect();
    return 0;
}

HRESULT D3D9RenderImpl::Display(BYTE* plane0, BYTE* plane1, BYTE* plane2)
{
    std::lock_guard lock(m_lock);
    HRESULT hr = CheckPlanesAndDevice(plane0, plane1, plane2);
    if (FAILED(hr))
        return hr;
    // Nothing creates the display surface, so there is nothing to display into.
    return D3DERR_INVALIDCALL;
}

HRESULT D3D9RenderImpl::SetStretch(int stretch)
{
    std::lock_guard lock(m_lock);
    m_stretch = stretch;
    return S_OK;
}

int D3D9RenderImpl::GetStretch()
{
    std::lock_guard lock(m_lock);
    return m_stretch;
}

HRESULT D3D9RenderImpl::ReleaseResources()
{
    std::lock_guard lock(m_lock);
    m_display_surface.Release();
    for (int slot = 0; slot < 2; ++slot) {
        m_render_target_surface[slot].Release();
        m_render_target[slot].Release();
        m_scaled[slot].valid = false;
    }
    m_quad.Release();
    m_frame[0].Release();
    m_frame[1].Release();
    m_overlays.RemoveAll();
    return 0;
}

HRESULT D3D9RenderImpl::DrawLine(short id, int x1, int y1, int x2, int y2, float width, D3DCOLOR colour, BYTE opacity)
{
    m_overlays.Add(new LineOverlay(m_device, x1, y1, x2, y2, width, colour, opacity), id);
    return S_OK;
}

HRESULT D3D9RenderImpl::DrawRectangle(short id, int left, int top, int right, int bottom, float width, D3DCOLOR colour,
    BYTE opacity)
{
    m_overlays.Add(new RectangleOverlay(m_device, left, top, right, bottom, width, colour, opacity), id);
    return S_OK;
}

HRESULT D3D9RenderImpl::DrawPolygon(short id, const POINT* points, int count, float width, D3DCOLOR colour, BYTE opacity)
{
    m_overlays.Add(new PolygonOverlay(m_device, points, count, width, colour, opacity), id);
    return S_OK;
}

HRESULT D3D9RenderImpl::DrawText(short id, const wchar_t* text, int left, int top, int right, int bottom, int height,
    D3DCOLOR colour, const wchar_t* face, BYTE opacity)
{
    m_overlays.Add(new TextOverlay(m_device, text, RECT { left, top, right, bottom }, height, colour, face, opacity), id);
    return S_OK;
}

HRESULT D3D9RenderImpl::DrawBitmap(short id, int x, int y, int width, int height, const DWORD* pixels, BYTE opacity)
{
    m_overlays.Add(new BitmapOverlay(m_device, x, y, width, height, pixels, opacity), id);
    return S_OK;
}

HRESULT D3D9RenderImpl::RemoveOverlay(short id)
{
    m_overlays.Remove(id);
    return S_OK;
}

HRESULT D3D9RenderImpl::RemoveAllOverlays()
{
    m_overlays.RemoveAll();
    return S_OK;
}
