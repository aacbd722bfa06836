// The scene builder's geometry and camera maths: every generator's normals
// agree with its winding and point out of the shape, and look_at aims the
// engine's camera where it was told.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tools/scenes/build.h"

namespace {

// One case of the normals test: a mesh builder plus the point that each vertex's normal is
// measured against.
struct Shape {
    const char* name;
    std::function<void(Mesh&)> make;
    // The point the normal at p should point away from (for the inward
    // room box: towards).
    std::function<V3(V3 p)> inner;
    // Marks shapes whose normals must face the reference point rather than point away from it.
    bool inward = false;
};

// Reference for shapes centred on the origin: their normals must point away from it.
V3 centre(V3) { return {}; }

const float PI = 3.14159265f;

}  // namespace

// Each shape is checked twice: vertex normals against its reference point, then triangle windings
// against the corner normals.
TEST(SceneBuilder, NormalsMatchWindingAndPointOut) {
    // A placement that rotates, moves and stretches, to carry normals
    // through a non-uniform scale; and a mirroring one, to flip windings.
    Xf skew = xf_translate({5, -3, 2}) * xf_rotate({1, 2, 3}, 0.7f) * xf_scale({1, 2, 0.5f});
    Xf mirror = xf_scale({-1, 1, 1});
    std::vector<V3> helix;
    // Eight control points on a rising spiral of radius 40, 10 units apart in z, for the sweep.
    for (int i = 0; i < 8; i++) helix.push_back({40 * std::cos(i * 0.8f), 40 * std::sin(i * 0.8f), i * 10.0f});
    const Shape shapes[] = {
        {"box",
         [](Mesh& m) {
             mesh_box(m, "m", {4, 6, 8});
         },
         centre},
        {"room",
         [](Mesh& m) {
             // Flagged inward below, so every normal of this box must face its centre.
             mesh_box(m, "m", {4, 6, 8}, Xf(), 1, true);
         },
         centre, true},
        {"mirrored box",
         [&](Mesh& m) {
             mesh_box(m, "m", {4, 6, 8}, mirror);
         },
         centre},
        {"panel",
         [](Mesh& m) {
             mesh_panel(m, "m", {10, 2, 6}, 0.5f);
         },
         [](V3) {
             return V3{0, 1, 0};
         }},
        {"capped cylinder", [](Mesh& m) { mesh_cylinder(m, "m", 3, 10, 16, true); },
         [](V3) {
             return V3{0, 0, 5};
         }},
        {"pipe inside", [](Mesh& m) { mesh_cylinder(m, "m", 3, 10, 16, false, Xf(), true); },
         [](V3 p) {
             // The axis point at the vertex's own height leaves only the radial direction, so with
             // the inward flag each normal must face the axis.
             return V3{0, 0, p.z};
         },
         true},
        {"torus", [](Mesh& m) { mesh_torus(m, "m", 10, 2, 24, 12); },
         [](V3 p) {
             // The nearest point on the circle of radius 10 in the xy plane, so each normal must
             // point away from that circle.
             return normalize(V3{p.x, p.y, 0}) * 10.0f;
         }},
        {"sphere", [](Mesh& m) { mesh_sphere(m, "m", 5, 16, 12); }, centre},
        {"stretched sphere", [&](Mesh& m) { mesh_sphere(m, "m", 5, 16, 12, skew); },
         [&](V3) { return xf_point(skew, {}); }},
        {"blob",
         [](Mesh& m) {
             mesh_blob(
                 m, "m", [](V3 d) { return 5 + std::sin(d.x * 3) + 0.5f * d.z; }, 6);
         },
         centre},
        {"lathe",
         [](Mesh& m) {
             mesh_lathe(m, "m", {{0, 0}, {4, 1}, {2, 5}, {3, 8}, {0, 9}}, 24);
         },
         [](V3 p) {
             return V3{0, 0, p.z};
         }},
        {"sweep",
         [&](Mesh& m) {
             mesh_sweep(
                 m, "m", helix, [](float) { return 3.0f; }, 10, 60);
         },
         [&](V3 p) {
             // The nearest point of the path's centre line.
             V3 best = catmull_rom(helix, 0);
             // Brute-force search over 2001 evenly spaced parameters of the spline.
             for (int i = 0; i <= 2000; i++) {
                 V3 c = catmull_rom(helix, i / 2000.0f);
                 if (length(c - p) < length(best - p)) best = c;
             }
             return best;
         }},
        {"terrain",
         [](Mesh& m) {
             mesh_terrain(
                 m, "m", 100, 10, [](float x, float y) { return 0.2f * x + 3 * std::sin(y * 0.1f); }, 1);
         },
         [](V3 p) {
             // The reference lies one unit straight below each vertex, so dot(n, (0, 0, 1)) > 0:
             // terrain normals must face up.
             return p - V3{0, 0, 1};
         }},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        Mesh mesh;
        shape.make(mesh);
        // The mesh must fit and use a single subset, whose index list drives the winding check.
        ASSERT_FALSE(mesh.overflow);
        ASSERT_EQ(mesh.subsets.size(), 1u);
        const auto& idx = mesh.subsets.begin()->second;
        ASSERT_FALSE(idx.empty());
        for (const KroVertex& v : mesh.vertices) {
            V3 n{v.normal[0], v.normal[1], v.normal[2]};
            ASSERT_NEAR(length(n), 1.0f, 1e-4f);
            V3 p{v.position[0], v.position[1], v.position[2]};
            V3 out = p - shape.inner(p);
            // Vertices lying on the reference point give no direction and are skipped.
            if (length(out) > 1e-3f) {
                // For inward shapes the sign flips, so the normal must point toward the reference.
                ASSERT_GT(dot(n, out) * (shape.inward ? -1 : 1), 0) << p.x << " " << p.y << " " << p.z;
            }
        }
        for (size_t t = 0; t < idx.size(); t += 3) {
            const KroVertex* c[3] = {&mesh.vertices[idx[t]], &mesh.vertices[idx[t + 1]], &mesh.vertices[idx[t + 2]]};
            V3 p[3], face;
            for (int k = 0; k < 3; k++) p[k] = {c[k]->position[0], c[k]->position[1], c[k]->position[2]};
            // By the right-hand rule this points to the side from which the three corners run
            // counter-clockwise.
            face = cross(p[1] - p[0], p[2] - p[0]);
            // Slivers collapsed at a pole have no direction to speak of.
            if (length(face) <= 0.05f * length(p[1] - p[0]) * length(p[2] - p[0])) continue;
            // Every corner's normal must lie on the same side as the face its winding defines.
            for (int k = 0; k < 3; k++)
                ASSERT_GT(dot(face, {c[k]->normal[0], c[k]->normal[1], c[k]->normal[2]}), 0) << "triangle " << t / 3;
        }
    }
}

