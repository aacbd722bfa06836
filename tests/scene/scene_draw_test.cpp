// What drawing a scene asks of the device: colours, camera transforms and fog,
// the light rules, and the order of the two passes.
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/recording_device.h"
#include "resources/material.h"
#include "scene/mat4.h"
#include "tests/scene/scene_fixture.h"

namespace {

// Owns a recording device per test and empties the material library before releasing it.
struct Device {
    RecordingDevice* d = recording_device_create();
    ~Device() {
        materials_release_all();
        d->Release();
    }
};

// A scene in memory with `lights` lights, one empty object and one camera.
struct MemoryScene {
    Scene scene = {};
    SceneObject object = {};
    // The scene points into this object's own members, so a MemoryScene must stay where it was
    // built; a copy would still point at the original.
    SceneObject* objects[1] = {&object};
    SceneCamera camera = {};
    std::vector<SceneLight> lights;

    // The object is zero-filled, so it has no vertex buffer and no subsets, and drawing it records
    // only its setup calls.
    explicit MemoryScene(uint32_t light_count) : lights(light_count) {
        mat4_identity(&object.world);
        // The fourth rotation component set to 1 is the identity rotation, per the view checks
        // below.
        camera.rotation[3] = 1;
        camera.scale[0] = camera.scale[1] = camera.scale[2] = 1;
        camera.fov = 45;
        camera.near_plane = 1;
        camera.far_plane = 100;
        // Light i sits at x = i so the light calls can be told apart; light 1's x of 1 is checked
        // later.
        for (uint32_t i = 0; i < light_count; i++) lights[i].position[0] = (float)i;
        scene.object_count = 1;
        scene.objects = objects;
        scene.camera_count = 1;
        scene.cameras = &camera;
        scene.light_count = light_count;
        scene.lights = lights.data();
    }
};

// Fog start and end are recorded as DWORD render-state values, so expected floats are compared by
// bit pattern.
DWORD bits(float f) {
    DWORD b;
    memcpy(&b, &f, 4);
    return b;
}

// Every render state set, as (state, value) pairs in call order.
std::vector<std::pair<uint32_t, uint32_t>> render_states(const RecordingDevice* d) {
    std::vector<std::pair<uint32_t, uint32_t>> states;
    for (const RecCall& c : d->calls)
        if (c.op == REC_SetRenderState) states.push_back({c.a[0], c.a[1]});
    return states;
}

int count_ops(const RecordingDevice* d, RecOp op) {
    int n = 0;
    for (const RecCall& c : d->calls) n += c.op == op;
    return n;
}

}  // namespace

TEST(SceneDraw, ColourPacking) {
    // The first float goes to the lowest byte and the third to bits 16 to 23; each is scaled by
    // 255, clamped and truncated, and the top byte is always zero in these cases.
    struct Case {
        float bgr[3];
        D3DCOLOR packed;
    } cases[] = {
        {{1.0f, 0.5f, 0.0f}, 0x00007FFFu},   // 127.5 truncates to 127
        {{1.5f, -0.2f, 1.0f}, 0x00FF00FFu},  // clamped to 255 and 0
        {{0.0f, 0.0f, 0.2f}, 0x00330000u},   // red is the last stored float
        {{NAN, 0.0f, 0.0f}, 0x00000000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scene_pack_colour(c.bgr), c.packed) << c.bgr[0] << " " << c.bgr[1] << " " << c.bgr[2];
}

TEST(SceneDraw, CameraSetsProjectionViewAndFog) {
    Device dev;
    SceneCamera camera = {};
    camera.position[1] = 5;
    camera.rotation[3] = 1;
    camera.scale[0] = camera.scale[1] = camera.scale[2] = 1;
    camera.fov = 90;
    camera.near_plane = 1;
    camera.far_plane = 101;
    camera.fog_enabled = 1;
    camera.fog_colour[0] = 1;     // blue
    camera.fog_colour[2] = 0.5f;  // red
    camera.fog_start = 100;
    camera.fog_end = 175;
    camera_apply(dev.d, &camera);

    // Seven calls: projection, view and five fog states.
    ASSERT_EQ(dev.d->calls.size(), 7u);
    EXPECT_EQ(dev.d->calls[0].op, REC_SetTransform);
    EXPECT_EQ(dev.d->calls[0].a[0], (uint32_t)D3DTS_PROJECTION);
    const D3DMATRIX& p = dev.d->calls[0].matrix;
    EXPECT_NEAR(p._11, 0.75f, 1e-6f);  // the fixed 4:3 aspect
    // A 90-degree field of view gives 1 / tan(45) = 1 on _22, and the 4:3 aspect scales _11 to
    // 0.75.
    EXPECT_NEAR(p._22, 1.0f, 1e-6f);
    EXPECT_EQ(dev.d->calls[1].a[0], (uint32_t)D3DTS_VIEW);

    // Identity rotation: the camera looks along -y with +z up and +x right.
    // A point 10 ahead of it is at view depth 10; one above it has view +y.
    const D3DMATRIX& v = dev.d->calls[1].matrix;
    auto view_of = [&](float x, float y, float z, int j) {
        return x * v.m[0][j] + y * v.m[1][j] + z * v.m[2][j] + v.m[3][j];
    };
    // The camera is at y = 5, so the point at y = -5 lies 10 units ahead along -y.
    EXPECT_NEAR(view_of(0, -5, 0, 0), 0, 1e-5f);
    EXPECT_NEAR(view_of(0, -5, 0, 1), 0, 1e-5f);
    EXPECT_NEAR(view_of(0, -5, 0, 2), 10, 1e-5f);
    EXPECT_NEAR(view_of(0, -5, 3, 1), 3, 1e-5f);
    EXPECT_NEAR(view_of(2, -5, 0, 0), 2, 1e-5f);

    std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {D3DRS_FOGCOLOR, 0x007F00FFu}, {D3DRS_FOGTABLEMODE, D3DFOG_LINEAR}, {D3DRS_FOGSTART, 0x42C80000u},  // 100.0f
        {D3DRS_FOGEND, 0x432F0000u},                                                                        // 175.0f
        {D3DRS_FOGENABLE, TRUE},
    };
    EXPECT_EQ(render_states(dev.d), expected);
    // Checks the bits helper against one of the constants used just above.
    EXPECT_EQ(bits(100.0f), 0x42C80000u);

    dev.d->clear_log();
    // With fog off, the camera sets only FOGENABLE FALSE and none of the other fog states.
    camera.fog_enabled = 0;
    camera_apply(dev.d, &camera);
    expected = {{D3DRS_FOGENABLE, FALSE}};
    EXPECT_EQ(render_states(dev.d), expected);
}

