// Scenes drawn on the OpenGL device, headless, and read back. Every object is
// a flat square lit by the ambient colour alone (no lights, white ambient), so
// each shows its material colour exactly; tolerance 2 of 255 per channel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/d3d9.h"
#include "platform/headless.h"
#include "resources/material.h"
#include "scene/scene.h"
#include "tests/scene/scene_fixture.h"

namespace {

struct Gl {
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    IDirect3DSurface9* back = nullptr;
    IDirect3DStateBlock9* fresh = nullptr;  // the device as created
};

// One device for the whole run; null when no headless display can start.
Gl* gl() {
    static Gl* made = [] {
        Gl* g = new Gl;
        HeadlessDevice h;
        if (!headless_open(&h, 640, 480)) return g;
        g->window = h.window;
        g->d3d = h.d3d;
        g->dev = h.device;
        g->back = h.back;
        g->dev->CreateStateBlock(D3DSBT_ALL, &g->fresh);
        return g;
    }();
    return made->dev ? made : nullptr;
}

struct Rgb {
    int r, g, b;
};

class ScenePixels : public ::testing::Test {
  protected:
    void SetUp() override {
        g = gl();
        if (!g) GTEST_SKIP() << "no headless OpenGL device";
        g->fresh->Apply();
    }
    void TearDown() override {
        scene_free(scene);
        materials_release_all();
    }

    // The scene "s/test.krs" drawn through its camera 0, cleared to black.
    void draw(const KrsScene& source) {
        data.write("s/test.krs", krs_encode(source));
        captured_stdout([&] { scene = scene_load(g->dev, "s/test.krs"); });
        ASSERT_NE(scene, nullptr);
        scene_update(scene, 0);
        g->dev->BeginScene();
        scene_draw(g->dev, scene, 0, 1);
        g->dev->EndScene();
    }

    Rgb pixel(int x, int y) {
        std::vector<uint8_t> px(640 * 480 * 4);
        EXPECT_EQ(g->dev->ReadSurface(g->back, px.data(), 640 * 4), D3D_OK);
        const uint8_t* p = &px[((size_t)y * 640 + x) * 4];
        return {p[2], p[1], p[0]};
    }

    void object(const char* name, float x, float y, float z, float r, float gr, float b, int additive) {
        std::string material = std::string(name) + ".krm";
        data.write_material("s/" + material, r, gr, b, additive);
        data.write(std::string("s/") + name + ".kro", kro_encode(square_object(x, y, z, 1, material)));
    }

    static KrsScene lit_by_ambient() {
        KrsScene s;
        s.ambient_colour[0] = s.ambient_colour[1] = s.ambient_colour[2] = 1;
        KrsCamera camera;  // at the origin, identity rotation
        camera.fov = 45;
        camera.near_plane = 1;
        camera.far_plane = 100;
        s.cameras = {camera};
        return s;
    }

    Gl* g = nullptr;
    DataFolder data;
    Scene* scene = nullptr;
};

#define EXPECT_RGB(actual, R, G, B)         \
    do {                                    \
        Rgb a_ = (actual);                  \
        EXPECT_NEAR(a_.r, R, 2) << "red";   \
        EXPECT_NEAR(a_.g, G, 2) << "green"; \
        EXPECT_NEAR(a_.b, B, 2) << "blue";  \
    } while (0)

}  // namespace

// Identity rotation: looking along -y, +z up, +x right. At depth 10 with a
// 45 degree fov, 3 units off the axis is 0.724 of the half height (and
// 0.543 of the half width at 4:3): y = 240 - 174 = 66, x = 320 + 174 = 494.
TEST_F(ScenePixels, IdentityCameraLooksDownMinusYWithZUp) {
    object("red", 0, -10, 0, 1, 0, 0, 0);
    object("green", 0, -10, 3, 0, 1, 0, 0);
    object("blue", 3, -10, 0, 0, 0, 1, 0);
    object("behind", 0, 10, 0, 1, 1, 1, 0);
    KrsScene s = lit_by_ambient();
    s.objects = {{1, "red.kro"}, {2, "green.kro"}, {3, "blue.kro"}, {4, "behind.kro"}};
    draw(s);
    EXPECT_RGB(pixel(320, 240), 255, 0, 0);
    EXPECT_RGB(pixel(320, 66), 0, 255, 0);
    EXPECT_RGB(pixel(320, 414), 0, 0, 0);
    EXPECT_RGB(pixel(494, 240), 0, 0, 255);
    EXPECT_RGB(pixel(146, 240), 0, 0, 0);
}

// The additive square is nearer and first in the file, but blends over the
// opaque one behind it: drawn first, it would be painted over (it writes no
// depth) and the centre would be plain red.
TEST_F(ScenePixels, OpaqueSubsetsDrawBeforeAdditiveOnes) {
    object("glow", 0, -5, 0, 0, 0, 0.5f, 1);
    object("red", 0, -10, 0, 1, 0, 0, 0);
    KrsScene s = lit_by_ambient();
    s.objects = {{1, "glow.kro"}, {2, "red.kro"}};
    draw(s);
    EXPECT_RGB(pixel(320, 240), 255, 0, 127);
}

// Lighting comes back on after a scene without lights: a subset without a
// material drawn afterwards is lit by the ambient colour with the last
// material (red), where unlit it would be white.
TEST_F(ScenePixels, NoLightsLeavesLightingOn) {
    object("red", 0, -10, 0, 1, 0, 0, 0);
    data.write("s/bare.kro", kro_encode(square_object(0, -10, 3, 1, "")));
    KrsScene s = lit_by_ambient();
    s.objects = {{1, "red.kro"}};
    draw(s);
    SceneObject* bare = nullptr;
    captured_stdout([&] { bare = object_load(g->dev, "s/bare.kro"); });
    ASSERT_NE(bare, nullptr);
    g->dev->BeginScene();
    object_draw(g->dev, bare, 0);
    g->dev->EndScene();
    object_release(bare);
    EXPECT_RGB(pixel(320, 66), 255, 0, 0);
}

// Linear fog from 1 to 10 in green: at depth 10 the object is all fog, at
// 5.5 half of it.
TEST_F(ScenePixels, FogAtFogEndIsTheFogColour) {
    object("far", 0, -10, 0, 1, 0, 0, 0);
    object("mid", 0, -5.5f, 1.2f, 1, 0, 0, 0);
    KrsScene s = lit_by_ambient();
    s.cameras[0].fog_enabled = 1;
    s.cameras[0].fog_colour[1] = 1;  // green
    s.cameras[0].fog_start = 1;
    s.cameras[0].fog_end = 10;
    s.objects = {{1, "far.kro"}, {2, "mid.kro"}};
    draw(s);
    EXPECT_RGB(pixel(320, 280), 0, 255, 0);
    EXPECT_RGB(pixel(320, 130), 127, 127, 0);
}
