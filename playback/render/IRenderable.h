// The renderer interfaces: what the player asks of a picture output. Plain
// abstract classes in a fixed slot order; IRenderable adds nothing.
#pragma once

#include "platform/d3d9/d3d9.h"

class IDisplable {
public:
    virtual HRESULT Initialize(HWND hwnd, BOOL windowed) = 0;
    virtual HRESULT CheckFormatConversion(D3DFORMAT format) = 0;
    virtual HRESULT CreateVideoSurface(int width, int height, D3DFORMAT format) = 0;
    // Display takes its planes in the order 0, 1, 2, unlike D3D9RenderImpl::WriteFrame, which
    // takes 0, 2, 1.
    virtual HRESULT Display(BYTE* plane0, BYTE* plane1, BYTE* plane2) = 0;
    // Both capture entries fill the caller's buffer and report the picture's width, height and row
    // stride through the three out pointers. No buffer size is passed, so the caller has to size
    // the buffer beforehand.
    virtual HRESULT CaptureDisplay(BYTE* buffer, int* width, int* height, int* stride) = 0;
    virtual HRESULT CaptureVideoFrame(BYTE* buffer, int* width, int* height, int* stride) = 0;
    virtual HRESULT SetStretch(int stretch) = 0;
    virtual int GetStretch() = 0;
};

// Declares no members; it only holds its place among IRenderable's bases.
class IShaderable { };

// Each overlay is named by a short id, which RemoveOverlay takes again. Positions are whole
// pixels; only the line width is a float.
class IOverlable {
public:
    virtual HRESULT DrawLine(short id, int x1, int y1, int x2, int y2, float width, D3DCOLOR colour, BYTE opacity) = 0;
    virtual HRESULT DrawRectangle(short id, int left, int top, int right, int bottom, float width, D3DCOLOR colour,
        BYTE opacity)
        = 0;
    virtual HRESULT DrawPolygon(short id, const POINT* points, int count, float width, D3DCOLOR colour, BYTE opacity) = 0;
    virtual HRESULT DrawText(short id, const wchar_t* text, int left, int top, int right, int bottom, int height,
        D3DCOLOR colour, const wchar_t* face, BYTE opacity)
        = 0;
    virtual HRESULT DrawBitmap(short id, int x, int y, int width, int height, const DWORD* pixels, BYTE opacity) = 0;
    virtual HRESULT RemoveOverlay(short id) = 0;
    virtual HRESULT RemoveAllOverlays() = 0;
};

// Deleted only through D3D9RenderImpl, whose destructor is virtual.
class IRenderable : public IDisplable, public IShaderable, public IOverlable { };
