// The abstract sculpture, the blob field and the finale's stage.
#include <cmath>

#include "tools/scenes/build.h"
#include "tools/scenes/scene_util.h"
#include "tools/scenes/textures.h"

namespace {

const float PI = 3.14159265f;

// A round body whose radius swells with a few smooth lobes, a function of
// the direction only.
void blob(Mesh& mesh, const std::string& material, float r, uint32_t seed, float lumpiness, const Xf& xf,
          int cells = 14) {
    V3 dirs[5];
    float phase[5], freq[5], amp[5];
    for (int k = 0; k < 5; k++) {
        dirs[k] =
            normalize(V3{tl_hash01(k, 0, seed) * 2 - 1, tl_hash01(k, 1, seed) * 2 - 1, tl_hash01(k, 2, seed) * 2 - 1});
        phase[k] = tl_hash01(k, 3, seed) * 6.28f;
        freq[k] = 1.5f + 2.5f * tl_hash01(k, 4, seed);
        amp[k] = lumpiness * (0.5f + tl_hash01(k, 5, seed)) / (1 + k * 0.5f);
    }
    mesh_blob(
        mesh, material,
        [=](V3 d) {
            float k = 1;
            for (int i = 0; i < 5; i++) k += amp[i] * std::sin(dot(d, dirs[i]) * freq[i] + phase[i]);
            return r * k;
        },
        cells, xf, 1);
}

}  // namespace

SceneDoc scene_inni_abstrakt() {
    SceneDoc d;
    d.folder = "inni_abstrakt";
    KrsScene& s = d.scene;
    set_bgr(s.clear_colour, 0.012f, 0.018f, 0.04f);
    set_bgr(s.ambient_colour, 0.22f, 0.26f, 0.34f);
    s.start_time = 0;
    s.end_time = 30;

    d.textures["refmap.jpg"] = {tex_refmap(256, 401, 0.8f), false};
    d.textures["glass.jpg"] = {tex_glass(256, 402), false};
    d.textures["plating.jpg"] = {tex_plating(256, 403), false};
    d.textures["wire.jpg"] = {tex_wire(256, 8), false};
    d.textures["amber.jpg"] = {tex_halo(128, tl_rgb(1.0f, 0.55f, 0.12f)), false};

    d.materials["chrome.krm"] = mat_lit(tl_rgb(0.16f, 0.2f, 0.28f), 0.6f, 300, 40, "", "refmap.jpg");
    d.materials["plate.krm"] = mat_lit(tl_rgb(0.7f, 0.78f, 0.9f), 0.5f, 150, 25, "plating.jpg", "");
    d.materials["glass.krm"] = mat_glow("glass.jpg", s.ambient_colour, 0.45f);
    d.materials["wire.krm"] = mat_glow("wire.jpg", s.ambient_colour, 0.18f);
    d.materials["amber.krm"] = mat_glow("amber.jpg", s.ambient_colour, 1.0f);

    // The spindle at the centre: a lathed column with a pinched waist.
    Mesh core;
    mesh_lathe(core, "chrome.krm",
               {{0, -150}, {40, -140}, {62, -100}, {30, -40}, {18, 0}, {34, 40}, {70, 95}, {46, 135}, {0, 150}}, 48);
    d.add_object(1, "spindle", core);

    // Three glass rings turning about different axes.
    for (int i = 0; i < 3; i++) {
        Mesh ring;
        mesh_torus(ring, "glass.krm", 120.0f + 32 * i, 5.0f + i, 64, 12);
        d.add_object(2 + i, "ring" + std::to_string(i), ring);
    }

    // A helix of plated tube winding up around the spindle.
    std::vector<V3> helix;
    for (int i = 0; i <= 24; i++) {
        float a = i * 0.55f;
        helix.push_back({95 * std::cos(a), 95 * std::sin(a), -170.0f + i * 14.0f});
    }
    Mesh coil;
    mesh_sweep(
        coil, "plate.krm", helix, [](float t) { return 4.0f + 5.0f * std::sin(t * PI); }, 12, 200);
    d.add_object(5, "coil", coil);

    // Slabs orbiting on a wide ring, each tumbling.
    Mesh slabs;
    for (int i = 0; i < 7; i++) {
        float a = i * 2 * PI / 7;
        Xf place = xf_translate({270 * std::cos(a), 270 * std::sin(a), 40.0f * std::sin(a * 3)}) *
                   xf_rotate({std::sin(a), std::cos(a), 0.5f}, a * 1.7f);
        mesh_panel(slabs, "plate.krm", {60, 14, 90}, 5, place);
    }
    d.add_object(6, "slabs", slabs);

    // An amber spark circling low: the one warm thing in the room.
    Mesh spark;
    mesh_sphere(spark, "amber.krm", 9, 16, 10);
    d.add_object(7, "spark", spark, {160, 0, -90});

    // The room itself: a faint wire sphere far out.
    Mesh cage;
    mesh_sphere(cage, "wire.krm", 900, 32, 16);
    d.add_object(8, "cage", cage);

    s.cameras.push_back(camera_at(100, {0, -380, 90}, {0, 0, 0}, 50));
    s.lights = {light_at(200, {230, -150, 170}), light_at(201, {-210, 130, -60}), light_at(202, {0, -260, -150}),
                light_at(203, {-170, -170, 210})};

    std::vector<V3> eyes, targets;
    for (int i = 0; i <= 6; i++) {
        float a = -PI * 0.5f + i * 0.2f;
        float r = 390.0f - i * 12;
        eyes.push_back({r * std::cos(a), r * std::sin(a), 120.0f - i * 22});
        targets.push_back({0, 0, 10.0f - i * 4});
    }
    s.tracks.push_back(camera_path(100, eyes, targets, 0, 30, 0.25f));
    // A slow push in on top of the dolly.
    s.tracks.push_back(scalar_track(100, KRS_CHANNEL_FOV, {{0, 54}, {15, 46}, {30, 42}}));
    s.tracks.push_back(spin_track(1, Quat(), {0, 0, 1}, 0.25f, 0, 30, 0.5f));
    s.tracks.push_back(spin_track(2, quat_axis_angle({1, 0, 0}, 0.5f), {0.3f, 0.2f, 1}, 0.5f, 0, 30, 0.5f));
    s.tracks.push_back(spin_track(3, quat_axis_angle({0, 1, 0}, 1.1f), {1, 0.4f, 0}, -0.35f, 0, 30, 0.5f));
    s.tracks.push_back(spin_track(4, quat_axis_angle({1, 1, 0}, 1.4f), {0, 1, 0.3f}, 0.28f, 0, 30, 0.5f));
    s.tracks.push_back(spin_track(5, Quat(), {0, 0, 1}, -0.4f, 0, 30, 0.5f));
    s.tracks.push_back(spin_track(6, Quat(), {0, 0, 1}, 0.12f, 0, 30, 0.5f));
    s.tracks.push_back(position_track(
        7,
        [](float t) {
            return V3{175 * std::cos(t * 0.6f), 175 * std::sin(t * 0.6f), -90 + 30 * std::sin(t * 1.3f)};
        },
        0, 30, 0.25f));
    s.tracks.push_back(spin_track(8, Quat(), {0.2f, 0, 1}, 0.05f, 0, 30, 1.0f));
    return d;
}

