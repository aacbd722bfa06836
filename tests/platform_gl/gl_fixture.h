// A headless window with the OpenGL device on it, and small helpers for
// drawing a case and reading the pixels back.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9.h"
#include "platform/d3dx.h"

struct GlRig {
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    IDirect3DSurface9* back = nullptr;
    IDirect3DStateBlock9* defaults = nullptr;  // the device's state right after creation
    IDirect3DVertexBuffer9* scratch = nullptr;
    IDirect3DIndexBuffer9* scratch_ib = nullptr;
};

// Creates the rig once per process; null when no device can be made.
GlRig* rig_get();
// Back buffer as target, creation-time state, black cleared, depth 1.
void rig_reset(GlRig* r);

struct V102 {
    float x, y, z, u, v;
};
struct V142 {
    float x, y, z;
    uint32_t color;
    float u, v;
};
struct V112 {
    float x, y, z, nx, ny, nz, u, v;
};
struct V12 {
    float x, y, z, nx, ny, nz;
};

// Copies the vertices into a scratch buffer and draws them.
HRESULT rig_draw(GlRig* r, DWORD fvf, const void* verts, UINT stride, UINT count, D3DPRIMITIVETYPE type, UINT prims);
HRESULT rig_draw_indexed(GlRig* r, DWORD fvf, const void* verts, UINT stride, UINT count, const uint16_t* idx,
                         UINT idx_count, D3DPRIMITIVETYPE type, INT base, UINT start, UINT prims);

// World and view identity, projection in pixels of a w x h target (x right, y down, z 0..1).
void rig_pixel_space(GlRig* r, float w, float h);
// A textured quad (fan) over pixels x0..x1, y0..y1 with texture coordinates u0..u1, v0..v1.
HRESULT rig_quad(GlRig* r, float x0, float y0, float x1, float y1, float u0 = 0, float v0 = 0, float u1 = 1,
                 float v1 = 1, float z = 0.5f);

// A texture whose level-l pixel (x, y) is f(l, x, y), an ARGB value.
IDirect3DTexture9* rig_texture(GlRig* r, UINT w, UINT h, UINT levels, D3DFORMAT format,
                               uint32_t (*f)(UINT level, UINT x, UINT y, void* ctx), void* ctx = nullptr,
                               DWORD usage = 0);
IDirect3DTexture9* rig_solid(GlRig* r, UINT w, UINT h, uint32_t argb, D3DFORMAT format = D3DFMT_A8R8G8B8);

// The surface as ARGB words (from the B, G, R, A bytes), row 0 at the top,
// at its device pixels (its size times its render scale).
std::vector<uint32_t> rig_read(GlRig* r, IDirect3DSurface9* s);
uint32_t rig_pixel(GlRig* r, int x, int y);  // one back-buffer pixel

// Channel-wise distance: the largest difference of the four bytes.
int argb_distance(uint32_t a, uint32_t b);
uint32_t argb_of(double r, double g, double b, double a);  // 0..1 each, rounded
inline int rgb_distance(uint32_t a, uint32_t b) { return argb_distance(a | 0xFF000000u, b | 0xFF000000u); }
