/*
 * A Direct3D 9 adapter and device that draw nothing. Each call becomes a RecCall with printable
 * text, is offered to an optional inject hook, acts on the shared state model and plain memory,
 * and is appended to a log that tests read back. Every object the device makes derives from
 * RecItem and sits in the device's items map under the interface pointer the caller holds; that
 * gives it a name, a type check through dynamic_cast and a reference count kept on its owner.
 * Device methods go through make and then run (check, the effect under quiet, done), so nested
 * work is neither logged nor injected.
 */
#include "platform/recording_device.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>

// Reinterprets a DWORD's bits as a float, the way the fog render states carry their values; memcpy
// avoids punning through a pointer.
static float bits_float(DWORD v) {
    float f;
    memcpy(&f, &v, 4);
    return f;
}

// ---------------------------------------------------------------- objects

struct RecItem {
    // Set by RecDeviceImpl::add at registration. Each method reaches the log and the hook through
    // it.
    RecordingDevice* dev = nullptr;
    std::string name;
    // Starts at one, the reference handed to the creator. On a texture's level surfaces it stays
    // unused, because their owner is the texture.
    ULONG refs = 1;
    virtual ~RecItem() = default;
    // The object that carries the count (a texture for its level surfaces).
    virtual RecItem* owner() { return this; }
    // The last reference is gone: give up the memory, keep the identity.
    virtual void drop_memory() {}
};

struct RecTexture;

// Either a texture level (parent set, bits pointing into that level's memory) or a standalone
// surface such as the back buffer, whose pixels live in own. bits becomes null once the memory is
// dropped.
struct RecSurface final : IDirect3DSurface9, RecItem {
    RecTexture* parent = nullptr;
    D3DSURFACE_DESC desc = {};
    uint8_t* bits = nullptr;
    UINT pitch = 0;
    // Bytes per pixel, as format_bytes gives them.
    UINT bpp = 0;
    std::vector<uint8_t> own;  // standalone surfaces (the back buffer)

    RecItem* owner() override;
    // Reached only for standalone surfaces. A level surface's owner is its texture, whose
    // drop_memory clears the level and nulls this surface's bits.
    void drop_memory() override {
        own.clear();
        own.shrink_to_fit();
        bits = nullptr;
    }
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDesc(D3DSURFACE_DESC* out) override;
};

// One mip level. locked is set by LockRect and cleared by UnlockRect, and a second LockRect on a
// locked level fails.
struct RecLevel {
    UINT width, height, pitch;
    std::vector<uint8_t> memory;
    RecSurface* surface;
    bool locked;
};

struct RecTexture final : IDirect3DTexture9, RecItem {
    std::vector<RecLevel> levels;
    UINT bpp = 4;

    // Frees every level's pixels but keeps the level surfaces registered, so their names still
    // print while reads find no memory.
    void drop_memory() override {
        for (auto& l : levels) {
            l.memory.clear();
            l.memory.shrink_to_fit();
            l.surface->bits = nullptr;
        }
    }
    ULONG AddRef() override;
    ULONG Release() override;
    DWORD GetLevelCount() override;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    void GenerateMipSubLevels() override;
};

// Level surfaces forward to their texture, so AddRef and Release through a surface from
// GetSurfaceLevel change the texture's count.
RecItem* RecSurface::owner() { return parent ? static_cast<RecItem*>(parent) : this; }

// One template serves both buffer kinds. The interface parameter makes them distinct types, so
// find<RecVertexBuffer> and find<RecIndexBuffer> tell them apart.
template <class Interface>
struct RecBuffer final : Interface, RecItem {
    std::vector<uint8_t> memory;
    DWORD usage = 0, format = 0;  // fvf for vertex buffers, index format for index buffers
    void drop_memory() override {
        memory.clear();
        memory.shrink_to_fit();
    }
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
};
typedef RecBuffer<IDirect3DVertexBuffer9> RecVertexBuffer;
typedef RecBuffer<IDirect3DIndexBuffer9> RecIndexBuffer;

// set is written by d3d_state_begin, d3d_state_create_all or d3d_state_capture and read back by
// d3d_state_apply.
struct RecStateBlock final : IDirect3DStateBlock9, RecItem {
    D3dStateBlockSet set{};
    void drop_memory() override;  // and the references the block holds
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Capture() override;
    HRESULT Apply() override;
};

// ---------------------------------------------------------------- device internals

struct RecDeviceImpl {
    // Back pointer to the public device, used to reach its log, its hook and its over-release
    // counter.
    RecordingDevice* self;
    // The device's own count, separate from every RecItem; RecordingDevice::Release takes it down.
    ULONG refs = 1;
    // One counter serves every prefix, so names are unique across kinds: a first texture is tex1,
    // and a vertex buffer made after it is vb2.
    int next_id = 1;
    std::map<const void*, RecItem*> items;  // by the pointer the caller sees
    // The shared state model. current holds the values that draws and clears read.
    D3dState state{};
    RecStateBlock* recording = nullptr;  // the block object around state.recording
    // Above zero while the device acts on itself: the Set calls an Apply
    // re-issues and the references the device holds or drops are not calls
    // of the code under test, so they are neither logged nor injected.
    int quiet = 0;
    // Created with the device, and never counted by live_objects.
    RecSurface* back = nullptr;
    RecSurface* target = nullptr;  // render target 0, one reference held

    template <class T>
    T* find(const void* p) const {
        auto it = items.find(p);
        return it == items.end() ? nullptr : dynamic_cast<T*>(it->second);
    }
    std::string new_name(const char* prefix) {
        char buf[32];
        snprintf(buf, sizeof buf, "%s%d", prefix, next_id++);
        return buf;
    }
    // Entries are erased only when the device is deleted, so names and identities outlive the
    // objects' memory.
    void add(const void* key, RecItem* item) {
        item->dev = self;
        items[key] = item;
    }
    RecStateBlock* new_block();

    // Keeps at most six arguments and drops the rest silently. Also notes whether a state block
    // was recording when the call was made.
    RecCall make(RecOp op, const char* name, const void* target, std::initializer_list<uint32_t> args) {
        RecCall c{};
        c.op = op;
        c.name = name;
        c.target = target;
        for (uint32_t v : args)
            if (c.count < 6) c.a[c.count++] = v;
        c.recording = state.recording != nullptr;
        return c;
    }
    // The hook is asked only about calls the code under test makes, and its failure becomes the
    // call's result.
    HRESULT check(const RecCall& c) {
        if (self->inject && !quiet) return self->inject(c);
        return D3D_OK;
    }
    HRESULT done(RecCall& c, HRESULT hr);
    // Logs a call after its effect, which an injected failure prevents.
    template <class Effect>
    HRESULT run(RecCall& c, Effect effect) {
        // On an injected failure the effect never runs, but the call is still logged with that
        // result. quiet is raised around the effect so the Set calls of an Apply and the device's
        // own reference changes stay out of the log.
        HRESULT hr = check(c);
        if (SUCCEEDED(hr)) {
            quiet++;
            hr = effect();
            quiet--;
        }
        return done(c, hr);
    }
    static void destroy(RecordingDevice* d) { delete d; }
};

