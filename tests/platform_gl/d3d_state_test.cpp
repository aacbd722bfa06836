// The OpenGL device and the recording device keep one state model, so the
// recorder's state is the state the show draws with. One call script runs on
// both; every result, the state they end in and the references they hold on
// the script's objects must agree, including where they used to differ: a
// viewport that does not fit the target, a block applied through the Set
// calls, and the references on bound objects.
#include <cstring>
#include <string>
#include <vector>

#include "platform/recording_device.h"
#include "tests/platform_gl/gl_test.h"

namespace {

struct Made {
    IDirect3DTexture9* tex[2] = {};
    IDirect3DTexture9* target = nullptr;
    IDirect3DSurface9* target_surface = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    IDirect3DStateBlock9* recorded = nullptr;
    IDirect3DStateBlock9* all = nullptr;
};

// The state as named words, object pointers turned into the script's names
// for them, so two devices' states compare entry by entry.
struct Snapshot {
    std::vector<std::string> names;
    std::vector<uint32_t> words;
    void put(const std::string& name, const void* p, size_t bytes) {
        for (size_t i = 0; i < bytes / 4; i++) {
            uint32_t w;
            memcpy(&w, static_cast<const uint8_t*>(p) + 4 * i, 4);
            names.push_back(bytes > 4 ? name + "." + std::to_string(i) : name);
            words.push_back(w);
        }
    }
};

uint32_t object_id(const Made& m, const void* p) {
    const void* known[] = {m.tex[0], m.tex[1], m.target, m.vb, m.ib};
    if (!p) return 0;
    for (uint32_t i = 0; i < std::size(known); i++)
        if (p == known[i]) return i + 1;
    return 0xBAD;
}

Snapshot snapshot(const D3dStateValues& v, const Made& m) {
    Snapshot s;
    auto id = [&](const char* name, const void* p) {
        uint32_t i = object_id(m, p);
        s.put(name, &i, 4);
    };
    for (int i = 0; i < D3D_RENDERSTATE_COUNT; i++) s.put("render[" + std::to_string(i) + "]", &v.render[i], 4);
    for (int st = 0; st < D3D_MAX_STAGES; st++) {
        std::string n = "[" + std::to_string(st) + "]";
        s.put("stage" + n, v.stage[st], sizeof v.stage[st]);
        s.put("sampler" + n, v.sampler[st], sizeof v.sampler[st]);
        id(("texture" + n).c_str(), v.texture[st]);
    }
    for (int i = 0; i < XF_COUNT; i++) s.put("transform[" + std::to_string(i) + "]", &v.transform[i], 64);
    for (int i = 0; i < D3D_MAX_LIGHTS; i++) {
        s.put("light[" + std::to_string(i) + "]", &v.light[i], sizeof v.light[i]);
        s.put("light_enable[" + std::to_string(i) + "]", &v.light_enable[i], 4);
    }
    s.put("material", &v.material, sizeof v.material);
    s.put("viewport", &v.viewport, sizeof v.viewport);
    s.put("fvf", &v.fvf, 4);
    id("stream", v.stream);
    s.put("stream_offset", &v.stream_offset, 4);
    s.put("stream_stride", &v.stream_stride, 4);
    id("indices", v.indices);
    return s;
}

// The first differences, empty when the two agree.
std::string differences(const Snapshot& gl, const Snapshot& rec) {
    std::string out;
    int shown = 0;
    for (size_t i = 0; i < gl.words.size() && shown < 8; i++) {
        if (gl.words[i] == rec.words[i]) continue;
        out +=
            gl.names[i] + ": gl " + std::to_string(gl.words[i]) + ", recorder " + std::to_string(rec.words[i]) + "; ";
        shown++;
    }
    return out;
}

ULONG refs_of(IUnknownLike* o) {
    o->AddRef();
    return o->Release();
}

// What one run of the script shows: each call's result, the state at each
// checkpoint, and the references on the script's objects at the end.
struct Trace {
    std::vector<HRESULT> results;
    std::vector<Snapshot> states;
    std::vector<ULONG> refs;
};

D3DMATRIX scaled(float k) {
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = k;
    m._44 = 1;
    return m;
}

Trace run_script(IDirect3DDevice9* d, const D3dStateValues& (*state_of)(IDirect3DDevice9*)) {
    Trace t;
    Made m;
    auto r = [&](HRESULT hr) { t.results.push_back(hr); };
    auto checkpoint = [&] { t.states.push_back(snapshot(state_of(d), m)); };
    checkpoint();  // the defaults

    r(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m.tex[0], nullptr));
    r(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m.tex[1], nullptr));
    r(d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &m.target, nullptr));
    r(m.target->GetSurfaceLevel(0, &m.target_surface));
    r(d->CreateVertexBuffer(96, 0, 0x102, D3DPOOL_MANAGED, &m.vb, nullptr));
    r(d->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &m.ib, nullptr));

    // Arguments both refuse, leaving the state as it was.
    D3DMATRIX w = scaled(2);
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1, 0.5f, 0.25f, 1};
    light.Position = {1, 2, 3};
    light.Range = 50;
    light.Attenuation0 = 1;
    r(d->SetRenderState((D3DRENDERSTATETYPE)D3D_RENDERSTATE_COUNT, 1));
    r(d->SetTextureStageState(D3D_MAX_STAGES, D3DTSS_COLOROP, D3DTOP_ADD));
    r(d->SetTextureStageState(0, (D3DTEXTURESTAGESTATETYPE)D3D_STAGESTATE_COUNT, 1));
    r(d->SetSamplerState(D3D_MAX_STAGES, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR));
    r(d->SetSamplerState(0, (D3DSAMPLERSTATETYPE)D3D_SAMPLERSTATE_COUNT, 1));
    r(d->SetTexture(D3D_MAX_STAGES, m.tex[0]));
    r(d->SetTransform((D3DTRANSFORMSTATETYPE)1, &w));
    r(d->SetTransform(D3DTS_WORLD, nullptr));
    r(d->SetLight(D3D_MAX_LIGHTS, &light));
    r(d->SetLight(0, nullptr));
    r(d->LightEnable(D3D_MAX_LIGHTS, TRUE));
    r(d->SetMaterial(nullptr));
    r(d->SetStreamSource(1, m.vb, 0, 20));
    r(d->SetVertexShader(&light));
    // A viewport must lie inside the target and cover something.
    D3DVIEWPORT9 outside = {600, 0, 100, 100, 0, 1}, empty = {0, 0, 0, 10, 0, 1};
    D3DVIEWPORT9 inside = {10, 20, 100, 200, 0.25f, 0.75f}, whole = {0, 0, 640, 480, 0, 1};
    r(d->SetViewport(&outside));
    r(d->SetViewport(&empty));
    r(d->SetViewport(nullptr));
    checkpoint();

    // Values of every kind.
    D3DMATERIAL9 material = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0}, {0.5f, 0.5f, 0.5f, 0}, 12};
    D3DMATRIX v = scaled(3), tm = scaled(0.5f);
    r(d->SetViewport(&inside));
    r(d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE));
    r(d->SetRenderState(D3DRS_FOGEND, 0x42C80000));
    r(d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD));
    r(d->SetTextureStageState(3, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR));
    r(d->SetSamplerState(2, D3DSAMP_MIPFILTER, D3DTEXF_POINT));
    r(d->SetTransform(D3DTS_WORLD, &w));
    r(d->SetTransform(D3DTS_VIEW, &v));
    r(d->SetTransform(D3DTS_TEXTURE1, &tm));
    r(d->SetLight(2, &light));
    r(d->LightEnable(2, 7));  // any true value is TRUE
    r(d->SetMaterial(&material));
    r(d->SetFVF(0x102));
    r(d->SetVertexShader(nullptr));
    // Bound objects are held by the device: the script's own references go.
    r(d->SetTexture(0, m.tex[0]));
    r(d->SetTexture(1, m.tex[1]));
    r(d->SetStreamSource(0, m.vb, 20, 20));
    r(d->SetIndices(m.ib));
    checkpoint();

    // Recording touches only the block, and refuses to nest.
    r(d->BeginStateBlock());
    r(d->BeginStateBlock());
    IDirect3DStateBlock9* none = nullptr;
    r(d->CreateStateBlock(D3DSBT_ALL, &none));
    r(d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE));
    r(d->SetTexture(2, m.tex[1]));
    r(d->SetTexture(0, nullptr));
    r(d->SetViewport(&whole));  // checked when applied, not now
    r(d->EndStateBlock(&m.recorded));
    r(d->EndStateBlock(&none));
    r(d->CreateStateBlock(D3DSBT_PIXELSTATE, &none));
    r(d->CreateStateBlock(D3DSBT_ALL, &m.all));
    checkpoint();

    // Applying re-issues the Set calls: on a 16 x 16 target the recorded
    // 640 x 480 viewport is refused and the rest still applies.
    IDirect3DSurface9* back = nullptr;
    r(d->GetRenderTarget(0, &back));
    r(d->SetRenderTarget(0, m.target_surface));
    r(m.recorded->Apply());
    checkpoint();
    // The whole block brings everything back except the viewport, which does
    // not fit either; on the back buffer again it does.
    r(m.all->Apply());
    checkpoint();
    r(d->SetRenderTarget(0, back));
    r(m.all->Apply());
    checkpoint();
    // Capture refreshes a block's references too.
    r(d->SetTexture(5, m.tex[1]));
    r(d->SetTexture(0, nullptr));
    r(m.all->Capture());
    r(d->SetTexture(5, nullptr));
    r(m.all->Apply());
    checkpoint();
    back->Release();

    for (IUnknownLike* o : std::initializer_list<IUnknownLike*>{m.tex[0], m.tex[1], m.target, m.vb, m.ib})
        t.refs.push_back(refs_of(o));

    // The script lets go of what it made; what the device and the blocks hold
    // stays alive until they let go too.
    m.tex[0]->Release();
    m.tex[1]->Release();
    m.vb->Release();
    m.ib->Release();
    m.target_surface->Release();
    m.recorded->Release();
    m.all->Release();
    t.refs.push_back(refs_of(m.tex[1]));
    t.refs.push_back(refs_of(m.vb));
    d->SetTexture(5, nullptr);
    d->SetTexture(1, nullptr);
    d->SetStreamSource(0, nullptr, 0, 0);
    d->SetIndices(nullptr);
    m.target->Release();
    return t;
}

