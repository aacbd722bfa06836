// The OpenGL device: creation, the Set* calls (kept by the shared state
// model), render targets, Clear, Present and read-back. Draws live in
// gl_draw.cpp, state blocks in gl_stateblock.cpp.
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/gl_internal.h"
#include "platform/screen.h"
#include "platform/window_sdl.h"

// ------------------------------------------------------------------ creation

static GlSurface* make_back_buffer(GlDevice* d, UINT w, UINT h, D3DFORMAT format) {
    auto* s = new (std::nothrow) GlSurface;
    if (!s) return nullptr;
    s->device = d;
    s->width = w;
    s->height = h;
    // 16-bit back-buffer formats render as 8 bits a channel: the picture is
    // the same apart from quantisation, and every target stays one format.
    s->format = format == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : format;
    // The texture holds the picture at the surface's scale: width * scale by height * scale
    // texels.
    glGenTextures(1, &s->texture);
    glBindTexture(GL_TEXTURE_2D, s->texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w * s->scale, h * s->scale, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // Leaves one mip level, so the texture is complete for sampling and for framebuffer use
    // without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    return s;
}

// Tests can replace this setter; gl_set_swap_function(nullptr) restores SDL's own.
static int (*swap_function)(int) = SDL_GL_SetSwapInterval;

void gl_set_swap_function(int (*set)(int)) { swap_function = set ? set : SDL_GL_SetSwapInterval; }

// Returns the interval that took effect: 0 off, -1 adaptive, 1 plain. A setter returns 0 on
// success. When vsync is wanted but both -1 and 1 fail, the result is 0, the same as off.
int gl_swap_interval(int (*set)(int), int vsync) {
    if (!vsync) {
        set(0);
        return 0;
    }
    // Adaptive sync waits for the retrace like plain sync, but a frame that
    // missed it goes out at once instead of stalling a whole refresh, which
    // the music clock would show as a jump. Not every driver offers it.
    if (set(-1) == 0) return -1;
    if (set(1) == 0) return 1;
    return 0;
}

// The new context is made current before any GL call. Each failure after the device exists goes
// through Release, and the destructor frees the context and whatever GL objects were made.
GlDevice* gl_device_create(SDL_Window* window, const D3DPRESENT_PARAMETERS* p) {
    SDL_GLContext ctx = SDL_GL_CreateContext(window);
    if (!ctx) {
        fprintf(stderr, "platform: no OpenGL 3.3 context: %s\n", SDL_GetError());
        return nullptr;
    }
    SDL_GL_MakeCurrent(window, ctx);
    auto* d = new (std::nothrow) GlDevice;
    if (!d) {
        SDL_GL_DeleteContext(ctx);
        return nullptr;
    }
    d->window = window;
    d->context = ctx;
    UINT w = p->BackBufferWidth, h = p->BackBufferHeight;
    // A zero size in the parameters takes the window's size. For example, 0 x 0 with an 800 x 600
    // window gives an 800 x 600 back buffer; a window reporting 0 x 0 falls back to 640 x 480.
    if (w == 0 || h == 0) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window, &ww, &wh);
        w = ww > 0 ? ww : SCREEN_WIDTH;
        h = wh > 0 ? wh : SCREEN_HEIGHT;
    }
    d->present_interval = p->PresentationInterval;
    // Headless runs (tests, capture) must never wait for a retrace.
    bool headless = strcmp(SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "", "offscreen") == 0;
    gl_swap_interval(swap_function, !headless && p->PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE);

    glDisable(GL_DITHER);
    // ReadSurface changes pack alignment to 1 for its reads and puts it back to the 4 set here.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // One vertex array object and one sampler object per stage stay bound for the device's
    // lifetime, each sampler on its own texture unit.
    glGenVertexArrays(1, &d->vao);
    glBindVertexArray(d->vao);
    glGenSamplers(D3D_MAX_STAGES, d->samplers);
    for (int i = 0; i < D3D_MAX_STAGES; i++) glBindSampler(i, d->samplers[i]);

    d->back_buffer = make_back_buffer(d, w, h, p->BackBufferFormat);
    if (!d->back_buffer) {
        d->Release();
        return nullptr;
    }
    if (p->EnableAutoDepthStencil) {
        glGenRenderbuffers(1, &d->depth_rb);
        glBindRenderbuffer(GL_RENDERBUFFER, d->depth_rb);
        // Storage is at scale 1 here. gl_device_rescale resizes it with the back buffer.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        d->has_depth = true;
    }
    d3d_state_init(&d->state, w, h, d->has_depth);
    d->programs.reserve(64);
    // The device keeps its own reference to its current target, separate from back_buffer's. The
    // destructor and SetRenderTarget release it.
    d->target = d->back_buffer;
    d->target->AddRef();
    gl_bind_target_fbo(d, d->target);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        fprintf(stderr, "platform: the back buffer is not a complete framebuffer\n");
        d->Release();
        return nullptr;
    }
    return d;
}

