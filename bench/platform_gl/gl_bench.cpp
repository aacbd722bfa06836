// Frame cost of the OpenGL device at 640x480 headless, read-back included:
// a lit, fogged 60,000-triangle mesh, and full-screen blended textured quads;
// and the state path alone, without drawing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/platform_gl/gl_fixture.h"

namespace {

// Holds the vertex and index buffers made by make_mesh. The benchmark that uses them releases
// both.
struct Mesh {
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    UINT vertices = 0, triangles = 0;
};

// A wavy sheet of 200 x 150 quads in front of the camera.
Mesh make_mesh(IDirect3DDevice9* dev) {
    // A 200 x 150 grid of quads needs 201 x 151 = 30351 vertices and 60000 triangles. The largest
    // index, 30350, fits in 16 bits.
    const int cols = 200, rows = 150;
    Mesh m;
    m.vertices = (cols + 1) * (rows + 1);
    m.triangles = cols * rows * 2;
    // Each vertex is a V112: a position, a normal and two texture coordinates, as the loop below
    // fills them.
    dev->CreateVertexBuffer(m.vertices * sizeof(V112), 0, 0x112, D3DPOOL_MANAGED, &m.vb, nullptr);
    // The index buffer length is in bytes: three 16-bit indices per triangle make 6 bytes.
    dev->CreateIndexBuffer(m.triangles * 6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &m.ib, nullptr);
    void* p;
    m.vb->Lock(0, 0, &p, 0);
    auto* v = static_cast<V112*>(p);
    for (int y = 0; y <= rows; y++)
        for (int x = 0; x <= cols; x++) {
            // Vertices are 0.4 apart and centred on the origin, so the sheet spans -40 to 40
            // across and -30 to 30 down.
            float fx = (x - cols / 2) * 0.4f, fy = (y - rows / 2) * 0.4f;
            // Depth waves between 57 and 63, inside the fog range of 40 to 90 set in
            // BM_LitMesh60k.
            float fz = 60 + 3 * std::sin(fx * 0.3f) * std::cos(fy * 0.3f);
            *v++ = {fx,
                    fy,
                    fz,
                    std::sin(fx * 0.3f) * 0.3f,
                    std::cos(fy * 0.3f) * 0.3f,
                    -1,
                    x / (float)cols,
                    y / (float)rows};
        }
    m.vb->Unlock();
    m.ib->Lock(0, 0, &p, 0);
    auto* i = static_cast<uint16_t*>(p);
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < cols; x++) {
            // a and b are on one row and c and d on the next. Each quad becomes the triangles
            // a-c-b and b-c-d.
            uint16_t a = y * (cols + 1) + x, b = a + 1, c = a + cols + 1, d = c + 1;
            *i++ = a, *i++ = c, *i++ = b, *i++ = b, *i++ = c, *i++ = d;
        }
    m.ib->Unlock();
    return m;
}

void set_perspective(IDirect3DDevice9* dev) {
    D3DMATRIX p = {};
    // A 45-degree vertical field of view, from the cotangent of pi/8. x is scaled by 480/640 for
    // the aspect ratio, and _33 and _43 map the near plane 1 and far plane 1000 to depth 0..1.
    double cot = 1.0 / std::tan(M_PI / 8);
    p._11 = (float)(cot * 0.75);
    p._22 = (float)cot;
    p._33 = 1000.0f / 999.0f;
    p._34 = 1;
    p._43 = -1000.0f / 999.0f;
    dev->SetTransform(D3DTS_PROJECTION, &p);
}

void BM_LitMesh60k(benchmark::State& state) {
    GlRig* r = rig_get();
    if (!r) {
        state.SkipWithError("no device");
        return;
    }
    IDirect3DDevice9* dev = r->dev;
    // Resets the shared rig before this benchmark sets its own lighting, fog and stream state.
    rig_reset(r);
    Mesh m = make_mesh(dev);
    std::vector<uint32_t> px(640 * 480);
    set_perspective(dev);
    D3DMATERIAL9 mat = {};
    mat.Diffuse = {0.8f, 0.7f, 0.6f, 1};
    mat.Ambient = {0.2f, 0.2f, 0.2f, 0};
    mat.Specular = {0.5f, 0.5f, 0.5f, 0};
    mat.Power = 20;
    dev->SetMaterial(&mat);
    D3DLIGHT9 l = {};
    l.Type = D3DLIGHT_POINT;
    l.Diffuse = {400, 400, 400, 0};
    l.Specular = {1, 1, 1, 0};
    l.Ambient = {1, 1, 1, 0};
    l.Position = {0, 10, 20};
    l.Range = 1.8446743e19f;
    l.Attenuation1 = 1.7f;
    dev->SetLight(0, &l);
    dev->LightEnable(0, TRUE);
    dev->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    dev->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    // Render states take DWORDs, so the float fog start and end are passed as their bit patterns
    // through memcpy.
    float fs = 40, fe = 90;
    DWORD bits;
    memcpy(&bits, &fs, 4);
    dev->SetRenderState(D3DRS_FOGSTART, bits);
    memcpy(&bits, &fe, 4);
    dev->SetRenderState(D3DRS_FOGEND, bits);
    dev->SetFVF(0x112);
    // Stream and indices are bound once. Each timed pass only clears, draws all 60000 triangles
    // and reads back.
    dev->SetStreamSource(0, m.vb, 0, sizeof(V112));
    dev->SetIndices(m.ib);
    for (auto _ : state) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
        dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m.vertices, 0, m.triangles);
        // The read-back makes each timed pass include finishing the frame.
        dev->ReadSurface(r->back, px.data(), 640 * 4);
        benchmark::DoNotOptimize(px[320 * 240]);
    }

    // Unbinds the stream and indices before the buffers are released, so nothing stays bound to
    // them.
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetIndices(nullptr);
    m.vb->Release();
    m.ib->Release();
}
// Timed by the wall clock rather than by the processor time of the benchmark thread.
BENCHMARK(BM_LitMesh60k)->Unit(benchmark::kMillisecond)->UseRealTime();

