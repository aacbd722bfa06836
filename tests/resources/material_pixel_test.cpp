// A material's recorded stages on the OpenGL device, headless, read back.
// A full-screen square lit by the ambient colour alone (lit = material
// ambient x white ambient), with one-colour textures so any texture
// coordinate samples the same texel. Tolerance 2 of 255 per channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/headless.h"
#include "tests/resources/table_fixture.h"
#include "tools/formats/krm_writer.h"

namespace {

// Handles from the one headless device that every test in this file shares. `fresh` is a state
// block taken of all device state right after opening, so each test can start from that state.
struct Gl {
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    IDirect3DSurface9* back = nullptr;
    IDirect3DStateBlock9* fresh = nullptr;
};

// The lambda runs only on the first call. If headless_open fails, the empty Gl is kept, so the
// open is never retried and every later call returns nullptr.
Gl* gl() {
    static Gl* made = [] {
        Gl* g = new Gl;
        HeadlessDevice h;
        if (!headless_open(&h, 640, 480)) return g;
        g->window = h.window;
        g->d3d = h.d3d;
        g->dev = h.device;
        g->back = h.back;
        // D3DSBT_ALL captures the untouched device state; SetUp applies it so states left by an
        // earlier test's material do not reach the next draw.
        g->dev->CreateStateBlock(D3DSBT_ALL, &g->fresh);
        return g;
    }();
    return made->dev ? made : nullptr;
}

struct Colour {
    float r, g, b;
};

// Builds a 4x4 RGB picture whose 16 texels all share one colour, so whatever texture coordinates a
// stage generates (including reflection vectors), it samples that colour.
Bytes solid_png(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint16_t> s;
    for (int i = 0; i < 16; i++) s.insert(s.end(), {r, g, b});
    return png_make(4, 4, 2 /* RGB */, 8, false, s);
}

struct MaterialPixels : ::testing::Test {
    Gl* g = nullptr;
    std::string root;

    void SetUp() override {
        g = gl();
        if (!g) GTEST_SKIP() << "no headless OpenGL device";
        g->fresh->Apply();
        // mkdtemp rewrites the XXXXXX in place, so `pattern` then holds the path of the folder it
        // made.
        char pattern[] = "/tmp/trevalon-material-px-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        asset_set_root(root.c_str());
    }
    void TearDown() override {
        if (!g) return;
        // Materials go first; their textures stay in the texture table until tex_release_all frees
        // them.
        materials_release_all();
        tex_release_all();
        asset_set_root("");
        std::filesystem::remove_all(root);
    }
    void put(const std::string& name, const Bytes& bytes) {
        // Test files live under root/data/, the folder asset lookups read once asset_set_root
        // points at root.
        std::filesystem::path path = root + "/data/" + name;
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(write_file(path.string(), bytes));
    }

