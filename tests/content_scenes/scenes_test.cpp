// The generated scenes, loaded the way the show loads them and drawn on the
// headless OpenGL device through the cameras and at the times the show uses.
// Every drawn frame is also written as a PNG under <build>/scene_shots for
// review.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/asset.h"
#include "platform/d3d9.h"
#include "platform/headless.h"
#include "resources/material.h"
#include "resources/texture_table.h"
#include "scene/mat4.h"
#include "scene/scene.h"
#include "tools/scenes/build.h"
#include "tools/texlib/texlib.h"

namespace fs = std::filesystem;

namespace {

const int W = 640, H = 480;

struct Gl {
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    IDirect3DSurface9* back = nullptr;
};

// One device for the whole run; null when no headless display can start.
Gl* gl() {
    static Gl* made = [] {
        Gl* g = new Gl;
        HeadlessDevice h;
        if (!headless_open(&h, W, H)) return g;
        g->window = h.window;
        g->d3d = h.d3d;
        g->dev = h.device;
        g->back = h.back;
        return g;
    }();
    return made->dev ? made : nullptr;
}

// The state the show puts on the device before it draws anything.
void show_defaults(IDirect3DDevice9* dev) {
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    dev->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    for (DWORD s = 0; s < 8; s++) {
        dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    }
}

std::string data_root() {
    const char* dir = std::getenv("TREVALON_DATA_DIR");
    return dir ? dir : "";
}

// How the show drives a scene: its clock for a show time, the cameras it
// switches between, and the show times of its section.
struct Use {
    const char* folder;
    float t0, t1;  // the section, show seconds
    float (*clock)(float t);
    std::vector<int> cameras;
    const char* anchor;   // the reflection map of the blob on its last object, or null
    bool fogged = false;  // the show forces camera 0's fog to 100..700
};

float abstrakt_clock(float t) { return t - 14.367f; }
// The blob scene's clock also jumps 2 s ahead every other pair of beats.
float blob_clock(float t) { return (t - 14.367f - 0.27f) * 0.74948f; }
float blob_clock_jumped(float t) { return (t - 14.367f - 0.27f + 2) * 0.74948f; }
float korridor_clock(float t) { return (t - 71.26f) * 0.65f; }
float korridor_back_clock(float t) { return 180 - (t - 170.8f) * 0.8f; }
float show_clock(float t) { return t; }
float finale_clock(float t) { return t - 143.04f; }
float closing_clock(float t) { return (t - 183.4f) * 0.6f + 2.2f; }

const Use USES[] = {
    {"inni_abstrakt", 14.367f, 29.03f, abstrakt_clock, {0}, nullptr},
    {"startblob", 29.03f, 71.26f, blob_clock, {0}, nullptr, true},
    {"startblob", 29.03f, 71.26f, blob_clock_jumped, {0}, nullptr, true},
    {"korridor", 71.26f, 105.39f, korridor_clock, {0, 1}, "refmap2.jpg"},
    {"korridor", 170.8f, 183.4f, korridor_back_clock, {0, 1}, "refmap2.jpg"},
    {"skjerm_rom", 113.93f, 128.15f, show_clock, {0, 1}, nullptr},
    {"bare_paa_lissom", 143.04f, 170.8f, finale_clock, {0}, "fysikkfjall/refmap.jpg"},
    {"fysikkfjall", 183.4f, 190.0f, closing_clock, {0}, nullptr},
};

// Whether the scene's clock jumps back somewhere between scene times a and
// b: the remainder of time / (end - start) starts over at each multiple.
bool wraps_inside(const Scene* s, float a, float b) {
    float span = s->end_time - s->start_time;
    float lo = std::min(a, b), hi = std::max(a, b);
    return std::floor(lo / span) != std::floor(hi / span);
}

// The three texture names of a KRM0 file, read from the data folder.
bool krm_names(const std::string& path, std::string names[3]) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 60 || memcmp(bytes.data(), "KRM0", 4) != 0) return false;
    size_t at = 60;
    for (int i = 0; i < 3; i++) {
        size_t end = at;
        while (end < bytes.size() && bytes[end]) end++;
        if (end >= bytes.size()) return false;
        names[i] = std::string(bytes.data() + at, end - at);
        at = end + 1;
    }
    return true;
}

