/*
 * Holds one headless 640 x 480 device for the whole test process and wraps the steps most cases
 * repeat. These are restoring creation-time state, drawing from one scratch vertex buffer and one
 * scratch index buffer, setting a pixel projection, filling textures from a function, and reading
 * pixels back for comparison. rig_get must be called first, because rig_reset applies the state
 * block it captures before any test changes the device. Each draw overwrites the scratch buffers
 * from offset 0, so vertices from one call are gone after the next.
 */
#include "tests/platform_gl/gl_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/headless.h"
#include "platform/render_scale.h"

static GlRig* rig;

GlRig* rig_get() {
    // A failed open leaves rig allocated with a null dev, so every later call returns null without
    // trying again.
    if (rig) return rig->dev ? rig : nullptr;
    rig = new GlRig;
    HeadlessDevice h;
    if (!headless_open(&h, 640, 480)) return nullptr;
    rig->window = h.window;
    rig->d3d = h.d3d;
    rig->dev = h.device;
    rig->back = h.back;
    // Captured before any test touches the device, so that rig_reset can return to creation-time
    // state. The scratch buffers hold 1 << 22 vertex bytes and 1 << 20 index bytes, which is
    // 524288 16-bit indices.
    rig->dev->CreateStateBlock(D3DSBT_ALL, &rig->defaults);
    rig->dev->CreateVertexBuffer(1 << 22, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &rig->scratch, nullptr);
    rig->dev->CreateIndexBuffer(1 << 20, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &rig->scratch_ib, nullptr);
    return rig;
}

void rig_reset(GlRig* r) {
    // The order is target first, then the state block, then the clear. Clear keeps to the
    // viewport, so it must run after the viewport is restored.
    r->dev->SetRenderTarget(0, r->back);
    r->defaults->Apply();
    r->dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
}

static HRESULT fill(IDirect3DVertexBuffer9* b, const void* data, UINT size) {
    void* p;
    HRESULT hr = b->Lock(0, size, &p, 0);
    if (FAILED(hr)) return hr;
    memcpy(p, data, size);
    return b->Unlock();
}

// Draws from vertex 0 of the scratch buffer. prims must match count for the chosen primitive type.
HRESULT rig_draw(GlRig* r, DWORD fvf, const void* verts, UINT stride, UINT count, D3DPRIMITIVETYPE type, UINT prims) {
    HRESULT hr = fill(r->scratch, verts, stride * count);
    if (FAILED(hr)) return hr;
    r->dev->SetFVF(fvf);
    r->dev->SetStreamSource(0, r->scratch, 0, stride);
    return r->dev->DrawPrimitive(type, 0, prims);
}

// Indices are copied as 16-bit words. base is added to each index, start is the first index used,
// and the draw declares every uploaded vertex, from 0 to count.
HRESULT rig_draw_indexed(GlRig* r, DWORD fvf, const void* verts, UINT stride, UINT count, const uint16_t* idx,
                         UINT idx_count, D3DPRIMITIVETYPE type, INT base, UINT start, UINT prims) {
    HRESULT hr = fill(r->scratch, verts, stride * count);
    if (FAILED(hr)) return hr;
    void* p;
    hr = r->scratch_ib->Lock(0, idx_count * 2, &p, 0);
    if (FAILED(hr)) return hr;
    memcpy(p, idx, idx_count * 2);
    r->scratch_ib->Unlock();
    r->dev->SetFVF(fvf);
    r->dev->SetStreamSource(0, r->scratch, 0, stride);
    r->dev->SetIndices(r->scratch_ib);
    return r->dev->DrawIndexedPrimitive(type, base, 0, count, start, prims);
}

static D3DMATRIX identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1;
    return m;
}

void rig_pixel_space(GlRig* r, float w, float h) {
    D3DMATRIX id = identity(), p;
    // Passing bottom h and top 0 flips y so that it grows downward, and near 0 with far 1 passes z
    // through as depth. For 640 x 480, (0, 0) maps to clip (-1, 1) and (640, 480) maps to (1, -1).
    D3DXMatrixOrthoOffCenterLH(&p, 0, w, h, 0, 0, 1);
    r->dev->SetTransform(D3DTS_WORLD, &id);
    r->dev->SetTransform(D3DTS_VIEW, &id);
    r->dev->SetTransform(D3DTS_PROJECTION, &p);
}