uint32_t noise(UINT, UINT x, UINT y, void*) {
    // Alpha is always 0x80, so under the blend set below each quad mixes about half of each texel
    // into the pixel beneath. The colour channels vary with x and y.
    return 0x80000000u | ((x * 31 + y * 17) & 255) << 16 | (x & 255) << 8 | (y & 255);
}

void BM_BlendedFullScreenQuads(benchmark::State& state) {
    GlRig* r = rig_get();
    if (!r) {
        state.SkipWithError("no device");
        return;
    }
    IDirect3DDevice9* dev = r->dev;
    rig_reset(r);
    IDirect3DTexture9* t = rig_texture(r, 640, 480, 1, D3DFMT_A8R8G8B8, noise);
    std::vector<uint32_t> px(640 * 480);
    rig_pixel_space(r, 640, 480);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetTexture(0, t);
    // Filled once, as the 2D layer does.
    IDirect3DVertexBuffer9* vb = nullptr;
    dev->CreateVertexBuffer(4 * sizeof(V102), 0, 0x102, D3DPOOL_MANAGED, &vb, nullptr);
    // The corners sit half a pixel up and left, so texel centres land on pixel centres under
    // Direct3D 9 rules. Texture coordinates run 0..1 across the whole screen.
    V102 q[4] = {
        {-0.5f, -0.5f, 0, 0, 0}, {639.5f, -0.5f, 0, 1, 0}, {639.5f, 479.5f, 0, 1, 1}, {-0.5f, 479.5f, 0, 0, 1}};
    void* p;
    vb->Lock(0, 0, &p, 0);
    memcpy(p, q, sizeof q);
    vb->Unlock();
    dev->SetFVF(0x102);
    dev->SetStreamSource(0, vb, 0, sizeof(V102));
    // The argument is the number of full-screen quads layered in each frame: 1 or 9.
    const int quads = (int)state.range(0);
    for (auto _ : state) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        // Each draw is a two-triangle fan over the four vertices.
        for (int i = 0; i < quads; i++) dev->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
        dev->ReadSurface(r->back, px.data(), 640 * 4);
        benchmark::DoNotOptimize(px[0]);
    }
    dev->SetTexture(0, nullptr);
    dev->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
    t->Release();
}
BENCHMARK(BM_BlendedFullScreenQuads)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The floor of every frame: clear, present (blit to the window), read back.
void BM_ClearPresentReadBack(benchmark::State& state) {
    // Draws nothing, so this gives the fixed per-frame cost that the other device benchmarks pay
    // on top of their drawing.
    GlRig* r = rig_get();
    if (!r) {
        state.SkipWithError("no device");
        return;
    }
    rig_reset(r);
    std::vector<uint32_t> px(640 * 480);
    for (auto _ : state) {
        r->dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1, 0);
        r->dev->Present(nullptr, nullptr, nullptr, nullptr);
        r->dev->ReadSurface(r->back, px.data(), 640 * 4);
        benchmark::DoNotOptimize(px[0]);
    }
}
BENCHMARK(BM_ClearPresentReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

// The state path alone, no drawing: a frame's restore of the whole state,
// then 100 subsets each applying its material's recorded block and surface,
// as scene drawing does.
void BM_StateBlockApply(benchmark::State& state) {
    GlRig* r = rig_get();
    if (!r) {
        state.SkipWithError("no device");
        return;
    }
    rig_reset(r);
    IDirect3DDevice9* dev = r->dev;
    IDirect3DTexture9* t = rig_solid(r, 4, 4, 0xFFFFFFFF);
    IDirect3DStateBlock9* all = nullptr;
    // Captures the whole current state before the material block is recorded. Applying it later
    // restores that state.
    dev->CreateStateBlock(D3DSBT_ALL, &all);
    IDirect3DStateBlock9* material = nullptr;
    // The calls up to EndStateBlock are recorded into the material block.
    dev->BeginStateBlock();
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // Stage 0 modulates with the white texture and every later stage is disabled.
    for (DWORD s = 0; s < D3D_MAX_STAGES; s++) {
        dev->SetTexture(s, s == 0 ? t : nullptr);
        dev->SetTextureStageState(s, D3DTSS_COLOROP, s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        dev->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 0);
    }
    dev->EndStateBlock(&material);
    // The same zeroed material is set after every block apply.
    D3DMATERIAL9 surface = {};
    for (auto _ : state) {
        all->Apply();
        // One full restore and then 100 block applies per pass, so a pass covers the state work of
        // a frame with 100 subsets.
        for (int i = 0; i < 100; i++) {
            material->Apply();
            dev->SetMaterial(&surface);
        }
    }
    material->Release();
    all->Release();
    t->Release();
    // Resets again so the recorded state does not carry into later benchmarks.
    rig_reset(r);
}
BENCHMARK(BM_StateBlockApply)->Unit(benchmark::kMicrosecond);

}  // namespace
