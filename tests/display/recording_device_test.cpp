// The recording device is what other modules' call-sequence tests stand on,
// so the behaviour they rely on is pinned down here.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/recording_device.h"

namespace {

// Gives each test its own device and releases it at scope end; `->` forwards to it. Tests that
// must outlive the device's own count use a raw pointer instead.
struct Device {
    RecordingDevice* d = recording_device_create();
    ~Device() { d->Release(); }
    RecordingDevice* operator->() { return d; }
};

// The sentinel makes a Get that writes nothing show up as a mismatch instead of passing as 0.
DWORD render_state(RecordingDevice* d, D3DRENDERSTATETYPE s) {
    DWORD v = 0xDEADBEEF;
    d->GetRenderState(s, &v);
    return v;
}

TEST(RecordingDevice, LogsCallsAsReadableLines) {
    Device d;
    IDirect3DTexture9* t = nullptr;
    // A render-target texture in the default pool; it logs as usage 0x1 and format 21, the numeric
    // `D3DFMT_A8R8G8B8`.
    d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr);
    IDirect3DSurface9* s = nullptr;
    t->GetSurfaceLevel(0, &s);
    d->SetRenderTarget(0, s);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Fog start is a float-valued state passed as its bit pattern; the log prints it as a float,
    // "10f".
    d->SetRenderState(D3DRS_FOGSTART, 0x41200000);  // 10.0f
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d->SetTexture(0, t);
    d->SetTexture(1, nullptr);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000, 1.0f, 0);
    d->SetRenderState((D3DRENDERSTATETYPE)999, 1);  // out of range: recorded as failed
    s->Release();
    t->Release();
    const std::vector<std::string> want = {
        "CreateTexture(16, 16, 1, 0x1, 21, 0) -> tex1",
        "GetSurfaceLevel(tex1, 0) -> tex1.0",
        "SetRenderTarget(0, tex1.0)",
        "SetRenderState(D3DRS_CULLMODE, 1)",
        "SetRenderState(D3DRS_FOGSTART, 10f)",
        "SetTextureStageState(1, D3DTSS_COLOROP, 4)",
        "SetSamplerState(0, D3DSAMP_MAGFILTER, 1)",
        "SetTexture(0, tex1)",
        "SetTexture(1, NULL)",
        "Clear(0, NULL, 0x3, 0x00000000, 1, 0)",
        "SetRenderState(D3DRS_999, 1) = 0x8876086c",
    };
    // The default `texts()` gives one line per call, with a failed call followed by "= " and its
    // HRESULT. The two Release calls above do not appear here.
    EXPECT_EQ(d->texts(), want);
    // Structured fields carry the same.
    const RecCall& c = d->calls[3];
    EXPECT_EQ(c.op, REC_SetRenderState);
    EXPECT_EQ(c.a[0], (uint32_t)D3DRS_CULLMODE);
    EXPECT_EQ(c.a[1], (uint32_t)D3DCULL_NONE);
    // Index 7 is `SetTexture(0, t)`; the structured record keeps the texture pointer itself.
    EXPECT_EQ(d->calls[7].object, (const void*)t);
    // Reference counting shows up only when asked for; the target and stage
    // 0 hold one each, quietly: they are the device's own.
    std::vector<std::string> all = d->texts(REC_WITH_REFCOUNTS);
    // The refcount view adds the two releases after the failed call. Counting on the texture:
    // created 1, level +1, render target +1, stage 0 +1 gives 4. Releasing the level leaves 3,
    // releasing the texture leaves 2.
    EXPECT_EQ(all[all.size() - 3], want.back());
    EXPECT_EQ(all[all.size() - 2], "Release(tex1.0) -> 3");
    EXPECT_EQ(all.back(), "Release(tex1) -> 2");
}

