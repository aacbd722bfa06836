// State blocks, reference counts, buffers and indexed drawing.
#include <cstring>

#include "tests/platform_gl/gl_test.h"

// Builds a uniform scale matrix: s on the first three diagonal entries and 1 in the corner. A
// transform readback can then be checked through _11 alone, which reads 3 once the recorded world
// is applied and 1 at the default.
static D3DMATRIX scaled(float s) {
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = s;
    m._44 = 1;
    return m;
}

// Between BeginStateBlock and EndStateBlock the setters only record, and the live device keeps its
// creation-time values until the returned block is applied. A nested Begin fails, an End with no
// recording in progress fails, and a failed End leaves its output pointer null.
TEST_F(Gl, RecordingTouchesOnlyTheBlock) {
    // The caller holds the texture's only reference here; SetTexture during recording gives the
    // block one of its own.
    IDirect3DTexture9* t = rig_solid(r, 4, 4, 0xFF00FF00);
    ASSERT_EQ(dev->BeginStateBlock(), D3D_OK);
    EXPECT_EQ(dev->BeginStateBlock(), D3DERR_INVALIDCALL);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x11223344);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    dev->SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    D3DMATRIX w = scaled(3);
    dev->SetTransform(D3DTS_WORLD, &w);
    dev->SetTexture(0, t);
    IDirect3DStateBlock9* block = nullptr;
    ASSERT_EQ(dev->EndStateBlock(&block), D3D_OK);
    ASSERT_NE(block, nullptr);
    IDirect3DStateBlock9* none = nullptr;
    EXPECT_EQ(dev->EndStateBlock(&none), D3DERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);
    // The device is as before.
    DWORD v;
    // The expected values are the creation-time defaults that rig_reset restored in SetUp: CCW
    // culling, a texture factor of all ones, stage 1 disabled and an identity world matrix.
    dev->GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, (DWORD)D3DCULL_CCW);
    dev->GetRenderState(D3DRS_TEXTUREFACTOR, &v);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    dev->GetTextureStageState(1, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, (DWORD)D3DTOP_DISABLE);
    D3DMATRIX got;
    dev->GetTransform(D3DTS_WORLD, &got);
    EXPECT_EQ(got._11, 1.0f);
    // Drawing right after recording: the recorded green texture is not bound.
    rig_pixel_space(r, 640, 480);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    rig_quad(r, 0, 0, 8, 8);
    // White rather than green shows that the recorded SetTexture never reached stage 0 of the live
    // device.
    EXPECT_RGB(rig_pixel(r, 4, 4), 0xFFFFFFu);

    // The block holds only what was set: apply it over other values.
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    ASSERT_EQ(block->Apply(), D3D_OK);
    dev->GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, (DWORD)D3DCULL_NONE);
    dev->GetRenderState(D3DRS_ZFUNC, &v);
    EXPECT_EQ(v, (DWORD)D3DCMP_ALWAYS);  // not recorded, untouched
    dev->GetRenderState(D3DRS_TEXTUREFACTOR, &v);
    EXPECT_EQ(v, 0x11223344u);
    dev->GetSamplerState(2, D3DSAMP_MAGFILTER, &v);
    EXPECT_EQ(v, (DWORD)D3DTEXF_LINEAR);
    dev->GetTransform(D3DTS_WORLD, &got);
    EXPECT_EQ(got._11, 3.0f);
    // The block keeps its texture alive after the caller lets go.
    dev->SetTexture(0, nullptr);
    // The count is 1 after the creation reference, the block's reference and this release: only
    // the block holds the texture now.
    EXPECT_EQ(t->Release(), 1u);
    // Apply rebinds the texture from the block. It also restores ADD on stage 1 and the scale-3
    // world, which would alter the quad, so both are put back to their defaults before drawing.
    block->Apply();
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    w = scaled(1);
    dev->SetTransform(D3DTS_WORLD, &w);
    rig_quad(r, 0, 0, 8, 8);
    // Green proves the texture the block kept alive is still usable after the caller let go.
    EXPECT_RGB(rig_pixel(r, 4, 4), 0x00FF00u);
    dev->SetTexture(0, nullptr);
    // The count of 0 shows that nothing else held the block.
    EXPECT_EQ(block->Release(), 0u);
}

