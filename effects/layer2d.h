// The 2D layer: full-screen pictures drawn in screen pixels over whatever the
// frame holds, with a texture offset, a fade and two blend modes. It owns the
// recorded 2D state (640 x 480 pixels, no depth, lighting or culling) that the
// warp grid and the radial blur apply too. A 2D draw leaves everything it set
// beyond that block set afterwards; later draws rely on those leftovers.
#pragma once

#include "platform/d3d9.h"

struct QuadVertex {
    float x, y, z;
    float u, v;
};
constexpr DWORD QUAD_FVF = D3DFVF_XYZ | D3DFVF_TEX1;  // 0x102

struct GridVertex {
    float x, y, z;
    D3DCOLOR diffuse;
    float u, v;
};
constexpr DWORD GRID_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 0x142
constexpr int GRID_COLUMNS = 81;
constexpr int GRID_ROWS = 61;
constexpr int GRID_POINTS = GRID_COLUMNS * GRID_ROWS;                     // 4941
constexpr int GRID_TRIANGLES = (GRID_COLUMNS - 1) * (GRID_ROWS - 1) * 2;  // 9600

struct Layer2D {
    IDirect3DVertexBuffer9* quad_buffer;
    IDirect3DStateBlock9* state_block;
    IDirect3DVertexBuffer9* grid_vertex_buffer;
    IDirect3DIndexBuffer9* grid_index_buffer;
    IDirect3DTexture9* blur_targets[2];  // owned by the texture table
    IDirect3DSurface9* blur_surfaces[2];
    int blur_ids[2];
};

extern Layer2D layer2d;

// Also creates the radial blur's two targets and registers them in the
// texture table as "radialblur_rtt_dill0.jpg" and "radialblur_rtt_dill1.jpg".
int layer2d_init(IDirect3DDevice9* device);
void layer2d_release();

void overlay_draw(IDirect3DDevice9* device, int id, float offset_u, float offset_v, float alpha, int additive);
// Full strength at `start`, fading linearly to nothing at start + duration.
void overlay_fade(IDirect3DDevice9* device, int id, float time, float start, float duration);