TEST(RecordingDevice, GetReturnsWhatWasSetAndDefaultsAreDirect3DOnes) {
    Device d;
    // Lighting on, counter-clockwise culling, a white texture factor, stage 0 modulating and the
    // higher stages disabled are the Direct3D defaults.
    EXPECT_EQ(render_state(d.d, D3DRS_LIGHTING), (DWORD)TRUE);
    EXPECT_EQ(render_state(d.d, D3DRS_CULLMODE), (DWORD)D3DCULL_CCW);
    EXPECT_EQ(render_state(d.d, D3DRS_TEXTUREFACTOR), 0xFFFFFFFFu);
    DWORD v;
    d->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, (DWORD)D3DTOP_MODULATE);
    d->GetTextureStageState(3, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, (DWORD)D3DTOP_DISABLE);

    D3DMATRIX m = {};
    m._11 = 2;
    m._43 = -7;
    d->SetTransform(D3DTS_VIEW, &m);
    D3DMATRIX got;
    d->GetTransform(D3DTS_VIEW, &got);
    EXPECT_EQ(memcmp(&got, &m, sizeof m), 0);
    // The world transform is never set, so it reads back as identity.
    d->GetTransform(D3DTS_WORLD, &got);
    EXPECT_EQ(got._11, 1.0f);
    EXPECT_EQ(got._43, 0.0f);
    // Stage 7 is the last of eight sampler stages, so the top index must store too.
    d->SetSamplerState(7, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    d->GetSamplerState(7, D3DSAMP_MIPFILTER, &v);
    EXPECT_EQ(v, (DWORD)D3DTEXF_POINT);

    IDirect3DSurface9* rt = nullptr;
    // `GetRenderTarget` hands out a reference to the device's back buffer, hence the Release.
    d->GetRenderTarget(0, &rt);
    EXPECT_EQ(rt, d->back_buffer());
    rt->Release();
}

TEST(RecordingDevice, RecordedBlockAppliesOnlyWhatWasSet) {
    Device d;
    d->BeginStateBlock();
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    IDirect3DStateBlock9* block = nullptr;
    d->EndStateBlock(&block);
    ASSERT_TRUE(block);
    // Recording leaves the device untouched.
    EXPECT_EQ(render_state(d.d, D3DRS_ALPHABLENDENABLE), (DWORD)FALSE);
    // `calls[0]` is `BeginStateBlock`; the render-state call after it is flagged as recorded, not
    // applied.
    EXPECT_TRUE(d->calls[1].recording);

    // Set outside the block, so `Apply` must leave it as it is.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    block->Apply();
    EXPECT_EQ(render_state(d.d, D3DRS_ALPHABLENDENABLE), (DWORD)TRUE);
    EXPECT_EQ(render_state(d.d, D3DRS_CULLMODE), (DWORD)D3DCULL_NONE);  // not in the block
    DWORD op;
    d->GetTextureStageState(0, D3DTSS_COLOROP, &op);
    EXPECT_EQ(op, (DWORD)D3DTOP_ADD);
    EXPECT_EQ(d->texts().back(), "Apply(sb1)");
    block->Release();
}

TEST(RecordingDevice, WholeBlockCapturesAndRestoresEverything) {
    Device d;
    IDirect3DStateBlock9* all = nullptr;
    // The whole-state block is taken here, then re-taken by `Capture` after the changes. `Apply`
    // therefore brings back `ZENABLE` false and projection 3, and fog returns to its default off.
    ASSERT_EQ(d->CreateStateBlock(D3DSBT_ALL, &all), D3D_OK);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    D3DMATRIX p = {};
    p._11 = 3;
    d->SetTransform(D3DTS_PROJECTION, &p);
    all->Capture();

    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_FOGENABLE, TRUE);
    D3DMATRIX id = {};
    id._11 = id._22 = id._33 = id._44 = 1;
    d->SetTransform(D3DTS_PROJECTION, &id);
    all->Apply();

    EXPECT_EQ(render_state(d.d, D3DRS_ZENABLE), (DWORD)FALSE);
    EXPECT_EQ(render_state(d.d, D3DRS_FOGENABLE), (DWORD)FALSE);
    D3DMATRIX got;
    d->GetTransform(D3DTS_PROJECTION, &got);
    EXPECT_EQ(got._11, 3.0f);
    all->Release();

    IDirect3DStateBlock9* part = nullptr;
    // Only whole-state blocks are supported: a pixel-state block fails and leaves the out pointer
    // null.
    EXPECT_EQ(d->CreateStateBlock(D3DSBT_PIXELSTATE, &part), D3DERR_INVALIDCALL);
    EXPECT_EQ(part, nullptr);
}