static std::string strf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed 512-byte buffer, so longer text is cut at 511 characters.
static std::string strf(const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

// The names the log prints, by value; a value without one prints as the
// prefix and its number.
struct RecName {
    DWORD value;
    const char* name;
};
// Pairs a constant with its own spelling, so the log prints D3DRS_ZENABLE instead of a number.
#define N(x) \
    { x, #x }
static const RecName RENDER_STATE_NAMES[] = {
    N(D3DRS_ZENABLE),
    N(D3DRS_FILLMODE),
    N(D3DRS_SHADEMODE),
    N(D3DRS_ZWRITEENABLE),
    N(D3DRS_ALPHATESTENABLE),
    N(D3DRS_SRCBLEND),
    N(D3DRS_DESTBLEND),
    N(D3DRS_CULLMODE),
    N(D3DRS_ZFUNC),
    N(D3DRS_ALPHAREF),
    N(D3DRS_ALPHAFUNC),
    N(D3DRS_DITHERENABLE),
    N(D3DRS_ALPHABLENDENABLE),
    N(D3DRS_FOGENABLE),
    N(D3DRS_SPECULARENABLE),
    N(D3DRS_FOGCOLOR),
    N(D3DRS_FOGTABLEMODE),
    N(D3DRS_FOGSTART),
    N(D3DRS_FOGEND),
    N(D3DRS_FOGDENSITY),
    N(D3DRS_RANGEFOGENABLE),
    N(D3DRS_TEXTUREFACTOR),
    N(D3DRS_LIGHTING),
    N(D3DRS_AMBIENT),
    N(D3DRS_FOGVERTEXMODE),
    N(D3DRS_COLORVERTEX),
    N(D3DRS_LOCALVIEWER),
    N(D3DRS_NORMALIZENORMALS),
    N(D3DRS_DIFFUSEMATERIALSOURCE),
    N(D3DRS_SPECULARMATERIALSOURCE),
    N(D3DRS_AMBIENTMATERIALSOURCE),
    N(D3DRS_EMISSIVEMATERIALSOURCE),
    N(D3DRS_BLENDOP),
};
static const RecName STAGE_STATE_NAMES[] = {
    N(D3DTSS_COLOROP),   N(D3DTSS_COLORARG1), N(D3DTSS_COLORARG2),     N(D3DTSS_ALPHAOP),
    N(D3DTSS_ALPHAARG1), N(D3DTSS_ALPHAARG2), N(D3DTSS_TEXCOORDINDEX), N(D3DTSS_TEXTURETRANSFORMFLAGS),
    N(D3DTSS_COLORARG0), N(D3DTSS_ALPHAARG0), N(D3DTSS_RESULTARG),     N(D3DTSS_CONSTANT),
};
static const RecName SAMPLER_STATE_NAMES[] = {
    N(D3DSAMP_ADDRESSU),    N(D3DSAMP_ADDRESSV),      N(D3DSAMP_ADDRESSW),  N(D3DSAMP_BORDERCOLOR),
    N(D3DSAMP_MAGFILTER),   N(D3DSAMP_MINFILTER),     N(D3DSAMP_MIPFILTER), N(D3DSAMP_MIPMAPLODBIAS),
    N(D3DSAMP_MAXMIPLEVEL), N(D3DSAMP_MAXANISOTROPY),
};
static const RecName TRANSFORM_NAMES[] = {
    N(D3DTS_VIEW),     N(D3DTS_PROJECTION), N(D3DTS_WORLD),    N(D3DTS_TEXTURE0), N(D3DTS_TEXTURE1), N(D3DTS_TEXTURE2),
    N(D3DTS_TEXTURE3), N(D3DTS_TEXTURE4),   N(D3DTS_TEXTURE5), N(D3DTS_TEXTURE6), N(D3DTS_TEXTURE7),
};
static const RecName PRIMITIVE_NAMES[] = {
    N(D3DPT_POINTLIST),    N(D3DPT_LINELIST),      N(D3DPT_LINESTRIP),
    N(D3DPT_TRIANGLELIST), N(D3DPT_TRIANGLESTRIP), N(D3DPT_TRIANGLEFAN),
};
#undef N

template <size_t COUNT>
static std::string name_in(const RecName (&names)[COUNT], const char* prefix, DWORD value) {
    for (const RecName& n : names)
        if (n.value == value) return n.name;
    return strf("%s%u", prefix, value);
}

std::string rec_render_state_name(DWORD state) { return name_in(RENDER_STATE_NAMES, "D3DRS_", state); }
static std::string stage_state_name(DWORD t) { return name_in(STAGE_STATE_NAMES, "D3DTSS_", t); }
static std::string sampler_state_name(DWORD t) { return name_in(SAMPLER_STATE_NAMES, "D3DSAMP_", t); }
static std::string transform_name(DWORD t) { return name_in(TRANSFORM_NAMES, "D3DTS_", t); }
static std::string primitive_name(DWORD t) { return name_in(PRIMITIVE_NAMES, "D3DPT_", t); }

// The three fog distances are floats carried in the DWORD. They print with nine significant digits
// and an f suffix, so 1.0f prints as 1f. The three colours print as eight hex digits, and
// everything else as unsigned decimal.
static std::string render_state_value(DWORD state, DWORD v) {
    switch (state) {
        case D3DRS_FOGSTART:
        case D3DRS_FOGEND:
        case D3DRS_FOGDENSITY:
            return strf("%.9gf", bits_float(v));
        case D3DRS_FOGCOLOR:
        case D3DRS_TEXTUREFACTOR:
        case D3DRS_AMBIENT:
            return strf("0x%08x", v);
        default:
            return strf("%u", v);
    }
}

// Prints row by row with semicolons between rows: the identity prints as [1 0 0 0; 0 1 0 0; 0 0 1
// 0; 0 0 0 1].
static std::string matrix_text(const D3DMATRIX& m) {
    std::string s = "[";
    for (int r = 0; r < 4; r++) {
        s += strf("%s%g %g %g %g", r ? "; " : "", m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]);
    }
    return s + "]";
}

static std::string colour_text(const D3DCOLORVALUE& c) { return strf("%g %g %g %g", c.r, c.g, c.b, c.a); }

// Builds the log line from the op and the stored arguments. With dev null (adapter calls) objects
// print as window or NULL; otherwise name_of supplies their names. A created object is appended
// after an arrow on success, and a failure appends its HRESULT in hex.
static std::string call_text(const RecordingDevice* dev, const RecCall& c) {
    auto nm = [&](const void* p) { return dev ? dev->name_of(p) : std::string(p ? "window" : "NULL"); };
    const uint32_t* a = c.a;
    std::string t = nm(c.target);
    std::string s;
    bool created = false;  // append " -> object"
    switch (c.op) {
        case REC_EvictManagedResources:
        case REC_BeginScene:
        case REC_EndScene:
        case REC_GetViewport:
        case REC_GetMaterial:
        case REC_BeginStateBlock:
            s = strf("%s()", c.name);
            break;
        case REC_CreateTexture:
            s = strf("CreateTexture(%u, %u, %u, 0x%x, %u, %u)", a[0], a[1], a[2], a[3], a[4], a[5]);
            created = true;
            break;
        case REC_CreateVertexBuffer:
            s = strf("CreateVertexBuffer(%u, 0x%x, 0x%x, %u)", a[0], a[1], a[2], a[3]);
            created = true;
            break;
        case REC_CreateIndexBuffer:
            s = strf("CreateIndexBuffer(%u, 0x%x, %u, %u)", a[0], a[1], a[2], a[3]);
            created = true;
            break;
        case REC_SetRenderTarget:
            s = strf("SetRenderTarget(%u, %s)", a[0], nm(c.object).c_str());
            break;
        case REC_GetRenderTarget:
            s = strf("GetRenderTarget(%u)", a[0]);
            created = true;
            break;
        case REC_Clear:
            // a[4] only records whether a rect array was passed. z comes from c.f, the call's one
            // float argument.
            s = strf("Clear(%u, %s, 0x%x, 0x%08x, %g, %u)", a[0], a[4] ? "rects" : "NULL", a[1], a[2], c.f, a[3]);
            break;
        case REC_Present:
            s = strf("Present(%s, %s, %s, %s)", a[0] ? "rect" : "NULL", a[1] ? "rect" : "NULL",
                     a[2] ? "window" : "NULL", a[3] ? "region" : "NULL");
            break;
        case REC_SetTransform:
            s = strf("SetTransform(%s, %s)", transform_name(a[0]).c_str(), matrix_text(c.matrix).c_str());
            break;
        case REC_GetTransform:
            s = strf("GetTransform(%s)", transform_name(a[0]).c_str());
            break;
        case REC_SetViewport:
            s = strf("SetViewport({%u, %u, %u, %u, %g, %g})", c.viewport.X, c.viewport.Y, c.viewport.Width,
                     c.viewport.Height, c.viewport.MinZ, c.viewport.MaxZ);
            break;
        case REC_SetMaterial:
            s = strf("SetMaterial({d %s, a %s, s %s, e %s, p %g})", colour_text(c.material.Diffuse).c_str(),
                     colour_text(c.material.Ambient).c_str(), colour_text(c.material.Specular).c_str(),
                     colour_text(c.material.Emissive).c_str(), c.material.Power);
            break;
        case REC_SetLight: {
            const D3DLIGHT9& l = c.light;
            s = strf("SetLight(%u, {type %u, d %s, s %s, a %s, pos %g %g %g, dir %g %g %g, range %g, att %g %g %g})",
                     a[0], l.Type, colour_text(l.Diffuse).c_str(), colour_text(l.Specular).c_str(),
                     colour_text(l.Ambient).c_str(), l.Position.x, l.Position.y, l.Position.z, l.Direction.x,
                     l.Direction.y, l.Direction.z, l.Range, l.Attenuation0, l.Attenuation1, l.Attenuation2);
            break;
        }
        case REC_LightEnable:
            s = strf("LightEnable(%u, %u)", a[0], a[1]);
            break;
        case REC_SetRenderState:
            s = strf("SetRenderState(%s, %s)", rec_render_state_name(a[0]).c_str(),
                     render_state_value(a[0], a[1]).c_str());
            break;
        case REC_GetRenderState:
            s = strf("GetRenderState(%s)", rec_render_state_name(a[0]).c_str());
            break;
        case REC_SetTexture:
            s = strf("SetTexture(%u, %s)", a[0], nm(c.object).c_str());
            break;
        case REC_SetTextureStageState:
            s = strf("SetTextureStageState(%u, %s, %u)", a[0], stage_state_name(a[1]).c_str(), a[2]);
            break;
        case REC_GetTextureStageState:
            s = strf("GetTextureStageState(%u, %s)", a[0], stage_state_name(a[1]).c_str());
            break;
        case REC_SetSamplerState:
            s = strf("SetSamplerState(%u, %s, %u)", a[0], sampler_state_name(a[1]).c_str(), a[2]);
            break;
        case REC_GetSamplerState:
            s = strf("GetSamplerState(%u, %s)", a[0], sampler_state_name(a[1]).c_str());
            break;
        case REC_EndStateBlock:
            s = "EndStateBlock()";
            created = true;
            break;
        case REC_CreateStateBlock:
            s = strf("CreateStateBlock(%u)", a[0]);
            created = true;
            break;
        case REC_SetVertexShader:
            s = strf("SetVertexShader(%s)", c.object ? "shader" : "NULL");
            break;
        case REC_SetFVF:
            s = strf("SetFVF(0x%x)", a[0]);
            break;
        case REC_SetStreamSource:
            s = strf("SetStreamSource(%u, %s, %u, %u)", a[0], nm(c.object).c_str(), a[1], a[2]);
            break;
        case REC_SetIndices:
            s = strf("SetIndices(%s)", nm(c.object).c_str());
            break;
        case REC_DrawPrimitive:
            s = strf("DrawPrimitive(%s, %u, %u)", primitive_name(a[0]).c_str(), a[1], a[2]);
            break;
        case REC_DrawIndexedPrimitive:
            s = strf("DrawIndexedPrimitive(%s, %d, %u, %u, %u, %u)", primitive_name(a[0]).c_str(), (int)a[1], a[2],
                     a[3], a[4], a[5]);
            break;
        case REC_ReadSurface:
            s = strf("ReadSurface(%s, %u)", nm(c.object).c_str(), a[0]);
            break;
        case REC_AddRef:
            // For the count-returning calls, refs carries the returned number rather than an
            // argument.
            s = strf("AddRef(%s) -> %u", t.c_str(), c.refs);
            break;
        case REC_Release:
            s = strf("Release(%s) -> %u", t.c_str(), c.refs);
            break;
        case REC_GetDesc:
            s = strf("GetDesc(%s)", t.c_str());
            break;
        case REC_GetLevelCount:
            s = strf("GetLevelCount(%s) -> %u", t.c_str(), c.refs);
            break;
        case REC_GetLevelDesc:
            s = strf("GetLevelDesc(%s, %u)", t.c_str(), a[0]);
            break;
        case REC_GetSurfaceLevel:
            s = strf("GetSurfaceLevel(%s, %u)", t.c_str(), a[0]);
            created = true;
            break;
        case REC_LockRect:
            s = strf("LockRect(%s, %u, %s, 0x%x)", t.c_str(), a[0], a[2] ? "rect" : "NULL", a[1]);
            break;
        case REC_UnlockRect:
            s = strf("UnlockRect(%s, %u)", t.c_str(), a[0]);
            break;
        case REC_GenerateMipSubLevels:
            s = strf("GenerateMipSubLevels(%s)", t.c_str());
            break;
        case REC_Lock:
            s = strf("Lock(%s, %u, %u, 0x%x)", t.c_str(), a[0], a[1], a[2]);
            break;
        case REC_Unlock:
            s = strf("Unlock(%s)", t.c_str());
            break;
        case REC_Capture:
            s = strf("Capture(%s)", t.c_str());
            break;
        case REC_Apply:
            s = strf("Apply(%s)", t.c_str());
            break;
        case REC_GetAdapterModeCount:
            s = strf("GetAdapterModeCount(%u, %u) -> %u", a[0], a[1], c.refs);
            break;
        case REC_EnumAdapterModes:
            s = strf("EnumAdapterModes(%u, %u, %u)", a[0], a[1], a[2]);
            break;
        case REC_GetAdapterDisplayMode:
            s = strf("GetAdapterDisplayMode(%u)", a[0]);
            break;
        case REC_CreateDevice: {
            const D3DPRESENT_PARAMETERS& p = c.params;
            s = strf(
                "CreateDevice(%u, %u, %s, 0x%x, {%ux%u, format %u, count %u, ms %u %u, swap %u, window %s, "
                "windowed %d, depth %d %u, flags 0x%x, rate %u, interval 0x%x})",
                a[0], a[1], a[2] ? "window" : "NULL", a[3], p.BackBufferWidth, p.BackBufferHeight, p.BackBufferFormat,
                p.BackBufferCount, p.MultiSampleType, p.MultiSampleQuality, p.SwapEffect,
                p.hDeviceWindow ? "window" : "NULL", p.Windowed, p.EnableAutoDepthStencil, p.AutoDepthStencilFormat,
                p.Flags, p.FullScreen_RefreshRateInHz, p.PresentationInterval);
            // The device is not one of the adapter's named items, so a success prints simply as
            // device.
            if (SUCCEEDED(c.result)) s += " -> device";
            break;
        }
    }
    if (created && SUCCEEDED(c.result)) s += " -> " + nm(c.object);
    if (FAILED(c.result)) s += strf(" = 0x%08x", (uint32_t)c.result);
    return s;
}

// Calls made while quiet return their result unlogged. Otherwise the text is built from the final
// result and c is moved into the log, so c must not be read afterwards.
HRESULT RecDeviceImpl::done(RecCall& c, HRESULT hr) {
    if (quiet) return hr;
    c.result = hr;
    c.text = call_text(self, c);
    self->calls.push_back(std::move(c));
    return hr;
}

// Calls that only read state or describe objects. filtered_texts drops them unless
// REC_WITH_QUERIES is set.
static bool is_query(RecOp op) {
    switch (op) {
        case REC_GetTransform:
        case REC_GetViewport:
        case REC_GetMaterial:
        case REC_GetRenderState:
        case REC_GetTextureStageState:
        case REC_GetSamplerState:
        case REC_GetDesc:
        case REC_GetLevelCount:
        case REC_GetLevelDesc:
        case REC_GetAdapterModeCount:
        case REC_EnumAdapterModes:
        case REC_GetAdapterDisplayMode:
            return true;
        default:
            return false;
    }
}

// Keeps the log's order. AddRef and Release lines are dropped unless REC_WITH_REFCOUNTS is set.
static std::vector<std::string> filtered_texts(const std::vector<RecCall>& calls, int with) {
    std::vector<std::string> out;
    for (const RecCall& c : calls) {
        if (!(with & REC_WITH_QUERIES) && is_query(c.op)) continue;
        if (!(with & REC_WITH_REFCOUNTS) && (c.op == REC_AddRef || c.op == REC_Release)) continue;
        out.push_back(c.text);
    }
    return out;
}

// ---------------------------------------------------------------- reference counts

static ULONG item_addref(RecItem* item, const void* self) {
    // The count lives on the owner, but the log names the interface the caller used. So AddRef on
    // tex1.0 logs tex1.0 with the texture's new count.
    RecItem* o = item->owner();
    RecCall c = o->dev->impl->make(REC_AddRef, "AddRef", self, {});
    c.refs = ++o->refs;
    o->dev->impl->done(c, D3D_OK);
    return c.refs;
}

// Like Direct3D's, the device lives on while objects it made are referenced.
static bool device_finished(RecordingDevice* dev) { return dev->impl->refs == 0 && dev->live_objects() == 0; }

static ULONG item_release(RecItem* item, const void* self) {
    RecItem* o = item->owner();
    RecordingDevice* dev = o->dev;
    RecCall c = dev->impl->make(REC_Release, "Release", self, {});
    // Releasing an object already at zero changes no count. It bumps over_releases and logs
    // D3DERR_INVALIDCALL with a count of 0.
    if (o->refs == 0) {
        dev->over_releases++;
        c.refs = 0;
        dev->impl->done(c, D3DERR_INVALIDCALL);
        return 0;
    }
    // The last reference frees the memory, but the object stays in items. Later calls through the
    // stale pointer still resolve to a name and are turned away by their refs checks.
    if (--o->refs == 0) o->drop_memory();
    // left is kept apart from c because done moves c into the log, and destroy may delete the log
    // itself.
    ULONG left = c.refs = o->refs;
    dev->impl->done(c, D3D_OK);
    // `item` is gone after this; the device's own releases leave that to it.
    if (left == 0 && !dev->impl->quiet && device_finished(dev)) RecDeviceImpl::destroy(dev);
    return left;
}

// Reference changes the device makes on its own (render target 0) are not calls.
static void quiet_addref(RecItem* item) { item->owner()->refs++; }
// Never drops below zero and never destroys the device, unlike item_release.
static void quiet_release(RecItem* item) {
    RecItem* o = item->owner();
    if (o->refs && --o->refs == 0) o->drop_memory();
}

// Each interface passes the pointer the caller holds, which is also the key items uses, so the log
// names the right object.
ULONG RecSurface::AddRef() { return item_addref(this, static_cast<IDirect3DSurface9*>(this)); }
ULONG RecSurface::Release() { return item_release(this, static_cast<IDirect3DSurface9*>(this)); }
ULONG RecTexture::AddRef() { return item_addref(this, static_cast<IDirect3DTexture9*>(this)); }
ULONG RecTexture::Release() { return item_release(this, static_cast<IDirect3DTexture9*>(this)); }
template <class I>
ULONG RecBuffer<I>::AddRef() {
    return item_addref(this, static_cast<I*>(this));
}
template <class I>
ULONG RecBuffer<I>::Release() {
    return item_release(this, static_cast<I*>(this));
}
ULONG RecStateBlock::AddRef() { return item_addref(this, static_cast<IDirect3DStateBlock9*>(this)); }
ULONG RecStateBlock::Release() { return item_release(this, static_cast<IDirect3DStateBlock9*>(this)); }

// Raises quiet so the releases the set makes are not logged and cannot delete the device while
// this block is being released.
void RecStateBlock::drop_memory() {
    dev->impl->quiet++;
    d3d_state_block_release(&set);
    dev->impl->quiet--;
}

// The block starts with RecItem's one reference. EndStateBlock or CreateStateBlock passes it to
// the caller, and a device released while still recording drops it itself.
RecStateBlock* RecDeviceImpl::new_block() {
    auto* b = new RecStateBlock();
    b->name = new_name("sb");
    add(static_cast<IDirect3DStateBlock9*>(b), b);
    return b;
}

// ---------------------------------------------------------------- surfaces and textures

HRESULT RecSurface::GetDesc(D3DSURFACE_DESC* out) {
    RecDeviceImpl* d = dev->impl;
    RecCall c = d->make(REC_GetDesc, "GetDesc", static_cast<IDirect3DSurface9*>(this), {});
    return d->run(c, [&]() -> HRESULT {
        if (!out) return D3DERR_INVALIDCALL;
        *out = desc;
        return D3D_OK;
    });
}

DWORD RecTexture::GetLevelCount() {
    RecDeviceImpl* d = dev->impl;
    RecCall c = d->make(REC_GetLevelCount, "GetLevelCount", static_cast<IDirect3DTexture9*>(this), {});
    // No hook is consulted and the call is logged as a success. The level count rides in refs so
    // the log line can show it.
    c.refs = (ULONG)levels.size();
    d->done(c, D3D_OK);
    return (DWORD)levels.size();
}

HRESULT RecTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* out) {
    RecDeviceImpl* d = dev->impl;
    RecCall c = d->make(REC_GetLevelDesc, "GetLevelDesc", static_cast<IDirect3DTexture9*>(this), {level});
    return d->run(c, [&]() -> HRESULT {
        if (!out || level >= levels.size()) return D3DERR_INVALIDCALL;
        *out = levels[level].surface->desc;
        return D3D_OK;
    });
}

