// Things drawn over the video in every scene: lines, rectangle outlines,
// closed polygons, texts and bitmaps, in back-buffer pixels (the screen's
// size; the device scales them to the window). Each kind builds its device
// objects once, on the creating thread, and draws them inside the
// renderer's scene on the presenting thread.
#pragma once

#include "platform/base/com_ptr.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"

#include <vector>

class Overlay {
public:
    Overlay(IDirect3DDevice9* device, D3DCOLOR colour, BYTE opacity);
    virtual ~Overlay() = default;
    // Called by the store just before it deletes the overlay.
    virtual void OnRemove() { }
    virtual HRESULT Draw() = 0;
    D3DCOLOR colour() const { return m_colour; }

protected:
    IDirect3DDevice9* m_device; // not counted: the renderer outlives its overlays
    D3DCOLOR m_colour;          // the opacity in the top byte, the caller's RGB below
    BYTE m_opacity;
};

// A polyline through fixed points: the base of the line, rectangle and polygon kinds.
class PolylineOverlay : public Overlay {
public:
    PolylineOverlay(IDirect3DDevice9* device, std::vector<D3DXVECTOR2> points, float width, D3DCOLOR colour, BYTE opacity);
    HRESULT Draw() override;

private:
    CComPtr<ID3DXLine> m_line;
    std::vector<D3DXVECTOR2> m_points;
};

class LineOverlay final : public PolylineOverlay {
public:
    LineOverlay(IDirect3DDevice9* device, int x1, int y1, int x2, int y2, float width, D3DCOLOR colour, BYTE opacity);
};

class RectangleOverlay final : public PolylineOverlay {
public:
    RectangleOverlay(IDirect3DDevice9* device, int left, int top, int right, int bottom, float width, D3DCOLOR colour,
        BYTE opacity);
};

// The caller's points, then its first point again.
class PolygonOverlay final : public PolylineOverlay {
public:
    PolygonOverlay(IDirect3DDevice9* device, const POINT* points, int count, float width, D3DCOLOR colour, BYTE opacity);
};

// Keeps the caller's text by pointer: what the buffer holds at each scene is drawn.
class TextOverlay final : public Overlay {
public:
    TextOverlay(IDirect3DDevice9* device, const wchar_t* text, const RECT& rect, int height, D3DCOLOR colour,
        const wchar_t* face, BYTE opacity);
    HRESULT Draw() override;

private:
    CComPtr<ID3DXFont> m_font;
    const wchar_t* m_text; // the caller's, not owned
    RECT m_rect;
};

// A copy of the caller's ARGB pixels, blended by texel alpha x opacity / 255.
class BitmapOverlay final : public Overlay {
public:
    BitmapOverlay(IDirect3DDevice9* device, int x, int y, int width, int height, const DWORD* pixels, BYTE opacity);
    HRESULT Draw() override;

private:
    CComPtr<IDirect3DTexture9> m_texture;
    CComPtr<IDirect3DVertexBuffer9> m_quad;
};