// Returns 0 and changes nothing when the scaled back buffer would exceed the smaller of the
// texture and renderbuffer limits. The product is taken in 64 bits so it cannot overflow; 640 x
// 480 at scale 4 needs 2560 x 1920. The same scale returns 1 with no work.
int gl_device_rescale(GlDevice* d, UINT scale) {
    gl_current(d);
    GlSurface* bb = d->back_buffer;
    GLint most = 0, most_rb = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &most_rb);
    if (most_rb < most) most = most_rb;
    if ((uint64_t)bb->width * scale > (uint64_t)most || (uint64_t)bb->height * scale > (uint64_t)most) return 0;
    if (scale == d->scale) return 1;
    d->scale = scale;
    bb->scale = scale;
    glBindTexture(GL_TEXTURE_2D, bb->texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, bb->width * scale, bb->height * scale, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 nullptr);
    d->bound_texture[0] = 0;  // whatever the draws had on unit 0 is no longer what GL has
    if (d->depth_rb) {
        glBindRenderbuffer(GL_RENDERBUFFER, d->depth_rb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, bb->width * scale, bb->height * scale);
    }
    // Targets made before the change follow it, so the order of the calls
    // does not decide which targets are sharp.
    for (GlResourceLink* r = d->resources; r; r = r->next) {
        auto* t = dynamic_cast<GlTexture*>(r);
        if (!t || !gl_texture_follows_scale(t, bb)) continue;
        t->scale = scale;
        gl_texture_storage(d, t);
    }
    // Every draw recomputes the viewport in device pixels, and the back
    // buffer starts black as a new one would.
    d->gl.vp[0] = -1;
    gl_bind_target_fbo(d, bb);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    return 1;
}

// Each surface has two framebuffers, created on first use: one with the device's depth-stencil
// renderbuffer and one colour only. bound_fbo caches the binding, so a repeated bind issues no GL
// call.
void gl_bind_target_fbo(GlDevice* d, GlSurface* s, bool with_depth) {
    // llvmpipe works on the tiles of a bound depth buffer even for draws that
    // have depth testing off: without it the radial blur's nine full-screen
    // quads take a tenth less processor time.
    with_depth = with_depth && d->depth_rb;
    // A reference into the surface, so glGenFramebuffers stores the new name in the surface
    // itself.
    GLuint& fbo = with_depth ? s->fbo : s->fbo_colour;
    if (!fbo) {
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->texture, s->level);
        if (with_depth)
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, d->depth_rb);
        d->bound_fbo = fbo;
        return;
    }
    if (d->bound_fbo != fbo) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        d->bound_fbo = fbo;
    }
}

void gl_delete_target_fbos(GlDevice* d, GlSurface* s) {
    if (s->fbo) glDeleteFramebuffers(1, &s->fbo);
    if (s->fbo_colour) glDeleteFramebuffers(1, &s->fbo_colour);
    s->fbo = s->fbo_colour = 0;
    // ~0u matches no framebuffer name. The next bind therefore reaches GL even if GL hands a
    // deleted name out again.
    d->bound_fbo = ~0u;
}

ULONG GlDevice::AddRef() { return ++refs; }

ULONG GlDevice::Release() {
    ULONG n = --refs;
    if (n == 0) delete this;
    return n;
}

GlDevice::~GlDevice() {
    // Made current first, so every GL deletion below acts on this device's context.
    if (context) SDL_GL_MakeCurrent(window, context);
    if (d3d_state_end(&state)) recording->Release();
    recording = nullptr;
    d3d_state_release(&state);
    if (target) target->Release();
    target = nullptr;
    // Whatever is still alive loses its GL objects now, while the context
    // exists; the objects themselves stay valid until their last Release.
    while (resources) resources->gl_release();
    if (back_buffer) {
        gl_delete_target_fbos(this, back_buffer);
        if (back_buffer->texture) glDeleteTextures(1, &back_buffer->texture);
        back_buffer->texture = 0;
        back_buffer->device = nullptr;
        // Anyone still holding the back buffer keeps an object with texture 0 and no device.
        back_buffer->Release();
    }
    for (auto& kv : programs) gl_program_free(kv.second);
    programs.clear();
    // Both query names are made together, so the first stands for the pair.
    if (probe_queries[0]) glDeleteQueries(2, probe_queries);
    if (depth_rb) glDeleteRenderbuffers(1, &depth_rb);
    if (samplers[0]) glDeleteSamplers(D3D_MAX_STAGES, samplers);
    if (vao) glDeleteVertexArrays(1, &vao);
    if (context) SDL_GL_DeleteContext(context);
}