SceneDoc scene_startblob() {
    SceneDoc d;
    d.folder = "startblob";
    KrsScene& s = d.scene;
    // The fog colour is the clear colour, so far blobs melt into the void.
    set_bgr(s.clear_colour, 0.015f, 0.03f, 0.065f);
    set_bgr(s.ambient_colour, 0.2f, 0.24f, 0.32f);
    s.start_time = 0;
    s.end_time = 60;

    d.textures["skin.jpg"] = {tex_skin(256, 501), false};
    d.textures["refmap.jpg"] = {tex_nebula(256, 502), false};
    d.textures["glass.jpg"] = {tex_glass(256, 503), false};
    d.textures["amber.jpg"] = {tex_halo(128, tl_rgb(1.0f, 0.5f, 0.1f)), false};

    d.materials["skin.krm"] = mat_lit(tl_rgb(0.5f, 0.58f, 0.72f), 0.5f, 60, 20, "skin.jpg", "refmap.jpg");
    d.materials["dark.krm"] = mat_lit(tl_rgb(0.22f, 0.26f, 0.36f), 0.5f, 120, 35, "skin.jpg", "refmap.jpg");
    d.materials["glow.krm"] = mat_glow("glass.jpg", s.ambient_colour, 0.32f);
    d.materials["amber.krm"] = mat_glow("amber.jpg", s.ambient_colour, 1.0f);

    struct B {
        V3 p;
        float r;
        const char* mat;
    };
    const B blobs[] = {
        {{0, 0, 0}, 120, "skin.krm"},        {{-260, 140, 90}, 85, "dark.krm"},    {{240, -120, -60}, 95, "skin.krm"},
        {{170, 260, 150}, 70, "dark.krm"},   {{-190, -250, -140}, 75, "skin.krm"}, {{-60, 330, -200}, 90, "skin.krm"},
        {{330, 90, 250}, 60, "dark.krm"},    {{-330, -60, 260}, 65, "skin.krm"},   {{60, -330, 220}, 55, "dark.krm"},
        {{300, -330, -280}, 80, "skin.krm"}, {{-320, 320, -300}, 70, "dark.krm"},  {{120, 120, -330}, 50, "skin.krm"},
    };
    int id = 1;
    for (const B& b : blobs) {
        Mesh m;
        blob(m, b.mat, b.r, 600 + id, 0.18f, Xf());
        d.add_object(id, "blob" + std::to_string(id), m, b.p,
                     quat_axis_angle({tl_hash01(id, 1, 9), tl_hash01(id, 2, 9), 1}, id * 0.7f));
        id++;
    }
    // Strands of glow between neighbours.
    Mesh strands;
    const int pairs[][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 5}, {2, 9}, {3, 6}, {1, 7}, {4, 8}, {5, 10}};
    for (const auto& p : pairs) {
        V3 a = blobs[p[0]].p, b = blobs[p[1]].p;
        V3 mid = lerp(a, b, 0.5f) + V3{0, 0, 40.0f};
        mesh_sweep(
            strands, "glow.krm", {a, lerp(a, mid, 0.6f), mid, lerp(mid, b, 0.4f), b},
            [](float t) { return 3.0f + 5.0f * std::pow(std::fabs(t - 0.5f) * 2, 2.0f); }, 8, 40);
    }
    d.add_object(id++, "strands", strands);
    // Small amber seeds drifting in the field.
    Mesh seeds;
    for (int i = 0; i < 6; i++) {
        V3 p{tl_hash01(i, 0, 77) * 600 - 300, tl_hash01(i, 1, 77) * 600 - 300, tl_hash01(i, 2, 77) * 500 - 250};
        mesh_sphere(seeds, "amber.krm", 10, 12, 8, xf_translate(p));
    }
    int seeds_id = id++;
    d.add_object(seeds_id, "seeds", seeds);

    KrsCamera cam = camera_at(100, {-150, -520, 120}, {0, 0, 0}, 55, 2, 2000);
    cam.fog_enabled = 1;
    set_bgr(cam.fog_colour, 0.015f, 0.03f, 0.065f);
    cam.fog_start = 100;
    cam.fog_end = 700;
    s.cameras.push_back(cam);
    s.lights = {light_at(200, {0, -200, 160}),    light_at(201, {-200, 200, 0}),    light_at(202, {250, 50, 150}),
                light_at(203, {150, -250, -200}), light_at(204, {-250, -150, 100}), light_at(205, {100, 300, -150})};

    // A slow orbit around the field's heart, inside the particle cloud,
    // with blobs drifting past at a few hundred units.
    std::vector<V3> eyes, targets;
    for (int i = 0; i <= 12; i++) {
        float t = i * 5.0f;
        float a = -2.0f + t * 0.045f;
        eyes.push_back({470 * std::cos(a), 470 * std::sin(a), 90 * std::sin(t * 0.13f) + 30});
        targets.push_back({80 * std::cos(t * 0.1f), 80 * std::sin(t * 0.1f), 20 * std::sin(t * 0.2f)});
    }
    s.tracks.push_back(camera_path(100, eyes, targets, 0, 60, 0.25f));
    for (int i = 1; i <= 12; i++)
        s.tracks.push_back(spin_track(i, quat_axis_angle({tl_hash01(i, 1, 9), tl_hash01(i, 2, 9), 1}, i * 0.7f),
                                      {tl_hash01(i, 3, 9) - 0.5f, tl_hash01(i, 4, 9) - 0.5f, 1},
                                      (tl_hash01(i, 5, 9) - 0.5f) * 0.5f, 0, 60, 1.0f));
    s.tracks.push_back(spin_track(seeds_id, Quat(), {0.1f, 0.2f, 1}, 0.06f, 0, 60, 1.0f));
    return d;
}