HRESULT RecTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** out) {
    RecDeviceImpl* d = dev->impl;
    RecCall c = d->make(REC_GetSurfaceLevel, "GetSurfaceLevel", static_cast<IDirect3DTexture9*>(this), {level});
    // Cleared before run, so an injected failure also leaves the caller's pointer null.
    if (out) *out = nullptr;
    return d->run(c, [&]() -> HRESULT {
        if (!out || level >= levels.size() || refs == 0) return D3DERR_INVALIDCALL;
        // The reference is taken on the texture, the surface's owner, which is where a later
        // Release through the surface decrements. refs == 0 rejects a texture whose memory is
        // gone.
        quiet_addref(this);
        *out = levels[level].surface;
        c.object = *out;
        return D3D_OK;
    });
}

HRESULT RecTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    RecDeviceImpl* d = dev->impl;
    RecCall c =
        d->make(REC_LockRect, "LockRect", static_cast<IDirect3DTexture9*>(this), {level, flags, rect ? 1u : 0u});
    return d->run(c, [&]() -> HRESULT {
        if (!locked || level >= levels.size() || refs == 0) return D3DERR_INVALIDCALL;
        RecLevel& l = levels[level];
        if (l.locked) return D3DERR_INVALIDCALL;
        size_t offset = 0;
        if (rect) {
            // right and bottom are exclusive and must not pass the level's size, and an empty or
            // inverted rect fails.
            if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
                (UINT)rect->right > l.width || (UINT)rect->bottom > l.height)
                return D3DERR_INVALIDCALL;
            // Worked: top 2, left 3, pitch 64 and 4 bytes per pixel give 2*64 + 3*4 = 140 bytes
            // in.
            offset = (size_t)rect->top * l.pitch + (size_t)rect->left * bpp;
        }
        l.locked = true;
        locked->Pitch = (INT)l.pitch;
        locked->pBits = l.memory.data() + offset;
        return D3D_OK;
    });
}