// A D3DSBT_ALL block made at the creation-time state undoes every kind of state the scramble
// touches. After Capture, the same block holds the scrambled values instead.
TEST_F(Gl, WholeStateBlockRestoresEverything) {
    IDirect3DTexture9* t = rig_solid(r, 4, 4, 0xFF0000FF);
    IDirect3DStateBlock9* all = nullptr;
    ASSERT_EQ(dev->CreateStateBlock(D3DSBT_ALL, &all), D3D_OK);
    D3DMATERIAL9 m = {};
    m.Power = 7;
    D3DLIGHT9 l = {};
    l.Type = D3DLIGHT_POINT;
    l.Range = 5;
    D3DVIEWPORT9 vp = {10, 10, 100, 100, 0, 1};
    D3DMATRIX w = scaled(2);
    // Uses stage 3, sampler 7, texture slot 5, light 3 and TEXTURE7, away from slot 0, so only a
    // block covering every slot can restore them.
    auto scramble = [&] {
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
        dev->SetTextureStageState(3, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
        dev->SetSamplerState(7, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        dev->SetTexture(5, t);
        dev->SetTransform(D3DTS_TEXTURE7, &w);
        dev->SetMaterial(&m);
        dev->SetLight(3, &l);
        dev->LightEnable(3, TRUE);
        dev->SetViewport(&vp);
        dev->SetFVF(0x142);
        dev->SetStreamSource(0, r->scratch, 20, 24);
        dev->SetIndices(r->scratch_ib);
    };
    scramble();
    ASSERT_EQ(all->Apply(), D3D_OK);
    DWORD v;
    dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
    EXPECT_EQ(v, (DWORD)FALSE);
    dev->GetRenderState(D3DRS_FOGENABLE, &v);
    EXPECT_EQ(v, (DWORD)FALSE);
    dev->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX, &v);
    // By default each stage takes the texture coordinate index equal to its own number, so stage 3
    // reads 3.
    EXPECT_EQ(v, 3u);
    dev->GetSamplerState(7, D3DSAMP_MIPFILTER, &v);
    EXPECT_EQ(v, (DWORD)D3DTEXF_NONE);
    D3DMATRIX got;
    dev->GetTransform(D3DTS_TEXTURE7, &got);
    EXPECT_EQ(got._11, 1.0f);
    D3DMATERIAL9 gm;
    dev->GetMaterial(&gm);
    EXPECT_EQ(gm.Power, 0.0f);
    D3DVIEWPORT9 gv;
    dev->GetViewport(&gv);
    // The default viewport covers the whole 640-wide back buffer from the origin.
    EXPECT_EQ(gv.Width, 640u);
    EXPECT_EQ(gv.X, 0u);
    // Capture takes the current values; Apply brings them back later.
    scramble();
    // Capture replaces the block's stored values with the scrambled ones. rig_reset then returns
    // the device to defaults, so the fog, X 10 and Power 7 seen afterwards can only come from
    // Apply.
    ASSERT_EQ(all->Capture(), D3D_OK);
    rig_reset(r);
    all->Apply();
    dev->GetRenderState(D3DRS_FOGENABLE, &v);
    EXPECT_EQ(v, (DWORD)TRUE);
    dev->GetViewport(&gv);
    EXPECT_EQ(gv.X, 10u);
    dev->GetMaterial(&gm);
    EXPECT_EQ(gm.Power, 7.0f);
    // Render targets are not part of the block.
    IDirect3DTexture9* rt = nullptr;
    dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr);
    IDirect3DSurface9* s;
    rt->GetSurfaceLevel(0, &s);
    dev->SetRenderTarget(0, s);
    rig_reset(r);  // applies the creation-time block: the target is the back buffer again only by SetRenderTarget
    IDirect3DSurface9* cur;
    dev->GetRenderTarget(0, &cur);
    // GetRenderTarget hands back a counted reference, which is why cur is released next.
    EXPECT_EQ(cur, r->back);
    cur->Release();
    s->Release();
    rt->Release();
    all->Release();
    t->Release();
}