TEST(RecordingDevice, TextureLevelsHaveRealMemory) {
    Device d;
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(d->CreateTexture(640, 480, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    // A level count of 0 asks for the full chain. The larger side sets the length: 640 halves to 1
    // at level 9, so there are 10 levels.
    ASSERT_EQ(t->GetLevelCount(), 10u);
    const UINT heights[] = {480, 240, 120, 60, 30, 15, 7, 3, 1, 1};
    for (UINT level = 0; level < 10; level++) {
        D3DSURFACE_DESC desc;
        t->GetLevelDesc(level, &desc);
        EXPECT_EQ(desc.Width, std::max(640u >> level, 1u));
        // The heights halve with truncation and stop at 1 (480 → 7 at level 6, 3, then 1, 1).
        EXPECT_EQ(desc.Height, heights[level]);
        D3DLOCKED_RECT r;
        ASSERT_EQ(t->LockRect(level, &r, nullptr, 0), D3D_OK);
        // Rows carry no padding: 4 bytes per X8R8G8B8 pixel times the width.
        EXPECT_EQ(r.Pitch, (INT)desc.Width * 4);
        memset(r.pBits, 0xAB, (size_t)r.Pitch * desc.Height);  // the whole level must be writable
        EXPECT_EQ(t->LockRect(level, &r, nullptr, 0), D3DERR_INVALIDCALL) << "locked twice";
        t->UnlockRect(level);
    }
    D3DLOCKED_RECT r;
    // Level 10 is one past the last level.
    EXPECT_EQ(t->LockRect(10, &r, nullptr, 0), D3DERR_INVALIDCALL);
    t->Release();

    ASSERT_EQ(d->CreateTexture(256, 256, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    EXPECT_EQ(t->GetLevelCount(), 1u);  // only the top of a generated chain is visible
    t->Release();
}

TEST(RecordingDevice, DrawsKeepTheBytesTheyReadAndRefuseToReadPastTheEnd) {
    Device d;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    // Four vertices of 12 bytes with FVF 0x2, 48 bytes in all, filled with the floats 0..11.
    ASSERT_EQ(d->CreateVertexBuffer(4 * 12, 0, 0x2, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(d->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    float* v = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, (void**)&v, 0), D3D_OK);
    for (int i = 0; i < 12; i++) v[i] = (float)i;
    vb->Unlock();
    uint16_t* idx = nullptr;
    ib->Lock(0, 0, (void**)&idx, 0);
    const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    memcpy(idx, quad, sizeof quad);
    ib->Unlock();
    void* p;
    // Bytes 40..56 run past the 48-byte buffer, so the lock is refused.
    EXPECT_EQ(vb->Lock(40, 16, &p, 0), D3DERR_INVALIDCALL);

    d->SetStreamSource(0, vb, 0, 12);
    d->SetIndices(ib);
    // Cleared so `calls[0]` is the first draw.
    d->clear_log();
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    // A list from vertex 1 reads vertices 1..3 (36 bytes) and fits. Starting at 2 would need
    // vertex 4, past the end.
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3D_OK);
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 2, 1), D3DERR_INVALIDCALL);
    // A base vertex of 1 moves index 3 to vertex 4, which does not exist.
    EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 4, 0, 2), D3DERR_INVALIDCALL);

    // Each draw keeps a copy of the bytes it read; the fan over vertices 0..3 read all 48.
    ASSERT_EQ(d->calls[0].vertices.size(), 48u);
    float first[12];
    memcpy(first, d->calls[0].vertices.data(), 48);
    EXPECT_EQ(first[11], 11.0f);
    // The recorded indices are widened to 32 bits.
    EXPECT_EQ(d->calls[1].indices, std::vector<uint32_t>(quad, quad + 6));
    EXPECT_EQ(d->calls[2].vertices.size(), 36u);
    EXPECT_EQ(d->texts()[0], "DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2)");
    vb->Release();
    ib->Release();
}

TEST(RecordingDevice, CountsReferencesAndKeepsIdentityAfterRelease) {
    Device d;
    IDirect3DTexture9* t = nullptr;
    d->CreateTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
    IDirect3DSurface9* s = nullptr;
    t->GetSurfaceLevel(0, &s);
    // The texture's count rises to 2 because the level surface counts on it, yet only one live
    // object is reported.
    EXPECT_EQ(d->refcount(t), 2);  // a level surface counts on its texture
    EXPECT_EQ(d->live_objects(), 1);
    s->Release();
    t->Release();
    EXPECT_EQ(d->refcount(t), 0);
    EXPECT_EQ(d->live_objects(), 0);
    // After the last release the object keeps its name, and one more Release is counted in
    // `over_releases`.
    EXPECT_EQ(d->name_of(t), "tex1");
    EXPECT_EQ(d->over_releases, 0);
    t->Release();
    EXPECT_EQ(d->over_releases, 1);
    int foreign = 0;
    // A pointer the device never made gives -1 and "?".
    EXPECT_EQ(d->refcount(&foreign), -1);
    EXPECT_EQ(d->name_of(&foreign), "?");
}

