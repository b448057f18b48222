// The renderer of one video channel into one window through the Direct3D 9
// device: two frame surfaces in the source format written alternately, a
// render-target texture of the window's client size, a quad covering the
// back buffer, and the overlays.
//
// Threads: WriteFrame on the channel's decode thread, PresentNext on the
// event thread, RepresentCurrentFrame on the event and user-interface
// threads, the rest on the user-interface thread. One mutex covers each
// whole frame operation, so two threads are never inside the renderer at
// once; RepresentCurrentFrame gives way (returns 0) while another one runs.
// Lock order: this renderer's mutex, then its overlay store's.
#pragma once

#include "platform/base/com_ptr.h"
#include "platform/d3d9/d3d9.h"
#include "playback/render/IRenderable.h"
#include "playback/render/OverlayStore.h"

#include <atomic>
#include <mutex>

class D3D9RenderImpl : public IRenderable {
public:
    D3D9RenderImpl();
    virtual ~D3D9RenderImpl();
    // Presents frame surface `index` (0 or 1, the player's picture slot); any
    // other index presents the surface written last.
    virtual HRESULT PresentNext(int index);
    // Copies one picture into frame surface `index` (0 or 1, the player's
    // picture slot, so that writes without presents never put the two out of
    // step); any other index writes the surface after the one written last.
    // Channel 1 is mirrored while g_bFlipRear is 1 ("YUY2" only).
    virtual HRESULT WriteFrame(int channel, int index, BYTE* plane0, BYTE* plane2, BYTE* plane1);
    // The same as the IOverlable entry.
    virtual HRESULT RemoveOverlay2(short id) { return RemoveOverlay(id); }

    HRESULT Initialize(HWND hwnd, BOOL windowed) override;
    HRESULT CheckFormatConversion(D3DFORMAT format) override;
    HRESULT CreateVideoSurface(int width, int height, D3DFORMAT format) override;
    // No display surface is ever created: D3DERR_INVALIDCALL after the plane checks.
    HRESULT Display(BYTE* plane0, BYTE* plane1, BYTE* plane2) override;
    // The back buffer as last composed, overlays included, 32-bit BGRA at width x 4.
    HRESULT CaptureDisplay(BYTE* buffer, int* width, int* height, int* stride) override;
    // The current frame without overlays, whole (not the source rectangle), as
    // 32-bit BGRA rows exactly width x 4 bytes apart; 1 before any present.
    HRESULT CaptureVideoFrame(BYTE* buffer, int* width, int* height, int* stride) override;
    // The same for a buffer of `capacity` bytes: a picture that does not fit is
    // not copied (E_NOT_SUFFICIENT_BUFFER, its size still reported).
    HRESULT CaptureVideoFrameInto(BYTE* buffer, std::size_t capacity, int* width, int* height, int* stride);
    HRESULT SetStretch(int stretch) override;
    int GetStretch() override;

    HRESULT DrawLine(short id, int x1, int y1, int x2, int y2, float width, D3DCOLOR colour, BYTE opacity) override;
    HRESULT DrawRectangle(short id, int left, int top, int right, int bottom, float width, D3DCOLOR colour,
        BYTE opacity) override;
    HRESULT DrawPolygon(short id, const POINT* points, int count, float width, D3DCOLOR colour, BYTE opacity) override;
    HRESULT DrawText(short id, const wchar_t* text, int left, int top, int right, int bottom, int height, D3DCOLOR colour,
        const wchar_t* face, BYTE opacity) override;
    HRESULT DrawBitmap(short id, int x, int y, int width, int height, const DWORD* pixels, BYTE opacity) override;
    HRESULT RemoveOverlay(short id) override;
    HRESULT RemoveAllOverlays() override;

    // Presents the current frame surface again; 0 before the first present
    // and while another operation is inside the renderer.
    HRESULT RepresentCurrentFrame();
    // The frame surface shown last (0 or 1), -1 before any present.
    int CurrentFrameIndex();
    // Source rectangle = (x, y, x + width, y + height) in frame pixels, clipped to the frame.
    void SetSourceRect(int x, int y, int width, int height);
    RECT GetSourceRect();
    HRESULT ResetFrameIndices();
    // Releases surfaces, render target and quad and removes every overlay.
    HRESULT ReleaseResources();
    BOOL IsReady() { return 1; }
    BOOL IsAlive() { return 1; }

    // Fits `rect` to the frame's aspect ratio, centred; the excess is truncated before it is applied.
    static void FitAspectRect(RECT& rect, int frame_width, int frame_height);

    // 1 when the last device test failed or there is no device; read by the event thread.
    std::atomic<int> m_device_lost { 0 };

private:
    HRESULT CheckDevice();
    HRESULT RenderScene(int target);
    HRESULT PresentFrame(int index, int again);
    HRESULT CreateRenderTarget();
    HRESULT ScaleToTarget(int index);
    // The source rectangle is not empty.
    bool HasSource() const;
    bool IsScaled(int index) const;
    void CopyPlanes(BYTE* bits, int pitch, int channel, BYTE* plane0, BYTE* plane2, BYTE* plane1);
    HRESULT CheckPlanesAndDevice(BYTE* plane0, BYTE* plane1, BYTE* plane2);

    std::mutex m_lock; // one whole frame operation at a time
    int m_current_index = -1;
    CComPtr<IDirect3D9Ex> m_d3d9ex;
    CComPtr<IDirect3D9> m_d3d9;
    CComPtr<IDirect3DDevice9> m_device;
    CComPtr<IDirect3DSurface9> m_display_surface;
    // One render target per surface slot, holding that slot's picture
    // scaled to the window; m_scaled says for what it was scaled.
    struct ScaledPicture {
        bool valid = false;
        RECT client {};
        RECT source {};
        int stretch = 0;
    };
    CComPtr<IDirect3DSurface9> m_render_target_surface[2];
    CComPtr<IDirect3DTexture9> m_render_target[2];
    ScaledPicture m_scaled[2];
    int m_drawn_target = 0; // the slot whose render target the last present drew
    bool m_presented_since_write = false;
    CComPtr<IDirect3DVertexBuffer9> m_quad;
    CComPtr<IDirect3DSurface9> m_frame[2];
    int m_written_index = -1;
    int m_shown_index = -1;
    int m_presenting = 0;
    RECT m_source_rect {};
    RECT m_client_rect {};
    D3DDISPLAYMODE m_display_mode;
    HWND m_hwnd = nullptr;
    D3DFORMAT m_source_format = 0;
    OverlayStore m_overlays;
    int m_stretch = 0;
    D3DPRESENT_PARAMETERS m_present_parameters;
    int m_frame_width = 0;
    int m_frame_height = 0;
};