TEST(SceneDraw, LightRules) {
    Device dev;

    // No lights: lighting off for the draw, all eight lights off, and
    // lighting back on when the scene is done.
    MemoryScene dark(0);
    scene_draw(dev.d, &dark.scene, 0, 0);
    std::vector<std::pair<uint32_t, uint32_t>> states = render_states(dev.d);
    ASSERT_GE(states.size(), 2u);
    // The last render state of the scene puts lighting back on.
    EXPECT_EQ(states.back(), (std::pair<uint32_t, uint32_t>{D3DRS_LIGHTING, TRUE}));
    int off = 0;
    for (const RecCall& c : dev.d->calls)
        if (c.op == REC_LightEnable) {
            EXPECT_EQ(c.a[0], (uint32_t)off);
            EXPECT_EQ(c.a[1], (uint32_t)FALSE);
            off++;
        }
    EXPECT_EQ(off, 8);
    DWORD lighting = 0;
    // The recording device keeps the state it was set to, so reading it back shows lighting ends
    // on.
    dev.d->GetRenderState(D3DRS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, (DWORD)TRUE);
    bool off_before_draw = false;
    // Lighting must already be off when the object's world transform is set, which is where its
    // draw starts.
    for (const RecCall& c : dev.d->calls) {
        if (c.op == REC_SetRenderState && c.a[0] == D3DRS_LIGHTING && c.a[1] == FALSE) off_before_draw = true;
        if (c.op == REC_SetTransform && c.a[0] == D3DTS_WORLD) {
            EXPECT_TRUE(off_before_draw);
        }
    }

    // Two lights: both placed as the fixed point light, the other six off.
    dev.d->clear_log();
    MemoryScene two(2);
    two.lights[1].position[2] = 7;
    scene_draw(dev.d, &two.scene, 0, 0);
    ASSERT_EQ(count_ops(dev.d, REC_SetLight), 2);
    for (const RecCall& c : dev.d->calls)
        if (c.op == REC_SetLight && c.a[0] == 1) {
            EXPECT_EQ(c.light.Type, D3DLIGHT_POINT);
            EXPECT_FLOAT_EQ(c.light.Diffuse.r, 400);
            EXPECT_FLOAT_EQ(c.light.Diffuse.a, 0);
            EXPECT_FLOAT_EQ(c.light.Specular.g, 1);
            EXPECT_FLOAT_EQ(c.light.Ambient.b, 1);
            EXPECT_FLOAT_EQ(c.light.Position.x, 1);
            EXPECT_FLOAT_EQ(c.light.Position.z, 7);
            // Range is the square root of FLT_MAX, with linear attenuation 1.7 and the other two
            // terms 0.
            EXPECT_FLOAT_EQ(c.light.Range, std::sqrt(FLT_MAX));
            EXPECT_FLOAT_EQ(c.light.Attenuation0, 0);
            EXPECT_FLOAT_EQ(c.light.Attenuation1, 1.7f);
            EXPECT_FLOAT_EQ(c.light.Attenuation2, 0);
        }
    int enabled = 0, disabled = 0;
    for (const RecCall& c : dev.d->calls)
        if (c.op == REC_LightEnable) (c.a[1] ? enabled : disabled)++;
    EXPECT_EQ(enabled, 2);
    EXPECT_EQ(disabled, 6);
    // With lights present, the lighting state is never touched.
    for (const auto& s : render_states(dev.d)) EXPECT_NE(s.first, (uint32_t)D3DRS_LIGHTING);

    // More lights than the device has: not one light call.
    dev.d->clear_log();
    // Nine lights is more than the eight slots, so the light calls are skipped entirely.
    MemoryScene nine(9);
    scene_draw(dev.d, &nine.scene, 0, 0);
    EXPECT_EQ(count_ops(dev.d, REC_SetLight), 0);
    EXPECT_EQ(count_ops(dev.d, REC_LightEnable), 0);
}