HRESULT RecTexture::UnlockRect(UINT level) {
    RecDeviceImpl* d = dev->impl;
    RecCall c = d->make(REC_UnlockRect, "UnlockRect", static_cast<IDirect3DTexture9*>(this), {level});
    return d->run(c, [&]() -> HRESULT {
        // Unlocking a level that is out of range or not locked fails.
        if (level >= levels.size() || !levels[level].locked) return D3DERR_INVALIDCALL;
        levels[level].locked = false;
        return D3D_OK;
    });
}

// Only logged, and no hook is asked. Textures made with D3DUSAGE_AUTOGENMIPMAP keep just one level
// here.
void RecTexture::GenerateMipSubLevels() {
    RecDeviceImpl* d = dev->impl;
    RecCall c = d->make(REC_GenerateMipSubLevels, "GenerateMipSubLevels", static_cast<IDirect3DTexture9*>(this), {});
    d->done(c, D3D_OK);
}

// ---------------------------------------------------------------- buffers and blocks

template <class I>
HRESULT RecBuffer<I>::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    // Buffers keep no locked flag, so repeated Locks are allowed, and Unlock fails only when the
    // hook says so.
    RecDeviceImpl* d = dev->impl;
    RecCall c = d->make(REC_Lock, "Lock", static_cast<I*>(this), {offset, size, flags});
    if (data) *data = nullptr;
    return d->run(c, [&]() -> HRESULT {
        // Size 0 means "to the end", as Direct3D has it.
        uint64_t end = size ? (uint64_t)offset + size : memory.size();
        // Sums in 64 bits so offset plus size cannot wrap. With 100 bytes, offset 40 and size 0
        // reach 100 and pass, while offset 40 and size 80 reach 120 and fail.
        if (!data || refs == 0 || offset > memory.size() || end > memory.size()) return D3DERR_INVALIDCALL;
        *data = memory.data() + offset;
        return D3D_OK;
    });
}

