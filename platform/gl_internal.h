// Inside the OpenGL device only: the objects behind the Direct3D 9-shaped
// interface and the state they share. Nothing outside platform/gl_*.cpp
// includes this.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/d3d9.h"
#include "platform/d3d_state.h"
#include "platform/draw_probe.h"
#include "platform/rehearsal.h"

struct GlDevice;

// Resources that own GL objects link themselves into their device, so that a
// device released before them can delete their GL objects while its context
// still exists, and they know not to touch GL afterwards.
struct GlResourceLink {
    GlDevice* device = nullptr;
    GlResourceLink* prev = nullptr;
    GlResourceLink* next = nullptr;
    virtual void gl_release() = 0;  // delete GL objects; the device goes away

  protected:
    ~GlResourceLink() = default;
};

void gl_link(GlDevice* device, GlResourceLink* r);
void gl_unlink(GlResourceLink* r);

struct GlTexture;

struct GlSurface final : IDirect3DSurface9 {
    GlTexture* owner = nullptr;  // null for the back buffer
    GlDevice* device = nullptr;  // back buffer only
    UINT level = 0;
    UINT width = 0, height = 0;  // in the show's pixels, as Direct3D reports them
    UINT scale = 1;              // device pixels per show pixel a side (render_scale.h)
    D3DFORMAT format = D3DFMT_UNKNOWN;
    GLuint texture = 0;          // the GL texture holding the pixels
    GLuint fbo = 0;              // created the first time it becomes a render target
    GLuint fbo_colour = 0;       // the same without the depth buffer, for draws that leave depth alone
    std::atomic<ULONG> refs{1};  // back buffer only; texture levels share the texture's count

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
};

struct GlTexture final : IDirect3DTexture9, GlResourceLink {
    std::atomic<ULONG> refs{1};
    UINT width = 0, height = 0, levels = 0;  // levels as GL holds them
    UINT scale = 1;                          // a render target of the back buffer's size takes the device's
    UINT visible_levels = 0;                 // what GetLevelCount reports
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_MANAGED;
    GLuint name = 0;
    bool mips_dirty = false;        // level 0 changed since the chain was built
    GlSurface* surfaces = nullptr;  // one per GL level
    uint8_t** shadow = nullptr;     // CPU copy per level while locked (kept after a second lock)
    uint8_t* lock_count = nullptr;  // locks seen per level
    int locked_level = -1;
    bool lock_readonly = false;

    ULONG AddRef() override;
    ULONG Release() override;
    DWORD GetLevelCount() override;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    void GenerateMipSubLevels() override;
    void gl_release() override;
    ~GlTexture();
};

// Vertex and index buffers are memory that Unlock uploads.
struct GlBuffer final : IDirect3DVertexBuffer9, IDirect3DIndexBuffer9, GlResourceLink {
    std::atomic<ULONG> refs{1};
    UINT size = 0;
    DWORD fvf = 0;
    bool index = false;
    uint8_t* memory = nullptr;  // while locked, and kept for buffers locked again and again
    uint8_t locks = 0;          // locks seen (up to 255)
    GLuint name = 0;
    bool locked = false;
    bool readonly_lock = false;
    UINT dirty_begin = 0, dirty_end = 0;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    void gl_release() override;
    ~GlBuffer();
};

inline GlBuffer* gl_buffer(IDirect3DVertexBuffer9* b) { return static_cast<GlBuffer*>(b); }
inline GlBuffer* gl_buffer(IDirect3DIndexBuffer9* b) { return static_cast<GlBuffer*>(b); }

// ------------------------------------------------------------------ state

// Linked like a resource so that a block outliving its device fails its
// calls instead of reaching a freed device.
struct GlStateBlock final : IDirect3DStateBlock9, GlResourceLink {
    std::atomic<ULONG> refs{1};
    D3dStateBlockSet set{};

    void gl_release() override { gl_unlink(this); }

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Capture() override;
    HRESULT Apply() override;
    ~GlStateBlock();
};

// ------------------------------------------------------------------ shaders