// A stand-in for the live video: rows stored bottom first as the video's
// are, the lower half amber and the upper half cyan, with a white bar down
// the left edge of the picture.
int register_video_stand_in(IDirect3DDevice9* dev) {
    IDirect3DTexture9* tex = nullptr;
    if (FAILED(dev->CreateTexture(64, 64, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr))) return -1;
    D3DLOCKED_RECT r;
    if (FAILED(tex->LockRect(0, &r, nullptr, 0))) return -1;
    for (int row = 0; row < 64; row++) {
        uint32_t* line = (uint32_t*)((uint8_t*)r.pBits + (size_t)row * r.Pitch);
        for (int x = 0; x < 64; x++) {
            bool bottom_half = row < 32;  // the first rows hold the bottom of the picture
            uint32_t c = bottom_half ? 0xFFB06010u : 0xFF10A0D0u;
            if (x < 6) c = 0xFFFFFFFFu;
            line[x] = c;
        }
    }
    tex->UnlockRect(0);
    return tex_register(dev, "skjerm_rom/skjerm_tom.jpg", tex);
}

struct Frame {
    std::vector<uint8_t> bgra;
    float mean = 0, deviation = 0;
};

Frame read_frame(Gl* g) {
    Frame f;
    f.bgra.resize((size_t)W * H * 4);
    EXPECT_EQ(g->dev->ReadSurface(g->back, f.bgra.data(), W * 4), D3D_OK);
    double sum = 0, sq = 0;
    for (size_t i = 0; i < (size_t)W * H; i++) {
        const uint8_t* p = &f.bgra[i * 4];
        double l = 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
        sum += l;
        sq += l * l;
    }
    double n = (double)W * H;
    f.mean = (float)(sum / n);
    f.deviation = (float)std::sqrt(std::max(0.0, sq / n - (sum / n) * (sum / n)));
    return f;
}

void save_png(const Frame& f, const std::string& path) {
    TlImage img = tl_image(W, H, TlColor{0, 0, 0, 1});
    for (size_t i = 0; i < (size_t)W * H; i++) {
        img.px[i * 4 + 0] = f.bgra[i * 4 + 2] / 255.0f;
        img.px[i * 4 + 1] = f.bgra[i * 4 + 1] / 255.0f;
        img.px[i * 4 + 2] = f.bgra[i * 4 + 0] / 255.0f;
    }
    tl_write_png(path.c_str(), img, 3);
}

// Screen position of a world point under the device's current view and
// projection, and its distance in front of the camera; false when it is
// behind the camera.
bool project(IDirect3DDevice9* dev, V3 p, float* sx, float* sy, float* depth = nullptr) {
    Mat4 view, proj;
    dev->GetTransform(D3DTS_VIEW, &view);
    dev->GetTransform(D3DTS_PROJECTION, &proj);
    Mat4 vp;
    mat4_multiply(&vp, &proj, &view);  // view first
    const float* m = &vp._11;
    float x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    float y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    float w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    if (w <= 0) return false;
    if (depth) *depth = w;
    *sx = (x / w * 0.5f + 0.5f) * W;
    *sy = (0.5f - y / w * 0.5f) * H;
    return true;
}

// A plain sphere of the blob's size (the metaballs span about +-60 units
// around their anchor), drawn into the review shots where the show would
// draw the blob.
struct StandIn {
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    UINT vertices = 0, triangles = 0;
};