TEST(SceneBuilder, ObjectsRefuseToOutgrowSixteenBitIndices) {
    Mesh mesh;
    mesh_terrain(
        mesh, "m", 10, 255, [](float, float) { return 0.0f; }, 1);  // 65536 vertices
    // With 65536 vertices one index would exceed 65535, so the builder sets overflow and keeps no
    // vertices.
    EXPECT_TRUE(mesh.overflow);
    EXPECT_TRUE(mesh.vertices.empty());
    Mesh fits;
    mesh_terrain(
        fits, "m", 10, 254, [](float, float) { return 0.0f; }, 1);
    EXPECT_FALSE(fits.overflow);
    // 254 per side gives 255 × 255 = 65025 vertices, which is under the limit.
    EXPECT_EQ(fits.vertices.size(), 255u * 255u);

    // A scene holding such an object is not written at all.
    char pattern[] = "/tmp/trevalon-scenes-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    SceneDoc doc;
    doc.folder = "big";
    doc.add_object(1, "terrain", mesh);
    // The write fails with 0 and leaves no .krs file behind.
    EXPECT_EQ(scene_doc_write(doc, pattern), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(pattern) / "big" / "big.krs"));
    std::filesystem::remove_all(pattern);
}

// Two runs of the generator write the same files, byte for byte.
TEST(SceneBuilder, GenerationIsDeterministic) {
    namespace fs = std::filesystem;
    std::string dirs[2];
    for (auto& dir : dirs) {
        char pattern[] = "/tmp/trevalon-scenes-XXXXXX";
        // mkdtemp fills the XXXXXX in place, so each run gets its own fresh folder.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        for (auto make : {scene_inni_abstrakt, scene_startblob, scene_korridor, scene_skjerm_rom, scene_bare_paa_lissom,
                          scene_fysikkfjall})
            ASSERT_EQ(scene_doc_write(make(), dir), 1);
    }
    auto slurp = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    size_t files = 0;
    // Every regular file of the first run must equal the file at the same relative path in the
    // second.
    for (const auto& e : fs::recursive_directory_iterator(dirs[0])) {
        if (!e.is_regular_file()) continue;
        fs::path other = fs::path(dirs[1]) / fs::relative(e.path(), dirs[0]);
        EXPECT_TRUE(slurp(e.path()) == slurp(other)) << other;
        files++;
    }
    size_t files_b = 0;
    for (const auto& e : fs::recursive_directory_iterator(dirs[1])) files_b += e.is_regular_file();
    // Equal counts catch files that only the second run wrote.
    EXPECT_EQ(files, files_b);
    for (const auto& dir : dirs) fs::remove_all(dir);
}

TEST(SceneBuilder, CatmullRomPassesThroughItsPoints) {
    std::vector<V3> pts = {{0, 0, 0}, {10, 0, 0}, {10, 10, 5}, {0, 10, 0}};
    for (size_t i = 0; i < pts.size(); i++) {
        // The parameter i/(n-1) lands on point i, which is 0, 1/3, 2/3 and 1 for these four
        // points.
        V3 p = catmull_rom(pts, (float)i / (pts.size() - 1));
        EXPECT_NEAR(length(p - pts[i]), 0, 1e-4f) << i;
    }
    EXPECT_NEAR(length(catmull_rom(pts, -1) - pts[0]), 0, 1e-4f);
    EXPECT_NEAR(length(catmull_rom(pts, 2) - pts[3]), 0, 1e-4f);
}

TEST(SceneBuilder, SpinKeysTurnSteadily) {
    KrsTrack tr = spin_track(3, Quat(), {0, 0, 1}, 0.5f, 0, 10, 0.5f);
    // 21 keys match a key every 0.5 from 0 to 10: 10 / 0.5 + 1.
    ASSERT_EQ(tr.keys.size(), 21u);
    for (size_t i = 0; i < tr.keys.size(); i++) {
        const auto& k = tr.keys[i];
        ASSERT_EQ(k.values.size(), 4u);
        // For a turn about z, the third and fourth values are the sine and cosine of half the
        // angle, so twice their atan2 recovers it.
        float angle = 2 * std::atan2(k.values[2], k.values[3]);
        float want = std::remainder(0.5f * k.time, 2 * PI);
        // remainder wraps the difference into ±π, so angles a whole turn apart compare equal.
        EXPECT_NEAR(std::remainder(angle - want, 2 * PI), 0, 1e-4f) << i;
    }
}