    // Clears to `background`, draws a full-screen square (clockwise, facing
    // the camera, z = 0.5) with the material, returns the centre pixel.
    Colour draw(Material* m, D3DCOLOR background) {
        IDirect3DDevice9* d = g->dev;
        // Normals of (0,0,-1) face the camera, so fixed-function lighting with only ambient light
        // gives material ambient x white.
        struct Vertex {
            float x, y, z, nx, ny, nz, u, v;
        } quad[6] = {{-1, 1, 0.5f, 0, 0, -1, 0, 0}, {1, 1, 0.5f, 0, 0, -1, 1, 0},  {-1, -1, 0.5f, 0, 0, -1, 0, 1},
                     {1, 1, 0.5f, 0, 0, -1, 1, 0},  {1, -1, 0.5f, 0, 0, -1, 1, 1}, {-1, -1, 0.5f, 0, 0, -1, 0, 1}};
        IDirect3DVertexBuffer9* vb = nullptr;
        EXPECT_EQ(d->CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, 0x112, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        void* mem = nullptr;
        vb->Lock(0, 0, &mem, 0);
        memcpy(mem, quad, sizeof quad);
        vb->Unlock();

        // With identity world, view and projection, x and y from -1 to 1 span the whole 640x480
        // viewport, so the centre pixel lies inside the square.
        D3DMATRIX identity = {};
        identity._11 = identity._22 = identity._33 = identity._44 = 1;
        d->SetTransform(D3DTS_WORLD, &identity);
        d->SetTransform(D3DTS_VIEW, &identity);
        d->SetTransform(D3DTS_PROJECTION, &identity);
        // White ambient light makes the lit colour equal the material's ambient colour.
        d->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
        // The depth buffer is cleared to 1.0 so the square at z = 0.5 passes the depth test.
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
        d->BeginScene();
        material_apply(d, m);
        d->SetFVF(0x112);
        d->SetStreamSource(0, vb, 0, sizeof(Vertex));
        EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
        d->EndScene();
        vb->Release();

        std::vector<uint8_t> px(640 * 480 * 4);
        EXPECT_EQ(d->ReadSurface(g->back, px.data(), 640 * 4), D3D_OK);
        // Centre pixel (320, 240) at 4 bytes per pixel. Bytes come in blue, green, red order,
        // hence the reversed indices.
        const uint8_t* p = &px[(240 * 640 + 320) * 4];
        return {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f};
    }
};

// Clamps to 0..1, the range the device holds after each add stage.
float sat(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Compares on the 0..255 scale with a tolerance of 2 and names the channel that fails.
#define EXPECT_COLOUR(actual, want)                        \
    do {                                                   \
        Colour a_ = (actual), w_ = (want);                 \
        EXPECT_NEAR(a_.r * 255, w_.r * 255, 2) << "red";   \
        EXPECT_NEAR(a_.g * 255, w_.g * 255, 2) << "green"; \
        EXPECT_NEAR(a_.b * 255, w_.b * 255, 2) << "blue";  \
    } while (0)

TEST_F(MaterialPixels, AdditiveBaseAndReflectionTexturesCombineInOrder) {
    const uint8_t A[3] = {51, 102, 26}, B[3] = {128, 255, 204}, R[3] = {26, 51, 77};
    put("m/glow.png", solid_png(A[0], A[1], A[2]));
    put("m/base.png", solid_png(B[0], B[1], B[2]));
    put("m/refl.png", solid_png(R[0], R[1], R[2]));
    KrmMaterial k;
    k.ambient[0] = 0.4f;
    k.ambient[1] = 0.2f;
    k.ambient[2] = 0.6f;
    k.base_texture = "base.png";
    k.reflection_texture = "refl.png";
    k.additive_texture = "glow.png";
    put("m/all.krm", krm_encode(k));
    // The same textures on a material added onto the picture (blend one, one).
    k.additive = 1;
    k.additive_texture.clear();
    k.reflection_texture.clear();
    put("m/onto.krm", krm_encode(k));

    ::testing::internal::CaptureStdout();
    Material* all = material_get(g->dev, "m/all.krm");
    Material* onto = material_get(g->dev, "m/onto.krm");
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(all, nullptr);
    ASSERT_NE(onto, nullptr);

    float lit[3] = {0.4f, 0.2f, 0.6f};
    Colour want;
    float* w = &want.r;
    // Stages run additive (ADD), base (MODULATE), reflection (ADD). Red: 0.4 + 51/255 = 0.6, x
    // 128/255 = 0.301, + 26/255 = 0.403, about 103. Blue: 0.6 + 0.102 = 0.702, x 0.8 = 0.562, +
    // 0.302 = 0.864, about 220.
    for (int c = 0; c < 3; c++) w[c] = sat(sat(lit[c] + A[c] / 255.0f) * (B[c] / 255.0f) + R[c] / 255.0f);
    EXPECT_COLOUR(draw(all, 0xFF000000), want);

    // 0x404040 background plus lit x base.
    for (int c = 0; c < 3; c++) w[c] = sat(64 / 255.0f + lit[c] * (B[c] / 255.0f));
    // Red: 64/255 = 0.251 plus 0.4 x 128/255 = 0.201 gives 0.452, about 115.
    EXPECT_COLOUR(draw(onto, 0xFF404040), want);
}

}  // namespace
