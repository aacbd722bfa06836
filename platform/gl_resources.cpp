// Textures, their surfaces, and vertex/index buffers of the OpenGL device.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/gl_internal.h"

void gl_link(GlDevice* device, GlResourceLink* r) {
    r->device = device;
    r->prev = nullptr;
    r->next = device->resources;
    if (device->resources) device->resources->prev = r;
    device->resources = r;
}

void gl_unlink(GlResourceLink* r) {
    if (!r->device) return;
    if (r->prev) r->prev->next = r->next;
    else r->device->resources = r->next;
    if (r->next) r->next->prev = r->prev;
    r->prev = r->next = nullptr;
    r->device = nullptr;
}

// ------------------------------------------------------------------ surfaces

ULONG GlSurface::AddRef() {
    if (owner) return owner->AddRef();
    return ++refs;
}

ULONG GlSurface::Release() {
    if (owner) return owner->Release();
    ULONG n = --refs;
    if (n == 0) {
        // The back buffer outlives its device only as an empty shell.
        if (device) {
            gl_delete_target_fbos(device, this);
            if (texture) glDeleteTextures(1, &texture);
        }
        delete this;
    }
    return n;
}

HRESULT GlSurface::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    memset(desc, 0, sizeof *desc);
    desc->Format = format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = owner ? owner->usage : D3DUSAGE_RENDERTARGET;
    desc->Pool = owner ? owner->pool : D3DPOOL_DEFAULT;
    desc->Width = width;
    desc->Height = height;
    return D3D_OK;
}

// ------------------------------------------------------------------ textures

static UINT full_chain(UINT w, UINT h) {
    UINT n = 1;
    while (w > 1 || h > 1) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        n++;
    }
    return n;
}

static UINT level_size(UINT size, UINT level) {
    UINT s = size >> level;
    return s ? s : 1;
}

HRESULT GlDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DTexture9** out, HANDLE* shared) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (shared || width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
    // Every texture is four bytes a pixel here; 16-bit formats would need a
    // different LockRect layout, which nothing asks for.
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    UINT chain = full_chain(width, height);
    UINT gl_levels, visible;
    if (usage & D3DUSAGE_AUTOGENMIPMAP) {
        gl_levels = chain;  // the device owns the sub-levels; callers see one
        visible = 1;
    } else {
        gl_levels = (levels == 0 || levels > chain) ? chain : levels;
        visible = gl_levels;
    }

    auto* t = new (std::nothrow) GlTexture;
    if (!t) return E_OUTOFMEMORY;
    gl_current(this);
    t->width = width;
    t->height = height;
    t->levels = gl_levels;
    t->visible_levels = visible;
    t->usage = usage;
    t->format = format;
    t->pool = pool;
    t->surfaces = new (std::nothrow) GlSurface[gl_levels];
    t->shadow = static_cast<uint8_t**>(calloc(gl_levels, sizeof(uint8_t*)));
    t->lock_count = static_cast<uint8_t*>(calloc(gl_levels, 1));
    if (!t->surfaces || !t->shadow || !t->lock_count) {
        delete t;
        return E_OUTOFMEMORY;
    }
    if (gl_texture_follows_scale(t, back_buffer)) t->scale = scale;
    glGenTextures(1, &t->name);
    for (UINT l = 0; l < gl_levels; l++) {
        GlSurface& s = t->surfaces[l];
        s.owner = t;
        s.level = l;
        s.width = level_size(width, l);
        s.height = level_size(height, l);
        s.format = format;
        s.texture = t->name;
    }
    gl_texture_storage(this, t);
    gl_link(this, t);
    *out = t;
    return D3D_OK;
}

bool gl_texture_follows_scale(const GlTexture* t, const GlSurface* back_buffer) {
    // A target the size of the back buffer is a copy of the screen (drawn
    // into, then laid over it). Smaller ones keep their size, since their
    // coarseness is their look.
    return (t->usage & D3DUSAGE_RENDERTARGET) && t->levels == 1 && t->width == back_buffer->width &&
           t->height == back_buffer->height;
}

void gl_texture_storage(GlDevice* d, GlTexture* t) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t->name);
    d->bound_texture[0] = t->name;
    // Sizes are only known per level: every level exists from the start, so
    // the texture is complete for any sampler however many levels it has.
    for (UINT l = 0; l < t->levels; l++) {
        glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA8, level_size(t->width * t->scale, l),
                     level_size(t->height * t->scale, l), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        t->surfaces[l].scale = t->scale;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, t->levels - 1);
    if (t->format == D3DFMT_X8R8G8B8) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    if (t->usage & D3DUSAGE_RENDERTARGET) {
        // A fresh render target reads as black, not as whatever memory held.
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->name, 0);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glDeleteFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        d->bound_fbo = ~0u;
    }
}