// Nothing is done in these three calls; they always succeed.
HRESULT GlDevice::EvictManagedResources() { return D3D_OK; }
HRESULT GlDevice::BeginScene() { return D3D_OK; }
HRESULT GlDevice::EndScene() { return D3D_OK; }

// ------------------------------------------------------------------ state

// The shared model stores and checks every value; the device only hears which
// uniform groups a change it draws with makes stale. While a block records,
// the device's values are untouched and nothing goes stale.

HRESULT GlDevice::SetTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) {
    // Transform slots up to XF_PROJECTION feed the transform uniforms. Higher slots are texture
    // matrices.
    HRESULT hr = d3d_state_set_transform(&state, t, m);
    if (hr == D3D_OK && !recording) {
        int slot = d3d_state_transform_slot(t);
        if (slot <= XF_PROJECTION) {
            version[UG_XFORM]++;
            if (slot == XF_VIEW) version[UG_LIGHT]++;  // light positions follow the view
        } else {
            version[UG_TEXMAT]++;
        }
    }
    return hr;
}

HRESULT GlDevice::GetTransform(D3DTRANSFORMSTATETYPE t, D3DMATRIX* m) { return d3d_state_get_transform(&state, t, m); }

HRESULT GlDevice::SetViewport(const D3DVIEWPORT9* v) {
    HRESULT hr = d3d_state_set_viewport(&state, v);
    if (hr == D3D_OK && !recording) version[UG_XFORM]++;
    return hr;
}

HRESULT GlDevice::GetViewport(D3DVIEWPORT9* v) { return d3d_state_get_viewport(&state, v); }

HRESULT GlDevice::SetMaterial(const D3DMATERIAL9* m) {
    HRESULT hr = d3d_state_set_material(&state, m);
    if (hr == D3D_OK && !recording) version[UG_LIGHT]++;
    return hr;
}

HRESULT GlDevice::GetMaterial(D3DMATERIAL9* m) { return d3d_state_get_material(&state, m); }

HRESULT GlDevice::SetLight(DWORD index, const D3DLIGHT9* l) {
    HRESULT hr = d3d_state_set_light(&state, index, l);
    if (hr == D3D_OK && !recording) version[UG_LIGHT]++;
    return hr;
}

HRESULT GlDevice::LightEnable(DWORD index, BOOL enable) {
    HRESULT hr = d3d_state_light_enable(&state, index, enable);
    if (hr == D3D_OK && !recording) version[UG_LIGHT]++;
    return hr;
}

HRESULT GlDevice::SetRenderState(D3DRENDERSTATETYPE rs, DWORD value) {
    HRESULT hr = d3d_state_set_render_state(&state, rs, value);
    // Only the states listed below raise a uniform group's version here. Any other state raises
    // none.
    if (hr != D3D_OK || recording) return hr;
    switch (rs) {
        case D3DRS_AMBIENT:
            version[UG_LIGHT]++;
            break;
        case D3DRS_TEXTUREFACTOR:
        case D3DRS_FOGCOLOR:
        case D3DRS_FOGSTART:
        case D3DRS_FOGEND:
            version[UG_PIXEL]++;
            break;
        default:
            break;
    }
    return hr;
}

HRESULT GlDevice::GetRenderState(D3DRENDERSTATETYPE rs, DWORD* value) {
    return d3d_state_get_render_state(&state, rs, value);
}

// Textures, stage and sampler states, shaders, FVF, streams and indices only go into the shared
// model. None of them raises a uniform version.
HRESULT GlDevice::SetTexture(DWORD stage, IDirect3DTexture9* texture) {
    return d3d_state_set_texture(&state, stage, texture);
}

HRESULT GlDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    return d3d_state_set_stage_state(&state, stage, type, value);
}