template <class I>
HRESULT RecBuffer<I>::Unlock() {
    RecDeviceImpl* d = dev->impl;
    RecCall c = d->make(REC_Unlock, "Unlock", static_cast<I*>(this), {});
    return d->done(c, d->check(c));
}

HRESULT RecStateBlock::Capture() {
    RecDeviceImpl* d = dev->impl;
    RecCall c = d->make(REC_Capture, "Capture", static_cast<IDirect3DStateBlock9*>(this), {});
    return d->run(c, [&]() -> HRESULT {
        // A released block still sits in items, so its count is what rejects calls made on it.
        if (refs == 0) return D3DERR_INVALIDCALL;
        d3d_state_capture(&d->state, &set);
        return D3D_OK;
    });
}

// One call in the log: the Set calls it re-issues are the device's own.
HRESULT RecStateBlock::Apply() {
    RecDeviceImpl* d = dev->impl;
    RecCall c = d->make(REC_Apply, "Apply", static_cast<IDirect3DStateBlock9*>(this), {});
    return d->run(c, [&]() -> HRESULT {
        if (refs == 0) return D3DERR_INVALIDCALL;
        d3d_state_apply(&set, dev);
        return D3D_OK;
    });
}

// ---------------------------------------------------------------- the device

static UINT format_bytes(D3DFORMAT f) {
    // Bytes per pixel for the formats the recorder stores, and 0 for any other, which
    // CreateTexture and recording_device_create both reject.
    switch (f) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            return 4;
        case D3DFMT_R8G8B8:
            return 3;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
            return 2;
        default:
            return 0;
    }
}

RecordingDevice::RecordingDevice() : impl(new RecDeviceImpl) { impl->self = this; }

// Stages past D3D_MAX_STAGES give null instead of reading out of range.
IDirect3DTexture9* RecordingDevice::texture(DWORD stage) const {
    return stage < D3D_MAX_STAGES ? impl->state.current.texture[stage] : nullptr;
}

const D3dStateValues& RecordingDevice::state() const { return impl->state.current; }

// Deletes every object the device ever made, including those already at zero references, which
// items has kept until now.
RecordingDevice::~RecordingDevice() {
    for (auto& [key, item] : impl->items) delete item;
    delete impl;
}

RecordingDevice* recording_device_create(UINT width, UINT height, D3DFORMAT format) {
    UINT bpp = format_bytes(format);
    // A zero side or a format with no byte size yields null.
    if (!width || !height || !bpp) return nullptr;
    auto* dev = new RecordingDevice();
    RecDeviceImpl* d = dev->impl;
    d3d_state_init(&d->state, width, height, true);
    auto* back = new RecSurface();
    back->name = "backbuffer";
    back->desc = {format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0, width,
                  height};
    back->bpp = bpp;
    back->pitch = width * bpp;
    // Zero-filled, so reading before any clear gives black with zero alpha.
    back->own.assign((size_t)back->pitch * height, 0);
    back->bits = back->own.data();
    d->add(static_cast<IDirect3DSurface9*>(back), back);
    d->back = back;
    d->target = back;  // the one reference the device holds
    return dev;
}

std::vector<std::string> RecordingDevice::texts(int with) const { return filtered_texts(calls, with); }

// An unknown pointer prints as ?, and the device itself as device.
std::string RecordingDevice::name_of(const void* object) const {
    if (!object) return "NULL";
    if (object == static_cast<const IDirect3DDevice9*>(this)) return "device";
    auto it = impl->items.find(object);
    return it == impl->items.end() ? "?" : it->second->name;
}

// Gives -1 for an unknown pointer. A level surface reports its texture's count.
long RecordingDevice::refcount(const void* object) const {
    auto it = impl->items.find(object);
    return it == impl->items.end() ? -1 : (long)it->second->owner()->refs;
}

// Counts owners with references left. It skips the back buffer and level surfaces, whose counts
// live on their texture; device_finished waits for this to reach zero.
int RecordingDevice::live_objects() const {
    int n = 0;
    for (auto& [key, item] : impl->items)
        if (item != impl->back && item->owner() == item && item->refs) n++;
    return n;
}

// A pointer that is neither kind of buffer gives null and length 0. A buffer whose memory was
// dropped also gives null, with length 0.
uint8_t* RecordingDevice::buffer_memory(const void* buffer, UINT* length) const {
    std::vector<uint8_t>* m = nullptr;
    if (auto* vb = impl->find<RecVertexBuffer>(buffer)) m = &vb->memory;
    if (auto* ib = impl->find<RecIndexBuffer>(buffer)) m = &ib->memory;
    if (length) *length = m ? (UINT)m->size() : 0;
    return m && !m->empty() ? m->data() : nullptr;
}

IDirect3DSurface9* RecordingDevice::back_buffer() const { return impl->back; }

ULONG RecordingDevice::AddRef() {
    RecCall c = impl->make(REC_AddRef, "AddRef", static_cast<IDirect3DDevice9*>(this), {});
    c.refs = ++impl->refs;
    impl->done(c, D3D_OK);
    return c.refs;
}

ULONG RecordingDevice::Release() {
    RecCall c = impl->make(REC_Release, "Release", static_cast<IDirect3DDevice9*>(this), {});
    // A Release at zero is counted and logged as a failure and changes nothing.
    if (impl->refs == 0) {
        over_releases++;
        c.refs = 0;
        impl->done(c, D3DERR_INVALIDCALL);
        return 0;
    }
    c.refs = --impl->refs;
    impl->done(c, D3D_OK);
    // Past this point the caller's last reference is gone. What the device holds itself is dropped
    // under quiet, so none of it is logged.
    if (c.refs) return c.refs;
    // The references to the render target, the bound objects and a block
    // left recording are the device's own; objects still held elsewhere keep
    // the device (and its log) alive until they are released.
    impl->quiet++;
    // A target the caller set is swapped back to the back buffer and its reference dropped; the
    // back buffer's own reference stays.
    if (impl->target != impl->back) {
        RecItem* t = impl->target;
        impl->target = impl->back;
        quiet_release(t);
    }
    // A block still recording has never been handed out, so the device releases the reference it
    // was created with.
    if (d3d_state_end(&impl->state)) impl->recording->Release();
    impl->recording = nullptr;
    d3d_state_release(&impl->state);
    impl->quiet--;
    // Otherwise the release that takes the last live object to zero deletes the device, through
    // item_release.
    if (device_finished(this)) delete this;
    return 0;
}

HRESULT RecordingDevice::EvictManagedResources() {
    RecCall c = impl->make(REC_EvictManagedResources, "EvictManagedResources", nullptr, {});
    return impl->done(c, impl->check(c));
}

