/*
 * Records the one-texture stage setup into whichever state block the caller is recording, as
 * particle_buffers_init does.
 */
#include "effects/stages.h"

#include "resources/texture_table.h"

void stages_record_single_texture(IDirect3DDevice9* device, DWORD stage0_alpha_source) {
    for (int stage = 1; stage < 8; stage++) {
        device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
        device->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
        tex_bind(device, stage, -1);
    }
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    // At stage 0, D3DTA_CURRENT means the vertex diffuse; the particles pass it to take alpha from
    // their colours.
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, stage0_alpha_source);
}
