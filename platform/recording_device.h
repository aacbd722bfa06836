// A device that draws nothing and remembers every call made on it, for tests
// that check the exact sequence of device calls a piece of code issues
// (which states, in which order, with which values) without a picture.
//
// It behaves like a device where a caller can tell: creations answer with
// working objects (textures whose LockRect gives real memory of the right
// size per level, buffers whose Lock gives real memory, state blocks that
// record, capture and apply like Direct3D 9's), every Get* returns what was
// last set, Clear fills the colour target's memory so ReadSurface sees it.
// Its state is the OpenGL device's own model (d3d_state.h): the same
// defaults, the same refusals, the same blocks. Like Direct3D, the device
// and its blocks hold a reference on each bound texture and buffer; those
// references, and the Set calls an Apply re-issues, are the device's own and
// not in the log.
//
// Objects are never freed while the device lives: a Release that drops the
// last reference frees the object's memory but keeps its name and identity,
// so a test can ask for an object's count after the code under test let go of
// it (0 = released exactly as often as referenced) and no address is reused
// within one log. A Release past zero is counted in `over_releases`. As with
// Direct3D, objects keep their device: after its last Release the device
// (log included) lives on until the last object it made is released.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d9.h"
#include "platform/d3d_state.h"

enum RecOp {
    // IDirect3DDevice9
    REC_EvictManagedResources,
    REC_CreateTexture,
    REC_CreateVertexBuffer,
    REC_CreateIndexBuffer,
    REC_SetRenderTarget,
    REC_GetRenderTarget,
    REC_BeginScene,
    REC_EndScene,
    REC_Clear,
    REC_Present,
    REC_SetTransform,
    REC_GetTransform,
    REC_SetViewport,
    REC_GetViewport,
    REC_SetMaterial,
    REC_GetMaterial,
    REC_SetLight,
    REC_LightEnable,
    REC_SetRenderState,
    REC_GetRenderState,
    REC_SetTexture,
    REC_SetTextureStageState,
    REC_GetTextureStageState,
    REC_SetSamplerState,
    REC_GetSamplerState,
    REC_BeginStateBlock,
    REC_EndStateBlock,
    REC_CreateStateBlock,
    REC_SetVertexShader,
    REC_SetFVF,
    REC_SetStreamSource,
    REC_SetIndices,
    REC_DrawPrimitive,
    REC_DrawIndexedPrimitive,
    REC_ReadSurface,
    // the objects the device made (`target` names the object)
    REC_AddRef,
    REC_Release,
    REC_GetDesc,
    REC_GetLevelCount,
    REC_GetLevelDesc,
    REC_GetSurfaceLevel,
    REC_LockRect,
    REC_UnlockRect,
    REC_GenerateMipSubLevels,
    REC_Lock,
    REC_Unlock,
    REC_Capture,
    REC_Apply,
    // IDirect3D9
    REC_GetAdapterModeCount,
    REC_EnumAdapterModes,
    REC_GetAdapterDisplayMode,
    REC_CreateDevice,
};

// One call. `a` holds the integer arguments in the order of the call
// (enums, flags, counts, colours; Clear's z and the float states are in `f`
// and in `a` as their bit pattern), `object` the object argument or the
// object a creation / GetRenderTarget / GetSurfaceLevel handed out.
struct RecCall {
    RecOp op;
    const char* name;    // "SetRenderState"
    const void* target;  // the object whose method it is (null: device / IDirect3D9)
    uint32_t a[6];
    int count;  // how many of a[] are used
    float f;    // Clear's z
    const void* object;
    D3DMATRIX matrix;               // SetTransform / GetTransform
    D3DMATERIAL9 material;          // SetMaterial
    D3DLIGHT9 light;                // SetLight
    D3DVIEWPORT9 viewport;          // SetViewport
    D3DPRESENT_PARAMETERS params;   // CreateDevice
    std::vector<uint8_t> vertices;  // draws: the vertex bytes the draw reads, as they were then
    std::vector<uint32_t> indices;  // indexed draws: the indices it reads
    HRESULT result;
    ULONG refs;        // AddRef / Release: the count returned
    bool recording;    // made between BeginStateBlock and EndStateBlock
    std::string text;  // "SetRenderState(D3DRS_CULLMODE, 3)"
};

