// The Direct3D 9 state model both devices keep: what a device's Set* calls
// store, the values a device starts with, the arguments they refuse, and the
// state blocks that record, capture and apply. The OpenGL device translates
// these values to GL when it draws; the recording device only keeps them. One
// model under both means a test that reads the recorder's state reads the
// state the show draws with.
#pragma once

#include <cstdint>

#include "platform/d3d9.h"

constexpr int D3D_MAX_LIGHTS = 8;

// Where each transform is kept.
enum D3dTransformSlot { XF_WORLD = 0, XF_VIEW = 1, XF_PROJECTION = 2, XF_TEXTURE0 = 3, XF_COUNT = 11 };
int d3d_state_transform_slot(D3DTRANSFORMSTATETYPE type);  // -1 when not one we keep
D3DTRANSFORMSTATETYPE d3d_state_transform_type(int slot);

// Everything a state block can hold. The objects named here carry one
// reference each, held by whoever keeps the values (the device or a block).
struct D3dStateValues {
    DWORD render[D3D_RENDERSTATE_COUNT];
    DWORD stage[D3D_MAX_STAGES][D3D_STAGESTATE_COUNT];
    DWORD sampler[D3D_MAX_STAGES][D3D_SAMPLERSTATE_COUNT];
    IDirect3DTexture9* texture[D3D_MAX_STAGES];
    D3DMATRIX transform[XF_COUNT];
    D3DLIGHT9 light[D3D_MAX_LIGHTS];
    BOOL light_enable[D3D_MAX_LIGHTS];
    D3DMATERIAL9 material;
    D3DVIEWPORT9 viewport;
    DWORD fvf;
    IDirect3DVertexBuffer9* stream;
    UINT stream_offset, stream_stride;
    IDirect3DIndexBuffer9* indices;
};

// Which of them a block holds.
struct D3dStateMask {
    uint8_t render[D3D_RENDERSTATE_COUNT];
    uint8_t stage[D3D_MAX_STAGES][D3D_STAGESTATE_COUNT];
    uint8_t sampler[D3D_MAX_STAGES][D3D_SAMPLERSTATE_COUNT];
    uint8_t texture[D3D_MAX_STAGES];
    uint8_t transform[XF_COUNT];
    uint8_t light[D3D_MAX_LIGHTS];
    uint8_t light_enable[D3D_MAX_LIGHTS];
    uint8_t material, viewport, fvf, stream, indices;
};

// What a state block holds: the values of the entries its mask names.
struct D3dStateBlockSet {
    D3dStateValues values;
    D3dStateMask held;
};

// One device's state: what it draws with, the block its Set* calls go to
// while one is being recorded, and the size of its render target (a
// viewport must fit inside it).
struct D3dState {
    D3dStateValues current;
    D3dStateBlockSet* recording;
    UINT target_width, target_height;
};

// The values a new device starts with, on a width x height target; depth
// testing is on only when the device has a depth buffer.
void d3d_state_init(D3dState* s, UINT width, UINT height, bool depth_buffer);
// Drops the references the current values hold (the device goes away).
void d3d_state_release(D3dState* s);
// A new render target: its size, and a viewport covering all of it.
void d3d_state_set_target(D3dState* s, UINT width, UINT height);

// The Set* calls: D3D_OK, or D3DERR_INVALIDCALL with nothing changed. While
// a block is being recorded they change only the block.
HRESULT d3d_state_set_render_state(D3dState* s, D3DRENDERSTATETYPE type, DWORD value);
HRESULT d3d_state_set_stage_state(D3dState* s, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
HRESULT d3d_state_set_sampler_state(D3dState* s, DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
HRESULT d3d_state_set_texture(D3dState* s, DWORD stage, IDirect3DTexture9* texture);
HRESULT d3d_state_set_transform(D3dState* s, D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
HRESULT d3d_state_set_viewport(D3dState* s, const D3DVIEWPORT9* viewport);
HRESULT d3d_state_set_material(D3dState* s, const D3DMATERIAL9* material);
HRESULT d3d_state_set_light(D3dState* s, DWORD index, const D3DLIGHT9* light);
HRESULT d3d_state_light_enable(D3dState* s, DWORD index, BOOL enable);
HRESULT d3d_state_set_vertex_shader(D3dState* s, void* shader);
HRESULT d3d_state_set_fvf(D3dState* s, DWORD fvf);
HRESULT d3d_state_set_stream_source(D3dState* s, UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
HRESULT d3d_state_set_indices(D3dState* s, IDirect3DIndexBuffer9* buffer);

// The Get* calls read the current values, never a block being recorded.
HRESULT d3d_state_get_render_state(const D3dState* s, D3DRENDERSTATETYPE type, DWORD* value);
HRESULT d3d_state_get_stage_state(const D3dState* s, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value);
HRESULT d3d_state_get_sampler_state(const D3dState* s, DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value);
HRESULT d3d_state_get_transform(const D3dState* s, D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix);
HRESULT d3d_state_get_viewport(const D3dState* s, D3DVIEWPORT9* viewport);
HRESULT d3d_state_get_material(const D3dState* s, D3DMATERIAL9* material);

// State blocks. The device makes the block object around a zeroed set once
// the check has passed.
HRESULT d3d_state_check_begin(const D3dState* s);                           // not while recording
HRESULT d3d_state_check_create(const D3dState* s, D3DSTATEBLOCKTYPE type);  // whole blocks, not while recording
void d3d_state_begin(D3dState* s, D3dStateBlockSet* block);                 // Set* now record into block
D3dStateBlockSet* d3d_state_end(D3dState* s);                               // the block recorded, or null
void d3d_state_create_all(const D3dState* s, D3dStateBlockSet* block);      // holds everything, captured now
// Refreshes the entries the block holds from the current values.
void d3d_state_capture(const D3dState* s, D3dStateBlockSet* block);
// Re-issues the block's entries through the device's own Set* calls, so that
// applying a block is exactly making its calls: the same checks (a viewport
// that does not fit the current target is refused, the rest still applies),
// the same references, the same notice of what changed.
void d3d_state_apply(const D3dStateBlockSet* block, IDirect3DDevice9* device);
// Drops the references a block holds (the block goes away).
void d3d_state_block_release(D3dStateBlockSet* block);