HRESULT RecordingDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                       D3DPOOL pool, IDirect3DTexture9** texture, HANDLE*) {
    RecCall c = impl->make(REC_CreateTexture, "CreateTexture", nullptr, {width, height, levels, usage, format, pool});
    if (texture) *texture = nullptr;
    return impl->run(c, [&]() -> HRESULT {
        UINT bpp = format_bytes(format);
        // Sides over 16384 are rejected before any memory is allocated.
        if (!texture || !width || !height || !bpp || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
        UINT chain = 1;
        // Counts the full chain, halving each side and stopping it at 1. 8 x 4 gives 8x4, 4x2, 2x1
        // and 1x1, a chain of 4.
        for (UINT w = width, h = height; w > 1 || h > 1; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) chain++;
        // An automatically generated chain shows only its top level, as in Direct3D.
        if (usage & D3DUSAGE_AUTOGENMIPMAP) levels = 1;
        // Zero asks for the whole chain, and asking for more than the chain fails.
        if (levels == 0) levels = chain;
        if (levels > chain) return D3DERR_INVALIDCALL;
        auto* t = new RecTexture();
        t->name = impl->new_name("tex");
        t->bpp = bpp;
        for (UINT i = 0; i < levels; i++) {
            RecLevel l{};
            // A side that shifts to zero stays at 1, like the last level's height in the 8 x 4
            // example.
            l.width = width >> i ? width >> i : 1;
            l.height = height >> i ? height >> i : 1;
            l.pitch = l.width * bpp;
            l.memory.assign((size_t)l.pitch * l.height, 0);
            auto* s = new RecSurface();
            // Level surfaces are named after the texture (tex1.0, tex1.1 and so on) and registered
            // under their own pointers, so GetSurfaceLevel results print by name.
            s->name = t->name + strf(".%u", i);
            s->parent = t;
            s->desc = {format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, l.width, l.height};
            s->bpp = bpp;
            s->pitch = l.pitch;
            s->bits = l.memory.data();
            l.surface = s;
            t->levels.push_back(std::move(l));
            impl->add(static_cast<IDirect3DSurface9*>(s), s);
        }
        // Moving the levels into the vector may have moved nothing (vectors keep
        // their buffers on move), but refresh the pointers to be safe.
        for (auto& l : t->levels) l.surface->bits = l.memory.data();
        impl->add(static_cast<IDirect3DTexture9*>(t), t);
        *texture = t;
        c.object = *texture;
        return D3D_OK;
    });
}

HRESULT RecordingDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                            IDirect3DVertexBuffer9** buffer, HANDLE*) {
    RecCall c = impl->make(REC_CreateVertexBuffer, "CreateVertexBuffer", nullptr, {length, usage, fvf, pool});
    if (buffer) *buffer = nullptr;
    return impl->run(c, [&]() -> HRESULT {
        // A zero length or a null out pointer fails, and the memory starts zeroed.
        if (!buffer || !length) return D3DERR_INVALIDCALL;
        auto* b = new RecVertexBuffer();
        b->name = impl->new_name("vb");
        b->usage = usage;
        b->format = fvf;
        b->memory.assign(length, 0);
        impl->add(static_cast<IDirect3DVertexBuffer9*>(b), b);
        *buffer = b;
        c.object = *buffer;
        return D3D_OK;
    });
}

HRESULT RecordingDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DIndexBuffer9** buffer, HANDLE*) {
    RecCall c = impl->make(REC_CreateIndexBuffer, "CreateIndexBuffer", nullptr, {length, usage, format, pool});
    if (buffer) *buffer = nullptr;
    return impl->run(c, [&]() -> HRESULT {
        // Only 16- and 32-bit index formats are accepted. The stored format sets the index size
        // DrawIndexedPrimitive reads.
        if (!buffer || !length || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) return D3DERR_INVALIDCALL;
        auto* b = new RecIndexBuffer();
        b->name = impl->new_name("ib");
        b->usage = usage;
        b->format = format;
        b->memory.assign(length, 0);
        impl->add(static_cast<IDirect3DIndexBuffer9*>(b), b);
        *buffer = b;
        c.object = *buffer;
        return D3D_OK;
    });
}

HRESULT RecordingDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    RecCall c = impl->make(REC_SetRenderTarget, "SetRenderTarget", nullptr, {index});
    c.object = surface;
    return impl->run(c, [&]() -> HRESULT {
        RecSurface* s = impl->find<RecSurface>(surface);
        // Only index 0 exists. The surface must be this device's, still referenced, and made with
        // D3DUSAGE_RENDERTARGET.
        if (index != 0 || !s || s->owner()->refs == 0 || !(s->desc.Usage & D3DUSAGE_RENDERTARGET))
            return D3DERR_INVALIDCALL;
        // The new target is referenced before the old one is released, so setting the current
        // target again cannot take its count to zero in between.
        quiet_addref(s);
        quiet_release(impl->target);
        impl->target = s;
        // A new target resets the viewport to the whole of it.
        d3d_state_set_target(&impl->state, s->desc.Width, s->desc.Height);
        return D3D_OK;
    });
}

HRESULT RecordingDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
    RecCall c = impl->make(REC_GetRenderTarget, "GetRenderTarget", nullptr, {index});
    if (surface) *surface = nullptr;
    return impl->run(c, [&]() -> HRESULT {
        if (index != 0 || !surface) return D3DERR_INVALIDCALL;
        // The caller gets its own reference and gives it back through a logged Release.
        quiet_addref(impl->target);
        *surface = impl->target;
        c.object = *surface;
        return D3D_OK;
    });
}

// BeginScene, EndScene and Present only consult the hook and log.
HRESULT RecordingDevice::BeginScene() {
    RecCall c = impl->make(REC_BeginScene, "BeginScene", nullptr, {});
    return impl->done(c, impl->check(c));
}

HRESULT RecordingDevice::EndScene() {
    RecCall c = impl->make(REC_EndScene, "EndScene", nullptr, {});
    return impl->done(c, impl->check(c));
}

static void fill_rect(RecSurface* s, long x0, long y0, long x1, long y1, D3DCOLOR colour) {
    // Only 4-byte pixels are written, and a surface without memory is left alone. The rect is
    // clipped to the surface.
    if (!s->bits || s->bpp != 4) return;
    x0 = x0 < 0 ? 0 : x0;
    y0 = y0 < 0 ? 0 : y0;
    x1 = x1 > (long)s->desc.Width ? (long)s->desc.Width : x1;
    y1 = y1 > (long)s->desc.Height ? (long)s->desc.Height : y1;
    for (long y = y0; y < y1; y++) {
        uint8_t* row = s->bits + (size_t)y * s->pitch;
        for (long x = x0; x < x1; x++) memcpy(row + x * 4, &colour, 4);  // B, G, R, A in memory
    }
}

HRESULT RecordingDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    RecCall c = impl->make(REC_Clear, "Clear", nullptr, {count, flags, color, stencil, rects ? 1u : 0u});
    c.f = z;
    return impl->run(c, [&]() -> HRESULT {
        // A nonzero count with no rects fails. z and stencil are only logged, since the recorder
        // keeps no depth or stencil memory.
        if (count && !rects) return D3DERR_INVALIDCALL;
        if (flags & D3DCLEAR_TARGET) {
            const D3DVIEWPORT9& v = impl->state.current.viewport;
            // Rects are cut to the viewport. With a 100 x 100 viewport at 0,0, a rect from 50,50
            // to 150,150 fills columns and rows 50 to 99. With count 0 the whole viewport is
            // filled.
            long vx0 = v.X, vy0 = v.Y, vx1 = (long)v.X + v.Width, vy1 = (long)v.Y + v.Height;
            if (!count) fill_rect(impl->target, vx0, vy0, vx1, vy1, color);
            for (DWORD i = 0; i < count; i++)
                fill_rect(impl->target, std::max<long>(vx0, rects[i].x1), std::max<long>(vy0, rects[i].y1),
                          std::min<long>(vx1, rects[i].x2), std::min<long>(vy1, rects[i].y2), color);
        }
        return D3D_OK;
    });
}

HRESULT RecordingDevice::Present(const RECT* source, const RECT* dest, HWND window, const void* dirty) {
    RecCall c = impl->make(REC_Present, "Present", nullptr,
                           {source ? 1u : 0u, dest ? 1u : 0u, window ? 1u : 0u, dirty ? 1u : 0u});
    return impl->done(c, impl->check(c));
}

HRESULT RecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    RecCall c = impl->make(REC_SetTransform, "SetTransform", nullptr, {state});
    // Copied before run, so even a failing call logs the matrix that was passed.
    if (matrix) c.matrix = *matrix;
    return impl->run(c, [&] { return d3d_state_set_transform(&impl->state, state, matrix); });
}

HRESULT RecordingDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    RecCall c = impl->make(REC_GetTransform, "GetTransform", nullptr, {state});
    return impl->run(c, [&] {
        HRESULT hr = d3d_state_get_transform(&impl->state, state, matrix);
        // On success the returned matrix is kept on the call record.
        if (SUCCEEDED(hr)) c.matrix = *matrix;
        return hr;
    });
}

HRESULT RecordingDevice::SetViewport(const D3DVIEWPORT9* viewport) {
    RecCall c = impl->make(REC_SetViewport, "SetViewport", nullptr, {});
    if (viewport) c.viewport = *viewport;
    return impl->run(c, [&] { return d3d_state_set_viewport(&impl->state, viewport); });
}