// What RecordingDevice::texts lists besides state changes, creations, draws,
// scene and target calls (which are always listed).
enum {
    REC_WITH_QUERIES = 1,    // Get*/GetDesc/GetLevelCount/GetLevelDesc/EnumAdapterModes...
    REC_WITH_REFCOUNTS = 2,  // AddRef / Release
};

// Fault injection: called before a call takes effect. A failing result makes
// the call fail with it and have no effect (creations hand out null).
typedef std::function<HRESULT(const RecCall& call)> RecInject;

struct RecDeviceImpl;

struct RecordingDevice final : IDirect3DDevice9 {
    std::vector<RecCall> calls;
    RecInject inject;
    int over_releases = 0;

    // The log as text lines; see the REC_WITH_* flags.
    std::vector<std::string> texts(int with = 0) const;
    // Forget the log so far (objects and state stay).
    void clear_log() { calls.clear(); }
    // "tex3", "tex3.0" (level 0 of tex3), "vb4", "ib5", "sb6", "backbuffer",
    // "NULL", or "?" for a pointer this device did not make.
    std::string name_of(const void* object) const;
    // Current count of an object this device made; -1 for anything else.
    long refcount(const void* object) const;
    // Objects made by this device (not counting the back buffer) still referenced.
    int live_objects() const;
    // The memory behind a buffer this device made (null otherwise).
    uint8_t* buffer_memory(const void* buffer, UINT* length = nullptr) const;
    IDirect3DSurface9* back_buffer() const;  // no reference added
    // The texture a stage holds now (no reference added), state blocks'
    // applies included; null for none.
    IDirect3DTexture9* texture(DWORD stage) const;
    // Everything the device would draw with now.
    const D3dStateValues& state() const;

    // IUnknownLike
    ULONG AddRef() override;
    ULONG Release() override;

    // IDirect3DDevice9
    HRESULT EvictManagedResources() override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* shared) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               HANDLE* shared) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                              HANDLE* shared) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirty) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DTexture9* texture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT BeginStateBlock() override;
    HRESULT EndStateBlock(IDirect3DStateBlock9** block) override;
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) override;
    HRESULT SetVertexShader(void* shader) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start_vertex, UINT primitive_count) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base_vertex, UINT min_index, UINT num_vertices,
                                 UINT start_index, UINT primitive_count) override;
    HRESULT ReadSurface(IDirect3DSurface9* surface, void* pixels, UINT pitch) override;

    RecDeviceImpl* impl;  // state and objects

  private:
    friend RecordingDevice* recording_device_create(UINT, UINT, D3DFORMAT);
    friend struct RecDeviceImpl;
    RecordingDevice();
    ~RecordingDevice() override;
};

// A device with one reference, whose back buffer is width x height in format
// (its render target 0 and viewport at the start).
RecordingDevice* recording_device_create(UINT width = 640, UINT height = 480, D3DFORMAT format = D3DFMT_X8R8G8B8);

// An adapter for display tests: lists `modes`, reports `desktop` as the current
// mode and answers CreateDevice with recording devices (each also kept in
// `devices` with a reference, so a test can read its log after the code under
// test released it). Its own calls are logged in `calls`.
struct RecordingD3D final : IDirect3D9 {
    std::vector<D3DDISPLAYMODE> modes;  // default: 640x480, 800x600, 1024x768 in X8R8G8B8 and R5G6B5
    D3DDISPLAYMODE desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
    RecInject inject;         // for the adapter's own calls
    RecInject device_inject;  // given to every device it makes
    std::vector<RecCall> calls;
    std::vector<RecordingDevice*> devices;

    std::vector<std::string> texts(int with = REC_WITH_QUERIES) const;

    ULONG AddRef() override;
    ULONG Release() override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus_window, DWORD behaviour,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override;

  private:
    friend RecordingD3D* recording_d3d_create();
    ULONG refs = 1;
    RecordingD3D();
    ~RecordingD3D() override;
};

RecordingD3D* recording_d3d_create();

// Printable form of a call (what RecCall::text holds); exposed for tests that
// build expected lines.
std::string rec_render_state_name(DWORD state);
