/*
 * Holds Direct3D 9-style device state as plain arrays that a device can store, query and record.
 * d3d_state_init fills in Direct3D's start values. Each d3d_state_set_* call validates its
 * arguments and writes to the current values, or, between d3d_state_begin and d3d_state_end, to
 * the block being recorded, marking that entry in the block's held mask. The Get calls read only
 * the current values. d3d_state_capture copies the held entries from the current values into a
 * block, and d3d_state_apply replays them through the device's Set calls. Textures and the stream
 * and index buffers are stored through hold, so both the current values and each block own a
 * reference until drop_references.
 */
#include "platform/d3d_state.h"

#include <cstring>

// Maps the sparse D3DTS_* values onto dense slots of the transform arrays; for example,
// D3DTS_TEXTURE3 (19) becomes XF_TEXTURE0 + 3. Any other value gives -1, which the Set and Get
// calls turn into D3DERR_INVALIDCALL.
int d3d_state_transform_slot(D3DTRANSFORMSTATETYPE t) {
    switch (t) {
        case D3DTS_WORLD:
            return XF_WORLD;
        case D3DTS_VIEW:
            return XF_VIEW;
        case D3DTS_PROJECTION:
            return XF_PROJECTION;
        default:
            if (t >= D3DTS_TEXTURE0 && t <= D3DTS_TEXTURE7) return XF_TEXTURE0 + (t - D3DTS_TEXTURE0);
            return -1;
    }
}

// The inverse of d3d_state_transform_slot, used by apply. It does no range check, so slot must be
// one that d3d_state_transform_slot can return.
D3DTRANSFORMSTATETYPE d3d_state_transform_type(int slot) {
    if (slot == XF_WORLD) return D3DTS_WORLD;
    if (slot == XF_VIEW) return D3DTS_VIEW;
    if (slot == XF_PROJECTION) return D3DTS_PROJECTION;
    return (D3DTRANSFORMSTATETYPE)(D3DTS_TEXTURE0 + (slot - XF_TEXTURE0));
}

// Copies the float's bits unchanged into a DWORD, because float render states such as the fog
// range are stored in the DWORD table; memcpy does this without a pointer cast.
static DWORD bits_of(float f) {
    DWORD d;
    memcpy(&d, &f, 4);
    return d;
}