HRESULT RecordingDevice::GetViewport(D3DVIEWPORT9* viewport) {
    RecCall c = impl->make(REC_GetViewport, "GetViewport", nullptr, {});
    return impl->run(c, [&] { return d3d_state_get_viewport(&impl->state, viewport); });
}

HRESULT RecordingDevice::SetMaterial(const D3DMATERIAL9* material) {
    RecCall c = impl->make(REC_SetMaterial, "SetMaterial", nullptr, {});
    if (material) c.material = *material;
    return impl->run(c, [&] { return d3d_state_set_material(&impl->state, material); });
}

HRESULT RecordingDevice::GetMaterial(D3DMATERIAL9* material) {
    RecCall c = impl->make(REC_GetMaterial, "GetMaterial", nullptr, {});
    return impl->run(c, [&] { return d3d_state_get_material(&impl->state, material); });
}

HRESULT RecordingDevice::SetLight(DWORD index, const D3DLIGHT9* light) {
    RecCall c = impl->make(REC_SetLight, "SetLight", nullptr, {index});
    if (light) c.light = *light;
    return impl->run(c, [&] { return d3d_state_set_light(&impl->state, index, light); });
}

HRESULT RecordingDevice::LightEnable(DWORD index, BOOL enable) {
    RecCall c = impl->make(REC_LightEnable, "LightEnable", nullptr, {index, (uint32_t)enable});
    return impl->run(c, [&] { return d3d_state_light_enable(&impl->state, index, enable); });
}

HRESULT RecordingDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    RecCall c = impl->make(REC_SetRenderState, "SetRenderState", nullptr, {state, value});
    return impl->run(c, [&] { return d3d_state_set_render_state(&impl->state, state, value); });
}

HRESULT RecordingDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    RecCall c = impl->make(REC_GetRenderState, "GetRenderState", nullptr, {state});
    return impl->run(c, [&] { return d3d_state_get_render_state(&impl->state, state, value); });
}

HRESULT RecordingDevice::SetTexture(DWORD stage, IDirect3DTexture9* texture) {
    RecCall c = impl->make(REC_SetTexture, "SetTexture", nullptr, {stage});
    c.object = texture;
    return impl->run(c, [&] { return d3d_state_set_texture(&impl->state, stage, texture); });
}

HRESULT RecordingDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    RecCall c = impl->make(REC_SetTextureStageState, "SetTextureStageState", nullptr, {stage, type, value});
    return impl->run(c, [&] { return d3d_state_set_stage_state(&impl->state, stage, type, value); });
}

HRESULT RecordingDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    RecCall c = impl->make(REC_GetTextureStageState, "GetTextureStageState", nullptr, {stage, type});
    return impl->run(c, [&] { return d3d_state_get_stage_state(&impl->state, stage, type, value); });
}

HRESULT RecordingDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    RecCall c = impl->make(REC_SetSamplerState, "SetSamplerState", nullptr, {sampler, type, value});
    return impl->run(c, [&] { return d3d_state_set_sampler_state(&impl->state, sampler, type, value); });
}

HRESULT RecordingDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    RecCall c = impl->make(REC_GetSamplerState, "GetSamplerState", nullptr, {sampler, type});
    return impl->run(c, [&] { return d3d_state_get_sampler_state(&impl->state, sampler, type, value); });
}

HRESULT RecordingDevice::BeginStateBlock() {
    RecCall c = impl->make(REC_BeginStateBlock, "BeginStateBlock", nullptr, {});
    return impl->run(c, [&] {
        HRESULT hr = d3d_state_check_begin(&impl->state);
        if (FAILED(hr)) return hr;
        // The block is made only once the check passes, and it stays in recording until
        // EndStateBlock or the device's last Release.
        impl->recording = impl->new_block();
        d3d_state_begin(&impl->state, &impl->recording->set);
        return D3D_OK;
    });
}

HRESULT RecordingDevice::EndStateBlock(IDirect3DStateBlock9** block) {
    RecCall c = impl->make(REC_EndStateBlock, "EndStateBlock", nullptr, {});
    // The call that ends recording is not marked as part of it, although make saw recording still
    // open.
    c.recording = false;
    if (block) *block = nullptr;
    return impl->run(c, [&] {
        if (!block || !d3d_state_end(&impl->state)) return D3DERR_INVALIDCALL;
        *block = impl->recording;
        impl->recording = nullptr;
        c.object = *block;
        return D3D_OK;
    });
}

HRESULT RecordingDevice::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) {
    RecCall c = impl->make(REC_CreateStateBlock, "CreateStateBlock", nullptr, {type});
    if (block) *block = nullptr;
    return impl->run(c, [&] {
        // A null out pointer is checked inside the effect, so an injected failure is reported
        // first.
        HRESULT hr = block ? d3d_state_check_create(&impl->state, type) : D3DERR_INVALIDCALL;
        if (FAILED(hr)) return hr;
        RecStateBlock* b = impl->new_block();
        d3d_state_create_all(&impl->state, &b->set);
        *block = b;
        c.object = b;
        return D3D_OK;
    });
}

HRESULT RecordingDevice::SetVertexShader(void* shader) {
    RecCall c = impl->make(REC_SetVertexShader, "SetVertexShader", nullptr, {});
    c.object = shader;
    return impl->run(c, [&] { return d3d_state_set_vertex_shader(&impl->state, shader); });
}

HRESULT RecordingDevice::SetFVF(DWORD fvf) {
    RecCall c = impl->make(REC_SetFVF, "SetFVF", nullptr, {fvf});
    return impl->run(c, [&] { return d3d_state_set_fvf(&impl->state, fvf); });
}

HRESULT RecordingDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    RecCall c = impl->make(REC_SetStreamSource, "SetStreamSource", nullptr, {stream, offset, stride});
    c.object = buffer;
    return impl->run(c, [&] { return d3d_state_set_stream_source(&impl->state, stream, buffer, offset, stride); });
}

HRESULT RecordingDevice::SetIndices(IDirect3DIndexBuffer9* buffer) {
    RecCall c = impl->make(REC_SetIndices, "SetIndices", nullptr, {});
    c.object = buffer;
    return impl->run(c, [&] { return d3d_state_set_indices(&impl->state, buffer); });
}

// The number of vertices a draw reads. 2 strip triangles need 4, and 3 list lines need 6. Unknown
// types and zero primitives give 0, which both draws reject.
static uint64_t vertex_count(DWORD type, uint64_t primitives) {
    switch (type) {
        case D3DPT_POINTLIST:
            return primitives;
        case D3DPT_LINELIST:
            return primitives * 2;
        case D3DPT_LINESTRIP:
            return primitives ? primitives + 1 : 0;
        case D3DPT_TRIANGLELIST:
            return primitives * 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN:
            return primitives ? primitives + 2 : 0;
        default:
            return 0;
    }
}

HRESULT RecordingDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start_vertex, UINT primitive_count) {
    RecCall c = impl->make(REC_DrawPrimitive, "DrawPrimitive", nullptr, {type, start_vertex, primitive_count});
    return impl->run(c, [&]() -> HRESULT {
        const D3dStateValues& s = impl->state.current;
        auto* vb = impl->find<RecVertexBuffer>(s.stream);
        uint64_t n = vertex_count(type, primitive_count);
        // A draw that would read past the end of its buffer is a fault of the caller.
        if (!vb || !s.stream_stride || !n) return D3DERR_INVALIDCALL;
        // Worked in 64 bits: offset 0, stride 16, start vertex 2 and one triangle give begin 32
        // and 48 bytes, so the buffer needs at least 80.
        uint64_t begin = s.stream_offset + (uint64_t)start_vertex * s.stream_stride, bytes = n * s.stream_stride;
        if (begin + bytes > vb->memory.size()) return D3DERR_INVALIDCALL;
        // The drawn vertex bytes are copied onto the call so tests can check what was drawn.
        c.vertices.assign(vb->memory.begin() + (ptrdiff_t)begin, vb->memory.begin() + (ptrdiff_t)(begin + bytes));
        return D3D_OK;
    });
}