StandIn make_stand_in(IDirect3DDevice9* dev) {
    StandIn b;
    Mesh m;
    mesh_sphere(m, "blob", 60, 32, 20);
    const auto& idx = m.subsets.begin()->second;
    b.vertices = (UINT)m.vertices.size();
    b.triangles = (UINT)idx.size() / 3;
    void* p = nullptr;
    if (FAILED(dev->CreateVertexBuffer(b.vertices * 32, 0, OBJECT_FVF, D3DPOOL_MANAGED, &b.vb, nullptr)) ||
        FAILED(b.vb->Lock(0, 0, &p, 0)))
        return {};
    memcpy(p, m.vertices.data(), b.vertices * 32);
    b.vb->Unlock();
    if (FAILED(dev->CreateIndexBuffer((UINT)idx.size() * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &b.ib, nullptr)) ||
        FAILED(b.ib->Lock(0, 0, &p, 0)))
        return {};
    memcpy(p, idx.data(), idx.size() * 2);
    b.ib->Unlock();
    return b;
}

// Drawn as the show draws its blob: right after the scene, inheriting the
// scene's last material and blending, with the reflection map added on
// stage 0 and no culling.
void draw_stand_in(IDirect3DDevice9* dev, const StandIn& b, const Mat4& world, int reflection_map) {
    if (!b.vb || !b.ib) return;
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    tex_bind(dev, 0, reflection_map);
    dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    dev->SetTransform(D3DTS_WORLD, &world);
    dev->SetStreamSource(0, b.vb, 0, 32);
    dev->SetFVF(OBJECT_FVF);
    dev->SetIndices(b.ib);
    dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, b.vertices, 0, b.triangles);
}

class Scenes : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string root = data_root();
        if (root.empty() || !fs::exists(fs::path(root) / "data" / "korridor" / "korridor.krs")) return;
        asset_set_root(root.c_str());
        g = gl();
        if (!g) return;
        show_defaults(g->dev);
        // The show registers the video before it loads any scene.
        video_id = register_video_stand_in(g->dev);
        blob = make_stand_in(g->dev);
        for (const char* name :
             {"inni_abstrakt", "startblob", "korridor", "skjerm_rom", "bare_paa_lissom", "fysikkfjall"}) {
            std::string asset = std::string(name) + "/" + name + ".krs";
            fflush(stdout);
            scenes.push_back({name, scene_load(g->dev, asset.c_str())});
        }
    }
    static void TearDownTestSuite() {
        for (auto& [name, s] : scenes) scene_free(s);
        scenes.clear();
        materials_release_all();
        tex_release_all();
        asset_set_root("");
    }
    void SetUp() override {
        if (!g) GTEST_SKIP() << "no generated data or no headless OpenGL device";
    }
    static Scene* find(const std::string& name) {
        for (auto& [n, s] : scenes)
            if (n == name) return s;
        return nullptr;
    }

    static Gl* g;
    static int video_id;
    static StandIn blob;
    static std::vector<std::pair<std::string, Scene*>> scenes;
};

Gl* Scenes::g = nullptr;
int Scenes::video_id = -1;
StandIn Scenes::blob;
std::vector<std::pair<std::string, Scene*>> Scenes::scenes;

}  // namespace

// look_at against the engine's own camera: the target lands in the middle of
// the picture, a step along the camera's up (the side of +z) higher up, and a
// step to its right further right.
TEST_F(Scenes, LookAtAimsTheEngineCamera) {
    const V3 cases[][2] = {
        {{0, 0, 0}, {0, -10, 0}},     {{0, 0, 0}, {10, 0, 0}},     {{5, 5, 5}, {-20, 40, -10}},
        {{100, -300, 50}, {0, 0, 0}}, {{-3, 2, 80}, {4, -1, -60}}, {{0, 0, 0}, {0, 30, 0.5f}},
    };
    for (const auto& c : cases) {
        V3 eye = c[0], target = c[1];
        SceneCamera cam = {};
        Quat q = look_at(eye, target);
        memcpy(cam.position, &eye, sizeof cam.position);
        cam.rotation[0] = q.x;
        cam.rotation[1] = q.y;
        cam.rotation[2] = q.z;
        cam.rotation[3] = q.w;
        cam.scale[0] = cam.scale[1] = cam.scale[2] = 1;
        cam.fov = 60;
        cam.near_plane = 0.1f;
        cam.far_plane = 1000;
        camera_apply(g->dev, &cam);
        V3 f = normalize(target - eye);
        float reach = 0.1f * length(target - eye);
        V3 right = normalize(cross(V3{0, 0, 1}, f)) * reach;
        V3 up = normalize(cross(f, right)) * reach;
        float x, y, xu, yu, xr, yr;
        ASSERT_TRUE(project(g->dev, target, &x, &y));
        EXPECT_NEAR(x, W / 2, 0.01f);
        EXPECT_NEAR(y, H / 2, 0.01f);
        ASSERT_TRUE(project(g->dev, target + up, &xu, &yu));
        EXPECT_LT(yu, y - 5);
        EXPECT_NEAR(xu, x, 0.01f);
        ASSERT_TRUE(project(g->dev, target + right, &xr, &yr));
        EXPECT_GT(xr, x + 5);
        EXPECT_NEAR(yr, y, 0.01f);
    }
}

