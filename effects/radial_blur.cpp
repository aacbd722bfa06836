/*
 * Smears a texture outward from a centre through four passes into the 2D layer's two blur targets.
 * Each pass lays two zoomed, optionally turned copies of the previous result over a plain copy of
 * it. The targets alternate, so the texture read is never the surface being written. A last
 * unblended draw copies the result onto the render target that was current on entry.
 */
#include "effects/radial_blur.h"

#include "effects/layer2d.h"
#include "platform/screen.h"
#include "resources/texture_table.h"
#include "scene/mat4.h"

// Texture transform that zooms by `scale` and turns by `angle` about the
// centre (cx, cy); the 0.75 and 4/3 keep the turn circular on a 4:3 screen.
static Mat4 zoom_about(float cx, float cy, float scale, float angle) {
    Mat4 m, step;
    mat4_texture_translation(&m, -cx, -cy);
    mat4_scaling_2d(&step, 1.0f, 0.75f);
    mat4_multiply(&m, &step, &m);
    mat4_rotation_z(&step, angle);
    mat4_multiply(&m, &step, &m);
    mat4_scaling_2d(&step, scale, scale * SCREEN_ASPECT);
    mat4_multiply(&m, &step, &m);
    mat4_texture_translation(&step, cx, cy);
    mat4_multiply(&m, &step, &m);
    return m;
}

void radial_blur_draw(IDirect3DDevice9* device, float centre_u, float centre_v, float zoom, float twist, int id,
                      int additive) {
    Layer2D& l = layer2d;
    if (!l.quad_buffer) return;
    // After the 2D block, both stages take alpha from the texture factor and transform their
    // coordinates; stage 1 mixes its texture over stage 0's by texture alpha.
    l.state_block->Apply();
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    tex_bind(device, 0, id);
    tex_bind(device, 1, id);
    device->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA);
    if (additive) {
        // The factor alpha is 0x7F (about 0.5) when added and 0x66 (0.4) when laid over; it
        // weights only the blended draw inside each pass.
        device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x7FFFFFFF);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    } else {
        device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x66FFFFFF);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    device->SetStreamSource(0, l.quad_buffer, 0, sizeof(QuadVertex));
    device->SetFVF(QUAD_FVF);
    IDirect3DSurface9* saved = nullptr;
    // GetRenderTarget adds a reference, which is released at the end.
    device->GetRenderTarget(0, &saved);

    const float cx = 0.5f + centre_u, cy = 0.5f + centre_v;
    const Mat4 plain = zoom_about(cx, cy, 1.0f, 0.0f);
    // With zoom 1, k1 is 0.0625, 0.106, 0.181 and 0.307 over the four passes, so the last far copy
    // shrinks to 0.386.
    float k1 = zoom * 0.0625f, k2 = twist * 0.0625f;
    for (int pass = 0; pass < 4; pass++) {
        int target = pass % 2;
        device->SetRenderTarget(0, l.blur_surfaces[target]);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        // Stage 0 keeps the matrix of the previous pass's zoomed draw here:
        // the plain copy is stage 1's, weighted by the target's alpha.
        device->SetTransform(D3DTS_TEXTURE1, (const D3DMATRIX*)&plain);
        device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);

        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        Mat4 near_copy = zoom_about(cx, cy, 1.0f - k1, k2);
        Mat4 far_copy = zoom_about(cx, cy, 1.0f - 2.0f * k1, 2.0f * k2);
        device->SetTransform(D3DTS_TEXTURE0, (const D3DMATRIX*)&near_copy);
        device->SetTransform(D3DTS_TEXTURE1, (const D3DMATRIX*)&far_copy);
        device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
        k1 *= 1.7f;
        k2 *= 1.7f;
        // The target just drawn becomes the next pass's source; after pass 3 that is target 1,
        // which the final draw copies.
        device->SetTexture(0, l.blur_targets[target]);
        device->SetTexture(1, l.blur_targets[target]);
    }
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device->SetRenderTarget(0, saved);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // With blending off, this copy replaces the saved target's pixels in either mode.
    device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
    if (saved) saved->Release();
}
