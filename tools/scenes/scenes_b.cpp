// The corridor, the screen room and the closing landscape.
#include <cmath>

#include "tools/scenes/build.h"
#include "tools/scenes/scene_util.h"
#include "tools/scenes/textures.h"

namespace {

const float PI = 3.14159265f;

// Where the corridor's blob floats at scene time t: it drifts down the
// corridor at the cameras' pace, mid-height, weaving a little.
V3 corridor_anchor(float t) { return {22 * std::sin(t * 0.45f), 100 + 42 * t, 112 + 10 * std::sin(t * 0.7f)}; }

// Sorts the triangles of `from` by where they lie: high, flat ground holds
// snow (`snow`), steep faces show dark cliff (`cliff`), the rest stays.
void snow_cover(Mesh& mesh, const std::string& from, const std::string& snow, const std::string& cliff) {
    std::vector<uint16_t> keep, white, steep;
    const auto& idx = mesh.subsets[from];
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        V3 p[3];
        for (int k = 0; k < 3; k++) {
            const float* q = mesh.vertices[idx[t + k]].position;
            p[k] = {q[0], q[1], q[2]};
        }
        V3 n = normalize(cross(p[1] - p[0], p[2] - p[0]));
        float z = (p[0].z + p[1].z + p[2].z) / 3;
        float line = 300 + 160 * tl_fbm(p[0].x * 0.003f, p[0].y * 0.003f, 1005, 3, 0, 0);
        auto& dst = (z > line && n.z > 0.5f) ? white : n.z < 0.72f ? steep : keep;
        dst.insert(dst.end(), idx.begin() + (long)t, idx.begin() + (long)t + 3);
    }
    mesh.subsets[from] = keep;
    mesh.subsets[snow] = white;
    mesh.subsets[cliff] = steep;
}

}  // namespace