// Every scene loads within the limits, with every material and texture its
// files name, and with a time range that does not wrap inside its sections.
TEST_F(Scenes, LoadWithEverythingTheyName) {
    std::string root = data_root() + "/data/";
    for (const Use& use : USES) {
        SCOPED_TRACE(use.folder);
        Scene* s = find(use.folder);
        ASSERT_NE(s, nullptr) << "scene_load failed";
        EXPECT_LE(s->light_count, 8u);
        EXPECT_GE(s->light_count, 1u);
        for (int cam : use.cameras) EXPECT_LT((uint32_t)cam, s->camera_count);
        EXPECT_FALSE(wraps_inside(s, use.clock(use.t0), use.clock(use.t1)))
            << use.clock(use.t0) << " .. " << use.clock(use.t1);
        for (uint32_t i = 0; i < s->object_count; i++)
            for (uint32_t k = 0; k < s->objects[i]->subset_count; k++)
                EXPECT_NE(s->objects[i]->subsets[k].material, nullptr) << "object " << i << " subset " << k;
    }
    // Each material file against what the library made of it: a texture id
    // wherever the file names a texture.
    for (auto& [name, s] : scenes) {
        for (const auto& entry : fs::directory_iterator(root + name)) {
            if (entry.path().extension() != ".krm") continue;
            std::string asset = name + "/" + entry.path().filename().string();
            SCOPED_TRACE(asset);
            std::string names[3];
            ASSERT_TRUE(krm_names(entry.path().string(), names));
            Material* m = material_get(g->dev, asset.c_str());
            ASSERT_NE(m, nullptr);
            const int ids[3] = {m->base_texture, m->reflection_texture, m->additive_texture};
            for (int i = 0; i < 3; i++) {
                if (names[i].empty()) EXPECT_EQ(ids[i], -1);
                else if (names[i] == "skjerm_tom.jpg") EXPECT_EQ(ids[i], video_id) << "the screen shows the live video";
                else EXPECT_GE(ids[i], 0) << names[i];
            }
        }
    }
}