TEST(SceneDraw, CameraIndexOutOfRangeKeepsTheDevicesView) {
    Device dev;
    MemoryScene s(1);
    s.scene.ambient_colour[0] = 1;
    s.scene.clear_colour[2] = 1;
    // With one camera, both -1 and 1 are out of range: no projection or view is set and no fog
    // state changes, but the clear and ambient still happen.
    for (int index : {-1, 1}) {
        dev.d->clear_log();
        scene_draw(dev.d, &s.scene, index, 1);
        for (const RecCall& c : dev.d->calls) {
            if (c.op == REC_SetTransform) {
                EXPECT_EQ(c.a[0], (uint32_t)D3DTS_WORLD);
            }
            if (c.op == REC_SetRenderState) {
                EXPECT_NE(c.a[0], (uint32_t)D3DRS_FOGENABLE);
            }
        }
        ASSERT_EQ(count_ops(dev.d, REC_Clear), 1);
        for (const RecCall& c : dev.d->calls)
            if (c.op == REC_Clear) {
                EXPECT_EQ(c.a[1], D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
                // Clear colour third float 1 is red, 0x00FF0000, and the depth clears to 1.0.
                EXPECT_EQ(c.a[2], 0x00FF0000u);
                EXPECT_FLOAT_EQ(c.f, 1.0f);
            }
        // Ambient is the first render state, with its first float 1 packed as 0xFF.
        EXPECT_EQ(render_states(dev.d).front(), (std::pair<uint32_t, uint32_t>{D3DRS_AMBIENT, 0x000000FFu}));
    }

    dev.d->clear_log();
    // A null scene and a scene with no cameras or objects both record nothing at all.
    scene_draw(dev.d, nullptr, 0, 1);
    Scene empty = {};
    scene_draw(dev.d, &empty, 0, 1);
    EXPECT_TRUE(dev.d->calls.empty());
}

// Every opaque subset of the scene comes before any additive one, whatever
// the order of the objects.
TEST(SceneDraw, OpaqueSubsetsOfAllObjectsFirst) {
    DataFolder data;
    data.write_material("s/solid.krm", 1, 0, 0, 0);
    data.write_material("s/glow.krm", 0, 0, 1, 1);
    data.write("s/glow.kro", kro_encode(square_object(0, 0, 0, 1, "glow.krm")));
    data.write("s/solid.kro", kro_encode(square_object(0, 0, 0, 1, "solid.krm")));
    KrsScene source;
    // The additive object comes first in the file, yet the opaque one's subset must be drawn
    // first.
    source.objects = {{1, "glow.kro"}, {2, "solid.kro"}};
    source.cameras = {KrsCamera()};
    data.write("s/order.krs", krs_encode(source));
    Device dev;
    Scene* s = nullptr;
    // The loader's printed output is captured so it does not reach the test log.
    captured_stdout([&] { s = scene_load(dev.d, "s/order.krs"); });
    ASSERT_NE(s, nullptr);

    dev.d->clear_log();
    scene_draw(dev.d, s, 0, 1);
    std::vector<const void*> drawn;
    const void* current = nullptr;
    for (const RecCall& c : dev.d->calls) {
        if (c.op == REC_SetIndices) current = c.object;
        if (c.op == REC_DrawIndexedPrimitive) drawn.push_back(current);
    }
    std::vector<const void*> expected = {s->objects[1]->subsets[0].index_buffer,
                                         s->objects[0]->subsets[0].index_buffer};
    EXPECT_EQ(drawn, expected);
    scene_free(s);
}

// A scene with no objects still clears and sets its camera's projection and view, and sets no
// world transform.
TEST(SceneDraw, LoadedSceneWithoutObjectsStillClearsAndSetsItsCamera) {
    DataFolder data;
    KrsScene source;
    source.cameras = {KrsCamera()};
    data.write("s/empty.krs", krs_encode(source));
    Device dev;
    Scene* s = nullptr;
    captured_stdout([&] { s = scene_load(dev.d, "s/empty.krs"); });
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->object_count, 0u);
    dev.d->clear_log();
    scene_draw(dev.d, s, 0, 1);
    EXPECT_EQ(count_ops(dev.d, REC_Clear), 1);
    EXPECT_EQ(count_ops(dev.d, REC_SetTransform), 2);  // projection and view
    scene_free(s);
}