HRESULT rig_quad(GlRig* r, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, float z) {
    // The corners run top-left, top-right, bottom-right, bottom-left, which is clockwise on
    // screen, so the fan survives counter-clockwise culling.
    V102 q[4] = {{x0, y0, z, u0, v0}, {x1, y0, z, u1, v0}, {x1, y1, z, u1, v1}, {x0, y1, z, u0, v1}};
    return rig_draw(r, 0x102, q, sizeof(V102), 4, D3DPT_TRIANGLEFAN, 2);
}

IDirect3DTexture9* rig_texture(GlRig* r, UINT w, UINT h, UINT levels, D3DFORMAT format,
                               uint32_t (*f)(UINT, UINT, UINT, void*), void* ctx, DWORD usage) {
    IDirect3DTexture9* t = nullptr;
    // Passing 0 levels asks for a full chain, and every level is filled by calling f. Each texel
    // is written as four bytes, so only 32-bit formats store exactly what f returns.
    if (FAILED(r->dev->CreateTexture(w, h, levels, usage, format, D3DPOOL_MANAGED, &t, nullptr))) return nullptr;
    for (UINT l = 0; l < t->GetLevelCount(); l++) {
        D3DSURFACE_DESC desc;
        t->GetLevelDesc(l, &desc);
        D3DLOCKED_RECT lr;
        if (FAILED(t->LockRect(l, &lr, nullptr, 0))) {
            t->Release();
            return nullptr;
        }
        for (UINT y = 0; y < desc.Height; y++)
            for (UINT x = 0; x < desc.Width; x++) {
                uint32_t c = f(l, x, y, ctx);
                memcpy(static_cast<uint8_t*>(lr.pBits) + (size_t)y * lr.Pitch + x * 4, &c, 4);
            }
        t->UnlockRect(l);
    }
    return t;
}

static uint32_t solid_fn(UINT, UINT, UINT, void* ctx) { return *static_cast<uint32_t*>(ctx); }

IDirect3DTexture9* rig_solid(GlRig* r, UINT w, UINT h, uint32_t argb, D3DFORMAT format) {
    // argb lives until rig_texture returns, which is after the last call of solid_fn.
    return rig_texture(r, w, h, 1, format, solid_fn, &argb);
}

std::vector<uint32_t> rig_read(GlRig* r, IDirect3DSurface9* s) {
    D3DSURFACE_DESC d;
    s->GetDesc(&d);
    // The buffer holds the device pixels, width times scale by height times scale, with a tight
    // pitch. A failed read returns an empty vector.
    const UINT n = (UINT)render_scale_of_surface(s), w = d.Width * n;
    std::vector<uint32_t> px((size_t)w * d.Height * n);
    if (FAILED(r->dev->ReadSurface(s, px.data(), w * 4))) px.clear();
    return px;
}

uint32_t rig_pixel(GlRig* r, int x, int y) {
    std::vector<uint32_t> px = rig_read(r, r->back);
    if (px.empty()) return 0xDEADBEEF;
    // Rows are taken as 640 words, so x and y are back-buffer pixels only at render scale 1.
    // 0xDEADBEEF marks a failed read.
    return px[(size_t)y * 640 + x];
}

// For example, 0xFF102030 against 0xFF122A30 differs by 2 in red and 10 in green, so the result is
// 10.
int argb_distance(uint32_t a, uint32_t b) {
    int m = 0;
    for (int s = 0; s < 32; s += 8) {
        int d = std::abs((int)((a >> s) & 255) - (int)((b >> s) & 255));
        if (d > m) m = d;
    }
    return m;
}

static uint32_t byte_of(double v) {
    // NaN and values at or below 0 give 0, and values at or above 1 give 255. Anything else is v *
    // 255 rounded, so 0.5 gives 128.
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return (uint32_t)std::lround(v * 255.0);
}

uint32_t argb_of(double r, double g, double b, double a) {
    return byte_of(a) << 24 | byte_of(r) << 16 | byte_of(g) << 8 | byte_of(b);
}