TEST(RecordingDevice, ObjectsKeepTheirDeviceAlive) {
    RecordingDevice* d = recording_device_create();
    IDirect3DTexture9* t = nullptr;
    d->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr);
    IDirect3DSurface9* s = nullptr;
    t->GetSurfaceLevel(0, &s);
    d->SetRenderTarget(0, s);
    s->Release();
    // The device's own count reaches 0, but it stays alive while the texture does. On its release
    // it gives up the render target. The texture went from 3 (create, level, target) to 2 when `s`
    // was released, and to 1 here.
    EXPECT_EQ(d->Release(), 0u);
    // The device is still there for the texture, and gives up the target it held.
    EXPECT_EQ(t->GetLevelCount(), 1u);
    EXPECT_EQ(d->refcount(t), 1);
    // Calls are still logged after the device's own count has reached zero.
    EXPECT_EQ(d->calls.back().text, "GetLevelCount(tex1) -> 1");
    t->Release();  // the last object: the device goes with it
}

TEST(RecordingDevice, ClearFillsTheTargetInsideTheViewport) {
    // A 4x2 back buffer. The first clear fills all eight pixels; the viewport at x 1, width 2,
    // height 1 then limits the second clear to pixels 1 and 2 of the top row.
    RecordingDevice* d = recording_device_create(4, 2);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
    D3DVIEWPORT9 vp = {1, 0, 2, 1, 0, 1};
    d->SetViewport(&vp);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    uint32_t px[8];
    ASSERT_EQ(d->ReadSurface(d->back_buffer(), px, 16), D3D_OK);
    const uint32_t want[8] = {0xFF102030, 0, 0, 0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030};
    for (int i = 0; i < 8; i++) EXPECT_EQ(px[i], want[i]) << i;
    uint8_t bytes[4];
    memcpy(bytes, &px[0], 4);
    EXPECT_EQ(bytes[0], 0x30);                                               // B, G, R, A in memory
    // A pitch of 8 bytes is smaller than the 16-byte rows of a 4-pixel surface.
    EXPECT_EQ(d->ReadSurface(d->back_buffer(), px, 8), D3DERR_INVALIDCALL);  // pitch too small
    d->Release();
}

TEST(RecordingDevice, InjectedFailuresHaveNoEffect) {
    Device d;
    // The callback sees each call before it takes effect, and a failure it returns becomes the
    // call's result without any effect. `a[4]` is the format argument of `CreateTexture`.
    d->inject = [](const RecCall& c) -> HRESULT {
        if (c.op == REC_Present) return D3DERR_DEVICELOST;
        if (c.op == REC_CreateTexture && c.a[4] == D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    };
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // Seeded non-null to show that a failed create still writes null.
    IDirect3DTexture9* t = reinterpret_cast<IDirect3DTexture9*>(1);
    EXPECT_EQ(d->CreateTexture(640, 480, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(d->CreateTexture(640, 480, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr),
              D3D_OK);
    EXPECT_EQ(d->texts()[0], "Present(NULL, NULL, NULL, NULL) = 0x88760868");
    t->Release();
}

TEST(RecordingD3D, ListsItsModesByFormat) {
    RecordingD3D* d3d = recording_d3d_create();
    // Modes are filtered by format, keeping list order. X8R8G8B8 has two, so index 1 is the 75 Hz
    // one and index 2 is out of range.
    d3d->modes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_A8R8G8B8}, {640, 480, 75, D3DFMT_X8R8G8B8}};
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 2u);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 0u);
    D3DDISPLAYMODE m;
    ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 1, &m), D3D_OK);
    EXPECT_EQ(m.RefreshRate, 75u);
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 2, &m), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->texts()[0], "GetAdapterModeCount(0, 22) -> 2");
    d3d->Release();
}

}  // namespace