SceneDoc scene_korridor() {
    SceneDoc d;
    d.folder = "korridor";
    KrsScene& s = d.scene;
    set_bgr(s.clear_colour, 0.005f, 0.01f, 0.02f);
    set_bgr(s.ambient_colour, 0.16f, 0.19f, 0.26f);
    // Forwards the show runs 0..22.2; backwards from 180, which lands on
    // 20 and runs down to 9.9: neither crosses the wrap.
    s.start_time = 0;
    s.end_time = 40;

    d.textures["plating.jpg"] = {tex_plating(256, 801), false};
    d.textures["grating.jpg"] = {tex_grating(256), false};
    d.textures["strip.jpg"] = {tex_light_strip(128, tl_rgb(0.45f, 0.85f, 1.0f)), false};
    d.textures["amber.jpg"] = {tex_light_strip(128, tl_rgb(1.0f, 0.5f, 0.08f), 0.05f), false};
    d.textures["refmap.jpg"] = {tex_refmap(256, 802, 0.8f, 0.45f), false};

    // The ceiling lights hang 60..150 units from every surface, where the
    // fixed light runs 1.5..4 times past full strength: dark paint keeps
    // the corridor out of white.
    d.materials["wall.krm"] = mat_lit(tl_rgb(0.13f, 0.15f, 0.2f), 0.5f, 6, 20, "plating.jpg", "");
    d.materials["floor.krm"] = mat_lit(tl_rgb(0.12f, 0.14f, 0.18f), 0.5f, 10, 30, "grating.jpg", "refmap.jpg");
    d.materials["frame.krm"] = mat_lit(tl_rgb(0.05f, 0.06f, 0.08f), 0.5f, 20, 40, "", "refmap.jpg");
    d.materials["pipe.krm"] = mat_lit(tl_rgb(0.1f, 0.12f, 0.16f), 0.5f, 30, 50, "", "refmap.jpg");
    d.materials["strip.krm"] = mat_glow("strip.jpg", s.ambient_colour, 1.0f);
    d.materials["amber.krm"] = mat_glow("amber.jpg", s.ambient_colour, 1.0f);

    const float half_w = 120, height = 220, seg = 200, y0 = -600;
    const int segments = 18;
    Mesh hull, frames, lights;
    for (int i = 0; i < segments; i++) {
        float ya = y0 + i * seg, yb = ya + seg;
        // Floor and ceiling, facing into the corridor.
        mesh_quad_facing(hull, "floor.krm", {-half_w, ya, 0}, {-half_w, yb, 0}, {half_w, yb, 0}, {half_w, ya, 0},
                         {0, 0, 1}, 2, 2);
        mesh_quad_facing(hull, "wall.krm", {-half_w, ya, height}, {-half_w, yb, height}, {half_w, yb, height},
                         {half_w, ya, height}, {0, 0, -1}, 2, 2);
        // Walls: two bevelled panels a side over a dark skirting.
        for (int side = -1; side <= 1; side += 2) {
            float x = side * half_w;
            for (int k = 0; k < 2; k++) {
                float yc = ya + 50 + k * 100;
                Xf place = xf_translate({x, yc, 125}) * xf_rotate({0, 0, 1}, side < 0 ? -PI * 0.5f : PI * 0.5f);
                mesh_panel(hull, "wall.krm", {92, 10, 150}, 5, place);
            }
            mesh_quad_facing(hull, "frame.krm", {x, ya, 0}, {x, ya, 50}, {x, yb, 50}, {x, yb, 0}, {-(float)side, 0, 0},
                             1, 1);
            mesh_quad_facing(hull, "frame.krm", {x, ya, 200}, {x, ya, height}, {x, yb, height}, {x, yb, 200},
                             {-(float)side, 0, 0}, 1, 1);
            // A pipe run along the foot of the wall.
            mesh_cylinder(frames, "pipe.krm", 7, seg, 12, false,
                          xf_translate({x - side * 16.0f, ya, 30}) * xf_rotate({1, 0, 0}, -PI * 0.5f));
            mesh_cylinder(frames, "pipe.krm", 4, seg, 10, false,
                          xf_translate({x - side * 14.0f, ya, 48}) * xf_rotate({1, 0, 0}, -PI * 0.5f));
        }
        // A rib at every segment boundary: posts, a lintel and corner braces.
        for (int side = -1; side <= 1; side += 2)
            mesh_box(frames, "frame.krm", {18, 16, height}, xf_translate({side * (half_w - 9), ya, height / 2}));
        mesh_box(frames, "frame.krm", {2 * half_w, 16, 22}, xf_translate({0, ya, height - 11}));
        for (int side = -1; side <= 1; side += 2)
            mesh_box(frames, "frame.krm", {40, 14, 14},
                     xf_translate({side * (half_w - 24), ya, height - 30}) * xf_rotate({0, 1, 0}, side * 0.78f));
        // A light strip down the ceiling, and an amber marker on every third rib.
        mesh_quad_facing(lights, "strip.krm", {-14, ya + 20, height - 1}, {-14, yb - 20, height - 1},
                         {14, yb - 20, height - 1}, {14, ya + 20, height - 1}, {0, 0, -1}, 1, 1);
        for (int side = -1; side <= 1; side += 2)
            mesh_quad_facing(lights, "strip.krm", {side * (half_w - 1), ya + 30, 8}, {side * (half_w - 1), yb - 30, 8},
                             {side * (half_w - 1), yb - 30, 14}, {side * (half_w - 1), ya + 30, 14},
                             {-(float)side, 0, 0}, 1, 1);
        if (i % 3 == 1)
            for (int side = -1; side <= 1; side += 2)
                mesh_quad_facing(lights, "amber.krm", {side * (half_w - 18.5f), ya - 9, 60},
                                 {side * (half_w - 18.5f), ya - 9, 160}, {side * (half_w - 0.5f), ya - 9, 160},
                                 {side * (half_w - 0.5f), ya - 9, 60}, {0, -1, 0}, 1, 1);
    }
    // Bulkheads closing both ends, each with a glowing hatch.
    for (int end = 0; end < 2; end++) {
        float y = end ? y0 + segments * seg : y0;
        V3 facing{0, end ? -1.0f : 1.0f, 0};
        mesh_quad_facing(hull, "wall.krm", {-half_w, y, 0}, {-half_w, y, height}, {half_w, y, height}, {half_w, y, 0},
                         facing, 2, 2);
        mesh_quad_facing(lights, "strip.krm", {-50, y + facing.y, 20}, {-50, y + facing.y, 180},
                         {50, y + facing.y, 180}, {50, y + facing.y, 20}, facing, 1, 1);
    }
    d.add_object(1, "hull", hull);
    d.add_object(2, "frames", frames);
    d.add_object(3, "lights", lights);

    // Camera 0 follows the blob down the corridor; camera 1 waits ahead of
    // it, low by the wall, looking back.
    std::vector<V3> e0, t0, e1, t1;
    for (int i = 0; i <= 20; i++) {
        float t = i * 2.0f;
        V3 a = corridor_anchor(t);
        e0.push_back(a + V3{-30 * std::sin(t * 0.3f), -270, 30 + 14 * std::sin(t * 0.5f)});
        t0.push_back(a + V3{0, 40, -5});
        e1.push_back(a + V3{58 - 8 * std::sin(t * 0.4f), 240, -45 + 8 * std::cos(t * 0.3f)});
        t1.push_back(a + V3{-10, -30, 10});
    }
    s.cameras.push_back(camera_at(100, e0[0], t0[0], 60, 2, 4000));
    s.cameras.push_back(camera_at(101, e1[0], t1[0], 62, 2, 4000));
    s.tracks.push_back(camera_path(100, e0, t0, 0, 40, 0.2f));
    s.tracks.push_back(camera_path(101, e1, t1, 0, 40, 0.2f));

    // Five ceiling lights travel with the blob so the corridor stays lit
    // around both cameras; the strips and ribs slide past them. None hangs
    // closer to the blob than the fixed light's full-strength distance, so
    // the metaballs are lit, not burnt white.
    const float light_dy[5] = {-560, -260, 235, 500, 780};
    for (int k = 0; k < 5; k++) {
        float dy = light_dy[k];
        s.lights.push_back(light_at(200 + k, {0, 100 + dy, 170}));
        s.tracks.push_back(position_track(
            200 + k,
            [=](float t) {
                return V3{0, corridor_anchor(t).y + dy, 170};
            },
            0, 40, 1.0f));
    }

    // The anchor of the metaballs, last: its material, applied last, gives
    // the trailing blob a cold glassy skin under the show's reflection map.
    KrmMaterial skin;
    skin.diffuse[0] = 0.14f;
    skin.diffuse[1] = 0.3f;
    skin.diffuse[2] = 0.5f;
    skin.ambient[0] = 0.3f;
    skin.ambient[1] = 0.6f;
    skin.ambient[2] = 0.9f;
    skin.specular[0] = skin.specular[1] = skin.specular[2] = 1;
    skin.specular_level = 300;
    skin.glossiness = 30;
    skin.additive = 1;
    skin.two_sided = 1;
    d.materials["blob.krm"] = skin;
    d.add_anchor(50, "blob.krm", corridor_anchor(0));
    s.tracks.push_back(position_track(50, corridor_anchor, 0, 40, 0.2f));
    return d;
}