HRESULT RecordingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base_vertex, UINT min_index, UINT num_vertices,
                                              UINT start_index, UINT primitive_count) {
    RecCall c = impl->make(REC_DrawIndexedPrimitive, "DrawIndexedPrimitive", nullptr,
                           {type, (uint32_t)base_vertex, min_index, num_vertices, start_index, primitive_count});
    return impl->run(c, [&]() -> HRESULT {
        const D3dStateValues& s = impl->state.current;
        auto* vb = impl->find<RecVertexBuffer>(s.stream);
        auto* ib = impl->find<RecIndexBuffer>(s.indices);
        uint64_t n = vertex_count(type, primitive_count);
        if (!vb || !ib || !s.stream_stride || !n) return D3DERR_INVALIDCALL;
        uint64_t isize = ib->format == D3DFMT_INDEX32 ? 4 : 2;
        // Index size follows the buffer's format. 6 indices from index 10 of a 16-bit buffer need
        // (10 + 6) * 2 = 32 bytes.
        if ((start_index + n) * isize > ib->memory.size()) return D3DERR_INVALIDCALL;
        // Whole vertices after the stream offset: 100 bytes, offset 4 and stride 16 give 6.
        uint64_t vertices_in_buffer =
            vb->memory.size() > s.stream_offset ? (vb->memory.size() - s.stream_offset) / s.stream_stride : 0;
        for (uint64_t i = 0; i < n; i++) {
            uint32_t v = 0;
            memcpy(&v, ib->memory.data() + (start_index + i) * isize, isize);
            // Each index plus base_vertex must name a vertex in the buffer. The recorded index is
            // the raw value without base_vertex, and on failure the indices read so far stay on
            // the call.
            int64_t at = (int64_t)base_vertex + v;
            if (at < 0 || (uint64_t)at >= vertices_in_buffer) return D3DERR_INVALIDCALL;
            c.indices.push_back(v);
        }
        // The min_index range, moved by base_vertex and num_vertices long, must fit as well. That
        // range is what is copied as the call's vertices.
        int64_t first = (int64_t)base_vertex + min_index;
        if (first < 0 || (uint64_t)first + num_vertices > vertices_in_buffer) return D3DERR_INVALIDCALL;
        uint64_t begin = s.stream_offset + (uint64_t)first * s.stream_stride;
        c.vertices.assign(vb->memory.begin() + (ptrdiff_t)begin,
                          vb->memory.begin() + (ptrdiff_t)(begin + (uint64_t)num_vertices * s.stream_stride));
        return D3D_OK;
    });
}

HRESULT RecordingDevice::ReadSurface(IDirect3DSurface9* surface, void* pixels, UINT pitch) {
    RecCall c = impl->make(REC_ReadSurface, "ReadSurface", nullptr, {pitch});
    c.object = surface;
    return impl->run(c, [&]() -> HRESULT {
        RecSurface* s = impl->find<RecSurface>(surface);
        // Only 4-byte surfaces that still have memory can be read. The destination pitch may be
        // wider than a row, which is width * 4 bytes.
        if (!s || !s->bits || s->bpp != 4 || !pixels || pitch < s->desc.Width * 4) return D3DERR_INVALIDCALL;
        for (UINT y = 0; y < s->desc.Height; y++)
            memcpy((uint8_t*)pixels + (size_t)y * pitch, s->bits + (size_t)y * s->pitch, (size_t)s->desc.Width * 4);
        return D3D_OK;
    });
}

// ---------------------------------------------------------------- the adapter

RecordingD3D::RecordingD3D() {
    // Three sizes at 60 Hz in each of two formats, six modes in all.
    const UINT sizes[3][2] = {{640, 480}, {800, 600}, {1024, 768}};
    for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
        for (auto& s : sizes) modes.push_back({s[0], s[1], 60, f});
}

RecordingD3D::~RecordingD3D() {
    // Drops the reference the devices list holds on each device this adapter created. A device
    // still referenced elsewhere lives on.
    for (RecordingDevice* d : devices) d->Release();
}

RecordingD3D* recording_d3d_create() { return new RecordingD3D(); }

std::vector<std::string> RecordingD3D::texts(int with) const { return filtered_texts(calls, with); }

// Adapter calls have no target and are never part of a state block recording.
static RecCall adapter_call(RecOp op, const char* name, std::initializer_list<uint32_t> args) {
    RecCall c{};
    c.op = op;
    c.name = name;
    for (uint32_t v : args)
        if (c.count < 6) c.a[c.count++] = v;
    return c;
}

// Logged with no device, so any object in the text prints as window or NULL.
static HRESULT adapter_done(RecordingD3D* d3d, RecCall& c, HRESULT hr) {
    c.result = hr;
    c.text = call_text(nullptr, c);
    d3d->calls.push_back(std::move(c));
    return hr;
}

ULONG RecordingD3D::AddRef() { return ++refs; }

ULONG RecordingD3D::Release() {
    // Stops at zero instead of wrapping round.
    ULONG n = refs ? --refs : 0;
    if (n == 0) delete this;
    return n;
}

UINT RecordingD3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
    RecCall c = adapter_call(REC_GetAdapterModeCount, "GetAdapterModeCount", {adapter, format});
    UINT n = 0;
    // An injected failure makes the count 0, yet the call is logged as a success, since this
    // method returns a count rather than an HRESULT. With the modes above, X8R8G8B8 gives 3.
    if (adapter == D3DADAPTER_DEFAULT && !(inject && FAILED(inject(c))))
        for (auto& m : modes) n += m.Format == format;
    c.refs = n;
    adapter_done(this, c, D3D_OK);
    return n;
}

HRESULT RecordingD3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) {
    RecCall c = adapter_call(REC_EnumAdapterModes, "EnumAdapterModes", {adapter, format, mode});
    HRESULT hr = inject ? inject(c) : D3D_OK;
    if (FAILED(hr)) return adapter_done(this, c, hr);
    if (adapter != D3DADAPTER_DEFAULT || !out) return adapter_done(this, c, D3DERR_INVALIDCALL);
    UINT i = 0;
    for (auto& m : modes) {
        if (m.Format != format) continue;
        // mode counts only modes of the requested format, so R5G6B5 mode 1 is 800 x 600.
        if (i++ == mode) {
            *out = m;
            return adapter_done(this, c, D3D_OK);
        }
    }
    return adapter_done(this, c, D3DERR_INVALIDCALL);
}

HRESULT RecordingD3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
    RecCall c = adapter_call(REC_GetAdapterDisplayMode, "GetAdapterDisplayMode", {adapter});
    HRESULT hr = inject ? inject(c) : D3D_OK;
    if (FAILED(hr)) return adapter_done(this, c, hr);
    if (adapter != D3DADAPTER_DEFAULT || !mode) return adapter_done(this, c, D3DERR_INVALIDCALL);
    *mode = desktop;
    return adapter_done(this, c, D3D_OK);
}

HRESULT RecordingD3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus_window, DWORD behaviour,
                                   D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) {
    RecCall c = adapter_call(REC_CreateDevice, "CreateDevice", {adapter, type, focus_window ? 1u : 0u, behaviour});
    if (params) c.params = *params;
    if (device) *device = nullptr;
    HRESULT hr = inject ? inject(c) : D3D_OK;
    if (FAILED(hr)) return adapter_done(this, c, hr);
    if (adapter != D3DADAPTER_DEFAULT || !params || !device || !focus_window)
        return adapter_done(this, c, D3DERR_INVALIDCALL);
    // Windowed devices take any size that recording_device_create accepts.
    if (!params->Windowed) {
        // Full screen needs a mode the adapter lists.
        bool listed = false;
        for (auto& m : modes)
            listed |= m.Width == params->BackBufferWidth && m.Height == params->BackBufferHeight &&
                      m.Format == params->BackBufferFormat;
        if (!listed) return adapter_done(this, c, D3DERR_NOTAVAILABLE);
    }
    RecordingDevice* d =
        recording_device_create(params->BackBufferWidth, params->BackBufferHeight, params->BackBufferFormat);
    if (!d) return adapter_done(this, c, D3DERR_INVALIDCALL);
    // The new device asks device_inject, a hook separate from the adapter's own.
    d->inject = device_inject;
    devices.push_back(d);
    d->impl->refs++;  // the reference `devices` keeps
    *device = d;
    c.object = d;
    return adapter_done(this, c, D3D_OK);
}