const D3dStateValues& gl_state(IDirect3DDevice9* d) { return static_cast<GlDevice*>(d)->state.current; }
const D3dStateValues& recorder_state(IDirect3DDevice9* d) { return static_cast<RecordingDevice*>(d)->state(); }

TEST_F(Gl, OneCallScriptLeavesBothDevicesInTheSameState) {
    Trace gl = run_script(dev, gl_state);
    RecordingDevice* rec = recording_device_create(640, 480);
    Trace recorded = run_script(rec, recorder_state);
    EXPECT_EQ(rec->live_objects(), 0);  // every reference the device and its blocks took was given back
    rec->Release();

    ASSERT_EQ(gl.results.size(), recorded.results.size());
    for (size_t i = 0; i < gl.results.size(); i++) EXPECT_EQ(gl.results[i], recorded.results[i]) << "call " << i;
    ASSERT_EQ(gl.states.size(), recorded.states.size());
    for (size_t i = 0; i < gl.states.size(); i++)
        EXPECT_EQ(differences(gl.states[i], recorded.states[i]), "") << "checkpoint " << i;
    EXPECT_EQ(gl.refs, recorded.refs);

    // And what they agree on is Direct3D's behaviour.
    // The 17 calls after the six creations are refused.
    EXPECT_EQ(std::vector<HRESULT>(gl.results.begin() + 6, gl.results.begin() + 23),
              std::vector<HRESULT>(17, D3DERR_INVALIDCALL));
    EXPECT_EQ(differences(gl.states[0], gl.states[1]), "") << "a refused call changed something";
    auto word = [](const Snapshot& s, const std::string& name) {
        for (size_t i = 0; i < s.names.size(); i++)
            if (s.names[i] == name) return s.words[i];
        return 0xDEADBEEFu;
    };
    const Snapshot& recorded_now = gl.states[3];
    EXPECT_EQ(word(recorded_now, "render[22]"), (uint32_t)D3DCULL_CCW) << "recording changed the device";
    EXPECT_EQ(word(recorded_now, "texture[0]"), 1u);
    const Snapshot& applied = gl.states[4];
    EXPECT_EQ(word(applied, "render[22]"), (uint32_t)D3DCULL_NONE);
    EXPECT_EQ(word(applied, "texture[0]"), 0u);
    EXPECT_EQ(word(applied, "texture[2]"), 2u);
    EXPECT_EQ(word(applied, "viewport.2"), 16u) << "a viewport larger than the target was applied";
    EXPECT_EQ(word(gl.states[5], "viewport.2"), 16u);
    EXPECT_EQ(word(gl.states[6], "viewport.0"), 10u);
    EXPECT_EQ(word(gl.states[6], "texture[0]"), 1u);
    EXPECT_EQ(word(gl.states[7], "texture[5]"), 2u);
    // The script's own reference plus: tex0 none (the last capture dropped
    // it); tex1 stages 1 and 5 and three block entries; the target its level
    // surface; the buffers the device and the whole block. Once the blocks
    // are gone, tex1 keeps the device's two and the vertex buffer one.
    EXPECT_EQ(gl.refs, (std::vector<ULONG>{1, 6, 2, 3, 3, 2, 1}));
}

}  // namespace
