/*
 * Puts the device back into its starting state with plain setter calls, so anything an earlier
 * effect left in the states set here is overwritten; state not set here, such as the world
 * transform, blending and bound textures, carries over.
 */
#include "display/render_defaults.h"

#include "platform/screen.h"
#include "scene/mat4.h"

void render_defaults(IDirect3DDevice9* device) {
    // Null drops any vertex shader so the fixed-function transform and lighting set below are
    // used.
    device->SetVertexShader(nullptr);

    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);

    // Stages stay off until a texture is bound; the arguments set here
    // (texture with the current colour) are what that binding's MODULATE uses.
    for (DWORD s = 0; s < 8; s++) {
        device->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_CURRENT);
        device->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        device->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    }

    Mat4 projection;
    // Geometry nearer than 1 or farther than 1000 from the eye is clipped.
    mat4_perspective(&projection, 45.0f, SCREEN_ASPECT, 1.0f, 1000.0f);
    device->SetTransform(D3DTS_PROJECTION, &projection);

    Mat4 view;
    mat4_identity(&view);
    device->SetTransform(D3DTS_VIEW, &view);
}