// The metaball anchors are the last objects: one collapsed triangle, so they
// cover no pixel, under an additive material that is the last one the scene
// applies and so the skin the show's blob is drawn with.
TEST_F(Scenes, AnchorsComeLastWithTheBlobsSkin) {
    for (const char* name : {"korridor", "bare_paa_lissom"}) {
        SCOPED_TRACE(name);
        Scene* s = find(name);
        ASSERT_NE(s, nullptr);
        ASSERT_GT(s->object_count, 1u);
        const SceneObject* anchor = s->objects[s->object_count - 1];
        ASSERT_EQ(anchor->subset_count, 1u);
        ASSERT_NE(anchor->subsets[0].material, nullptr);
        EXPECT_TRUE(anchor->subsets[0].material->additive);
        std::ifstream in(data_root() + "/data/" + name + "/anchor.kro", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GE(bytes.size(), 48u);
        uint32_t v;
        memcpy(&v, bytes.data() + 44, 4);
        ASSERT_EQ(v, anchor->vertex_count);
        ASSERT_GE(bytes.size(), 48u + 32u * v);
        for (uint32_t i = 1; i < v; i++)
            EXPECT_EQ(memcmp(bytes.data() + 48, bytes.data() + 48 + 32 * i, 12), 0) << "vertex " << i;
    }
    for (auto& [name, s] : scenes)
        for (uint32_t i = 0; i + 1 < s->object_count; i++)
            EXPECT_GT(s->objects[i]->vertex_count, 3u) << name << " object " << i;
}

// Three moments of every section through each camera the show uses: a lit
// picture with real contrast, and the anchor (where there is one) in view.
// The review shots show a sphere of the blob's size at the anchor, drawn the
// way the show draws the blob.
TEST_F(Scenes, RenderThroughTheShowsCameras) {
    fs::path shots = fs::path(data_root()) / "scene_shots";
    fs::create_directories(shots);
    int use_index = 0;
    for (const Use& use : USES) {
        Scene* s = find(use.folder);
        ASSERT_NE(s, nullptr) << use.folder;
        for (int k = 0; k < 3; k++) {
            float t = use.t0 + (use.t1 - use.t0) * (0.05f + 0.45f * k);
            for (int cam : use.cameras) {
                char tag[160];
                snprintf(tag, sizeof tag, "%s_%d_%06.2f_cam%d", use.folder, use_index, t, cam);
                SCOPED_TRACE(tag);
                scene_update(s, use.clock(t));
                if (use.fogged) {
                    s->cameras[0].fog_enabled = 1;
                    s->cameras[0].fog_start = 100;
                    s->cameras[0].fog_end = 700;
                }
                g->dev->BeginScene();
                scene_draw(g->dev, s, cam, 1);
                g->dev->EndScene();
                Frame f = read_frame(g);
                EXPECT_GT(f.mean, 8.0f);
                EXPECT_GT(f.deviation, 12.0f);
                if (use.anchor) {
                    const Mat4& w = s->objects[s->object_count - 1]->world;
                    g->dev->BeginScene();
                    scene_draw(g->dev, s, cam, 1);
                    draw_stand_in(g->dev, blob, w, tex_load(g->dev, use.anchor, 0));
                    g->dev->EndScene();
                    save_png(read_frame(g), (shots / (std::string(tag) + ".png")).string());
                    float x, y;
                    ASSERT_TRUE(project(g->dev, {w._41, w._42, w._43}, &x, &y));
                    EXPECT_GT(x, W * 0.15f);
                    EXPECT_LT(x, W * 0.85f);
                    EXPECT_GT(y, H * 0.15f);
                    EXPECT_LT(y, H * 0.85f);
                } else {
                    save_png(f, (shots / (std::string(tag) + ".png")).string());
                }
            }
        }
        use_index++;
    }
}

// The video shows upright on the room's screen: the picture's lower half
// (amber) under its upper half (cyan), its left edge (white) on the left.
TEST_F(Scenes, VideoStandsUprightOnTheScreen) {
    Scene* s = find("skjerm_rom");
    ASSERT_NE(s, nullptr);
    // The screen's corners from its object file, by their texture coordinates.
    std::ifstream in(data_root() + "/data/skjerm_rom/screen.kro", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 48u + 4 * 32u);
    uint32_t v_count;
    memcpy(&v_count, bytes.data() + 44, 4);
    ASSERT_EQ(v_count, 4u);
    V3 corner[2][2];  // [u][v]
    for (uint32_t i = 0; i < 4; i++) {
        float f[8];
        memcpy(f, bytes.data() + 48 + i * 32, 32);
        corner[f[6] > 0.5f][f[7] > 0.5f] = {f[0], f[1], f[2]};
    }
    auto at = [&](float u, float v) {
        return lerp(lerp(corner[0][0], corner[1][0], u), lerp(corner[0][1], corner[1][1], u), v);
    };
    for (int cam = 0; cam < 2; cam++) {
        SCOPED_TRACE(cam);
        scene_update(s, 120);
        g->dev->BeginScene();
        scene_draw(g->dev, s, cam, 1);
        g->dev->EndScene();
        Frame f = read_frame(g);
        auto pixel = [&](V3 p, int* r, int* gg, int* b) {
            float x, y;
            ASSERT_TRUE(project(g->dev, p, &x, &y));
            ASSERT_TRUE(x >= 0 && x < W && y >= 0 && y < H);
            const uint8_t* q = &f.bgra[((size_t)y * W + (size_t)x) * 4];
            *r = q[2];
            *gg = q[1];
            *b = q[0];
        };
        int r, gg, b;
        pixel(at(0.6f, 0.2f), &r, &gg, &b);  // low on the screen: amber
        EXPECT_GT(r, b + 60);
        pixel(at(0.6f, 0.8f), &r, &gg, &b);  // high: cyan
        EXPECT_GT(b, r + 60);
        pixel(at(0.03f, 0.5f), &r, &gg, &b);  // left edge: white
        EXPECT_GT(std::min({r, gg, b}), 180);
        // And the picture's left edge is on the left of the screen as seen.
        float xl, yl, xr, yr;
        ASSERT_TRUE(project(g->dev, at(0, 0.5f), &xl, &yl));
        ASSERT_TRUE(project(g->dev, at(1, 0.5f), &xr, &yr));
        EXPECT_LT(xl, xr);
    }
}

// The finale's camera keeps its distance from the ring of pillars all through
// the section: no pillar in the picture is nearer than 120 units, where one
// 20 units thick takes an eighth of the frame's width (a pillar that grazed
// the camera at 35 units filled the left third of the picture).
TEST_F(Scenes, FinaleCameraKeepsClearOfThePillars) {
    Scene* s = find("bare_paa_lissom");
    ASSERT_NE(s, nullptr);
    std::ifstream in(data_root() + "/data/bare_paa_lissom/pillars.kro", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 48u);
    uint32_t count;
    memcpy(&count, bytes.data() + 44, 4);
    ASSERT_GE(bytes.size(), 48u + 32u * count);
    const SceneObject* pillars = nullptr;
    for (uint32_t i = 0; i < s->object_count; i++)
        if (s->objects[i]->vertex_count == count) pillars = s->objects[i];
    ASSERT_NE(pillars, nullptr);
    // The pillars stand upright: their vertices lie on rings at the foot and
    // the top. A pillar that grazes the camera crosses the frame between
    // them, so points are taken all the way up each vertical edge.
    const Mat4& w = pillars->world;
    std::vector<V3> corners;
    float bottom = 1e9f, top = -1e9f;
    for (uint32_t i = 0; i < count; i++) {
        float f[3];
        memcpy(f, bytes.data() + 48 + i * 32, 12);
        V3 p = {f[0] * w._11 + f[1] * w._21 + f[2] * w._31 + w._41, f[0] * w._12 + f[1] * w._22 + f[2] * w._32 + w._42,
                f[0] * w._13 + f[1] * w._23 + f[2] * w._33 + w._43};
        corners.push_back(p);
        bottom = std::min(bottom, p.z);
        top = std::max(top, p.z);
    }
    std::vector<V3> points;
    for (const V3& c : corners)
        for (float z = bottom; z <= top; z += 5) points.push_back({c.x, c.y, z});
    // The nearest pillar point in the picture over the whole section, and when.
    float nearest = 1e9f, when = 0;
    for (float t = 143.04f; t <= 170.8f; t += 0.1f) {
        scene_update(s, finale_clock(t));
        camera_apply(g->dev, &s->cameras[0]);
        for (const V3& p : points) {
            float x, y, depth;
            if (project(g->dev, p, &x, &y, &depth) && x >= 0 && x < W && y >= 0 && y < H && depth < nearest) {
                nearest = depth;
                when = t;
            }
        }
    }
    EXPECT_GE(nearest, 120.0f) << "a pillar " << nearest << " units from the camera at " << when << " s";
}