HRESULT GlDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    return d3d_state_get_stage_state(&state, stage, type, value);
}

HRESULT GlDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    return d3d_state_set_sampler_state(&state, sampler, type, value);
}

HRESULT GlDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    return d3d_state_get_sampler_state(&state, sampler, type, value);
}

HRESULT GlDevice::SetVertexShader(void* shader) { return d3d_state_set_vertex_shader(&state, shader); }

HRESULT GlDevice::SetFVF(DWORD fvf) { return d3d_state_set_fvf(&state, fvf); }

HRESULT GlDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    return d3d_state_set_stream_source(&state, stream, buffer, offset, stride);
}

HRESULT GlDevice::SetIndices(IDirect3DIndexBuffer9* buffer) { return d3d_state_set_indices(&state, buffer); }

// ------------------------------------------------------------------ targets

static GlSurface* as_surface(IDirect3DSurface9* s) { return static_cast<GlSurface*>(s); }

HRESULT GlDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    // Accepts only the back buffer, or a surface of a render-target texture whose owner still has
    // a device.
    if (index != 0 || !surface) return D3DERR_INVALIDCALL;
    GlSurface* s = as_surface(surface);
    bool is_target = s == back_buffer || (s->owner && (s->owner->usage & D3DUSAGE_RENDERTARGET) && s->owner->device);
    if (!is_target) return D3DERR_INVALIDCALL;
    // AddRef comes before Release, so setting the current target again cannot drop its last
    // reference. The transform version rises here even while a block records.
    s->AddRef();
    if (target) target->Release();
    target = s;
    d3d_state_set_target(&state, s->width, s->height);
    version[UG_XFORM]++;
    return D3D_OK;
}

HRESULT GlDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (index != 0 || !target) return D3DERR_INVALIDCALL;
    // The caller receives a reference of its own and must release it.
    target->AddRef();
    *surface = target;
    return D3D_OK;
}

HRESULT GlDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    gl_current(this);
    // Depth and stencil bits are dropped when the device has no depth buffer. With nothing left to
    // clear, or while rehearsing, the call succeeds without touching GL.
    if (count && !rects) return D3DERR_INVALIDCALL;
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
    if (has_depth && (flags & D3DCLEAR_ZBUFFER)) mask |= GL_DEPTH_BUFFER_BIT;
    if (has_depth && (flags & D3DCLEAR_STENCIL)) mask |= GL_STENCIL_BUFFER_BIT;
    if (!mask || rehearsing) return D3D_OK;
    gl_bind_target_fbo(this, target, (mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) != 0);
    // Clear ignores the write masks the draws use.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    // The colour is ARGB. For example, 0xFF336699 clears to red 0.2, green 0.4, blue 0.6 and alpha
    // 1.
    glClearColor(((color >> 16) & 255) / 255.0f, ((color >> 8) & 255) / 255.0f, (color & 255) / 255.0f,
                 ((color >> 24) & 255) / 255.0f);
    glClearDepth(z < 0 ? 0 : z > 1 ? 1 : z);
    glClearStencil((GLint)(stencil & 0xFF));
    glEnable(GL_SCISSOR_TEST);
    // Rows are stored top first, so a rectangle's y needs no flip; the
    // rectangles are in the show's pixels, the scissor in the target's.
    const D3DVIEWPORT9& v = state.current.viewport;
    const int sc = (int)target->scale;
    // Each rectangle is clipped to the viewport, then scaled. For example, x from -10 to 100 in a
    // viewport from 0 to 640 at scale 2 becomes a scissor of x 0, width 200. Empty results are
    // skipped.
    int vx0 = (int)v.X, vy0 = (int)v.Y, vx1 = (int)(v.X + v.Width), vy1 = (int)(v.Y + v.Height);
    if (probe) gl_probe_begin(this);
    if (count == 0) {
        glScissor(vx0 * sc, vy0 * sc, (vx1 - vx0) * sc, (vy1 - vy0) * sc);
        glClear(mask);
    } else {
        for (DWORD i = 0; i < count; i++) {
            int x0 = rects[i].x1 > vx0 ? rects[i].x1 : vx0, y0 = rects[i].y1 > vy0 ? rects[i].y1 : vy0;
            int x1 = rects[i].x2 < vx1 ? rects[i].x2 : vx1, y1 = rects[i].y2 < vy1 ? rects[i].y2 : vy1;
            if (x1 <= x0 || y1 <= y0) continue;
            glScissor(x0 * sc, y0 * sc, (x1 - x0) * sc, (y1 - y0) * sc);
            glClear(mask);
        }
    }
    if (probe) {
        char what[64];
        snprintf(what, sizeof what, "clear %ux%u%s%s", target->width, target->height,
                 (mask & GL_COLOR_BUFFER_BIT) ? " colour" : "", (mask & GL_DEPTH_BUFFER_BIT) ? " depth" : "");
        // The reported pixel count is the whole viewport area times scale squared, even when the
        // rectangles cover less.
        gl_probe_end(this, what, 0, (uint64_t)(vx1 - vx0) * (uint64_t)(vy1 - vy0) * (uint64_t)(sc * sc));
    }
    glDisable(GL_SCISSOR_TEST);
    gl_texture_mark_rendered(target);
    // The draw path set the masks from the render states; have it set them again.
    gl.depth_write = -1;
    return D3D_OK;
}