// Reference counts as AddRef and Release report them. The texture and its surface share one count,
// so the surface's release reports the texture's total.
TEST_F(Gl, ReferenceCounts) {
    IDirect3DTexture9* t = rig_solid(r, 4, 4, 0xFFFFFFFF);
    IDirect3DSurface9* s = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
    // 1 from creation plus 1 for the surface from GetSurfaceLevel makes 2, and this AddRef makes
    // 3; the following Release returns it to 2.
    EXPECT_EQ(t->AddRef(), 3u);  // creation, surface, this call
    t->Release();
    dev->SetTexture(0, t);
    // SetTexture raised the count to 3, so releasing the surface leaves 2.
    EXPECT_EQ(s->Release(), 2u);
    EXPECT_EQ(t->Release(), 1u);  // the device still holds it
    dev->SetTexture(0, nullptr);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(96, 0, 0x102, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    dev->SetStreamSource(0, vb, 0, 20);
    // The count is 1 for creation plus 1 for the stream binding, and this release leaves the
    // device as the only holder.
    EXPECT_EQ(vb->Release(), 1u);
    dev->SetStreamSource(0, nullptr, 0, 0);
    // GetRenderTarget must work with the default back buffer; the reference it adds is dropped at
    // once.
    EXPECT_EQ(dev->GetRenderTarget(0, &s), D3D_OK);
    s->Release();
}

// The buffer is 100 bytes. A lock must end at or before byte 100, only one lock may be held at a
// time, and Unlock fails when nothing is locked.
TEST_F(Gl, BuffersLockWholeOrPartAndRefuseBadRanges) {
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(100, 0, 0x102, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* p = nullptr;
    // Offset 0 with size 0 locks the whole buffer.
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3DERR_INVALIDCALL);  // already locked
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    // 90 + 20 = 110 runs past 100, so the lock is refused and the out pointer is cleared to null.
    EXPECT_EQ(vb->Lock(90, 20, &p, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(vb->Lock(101, 0, &p, 0), D3DERR_INVALIDCALL);
    // 80 + 20 ends exactly at 100, so this lock is accepted.
    ASSERT_EQ(vb->Lock(80, 20, &p, 0), D3D_OK);
    vb->Unlock();
    // A draw reaching past the buffer is refused, not read out of bounds.
    dev->SetFVF(0x102);
    dev->SetStreamSource(0, vb, 0, 20);
    // A stride of 20 gives the 100 bytes 5 vertices. Two triangles from vertex 0 need 6, so the
    // draw is refused; one triangle from vertex 2 uses vertices 2 to 4 and fits.
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 2, 1), D3D_OK);
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(dev->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    dev->SetIndices(ib);
    // 12 bytes of 16-bit indices hold 6 indices. Start index 4 with one triangle needs indices 4
    // to 6, which is 7 in all, so the draw is refused.
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 5, 4, 1), D3DERR_INVALIDCALL);
    IDirect3DIndexBuffer9* wide = nullptr;
    // 32-bit index buffers are refused outright, and the output stays null.
    EXPECT_EQ(dev->CreateIndexBuffer(12, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &wide, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(wide, nullptr);
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetIndices(nullptr);
    // With no stream bound, any draw is refused.
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    vb->Release();
    ib->Release();
}

// The indexed draw starts at index 3, so the three leading 9s are never read. Those 9s would be
// out of range for 8 vertices. The six indices used, plus a base of 4, name vertices 4 to 7: the
// green square at x 40 to 60.
TEST_F(Gl, IndexedDrawsWithBaseVertexAndFans) {
    rig_pixel_space(r, 640, 480);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Two squares; the indices name the second one's vertices through a base of 4.
    V142 v[8] = {
        {0, 0, 0.5f, 0xFFFF0000, 0, 0},   {20, 0, 0.5f, 0xFFFF0000, 0, 0},  {20, 20, 0.5f, 0xFFFF0000, 0, 0},
        {0, 20, 0.5f, 0xFFFF0000, 0, 0},  {40, 0, 0.5f, 0xFF00FF00, 0, 0},  {60, 0, 0.5f, 0xFF00FF00, 0, 0},
        {60, 20, 0.5f, 0xFF00FF00, 0, 0}, {40, 20, 0.5f, 0xFF00FF00, 0, 0},
    };
    const uint16_t idx[9] = {9, 9, 9, 0, 1, 2, 0, 2, 3};
    ASSERT_EQ(rig_draw_indexed(r, 0x142, v, sizeof(V142), 8, idx, 9, D3DPT_TRIANGLELIST, 4, 3, 2), D3D_OK);
    EXPECT_RGB(rig_pixel(r, 50, 10), 0x00FF00u);
    // Black at (10, 10) shows the red square, vertices 0 to 3, was not drawn by the indexed call.
    EXPECT_RGB(rig_pixel(r, 10, 10), 0u);
    // A fan of n + 2 vertices, drawn from a start vertex.
    ASSERT_EQ(rig_draw(r, 0x142, v, sizeof(V142), 8, D3DPT_TRIANGLEFAN, 2), D3D_OK);
    EXPECT_RGB(rig_pixel(r, 10, 10), 0xFF0000u);
    // Diffuse is stored B, G, R, A.
    uint8_t bytes[4];
    memcpy(bytes, &v[0].color, 4);
    // The colour 0xFFFF0000 laid out as B, G, R, A puts red 0xFF in byte 2.
    EXPECT_EQ(bytes[2], 0xFF);
}

// Creation and binding refuse what the device cannot back. A zero width or the R5G6B5 format fails
// and leaves the output null. A render target cannot be locked. The single-level target has no
// level 1. A managed surface or null cannot become render target 0. A viewport cannot reach past
// the 640-wide target.
TEST_F(Gl, TargetsAndTexturesRefuseWhatTheyCannotBe) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(0, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreateTexture(16, 16, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &t, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(t, nullptr);
    ASSERT_EQ(dev->CreateTexture(640, 480, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr),
              D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);  // render targets stay on the GPU
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(t->GetSurfaceLevel(1, &s), D3DERR_INVALIDCALL);
    ASSERT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
    D3DSURFACE_DESC d;
    s->GetDesc(&d);
    EXPECT_EQ(d.Width, 640u);
    EXPECT_EQ(d.Usage, D3DUSAGE_RENDERTARGET);
    // A fresh target reads black.
    std::vector<uint32_t> px = rig_read(r, s);
    // Index 1000 is row 1, column 360 of the 640-wide target.
    EXPECT_EQ(px[1000] & 0xFFFFFF, 0u);
    IDirect3DTexture9* managed = rig_solid(r, 8, 8, 0xFFFFFFFF);
    IDirect3DSurface9* ms = nullptr;
    managed->GetSurfaceLevel(0, &ms);
    EXPECT_EQ(dev->SetRenderTarget(0, ms), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    D3DVIEWPORT9 vp = {600, 0, 100, 100, 0, 1};
    // X 600 plus width 100 ends at 700, past the 640-pixel target.
    EXPECT_EQ(dev->SetViewport(&vp), D3DERR_INVALIDCALL);
    ms->Release();
    managed->Release();
    s->Release();
    t->Release();
}

// A partial lock exposes only its rectangle but keeps the full row stride, and unlocking leaves
// the pixels outside the rectangle as they were.
TEST_F(Gl, PartialLockKeepsTheRestOfTheImage) {
    IDirect3DTexture9* t = rig_solid(r, 8, 8, 0xFF0000FF);
    D3DLOCKED_RECT lr;
    RECT rc = {2, 2, 4, 4};
    ASSERT_EQ(t->LockRect(0, &lr, &rc, 0), D3D_OK);
    // The pitch is the whole 8-pixel row at 4 bytes each, 32, even though the rectangle is 2
    // pixels wide.
    EXPECT_EQ(lr.Pitch, 32);
    // pBits points at texel (2, 2), the rectangle's corner, so this write turns that one texel
    // red.
    static_cast<uint32_t*>(lr.pBits)[0] = 0xFFFF0000;
    t->UnlockRect(0);
    RECT bad = {6, 6, 9, 9};
    // Right and bottom of 9 pass the 8 x 8 level, so the lock is refused.
    EXPECT_EQ(t->LockRect(0, &lr, &bad, 0), D3DERR_INVALIDCALL);
    rig_pixel_space(r, 640, 480);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetTexture(0, t);
    // The half-pixel offset lines the 8 x 8 texels up one to one with screen pixels, so (2, 2)
    // shows the edited texel and (5, 5) the untouched blue.
    rig_quad(r, -0.5f, -0.5f, 7.5f, 7.5f);
    EXPECT_RGB(rig_pixel(r, 2, 2), 0xFF0000u);
    EXPECT_RGB(rig_pixel(r, 5, 5), 0x0000FFu);
    dev->SetTexture(0, nullptr);
    t->Release();
}

#include "platform/window.h"

// Objects taken from a second device stay countable after that device goes away. Texture locks,
// state block Apply and readbacks of its surfaces fail, while its managed vertex buffer still
// locks. The first device keeps drawing throughout.
TEST_F(Gl, ObjectsOutlivingTheirDeviceFailCleanly) {
    // A second device for a moment, as when the display is reopened.
    HWND w = window_create("second", 64, 48, 0);
    ASSERT_NE(w, nullptr);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 48;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = 1;
    p.EnableAutoDepthStencil = 1;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* second = nullptr;
    ASSERT_EQ(
        r->d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, w, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &second),
        D3D_OK);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(second->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(second->CreateVertexBuffer(64, 0, 0x102, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    IDirect3DStateBlock9* block = nullptr;
    ASSERT_EQ(second->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
    IDirect3DSurface9* back2 = nullptr;
    second->GetRenderTarget(0, &back2);
    second->SetTexture(0, t);
    // Meanwhile the first device still draws into its own target.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1, 0);
    EXPECT_RGB(rig_pixel(r, 1, 1), 0x00FF00u);
    // The count reaches 0 while t, vb, block and back2 are still held, so those objects do not
    // keep their device alive.
    EXPECT_EQ(second->Release(), 0u);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(block->Apply(), D3DERR_INVALIDCALL);
    std::vector<uint32_t> px(64 * 48);
    // The pitch of 256 is 64 pixels at 4 bytes each.
    EXPECT_EQ(dev->ReadSurface(back2, px.data(), 256), D3DERR_INVALIDCALL);
    void* data = nullptr;
    EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);  // plain memory still
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(block->Release(), 0u);
    EXPECT_EQ(t->Release(), 0u);
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(back2->Release(), 0u);
    window_destroy(w);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1, 0);
    // A red clear after the window is destroyed shows the first device was not disturbed.
    EXPECT_RGB(rig_pixel(r, 1, 1), 0xFF0000u);
}

// ------------------------------------------------------------------ allocations

#include <atomic>

extern std::atomic<long> gl_test_news;  // operator new calls so far (gl_alloc_count.cpp)

// Counts operator new calls over one whole frame after two warm-up frames, so any allocation made
// on first use has already happened. The frame applies a state block, lights a triangle, blends a
// textured quad, reads back and presents.
TEST_F(Gl, FrameWorkAllocatesNothingAfterWarmUp) {
    IDirect3DTexture9* t = rig_solid(r, 16, 16, 0xFF808080);
    IDirect3DStateBlock9* all = nullptr;
    ASSERT_EQ(dev->CreateStateBlock(D3DSBT_ALL, &all), D3D_OK);
    std::vector<uint32_t> px(640 * 480);
    D3DLIGHT9 l = {};
    l.Type = D3DLIGHT_POINT;
    l.Diffuse = {1, 1, 1, 0};
    l.Range = 1000;
    l.Attenuation0 = 1;
    auto frame = [&] {
        // Each frame rebinds the back buffer and applies the block taken at the default state, so
        // every frame starts alike.
        dev->SetRenderTarget(0, r->back);
        all->Apply();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
        dev->SetLight(0, &l);
        dev->LightEnable(0, TRUE);
        // The normals point along -z, towards the point light, so the lighting path runs.
        V12 tri[3] = {{0, 0, 0.5f, 0, 0, -1}, {100, 0, 0.5f, 0, 0, -1}, {0, 100, 0.5f, 0, 0, -1}};
        rig_pixel_space(r, 640, 480);
        rig_draw(r, 0x12, tri, sizeof(V12), 3, D3DPT_TRIANGLELIST, 1);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetTexture(0, t);
        rig_quad(r, 10, 10, 200, 200);
        dev->SetTexture(0, nullptr);
        // The row pitch is 640 pixels at 4 bytes each.
        dev->ReadSurface(r->back, px.data(), 640 * 4);
        dev->Present(nullptr, nullptr, nullptr, nullptr);
    };
    frame();
    frame();
    long before = gl_test_news.load();
    frame();
    EXPECT_EQ(gl_test_news.load() - before, 0);
    all->Release();
    t->Release();
}