// The states that change the generated program's code. Every field is a byte
// so the key has no padding and compares and hashes as plain memory.
struct GlStageKey {
    uint8_t colorop, carg1, carg2, alphaop, aarg1, aarg2;
    uint8_t texgen;     // 0 vertex coordinates, 1 camera normal, 2 camera position, 3 reflection vector
    uint8_t coord_set;  // which vertex coordinate set
    uint8_t xform;      // transform count (0 = none); bit 7: projected
    uint8_t has_texture;
    uint8_t repeats;  // 1 + the earlier stage whose sample this one would repeat exactly, else 0
};

struct GlShaderKey {
    uint8_t has_normal, has_diffuse, tex_sets;
    uint8_t lighting, normalize, specular, light_count;
    uint8_t light_type[D3D_MAX_LIGHTS];  // 0 point, 1 directional
    uint8_t diffuse_vertex, ambient_vertex, specular_vertex, emissive_vertex;
    uint8_t fog;  // 0 none, 1 eye depth, 2 device depth
    uint8_t stage_count;
    GlStageKey stage[D3D_MAX_STAGES];
};

struct GlShaderKeyHash {
    size_t operator()(const GlShaderKey& k) const;
};
struct GlShaderKeyEq {
    bool operator()(const GlShaderKey& a, const GlShaderKey& b) const;
};

// Everything besides the program's key that a software rasteriser makes new
// code for: the fixed state of blending, depth and culling, the primitive,
// the vertex layout and each sampled stage's filters, wrapping and texel
// layout. Bytes only, compared and hashed as plain memory.
struct GlRehearsalKey {
    GlShaderKey shader;
    uint8_t mode, blend, src, dst, op, depth_test, depth_write, depth_func, cull;
    uint8_t stride, fvf_low, fvf_high;
    uint8_t sampler[D3D_MAX_STAGES][6];  // mag, min, mip, wrap u, wrap v, no alpha
};

struct GlRehearsalKeyHash {
    size_t operator()(const GlRehearsalKey& k) const;
};
struct GlRehearsalKeyEq {
    bool operator()(const GlRehearsalKey& a, const GlRehearsalKey& b) const;
};

enum GlUniformGroup { UG_XFORM, UG_LIGHT, UG_TEXMAT, UG_PIXEL, UG_COUNT };

struct GlProgram {
    GLuint name = 0;
    uint32_t seen[UG_COUNT] = {};  // group versions last uploaded
    GLint wv, proj, nrm, half;
    GLint mat_d, mat_a, mat_s, mat_e, power, ambient;
    GLint lpos, ld, ls, la, latt;
    GLint texmat[D3D_MAX_STAGES];
    GLint tfactor, fog_color, fog_range;
};

// Builds and links the program for a key; null (with the source and log
// printed) when the driver refuses it.
GlProgram* gl_program_build(const GlShaderKey& key);
void gl_program_free(GlProgram* p);

// ------------------------------------------------------------------ device

struct GlSamplerCache {
    GLint mag = -1, min = -1, wrap_s = -1, wrap_t = -1;
};

struct GlDevice final : IDirect3DDevice9 {
    std::atomic<ULONG> refs{1};
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GlResourceLink* resources = nullptr;

    GlSurface* back_buffer = nullptr;
    GLuint depth_rb = 0;
    UINT scale = 1;               // of the back buffer, the depth buffer and the targets of the back buffer's size
    GlSurface* target = nullptr;  // holds a reference
    UINT present_interval = 0;

    D3dState state{};                   // the shadow copy, and the block being recorded
    GlStateBlock* recording = nullptr;  // the block object around state.recording