SceneDoc scene_skjerm_rom() {
    SceneDoc d;
    d.folder = "skjerm_rom";
    KrsScene& s = d.scene;
    set_bgr(s.clear_colour, 0.006f, 0.01f, 0.02f);
    set_bgr(s.ambient_colour, 0.34f, 0.34f, 0.34f);
    // The room runs on the show clock itself (113.9..128.2 s): a range that
    // holds both ends without wrapping.
    s.start_time = 0;
    s.end_time = 200;

    d.textures["plating.jpg"] = {tex_plating(256, 901), false};
    d.textures["grating.jpg"] = {tex_grating(256), false};
    d.textures["strip.jpg"] = {tex_light_strip(128, tl_rgb(0.45f, 0.85f, 1.0f)), false};
    d.textures["amber.jpg"] = {tex_halo(64, tl_rgb(1.0f, 0.55f, 0.1f)), false};
    d.textures["refmap.jpg"] = {tex_nebula(256, 902), false};

    // Ambient 3 x the room's 0.34 clamps to full: the screen shows the
    // video at its own brightness, whatever the lights do.
    KrmMaterial screen;
    screen.ambient[0] = screen.ambient[1] = screen.ambient[2] = 3.0f;
    screen.base_texture = "skjerm_tom.jpg";
    d.materials["screen.krm"] = screen;
    d.materials["wall.krm"] = mat_lit(tl_rgb(0.3f, 0.34f, 0.42f), 0.25f, 20, 25, "plating.jpg", "");
    d.materials["floor.krm"] = mat_lit(tl_rgb(0.3f, 0.34f, 0.42f), 0.25f, 60, 30, "grating.jpg", "refmap.jpg");
    d.materials["frame.krm"] = mat_lit(tl_rgb(0.08f, 0.09f, 0.12f), 0.3f, 80, 40, "", "refmap.jpg");
    d.materials["strip.krm"] = mat_glow("strip.jpg", s.ambient_colour, 0.8f);
    d.materials["amber.krm"] = mat_glow("amber.jpg", s.ambient_colour, 1.0f);

    const float hx = 420, y_front = -520, y_back = 300, h = 320;
    Mesh room, fittings, glow, screen_mesh;
    mesh_quad_facing(room, "floor.krm", {-hx, y_front, 0}, {-hx, y_back, 0}, {hx, y_back, 0}, {hx, y_front, 0},
                     {0, 0, 1}, 6, 6);
    mesh_quad_facing(room, "wall.krm", {-hx, y_front, h}, {-hx, y_back, h}, {hx, y_back, h}, {hx, y_front, h},
                     {0, 0, -1}, 2, 2);
    mesh_quad_facing(room, "wall.krm", {-hx, y_back, 0}, {-hx, y_back, h}, {hx, y_back, h}, {hx, y_back, 0}, {0, -1, 0},
                     2, 1);
    mesh_quad_facing(room, "wall.krm", {-hx, y_front, 0}, {-hx, y_front, h}, {hx, y_front, h}, {hx, y_front, 0},
                     {0, 1, 0}, 2, 1);
    for (int side = -1; side <= 1; side += 2) {
        float x = side * hx;
        mesh_quad_facing(room, "wall.krm", {x, y_front, 0}, {x, y_front, h}, {x, y_back, h}, {x, y_back, 0},
                         {-(float)side, 0, 0}, 2, 1);
        // Panels down the side walls.
        for (int k = 0; k < 6; k++) {
            Xf place = xf_translate({x, y_front + 80 + k * 135.0f, 150}) *
                       xf_rotate({0, 0, 1}, side < 0 ? -PI * 0.5f : PI * 0.5f);
            mesh_panel(fittings, "frame.krm", {110, 12, 200}, 6, place);
        }
        // Speaker towers either side of the screen.
        mesh_panel(fittings, "frame.krm", {70, 60, 230}, 6,
                   xf_translate({side * 255.0f, y_back - 60, 115}) * xf_rotate({0, 0, 1}, PI));
        for (int k = 0; k < 3; k++)
            mesh_torus(glow, "strip.krm", 20, 2, 32, 6,
                       xf_translate({side * 255.0f, y_back - 122, 50.0f + k * 70}) * xf_rotate({1, 0, 0}, PI * 0.5f));
        // Light strips along the ceiling edges.
        mesh_quad_facing(glow, "strip.krm", {x - side * 40.0f, y_front, h - 1}, {x - side * 40.0f, y_back, h - 1},
                         {x - side * 70.0f, y_back, h - 1}, {x - side * 70.0f, y_front, h - 1}, {0, 0, -1}, 1, 1);
    }
    // Two cold strips down the middle of the ceiling, and one along the
    // foot of the back wall.
    for (int side = -1; side <= 1; side += 2)
        mesh_quad_facing(glow, "strip.krm", {side * 90.0f - 10, y_front + 40, h - 1},
                         {side * 90.0f - 10, y_back - 40, h - 1}, {side * 90.0f + 10, y_back - 40, h - 1},
                         {side * 90.0f + 10, y_front + 40, h - 1}, {0, 0, -1}, 1, 1);
    mesh_quad_facing(glow, "strip.krm", {-hx + 20, y_back - 1, 4}, {-hx + 20, y_back - 1, 12},
                     {hx - 20, y_back - 1, 12}, {hx - 20, y_back - 1, 4}, {0, -1, 0}, 1, 1);
    // The screen: 4:3, on the back wall. The video's first row is its bottom
    // row, so v = 0 goes at the bottom edge and v = 1 at the top.
    const float sw = 360, sh = 270, sz = 45, sy = y_back - 14;
    {
        // Seen from the room (looking along +y, +z up), +x is to the left:
        // bottom-left, top-left, top-right, bottom-right run clockwise.
        const V3 p[4] = {{sw / 2, sy, sz}, {sw / 2, sy, sz + sh}, {-sw / 2, sy, sz + sh}, {-sw / 2, sy, sz}};
        const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        mesh_quad_uv(screen_mesh, "screen.krm", p, uv);
    }
    // Its bezel, standing proud of the wall.
    mesh_box(fittings, "frame.krm", {sw + 30, 12, 14}, xf_translate({0, sy - 1, sz - 7}));
    mesh_box(fittings, "frame.krm", {sw + 30, 12, 14}, xf_translate({0, sy - 1, sz + sh + 7}));
    mesh_box(fittings, "frame.krm", {14, 12, sh}, xf_translate({sw / 2 + 8, sy - 1, sz + sh / 2}));
    mesh_box(fittings, "frame.krm", {14, 12, sh}, xf_translate({-sw / 2 - 8, sy - 1, sz + sh / 2}));
    mesh_box(fittings, "frame.krm", {sw + 20, 30, 30}, xf_translate({0, sy - 10, 15}));
    // A console in front of it with amber status lights.
    mesh_panel(fittings, "frame.krm", {300, 70, 60}, 8,
               xf_translate({0, -120, 30}) * xf_rotate({0, 0, 1}, PI) * xf_rotate({1, 0, 0}, -0.15f));
    for (int k = 0; k < 5; k++)
        mesh_quad_facing(glow, "amber.krm", {-80.0f + k * 40 - 6, -156, 66}, {-80.0f + k * 40 - 6, -156, 78},
                         {-80.0f + k * 40 + 6, -156, 78}, {-80.0f + k * 40 + 6, -156, 66}, {0, -1, 0}, 1, 1);
    d.add_object(1, "room", room);
    d.add_object(2, "fittings", fittings);
    d.add_object(3, "glow", glow);
    d.add_object(4, "screen", screen_mesh);

    s.cameras.push_back(camera_at(100, {0, -470, 150}, {0, y_back, 170}, 48, 2, 3000));
    s.cameras.push_back(camera_at(101, {-330, -200, 90}, {20, y_back, 170}, 50, 2, 3000));
    // Camera 0 creeps towards the screen; camera 1 slides along the side.
    s.tracks.push_back(
        camera_path(100, {{40, -500, 160}, {-20, -400, 150}}, {{10, y_back, 175}, {-5, y_back, 165}}, 110, 132, 0.5f));
    s.tracks.push_back(
        camera_path(101, {{-340, -260, 80}, {-300, -60, 110}}, {{40, y_back, 160}, {0, y_back, 175}}, 110, 132, 0.5f));
    s.lights = {light_at(200, {0, -330, 280}), light_at(201, {-300, 40, 250}), light_at(202, {300, 40, 250})};
    return d;
}

