// The helper objects of our software Direct3D 9 device: thick polylines,
// text through the platform's fonts, and the matrices of a 2-D scene.
// Lines and texts are recorded into the device's scene like its quads.
#pragma once

#include "platform/d3d9/d3d9.h"

struct D3DXVECTOR2 {
    float x = 0;
    float y = 0;
};

using D3DXMATRIX = D3DMATRIX;

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
// With this projection one unit is one back-buffer pixel; our compositor
// works in those units directly and keeps the matrix only as state.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float left, float right, float bottom, float top, float near_plane,
    float far_plane);

class ID3DXLine : public IUnknown {
public:
    // Pixels across the line; 1 by default.
    virtual HRESULT SetWidth(float width) = 0;
    virtual HRESULT Begin() = 0;
    // A polyline through `count` points (back-buffer pixels), blended by the colour's alpha.
    virtual HRESULT Draw(const D3DXVECTOR2* points, DWORD count, D3DCOLOR colour) = 0;
    virtual HRESULT End() = 0;
};

class ID3DXFont : public IUnknown {
public:
    // Draws `count` characters (-1: up to the terminator) at the top left of
    // `rect`, clipped to it; returns the text height in pixels, 0 on failure.
    virtual int DrawTextW(void* sprite, const wchar_t* text, int count, RECT* rect, DWORD format, D3DCOLOR colour) = 0;
};

HRESULT D3DXCreateLine(IDirect3DDevice9* device, ID3DXLine** line);
// `height` is the cell height in back-buffer pixels; the face falls back
// through fontconfig, and characters it lacks through per-glyph fallback.
HRESULT D3DXCreateFontW(IDirect3DDevice9* device, int height, UINT width, UINT weight, UINT mip_levels, BOOL italic,
    DWORD charset, DWORD output_precision, DWORD quality, DWORD pitch_and_family, const wchar_t* face, ID3DXFont** font);