    // translation to GL
    GLuint vao = 0;
    GLuint samplers[D3D_MAX_STAGES] = {};
    GlSamplerCache sampler_cache[D3D_MAX_STAGES];
    GLuint bound_texture[D3D_MAX_STAGES] = {};
    GLuint bound_fbo = ~0u;
    GlBuffer* bound_vb = nullptr;
    GlBuffer* bound_ib = nullptr;
    UINT bound_vb_offset = ~0u, bound_stride = ~0u;
    DWORD bound_fvf = ~0u;
    struct {
        int blend = -1;
        GLenum src = 0, dst = 0, op = 0;
        int depth_test = -1, depth_write = -1;
        GLenum depth_func = 0;
        int cull = -1;
        GLenum cull_face = 0;
        GLint vp[4] = {-1, -1, -1, -1};  // in device pixels
        UINT point_size = 1;
        float depth_range[2] = {-1, -1};
    } gl;
    uint32_t version[UG_COUNT] = {1, 1, 1, 1};
    GlShaderKey last_key{};
    GlProgram* last_program = nullptr;
    GLuint current_program = 0;
    std::unordered_map<GlShaderKey, GlProgram*, GlShaderKeyHash, GlShaderKeyEq> programs;
    bool has_depth = false;
    // The diagnostic per-draw measurement (draw_probe.h); off unless set.
    DrawProbe probe = nullptr;
    void* probe_user = nullptr;
    GLuint probe_queries[2] = {};  // time elapsed, samples passed
    double probe_start = 0, probe_cpu_start = 0;
    bool rehearsing = false;   // rehearsal.h: draws touch one pixel, clears nothing
    int rehearse_allowed = 0;  // new combinations still to be drawn in this slice
    int rehearse_drawn = 0, rehearse_left_out = 0;
    std::unordered_set<GlRehearsalKey, GlRehearsalKeyHash, GlRehearsalKeyEq> rehearsed;

    ULONG AddRef() override;
    ULONG Release() override;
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

    ~GlDevice();
};

// Two devices may exist for a moment (a display reopened): every entry that
// touches GL makes its own context current first.
inline void gl_current(GlDevice* d) {
    if (SDL_GL_GetCurrentContext() != d->context) SDL_GL_MakeCurrent(d->window, d->context);
}

// gl_device.cpp
GlDevice* gl_device_create(SDL_Window* window, const D3DPRESENT_PARAMETERS* params);
// Binds the surface's framebuffer, made when first needed: with the depth
// buffer attached, or without it for work that neither tests nor writes depth.
void gl_bind_target_fbo(GlDevice* d, GlSurface* s, bool with_depth = true);
// Deletes the surface's framebuffers.
void gl_delete_target_fbos(GlDevice* d, GlSurface* s);
void gl_texture_mark_rendered(GlSurface* s);
// Whether a texture renders at the device's scale: a single-level render
// target of the back buffer's size.
bool gl_texture_follows_scale(const GlTexture* t, const GlSurface* back_buffer);
// Gives the texture's GL levels their storage at its scale: a render target
// starts black, anything else undefined.
void gl_texture_storage(GlDevice* d, GlTexture* t);
// render_scale_set for the OpenGL device; 0 leaves it as it was.
int gl_device_rescale(GlDevice* d, UINT scale);
// Where Present puts a bw x bh picture in a dw x dh drawable.
void gl_letterbox(int dw, int dh, int bw, int bh, int* x, int* y, int* w, int* h);
// Sets the swap interval through `set` (shaped as SDL_GL_SetSwapInterval):
// 0 without vsync; with it adaptive (-1) first, plain (1) where adaptive is
// refused. Returns the interval in force, 0 when every one was refused.
int gl_swap_interval(int (*set)(int), int vsync);
// What a new device sets its interval with; null restores SDL's (tests).
void gl_set_swap_function(int (*set)(int));

// gl_draw.cpp
// Around a draw or clear while a probe is set: a finish and the queries
// before, and after them the sample handed to the probe.
void gl_probe_begin(GlDevice* d);
void gl_probe_end(GlDevice* d, const char* what, unsigned primitives, uint64_t cleared_pixels);
HRESULT gl_draw(GlDevice* d, D3DPRIMITIVETYPE type, UINT first, UINT primitives, bool indexed, INT base_vertex);

// The FVF layout: offsets in bytes, -1 when absent.
struct GlFvfLayout {
    int stride, normal, diffuse, specular, tex;
    int tex_sets;
};
bool gl_fvf_layout(DWORD fvf, GlFvfLayout* out);

// A float render state's value: Direct3D keeps it in the DWORD's bits.
inline float gl_float_of(DWORD bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
}
// Whether a stage with this colour operation and arguments samples its texture.
bool gl_stage_reads_texture(DWORD op, DWORD a1, DWORD a2);
