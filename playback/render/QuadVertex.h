// One vertex of the textured quads the renderer and the bitmap overlays draw
// (flexible vertex format XYZ | DIFFUSE | TEX1, 24 bytes).
#pragma once

#include "platform/d3d9/d3d9.h"

struct QuadVertex {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(QuadVertex) == 24);

constexpr DWORD QUAD_VERTEX_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Fills four vertices of a triangle fan over (x, y)-(x + width, y + height).
inline void fill_quad(QuadVertex* v, float x, float y, float width, float height, D3DCOLOR colour)
{
    v[0] = { x, y, 0, colour, 0, 0 };
    v[1] = { x + width, y, 0, colour, 1, 0 };
    v[2] = { x + width, y + height, 0, colour, 1, 1 };
    v[3] = { x, y + height, 0, colour, 0, 1 };
}