// For example, a 1920 x 1080 window and a 640 x 480 picture give scale 2.25. That makes a 1440 x
// 1080 picture at x 240, y 0.
void gl_letterbox(int dw, int dh, int bw, int bh, int* x, int* y, int* w, int* h) {
    // The largest rectangle of the picture's shape that fits, centred.
    double sx = (double)dw / bw, sy = (double)dh / bh;
    double sc = sx < sy ? sx : sy;
    *w = (int)(bw * sc + 0.5);
    *h = (int)(bh * sc + 0.5);
    if (*w > dw) *w = dw;
    if (*h > dh) *h = dh;
    *x = (dw - *w) / 2;
    *y = (dh - *h) / 2;
}

HRESULT GlDevice::Present(const RECT*, const RECT*, HWND, const void*) {
    gl_current(this);
    int dw = 0, dh = 0;
    window_drawable_size(window, &dw, &dh);
    GlSurface* bb = back_buffer;
    // A window with no drawable area is neither drawn nor swapped.
    if (dw > 0 && dh > 0) {
        int x, y, w, h;
        const int bw = (int)(bb->width * bb->scale), bh = (int)(bb->height * bb->scale);
        gl_letterbox(dw, dh, bw, bh, &x, &y, &w, &h);
        gl_bind_target_fbo(this, bb);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, bb->fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        // Clears the whole window first, so the bars around the letterboxed picture are black.
        glClear(GL_COLOR_BUFFER_BIT);
        // Our row 0 is the top; the window's is the bottom: flip while scaling.
        glBlitFramebuffer(0, 0, bw, bh, x, y + h, x + w, y, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // GL_FRAMEBUFFER now names the window, and the cache must agree so the next target bind
        // reaches GL.
        bound_fbo = 0;
        SDL_GL_SwapWindow(window);
    }
    return D3D_OK;
}

// Reads at device pixels, width * scale by height * scale, as BGRA with GL's row 0, the top row,
// first. pitch must hold at least 4 bytes per pixel. A texture surface whose owner has lost its
// device is refused.
HRESULT GlDevice::ReadSurface(IDirect3DSurface9* surface, void* pixels, UINT pitch) {
    if (!surface || !pixels) return D3DERR_INVALIDCALL;
    GlSurface* s = as_surface(surface);
    const UINT w = s->width * s->scale, h = s->height * s->scale;
    if (!s->texture || pitch < w * 4) return D3DERR_INVALIDCALL;
    if (s->owner && !s->owner->device) return D3DERR_INVALIDCALL;
    gl_current(this);
    gl_bind_target_fbo(this, s);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // A pitch that is a multiple of 4 becomes a row length in pixels and one read; a 2600-byte
    // pitch gives 650. Any other pitch reads one row at a time.
    if (pitch % 4 == 0) {
        glPixelStorei(GL_PACK_ROW_LENGTH, pitch / 4);
        glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    } else {
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        for (UINT y = 0; y < h; y++)
            glReadPixels(0, y, w, 1, GL_BGRA, GL_UNSIGNED_BYTE, static_cast<uint8_t*>(pixels) + (size_t)y * pitch);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return D3D_OK;
}

HRESULT GlDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start_vertex, UINT primitive_count) {
    return gl_draw(this, type, start_vertex, primitive_count, false, 0);
}

// The minimum index and vertex count are ignored. start_index and base_vertex go on to the shared
// draw path.
HRESULT GlDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base_vertex, UINT, UINT, UINT start_index,
                                       UINT primitive_count) {
    return gl_draw(this, type, start_index, primitive_count, true, base_vertex);
}