// Direct3D 9's documented start values.
static void defaults(D3dStateValues* v, UINT width, UINT height, bool depth_buffer) {
    // Everything not set below starts at zero. That includes the material, the FVF, every
    // light_enable entry (so every light is off) and the texture, stream and index pointers (so
    // they are null).
    memset(v, 0, sizeof *v);
    DWORD* r = v->render;
    r[D3DRS_ZENABLE] = depth_buffer ? TRUE : FALSE;
    r[D3DRS_FILLMODE] = 3;   // solid
    r[D3DRS_SHADEMODE] = 2;  // Gouraud
    r[D3DRS_ZWRITEENABLE] = TRUE;
    r[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    r[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    r[D3DRS_CULLMODE] = D3DCULL_CCW;
    r[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    r[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    r[D3DRS_FOGSTART] = bits_of(0.0f);
    r[D3DRS_FOGEND] = bits_of(1.0f);
    r[D3DRS_FOGDENSITY] = bits_of(1.0f);
    r[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    r[D3DRS_LIGHTING] = TRUE;
    r[D3DRS_COLORVERTEX] = TRUE;
    r[D3DRS_LOCALVIEWER] = TRUE;
    r[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    r[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    r[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    r[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    r[D3DRS_BLENDOP] = 1;  // add
    for (int i = 0; i < D3D_MAX_STAGES; i++) {
        DWORD* st = v->stage[i];
        // By default only stage 0 does work, multiplying the texture by the running colour. Stages
        // 1 to 7 are disabled, so the chain stops after stage 0.
        st[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        st[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        st[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        st[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        st[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        st[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage reads the coordinate set with its own number.
        st[D3DTSS_TEXCOORDINDEX] = (DWORD)i;
        st[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
        st[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        st[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        st[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        DWORD* sa = v->sampler[i];
        sa[D3DSAMP_ADDRESSU] = sa[D3DSAMP_ADDRESSV] = sa[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sa[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        sa[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sa[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sa[D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (auto& m : v->transform) {
        memset(&m, 0, sizeof m);
        m._11 = m._22 = m._33 = m._44 = 1;
    }
    // An unset light that gets enabled shines white along +z.
    for (auto& l : v->light) {
        l.Type = D3DLIGHT_DIRECTIONAL;
        l.Diffuse = {1, 1, 1, 0};
        l.Direction = {0, 0, 1};
    }
    // The default viewport covers the whole target with the full depth range.
    v->viewport = {0, 0, width, height, 0.0f, 1.0f};
}

void d3d_state_init(D3dState* s, UINT width, UINT height, bool depth_buffer) {
    defaults(&s->current, width, height, depth_buffer);
    s->recording = nullptr;
    // The target size is kept for the viewport checks and is changed by d3d_state_set_target.
    s->target_width = width;
    s->target_height = height;
}

// Stores value in slot and owns a reference to it. AddRef comes before Release, so storing the
// object already held never drops its count to zero in between. Either pointer may be null.
template <typename T>
static void hold(T*& slot, T* value) {
    if (value) value->AddRef();
    if (slot) slot->Release();
    slot = value;
}

// Releases and nulls only the held references; every other value stays as it was.
static void drop_references(D3dStateValues* v) {
    for (auto& t : v->texture) hold(t, (IDirect3DTexture9*)nullptr);
    hold(v->stream, (IDirect3DVertexBuffer9*)nullptr);
    hold(v->indices, (IDirect3DIndexBuffer9*)nullptr);
}

void d3d_state_release(D3dState* s) { drop_references(&s->current); }

void d3d_state_block_release(D3dStateBlockSet* block) { drop_references(&block->values); }

// Resets the viewport to the whole new target, so any viewport set earlier is lost and must be set
// again after the target changes.
void d3d_state_set_target(D3dState* s, UINT width, UINT height) {
    s->target_width = width;
    s->target_height = height;
    s->current.viewport = {0, 0, width, height, 0.0f, 1.0f};
}

// ------------------------------------------------------------------ Set

// A Set* lands in the block being recorded, which then holds the entry, or
// else in the current values.
static D3dStateValues* values_of(D3dState* s) { return s->recording ? &s->recording->values : &s->current; }
// Returns null when not recording, so each Set call skips its mask update.
static D3dStateMask* held_of(D3dState* s) { return s->recording ? &s->recording->held : nullptr; }

HRESULT d3d_state_set_render_state(D3dState* s, D3DRENDERSTATETYPE type, DWORD value) {
    // Any index below 256 is stored, whether or not D3DRENDERSTATETYPE names it.
    if ((uint32_t)type >= (uint32_t)D3D_RENDERSTATE_COUNT) return D3DERR_INVALIDCALL;
    values_of(s)->render[type] = value;
    if (D3dStateMask* m = held_of(s)) m->render[type] = 1;
    return D3D_OK;
}

HRESULT d3d_state_set_stage_state(D3dState* s, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= (DWORD)D3D_MAX_STAGES || (uint32_t)type >= (uint32_t)D3D_STAGESTATE_COUNT) return D3DERR_INVALIDCALL;
    values_of(s)->stage[stage][type] = value;
    if (D3dStateMask* m = held_of(s)) m->stage[stage][type] = 1;
    return D3D_OK;
}

HRESULT d3d_state_set_sampler_state(D3dState* s, DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    if (sampler >= (DWORD)D3D_MAX_STAGES || (uint32_t)type >= (uint32_t)D3D_SAMPLERSTATE_COUNT)
        return D3DERR_INVALIDCALL;
    values_of(s)->sampler[sampler][type] = value;
    if (D3dStateMask* m = held_of(s)) m->sampler[sampler][type] = 1;
    return D3D_OK;
}

HRESULT d3d_state_set_texture(D3dState* s, DWORD stage, IDirect3DTexture9* texture) {
    if (stage >= (DWORD)D3D_MAX_STAGES) return D3DERR_INVALIDCALL;
    // The texture goes through hold, so the current values or the recording block keeps its own
    // reference to it.
    hold(values_of(s)->texture[stage], texture);
    if (D3dStateMask* m = held_of(s)) m->texture[stage] = 1;
    return D3D_OK;
}

HRESULT d3d_state_set_transform(D3dState* s, D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) {
    int slot = d3d_state_transform_slot(type);
    if (slot < 0 || !matrix) return D3DERR_INVALIDCALL;
    values_of(s)->transform[slot] = *matrix;
    if (D3dStateMask* m = held_of(s)) m->transform[slot] = 1;
    return D3D_OK;
}

HRESULT d3d_state_set_viewport(D3dState* s, const D3DVIEWPORT9* v) {
    // An unrecorded viewport must be non-empty and fit the current target. The sums are taken in
    // 64 bits so that a large X cannot wrap past the check: X = 0xFFFFFFFF with Width = 2 would
    // wrap to 1 in 32 bits. On a 640 x 480 target, for example, X = 600 with Width = 100 reaches
    // 700 and is refused.
    if (!v) return D3DERR_INVALIDCALL;
    // A recorded viewport is checked when the block is applied, against the
    // target current then.
    if (!s->recording && (v->Width == 0 || v->Height == 0 || (uint64_t)v->X + v->Width > s->target_width ||
                          (uint64_t)v->Y + v->Height > s->target_height))
        return D3DERR_INVALIDCALL;
    values_of(s)->viewport = *v;
    if (D3dStateMask* m = held_of(s)) m->viewport = 1;
    return D3D_OK;
}

HRESULT d3d_state_set_material(D3dState* s, const D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    values_of(s)->material = *material;
    if (D3dStateMask* m = held_of(s)) m->material = 1;
    return D3D_OK;
}

HRESULT d3d_state_set_light(D3dState* s, DWORD index, const D3DLIGHT9* light) {
    if (!light || index >= (DWORD)D3D_MAX_LIGHTS) return D3DERR_INVALIDCALL;
    values_of(s)->light[index] = *light;
    if (D3dStateMask* m = held_of(s)) m->light[index] = 1;
    return D3D_OK;
}

HRESULT d3d_state_light_enable(D3dState* s, DWORD index, BOOL enable) {
    if (index >= (DWORD)D3D_MAX_LIGHTS) return D3DERR_INVALIDCALL;
    // Any nonzero BOOL is stored as TRUE, so a stored value compares equal to TRUE.
    values_of(s)->light_enable[index] = enable ? TRUE : FALSE;
    if (D3dStateMask* m = held_of(s)) m->light_enable[index] = 1;
    return D3D_OK;
}

// Only the fixed-function pipeline exists, so there is nothing to keep.
HRESULT d3d_state_set_vertex_shader(D3dState*, void* shader) { return shader ? D3DERR_INVALIDCALL : D3D_OK; }

HRESULT d3d_state_set_fvf(D3dState* s, DWORD fvf) {
    values_of(s)->fvf = fvf;
    if (D3dStateMask* m = held_of(s)) m->fvf = 1;
    return D3D_OK;
}

HRESULT d3d_state_set_stream_source(D3dState* s, UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                    UINT stride) {
    // Only stream 0 exists; the offset and stride are stored together with the buffer and replayed
    // with it.
    if (stream != 0) return D3DERR_INVALIDCALL;
    D3dStateValues* v = values_of(s);
    hold(v->stream, buffer);
    v->stream_offset = offset;
    v->stream_stride = stride;
    if (D3dStateMask* m = held_of(s)) m->stream = 1;
    return D3D_OK;
}

HRESULT d3d_state_set_indices(D3dState* s, IDirect3DIndexBuffer9* buffer) {
    hold(values_of(s)->indices, buffer);
    if (D3dStateMask* m = held_of(s)) m->indices = 1;
    return D3D_OK;
}

// ------------------------------------------------------------------ Get

HRESULT d3d_state_get_render_state(const D3dState* s, D3DRENDERSTATETYPE type, DWORD* value) {
    // The Get calls read the current values even while a block is recording, so a value set during
    // recording does not show here until that block is applied.
    if ((uint32_t)type >= (uint32_t)D3D_RENDERSTATE_COUNT || !value) return D3DERR_INVALIDCALL;
    *value = s->current.render[type];
    return D3D_OK;
}

HRESULT d3d_state_get_stage_state(const D3dState* s, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    if (stage >= (DWORD)D3D_MAX_STAGES || (uint32_t)type >= (uint32_t)D3D_STAGESTATE_COUNT || !value)
        return D3DERR_INVALIDCALL;
    *value = s->current.stage[stage][type];
    return D3D_OK;
}

HRESULT d3d_state_get_sampler_state(const D3dState* s, DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    if (sampler >= (DWORD)D3D_MAX_STAGES || (uint32_t)type >= (uint32_t)D3D_SAMPLERSTATE_COUNT || !value)
        return D3DERR_INVALIDCALL;
    *value = s->current.sampler[sampler][type];
    return D3D_OK;
}

HRESULT d3d_state_get_transform(const D3dState* s, D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) {
    int slot = d3d_state_transform_slot(type);
    if (slot < 0 || !matrix) return D3DERR_INVALIDCALL;
    *matrix = s->current.transform[slot];
    return D3D_OK;
}

HRESULT d3d_state_get_viewport(const D3dState* s, D3DVIEWPORT9* viewport) {
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = s->current.viewport;
    return D3D_OK;
}

HRESULT d3d_state_get_material(const D3dState* s, D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    *material = s->current.material;
    return D3D_OK;
}

// ------------------------------------------------------------------ blocks

HRESULT d3d_state_check_begin(const D3dState* s) { return s->recording ? D3DERR_INVALIDCALL : D3D_OK; }

// Only the whole-state kind is needed; the partial kinds are refused rather
// than approximated, since a block that silently held everything would hide
// a fault.
HRESULT d3d_state_check_create(const D3dState* s, D3DSTATEBLOCKTYPE type) {
    // Refuses a partial type, and also refuses any create while a block is recording.
    return type != D3DSBT_ALL || s->recording ? D3DERR_INVALIDCALL : D3D_OK;
}

// d3d_state_check_begin is the only check; begin itself replaces whatever block pointer was being
// recorded.
void d3d_state_begin(D3dState* s, D3dStateBlockSet* block) { s->recording = block; }

// Returns null when no block was being recorded.
D3dStateBlockSet* d3d_state_end(D3dState* s) {
    D3dStateBlockSet* block = s->recording;
    s->recording = nullptr;
    return block;
}

// Every byte of the mask is set to 1, which makes each entry nonzero and therefore held; the block
// is then filled from the current values.
void d3d_state_create_all(const D3dState* s, D3dStateBlockSet* block) {
    memset(&block->held, 1, sizeof block->held);
    d3d_state_capture(s, block);
}

// Calls f(i) for each entry of a mask row that is held. A material's block
// holds a handful of the 256 render states, and applying blocks is most of a
// frame's state work: runs of eight not held are passed over at once.
template <typename F>
static void for_each_held(const uint8_t* held, int count, F f) {
    // For example, count 33 takes runs at 0, 8, 16 and 24, and the tail loop then checks 32 alone;
    // count 14 takes one run and a tail of 8..13. memcpy reads eight flags as one integer without
    // a pointer cast.
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t run;
        memcpy(&run, held + i, 8);
        if (!run) continue;
        for (int k = i; k < i + 8; k++)
            if (held[k]) f(k);
    }
    for (; i < count; i++)
        if (held[i]) f(i);
}

// Copies only the held entries from the current values into the block and leaves its other entries
// as they were. Textures and buffers go through hold, so the block owns its own references and
// releases the ones it replaces.
void d3d_state_capture(const D3dState* s, D3dStateBlockSet* block) {
    const D3dStateValues& d = s->current;
    D3dStateValues& b = block->values;
    const D3dStateMask& h = block->held;
    for_each_held(h.render, D3D_RENDERSTATE_COUNT, [&](int i) { b.render[i] = d.render[i]; });
    for (int st = 0; st < D3D_MAX_STAGES; st++) {
        for_each_held(h.stage[st], D3D_STAGESTATE_COUNT, [&](int i) { b.stage[st][i] = d.stage[st][i]; });
        for_each_held(h.sampler[st], D3D_SAMPLERSTATE_COUNT, [&](int i) { b.sampler[st][i] = d.sampler[st][i]; });
        if (h.texture[st]) hold(b.texture[st], d.texture[st]);
    }
    for (int i = 0; i < XF_COUNT; i++)
        if (h.transform[i]) b.transform[i] = d.transform[i];
    for (int i = 0; i < D3D_MAX_LIGHTS; i++) {
        if (h.light[i]) b.light[i] = d.light[i];
        if (h.light_enable[i]) b.light_enable[i] = d.light_enable[i];
    }
    if (h.material) b.material = d.material;
    if (h.viewport) b.viewport = d.viewport;
    if (h.fvf) b.fvf = d.fvf;
    if (h.stream) {
        hold(b.stream, d.stream);
        b.stream_offset = d.stream_offset;
        b.stream_stride = d.stream_stride;
    }
    if (h.indices) hold(b.indices, d.indices);
}

// Replays the held entries through the device's Set calls instead of writing values directly, so
// they take the same path as any other Set. A recorded viewport is therefore checked here, against
// whatever target is current now.
void d3d_state_apply(const D3dStateBlockSet* block, IDirect3DDevice9* dev) {
    const D3dStateValues& b = block->values;
    const D3dStateMask& h = block->held;
    for_each_held(h.render, D3D_RENDERSTATE_COUNT,
                  [&](int i) { dev->SetRenderState((D3DRENDERSTATETYPE)i, b.render[i]); });
    for (int st = 0; st < D3D_MAX_STAGES; st++) {
        for_each_held(h.stage[st], D3D_STAGESTATE_COUNT,
                      [&](int i) { dev->SetTextureStageState(st, (D3DTEXTURESTAGESTATETYPE)i, b.stage[st][i]); });
        for_each_held(h.sampler[st], D3D_SAMPLERSTATE_COUNT,
                      [&](int i) { dev->SetSamplerState(st, (D3DSAMPLERSTATETYPE)i, b.sampler[st][i]); });
        if (h.texture[st]) dev->SetTexture(st, b.texture[st]);
    }
    for (int i = 0; i < XF_COUNT; i++)
        if (h.transform[i]) dev->SetTransform(d3d_state_transform_type(i), &b.transform[i]);
    for (int i = 0; i < D3D_MAX_LIGHTS; i++) {
        // Each light's data is set before its enable flag.
        if (h.light[i]) dev->SetLight(i, &b.light[i]);
        if (h.light_enable[i]) dev->LightEnable(i, b.light_enable[i]);
    }
    if (h.material) dev->SetMaterial(&b.material);
    if (h.viewport) dev->SetViewport(&b.viewport);
    if (h.fvf) dev->SetFVF(b.fvf);
    // The stream is replayed with the offset and stride that were captured or recorded with it.
    if (h.stream) dev->SetStreamSource(0, b.stream, b.stream_offset, b.stream_stride);
    if (h.indices) dev->SetIndices(b.indices);
}