SceneDoc scene_fysikkfjall() {
    SceneDoc d;
    d.folder = "fysikkfjall";
    KrsScene& s = d.scene;
    set_bgr(s.clear_colour, 0.01f, 0.02f, 0.05f);
    set_bgr(s.ambient_colour, 0.3f, 0.33f, 0.4f);
    s.start_time = 0;
    s.end_time = 10;

    d.textures["rock.jpg"] = {tex_rock(256, 1001), false};
    d.textures["snow.jpg"] = {tex_snow(256, 1004), false};
    d.textures["sky.jpg"] = {tex_sky(512, 256, 1002), false};

    // The lights stand hundreds of units off the slopes, where the fixed
    // light has fallen to a quarter or less: bright paint brings the shading
    // back, and a low ambient share keeps the shadowed faces dark.
    d.materials["rock.krm"] = mat_lit(tl_rgb(2.6f, 2.8f, 3.2f), 0.12f, 0, 1, "rock.jpg", "");
    d.materials["cliff.krm"] = mat_lit(tl_rgb(1.5f, 1.65f, 2.0f), 0.1f, 0, 1, "rock.jpg", "");
    d.materials["snow.krm"] = mat_lit(tl_rgb(2.2f, 2.4f, 2.7f), 0.2f, 0, 1, "snow.jpg", "");
    KrmMaterial sky;
    sky.ambient[0] = sky.ambient[1] = sky.ambient[2] = 3.5f;  // clamps to the texture's own colours
    sky.base_texture = "sky.jpg";
    d.materials["sky.krm"] = sky;
    // The lake mirrors the start-up reflection map of this folder.
    d.materials["mast.krm"] = mat_lit(tl_rgb(0.2f, 0.22f, 0.26f), 0.5f, 0, 1);
    d.textures["amber.jpg"] = {tex_halo(64, tl_rgb(1.0f, 0.55f, 0.12f)), false};
    d.materials["amber.krm"] = mat_glow("amber.jpg", s.ambient_colour, 1.0f);
    d.materials["ice.krm"] = mat_lit(tl_rgb(0.05f, 0.07f, 0.1f), 0.5f, 400, 60, "", "refmap.jpg");

    auto height = [](float x, float y) {
        // A main peak ahead, a ridge either side, and a valley running from
        // the camera to the peak's foot, its floor holding the lake.
        float peak = 950 * std::exp(-((x - 80) * (x - 80) + (y - 1300) * (y - 1300)) / (2 * 380.0f * 380.0f));
        float ridge_l =
            480 * std::exp(-((x + 850) * (x + 850)) / (2 * 320.0f * 320.0f)) * (0.6f + 0.4f * std::sin(y * 0.002f));
        float ridge_r =
            420 * std::exp(-((x - 900) * (x - 900)) / (2 * 300.0f * 300.0f)) * (0.6f + 0.4f * std::cos(y * 0.0025f));
        float valley = -320 * std::exp(-(x * x) / (2 * 430.0f * 430.0f)) * (1 - tl_smoothstep(600, 1050, y));
        float n = tl_fbm(x * 0.004f + 11, y * 0.004f + 7, 1003, 6, 0, 0) - 0.5f;
        float rough = 0.25f + std::min(1.0f, (peak + ridge_l + ridge_r) / 500.0f);
        return peak + ridge_l + ridge_r + valley + n * 260 * rough;
    };
    Mesh land;
    mesh_terrain(land, "rock.krm", 4000, 160, height, 7, xf_translate({0, 600, 0}));
    snow_cover(land, "rock.krm", "snow.krm", "cliff.krm");
    d.add_object(1, "land", land);

    Mesh lake;
    mesh_quad_facing(lake, "ice.krm", {-700, -200, -290}, {-700, 1300, -290}, {700, 1300, -290}, {700, -200, -290},
                     {0, 0, 1}, 1, 1);
    d.add_object(2, "lake", lake);

    // The sky: a dome seen from inside, v = 0 at the zenith.
    Mesh dome;
    Surface sky_s;
    sky_s.point = [](float u, float v) {
        float a = u * 2 * PI, b = (0.5f - v) * PI;
        return V3{5000 * std::cos(b) * std::cos(a), 5000 * std::cos(b) * std::sin(a), 5000 * std::sin(b) - 400};
    };
    sky_s.cols = 48;
    sky_s.rows = 24;
    mesh_surface(dome, "sky.krm", sky_s);
    d.add_object(3, "sky", dome, {0, 600, 0});

    // A beacon on the left shoulder: the one warm light in the landscape.
    {
        float bx = -520, by = 1500;
        float bz = height(bx, by - 600);
        Mesh beacon;
        mesh_cylinder(beacon, "mast.krm", 2.5f, 90, 8, true, xf_translate({bx, by, bz - 5}));
        mesh_sphere(beacon, "amber.krm", 14, 16, 10, xf_translate({bx, by, bz + 92}));
        d.add_object(4, "beacon", beacon);
    }

    KrsCamera cam = camera_at(100, {-150, -700, 260}, {60, 1800, 150}, 50, 5, 12000);
    // Distance haze in the horizon's colour.
    cam.fog_enabled = 1;
    set_bgr(cam.fog_colour, 0.05f, 0.11f, 0.2f);
    cam.fog_start = 900;
    cam.fog_end = 11000;
    s.cameras.push_back(cam);
    // A slow rise over the lake towards the peak during the closing seconds.
    s.tracks.push_back(camera_path(100, {{-170, -760, 230}, {-140, -660, 260}, {-110, -560, 290}},
                                   {{50, 1800, 190}, {60, 1800, 160}, {70, 1800, 130}}, 1.5f, 7.0f, 0.25f));
    // The haze thickens as the show closes.
    s.tracks.push_back(scalar_track(100, KRS_CHANNEL_FOG_END, {{2, 11000}, {7, 8000}}));
    // Moonlight from behind the peak, fill on the left ridge and over the
    // lake, and a low light by the camera to pick out the near slopes.
    s.lights = {light_at(200, {700, 2100, 1400}), light_at(201, {-900, 1300, 800}), light_at(202, {0, 900, 0}),
                light_at(203, {600, 200, 500})};
    return d;
}