ULONG GlTexture::AddRef() { return ++refs; }

ULONG GlTexture::Release() {
    ULONG n = --refs;
    if (n == 0) delete this;
    return n;
}

void GlTexture::gl_release() {
    GlDevice* d = device;
    if (!d) return;
    gl_current(d);
    for (UINT l = 0; l < levels && surfaces; l++) gl_delete_target_fbos(d, &surfaces[l]);
    for (int u = 0; u < D3D_MAX_STAGES; u++)
        if (d->bound_texture[u] == name) d->bound_texture[u] = 0;
    if (name) glDeleteTextures(1, &name);
    name = 0;
    d->bound_fbo = ~0u;
    gl_unlink(this);
}

GlTexture::~GlTexture() {
    gl_release();
    if (shadow)
        for (UINT l = 0; l < levels; l++) free(shadow[l]);
    free(shadow);
    free(lock_count);
    delete[] surfaces;
}

DWORD GlTexture::GetLevelCount() { return visible_levels; }

HRESULT GlTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level >= visible_levels) return D3DERR_INVALIDCALL;
    return surfaces[level].GetDesc(desc);
}

HRESULT GlTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= visible_levels) return D3DERR_INVALIDCALL;
    AddRef();
    *surface = &surfaces[level];
    return D3D_OK;
}

HRESULT GlTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (!locked) return D3DERR_INVALIDCALL;
    locked->pBits = nullptr;
    locked->Pitch = 0;
    if (level >= visible_levels || locked_level >= 0 || !device) return D3DERR_INVALIDCALL;
    // Render targets live on the GPU only, as in Direct3D's default pool.
    if (usage & D3DUSAGE_RENDERTARGET) return D3DERR_INVALIDCALL;
    UINT w = surfaces[level].width, h = surfaces[level].height;
    if (rect && (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
                 (UINT)rect->right > w || (UINT)rect->bottom > h))
        return D3DERR_INVALIDCALL;
    if (!shadow[level]) {
        // Fresh memory comes zeroed from the system: cheaper than clearing it.
        shadow[level] = static_cast<uint8_t*>(lock_count[level] ? malloc((size_t)w * h * 4) : calloc((size_t)w * h, 4));
        if (!shadow[level]) return E_OUTOFMEMORY;
        // A texture locked before holds pixels a partial write must keep.
        if (lock_count[level]) {
            gl_current(device);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, name);
            device->bound_texture[0] = name;
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            glGetTexImage(GL_TEXTURE_2D, level, GL_BGRA, GL_UNSIGNED_BYTE, shadow[level]);
        }
    }
    if (lock_count[level] < 255) lock_count[level]++;
    locked_level = (int)level;
    lock_readonly = (flags & D3DLOCK_READONLY) != 0;
    locked->Pitch = (INT)(w * 4);
    size_t off = rect ? ((size_t)rect->top * w + rect->left) * 4 : 0;
    locked->pBits = shadow[level] + off;
    return D3D_OK;
}

HRESULT GlTexture::UnlockRect(UINT level) {
    if (locked_level < 0 || (UINT)locked_level != level) return D3DERR_INVALIDCALL;
    locked_level = -1;
    if (!device) return D3D_OK;
    if (!lock_readonly) {
        gl_current(device);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, name);
        device->bound_texture[0] = name;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, surfaces[level].width, surfaces[level].height, GL_BGRA,
                        GL_UNSIGNED_BYTE, shadow[level]);
        if (level == 0 && (usage & D3DUSAGE_AUTOGENMIPMAP)) mips_dirty = true;
    }
    // Images are locked once while loading; keep the copy only for textures
    // that are rewritten again and again (the video), to avoid reallocating.
    if (lock_count[level] < 2) {
        free(shadow[level]);
        shadow[level] = nullptr;
    }
    return D3D_OK;
}

void GlTexture::GenerateMipSubLevels() {
    if (!device || levels < 2) return;
    gl_current(device);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    device->bound_texture[0] = name;
    glGenerateMipmap(GL_TEXTURE_2D);
    mips_dirty = false;
}

void gl_texture_mark_rendered(GlSurface* s) {
    if (s && s->owner && s->level == 0 && (s->owner->usage & D3DUSAGE_AUTOGENMIPMAP)) s->owner->mips_dirty = true;
}

// ------------------------------------------------------------------ buffers