SceneDoc scene_bare_paa_lissom() {
    SceneDoc d;
    d.folder = "bare_paa_lissom";
    KrsScene& s = d.scene;
    // Drawn off screen and added over black: the background stays black.
    set_bgr(s.clear_colour, 0, 0, 0);
    set_bgr(s.ambient_colour, 0.12f, 0.14f, 0.2f);
    s.start_time = 0;
    s.end_time = 40;

    d.textures["grating.jpg"] = {tex_grating(256), false};
    d.textures["refmap.jpg"] = {tex_refmap(256, 701, 1.0f), false};
    d.textures["beam.jpg"] = {tex_light_strip(128, tl_rgb(0.2f, 0.5f, 1.0f), 0.15f), false};
    d.textures["halo.jpg"] = {tex_halo(128, tl_rgb(0.3f, 0.7f, 1.0f)), false};
    d.textures["amber.jpg"] = {tex_light_strip(128, tl_rgb(1.0f, 0.5f, 0.1f), 0.05f), false};

    d.materials["floor.krm"] = mat_lit(tl_rgb(0.45f, 0.5f, 0.6f), 0.5f, 200, 30, "grating.jpg", "refmap.jpg");
    d.materials["pillar.krm"] = mat_lit(tl_rgb(0.2f, 0.24f, 0.32f), 0.5f, 300, 40, "", "refmap.jpg");
    d.materials["beam.krm"] = mat_glow("beam.jpg", s.ambient_colour, 0.09f);
    d.materials["halo.krm"] = mat_glow("halo.jpg", s.ambient_colour, 0.25f);
    d.materials["amber.krm"] = mat_glow("amber.jpg", s.ambient_colour, 0.3f);

    // A round dais under the blob.
    Mesh floor;
    mesh_lathe(floor, "floor.krm", {{260, -150}, {230, -124}, {200, -118}, {0, -118}}, 64, Xf(), 6, 1);
    d.add_object(1, "dais", floor);
    // A ring of slim pillars, each with a cold light beam falling towards
    // the centre.
    Mesh pillars, beams;
    for (int i = 0; i < 10; i++) {
        float a = i * 2 * PI / 10;
        V3 base{320 * std::cos(a), 320 * std::sin(a), -150};
        mesh_cylinder(pillars, "pillar.krm", 10, 380, 16, true, xf_translate(base));
        V3 top = base + V3{0, 0, 370};
        mesh_sweep(
            beams, "beam.krm", {top, lerp(top, V3{0, 0, -60}, 0.5f), V3{0, 0, -100}},
            [](float t) { return 2.0f + 24.0f * t; }, 10, 6);
    }
    d.add_object(2, "pillars", pillars);
    d.add_object(3, "beams", beams);
    // A halo ring hanging over the stage and an amber rim at its foot.
    Mesh rings;
    mesh_torus(rings, "halo.krm", 150, 3, 64, 8, xf_translate({0, 0, 170}));
    mesh_torus(rings, "amber.krm", 232, 2, 80, 6, xf_translate({0, 0, -124}));
    d.add_object(4, "rings", rings);

    s.cameras.push_back(camera_at(100, {0, -330, 40}, {0, 0, 10}, 50, 2, 2000));
    s.lights = {light_at(200, {180, -160, 120}), light_at(201, {-200, -80, 60}), light_at(202, {40, 220, 180})};

    // The camera circles inside the ring of pillars, well clear of it (the
    // pillars stand at 320): from outside, its slow turn carried it past a
    // pillar close enough to fill a third of the picture. From in here the
    // near pillars are behind it and the far side frames the blob.
    std::vector<V3> eyes, targets;
    for (int i = 0; i <= 8; i++) {
        float a = -PI * 0.5f - 0.5f + i * 0.14f;
        float r = 270.0f - i * 5;
        eyes.push_back({r * std::cos(a), r * std::sin(a), 25.0f + i * 9});
        targets.push_back({0, 0, 0});
    }
    s.tracks.push_back(camera_path(100, eyes, targets, 0, 40, 0.25f));
    s.tracks.push_back(spin_track(4, Quat(), {0, 0, 1}, 0.15f, 0, 40, 1.0f));

    // The anchor of the metaballs, last of all: the blob floats over the
    // dais in a pale glassy skin, with the reflection map the show adds.
    KrmMaterial skin;
    skin.diffuse[0] = 0.12f;
    skin.diffuse[1] = 0.26f;
    skin.diffuse[2] = 0.45f;
    skin.ambient[0] = 0.1f;
    skin.ambient[1] = 0.25f;
    skin.ambient[2] = 0.45f;
    skin.specular[0] = skin.specular[1] = skin.specular[2] = 1;
    skin.specular_level = 250;
    skin.glossiness = 30;
    skin.additive = 1;
    skin.two_sided = 1;
    d.materials["blob.krm"] = skin;
    d.add_anchor(50, "blob.krm", {0, 0, 0});
    return d;
}
