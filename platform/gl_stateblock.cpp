// State blocks: a set of held entries, re-issued through the device's own
// Set* calls so that applying a block is exactly the same as making its calls.
#include <cstdlib>

#include "platform/gl_internal.h"

ULONG GlStateBlock::AddRef() { return ++refs; }

ULONG GlStateBlock::Release() {
    ULONG n = --refs;
    if (n == 0) delete this;
    return n;
}

GlStateBlock::~GlStateBlock() {
    gl_unlink(this);
    if (set) gl_state_release_refs(set);
    free(set);
}

template <typename T>
static void hold(T*& slot, T* value) {
    if (value) value->AddRef();
    if (slot) slot->Release();
    slot = value;
}

HRESULT GlStateBlock::Capture() {
    if (!device || !set) return D3DERR_INVALIDCALL;
    const GlStateSet& d = device->state;
    GlStateSet* s = set;
    for (int i = 0; i < D3D_RENDERSTATE_COUNT; i++)
        if (s->has_render[i]) s->render[i] = d.render[i];
    for (int st = 0; st < D3D_MAX_STAGES; st++) {
        for (int i = 0; i < D3D_STAGESTATE_COUNT; i++)
            if (s->has_stage[st][i]) s->stage[st][i] = d.stage[st][i];
        for (int i = 0; i < D3D_SAMPLERSTATE_COUNT; i++)
            if (s->has_sampler[st][i]) s->sampler[st][i] = d.sampler[st][i];
        if (s->has_texture[st]) hold(s->texture[st], d.texture[st]);
    }
    for (int i = 0; i < XF_COUNT; i++)
        if (s->has_transform[i]) s->transform[i] = d.transform[i];
    for (int i = 0; i < GL_MAX_LIGHTS; i++) {
        if (s->has_light[i]) s->light[i] = d.light[i];
        if (s->has_light_enable[i]) s->light_enable[i] = d.light_enable[i];
    }
    if (s->has_material) s->material = d.material;
    if (s->has_viewport) s->viewport = d.viewport;
    if (s->has_fvf) s->fvf = d.fvf;
    if (s->has_stream) {
        hold(s->stream, d.stream);
        s->stream_offset = d.stream_offset;
        s->stream_stride = d.stream_stride;
    }
    if (s->has_indices) hold(s->indices, d.indices);
    return D3D_OK;
}

HRESULT GlStateBlock::Apply() {
    if (!device || !set) return D3DERR_INVALIDCALL;
    GlDevice* dev = device;
    const GlStateSet* s = set;
    for (int i = 0; i < D3D_RENDERSTATE_COUNT; i++)
        if (s->has_render[i]) dev->SetRenderState((D3DRENDERSTATETYPE)i, s->render[i]);
    for (int st = 0; st < D3D_MAX_STAGES; st++) {
        for (int i = 0; i < D3D_STAGESTATE_COUNT; i++)
            if (s->has_stage[st][i]) dev->SetTextureStageState(st, (D3DTEXTURESTAGESTATETYPE)i, s->stage[st][i]);
        for (int i = 0; i < D3D_SAMPLERSTATE_COUNT; i++)
            if (s->has_sampler[st][i]) dev->SetSamplerState(st, (D3DSAMPLERSTATETYPE)i, s->sampler[st][i]);
        if (s->has_texture[st]) dev->SetTexture(st, s->texture[st]);
    }
    for (int i = 0; i < XF_COUNT; i++)
        if (s->has_transform[i]) dev->SetTransform(gl_transform_type(i), &s->transform[i]);
    for (int i = 0; i < GL_MAX_LIGHTS; i++) {
        if (s->has_light[i]) dev->SetLight(i, &s->light[i]);
        if (s->has_light_enable[i]) dev->LightEnable(i, s->light_enable[i]);
    }
    if (s->has_material) dev->SetMaterial(&s->material);
    // A viewport that no longer fits the current target is refused by
    // SetViewport; the rest of the block still applies.
    if (s->has_viewport) dev->SetViewport(&s->viewport);
    if (s->has_fvf) dev->SetFVF(s->fvf);
    if (s->has_stream) dev->SetStreamSource(0, s->stream, s->stream_offset, s->stream_stride);
    if (s->has_indices) dev->SetIndices(s->indices);
    return D3D_OK;
}