static HRESULT create_buffer(GlDevice* d, UINT length, DWORD fvf, bool index, GlBuffer** out) {
    *out = nullptr;
    if (length == 0) return D3DERR_INVALIDCALL;
    auto* b = new (std::nothrow) GlBuffer;
    if (!b) return E_OUTOFMEMORY;
    b->size = length;
    b->fvf = fvf;
    b->index = index;
    gl_current(d);
    glGenBuffers(1, &b->name);
    // Bind through the copy target so the draw path's VAO bindings stay as
    // it left them.
    glBindBuffer(GL_COPY_WRITE_BUFFER, b->name);
    // Storage only: what a draw reads has been written through a lock first,
    // and a buffer sized for the worst case (the metaballs' 14 MiB) then
    // holds pages only as far as it is filled, in both copies.
    glBufferData(GL_COPY_WRITE_BUFFER, length, nullptr, GL_DYNAMIC_DRAW);
    gl_link(d, b);
    *out = b;
    return D3D_OK;
}

HRESULT GlDevice::CreateVertexBuffer(UINT length, DWORD, DWORD fvf, D3DPOOL, IDirect3DVertexBuffer9** buffer,
                                     HANDLE* shared) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (shared) return D3DERR_INVALIDCALL;
    GlBuffer* b;
    HRESULT hr = create_buffer(this, length, fvf, false, &b);
    if (b) *buffer = b;
    return hr;
}

HRESULT GlDevice::CreateIndexBuffer(UINT length, DWORD, D3DFORMAT format, D3DPOOL, IDirect3DIndexBuffer9** buffer,
                                    HANDLE* shared) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (shared || format != D3DFMT_INDEX16) return D3DERR_INVALIDCALL;
    GlBuffer* b;
    HRESULT hr = create_buffer(this, length, 0, true, &b);
    if (b) *buffer = b;
    return hr;
}

ULONG GlBuffer::AddRef() { return ++refs; }

ULONG GlBuffer::Release() {
    ULONG n = --refs;
    if (n == 0) delete this;
    return n;
}

void GlBuffer::gl_release() {
    GlDevice* d = device;
    if (!d) return;
    gl_current(d);
    if (d->bound_vb == this) d->bound_vb = nullptr;
    if (d->bound_ib == this) d->bound_ib = nullptr;
    if (name) glDeleteBuffers(1, &name);
    name = 0;
    gl_unlink(this);
}

GlBuffer::~GlBuffer() {
    gl_release();
    free(memory);
}

HRESULT GlBuffer::Lock(UINT offset, UINT length, void** data, DWORD flags) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = nullptr;
    if (locked || offset > size || (length && length > size - offset)) return D3DERR_INVALIDCALL;
    if (length == 0) length = size - offset;
    if (!memory) {
        // Fresh memory comes zeroed from the system; a buffer written before
        // has its contents read back, so a partial write keeps the rest.
        memory = static_cast<uint8_t*>(locks && device ? malloc(size) : calloc(size, 1));
        if (!memory) return E_OUTOFMEMORY;
        if (locks && device) {
            gl_current(device);
            glBindBuffer(GL_COPY_WRITE_BUFFER, name);
            glGetBufferSubData(GL_COPY_WRITE_BUFFER, 0, size, memory);
        }
    }
    if (locks < 255) locks++;
    locked = true;
    readonly_lock = (flags & D3DLOCK_READONLY) != 0;
    dirty_begin = offset;
    dirty_end = offset + length;
    *data = memory + offset;
    return D3D_OK;
}

HRESULT GlBuffer::Unlock() {
    if (!locked) return D3DERR_INVALIDCALL;
    locked = false;
    if (!device) return D3D_OK;
    if (!readonly_lock && dirty_end > dirty_begin) {
        gl_current(device);
        glBindBuffer(GL_COPY_WRITE_BUFFER, name);
        if (dirty_begin == 0 && dirty_end == size) {
            // Whole rewrites (the dynamic buffers each frame): orphan the old
            // storage so the upload never waits on a draw still reading it.
            glBufferData(GL_COPY_WRITE_BUFFER, size, memory, GL_DYNAMIC_DRAW);
        } else {
            glBufferSubData(GL_COPY_WRITE_BUFFER, dirty_begin, dirty_end - dirty_begin, memory + dirty_begin);
        }
    }
    // The scenes' buffers are written once: only buffers rewritten again
    // and again keep their copy here, the rest live in GL alone.
    if (locks < 2) {
        free(memory);
        memory = nullptr;
    }
    return D3D_OK;
}
