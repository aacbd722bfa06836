// The default state on the OpenGL device: with a texture set on stage 0 but
// no stage switched on, a draw shows its vertex colour only.
#include <gtest/gtest.h>

#include <cstring>

#include "display/display.h"
#include "display/render_defaults.h"
#include "platform/window.h"

namespace {

struct Vertex {  // FVF 0x142: position, diffuse, one texture coordinate pair
    float x, y, z;
    D3DCOLOR diffuse;
    float u, v;
};

uint32_t centre_after_draw(IDirect3DDevice9* d, IDirect3DVertexBuffer9* vb) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    d->SetFVF(0x142);
    d->SetStreamSource(0, vb, 0, sizeof(Vertex));
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    d->EndScene();
    IDirect3DSurface9* back = nullptr;
    d->GetRenderTarget(0, &back);
    static uint32_t pixels[640 * 480];
    EXPECT_EQ(d->ReadSurface(back, pixels, 640 * 4), D3D_OK);
    back->Release();
    return pixels[240 * 640 + 320];
}

TEST(RenderDefaultsOnTheDevice, StagesAreOffUntilSwitchedOn) {
    ASSERT_TRUE(platform_video_init(1));
    IDirect3DDevice9* d = display_open("t", 640, 480, D3DFMT_X8R8G8B8, 0);
    ASSERT_NE(d, nullptr);
    render_defaults(d);

    IDirect3DTexture9* red = nullptr;
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &red, nullptr), D3D_OK);
    D3DLOCKED_RECT r;
    ASSERT_EQ(red->LockRect(0, &r, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) ((uint32_t*)((uint8_t*)r.pBits + y * r.Pitch))[x] = 0xFFFF0000;
    red->UnlockRect(0);

    // A green square straight ahead at depth 10, seen through the default projection.
    const D3DCOLOR green = 0xFF00FF00;
    const Vertex quad[6] = {
        {-3, 3, 10, green, 0, 0}, {3, 3, 10, green, 1, 0},  {3, -3, 10, green, 1, 1},
        {-3, 3, 10, green, 0, 0}, {3, -3, 10, green, 1, 1}, {-3, -3, 10, green, 0, 1},
    };
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(sizeof quad, 0, 0x142, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    memcpy(p, quad, sizeof quad);
    vb->Unlock();

    d->SetTexture(0, red);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const uint32_t off = centre_after_draw(d, vb);
    EXPECT_EQ(off, 0xFF00FF00u) << std::hex << off;

    // Control: once the stage modulates, the red texture does reach the picture.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    const uint32_t on = centre_after_draw(d, vb);
    EXPECT_EQ(on, 0xFF000000u) << std::hex << on;

    d->SetTexture(0, nullptr);
    d->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
    red->Release();
    display_close();
}

}  // namespace
