// The metaball field and the surface tracker, on a recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "effects/marching_cubes.h"
#include "effects/metaball.h"
#include "platform/recording_device.h"

namespace {

// A field point index has 32 points per axis, with k varying fastest: 1024 = 32 * 32.
int grid(int i, int j, int k) { return i * 1024 + j * 32 + k; }
// A cell index has 31 cells per axis, one fewer than the points, so 961 = 31 * 31.
int cell(int i, int j, int k) { return i * 961 + j * 31 + k; }

// The device and the metaball state are created once for the whole suite and shared by every test,
// so each test builds the field it needs first rather than relying on what an earlier test left.
class Metaballs : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        device = recording_device_create();
        ASSERT_EQ(metaball_init(device), 1);
    }
    static void TearDownTestSuite() {
        metaball_release();
        device->Release();
    }
    static RecordingDevice* device;
};
RecordingDevice* Metaballs::device;

TEST(MarchingTables, AgreeWithTheCornerNumbering) {
    for (int c = 0; c < 256; c++) {
        for (int e = 0; e < 12; e++) {
            // An edge is cut exactly when its two corners, looked up as bits of the case number,
            // lie on different sides.
            bool differ =
                ((c >> marching_cubes_edge_corners[e][0]) & 1) != ((c >> marching_cubes_edge_corners[e][1]) & 1);
            EXPECT_EQ(bool(marching_cubes_edge_table[c] & (1 << e)), differ) << "case " << c << " edge " << e;
        }
        // Every edge a row uses is cut, and every cut edge is used.
        int used = 0, n = 0;
        // A row ends at its first -1, or after 16 entries if there is none.
        for (; n < 16 && marching_cubes_tri_table[c][n] >= 0; n++) used |= 1 << marching_cubes_tri_table[c][n];
        EXPECT_EQ(n % 3, 0);
        EXPECT_LE(n, 15);
        EXPECT_EQ(used, marching_cubes_edge_table[c]) << "case " << c;
    }
    // The empty case and the full case emit nothing. Case 1 and its complement 254 cut the same
    // three edges, but with the opposite winding.
    EXPECT_EQ(marching_cubes_tri_table[0][0], -1);
    EXPECT_EQ(marching_cubes_tri_table[255][0], -1);
    EXPECT_EQ((std::vector<int>(marching_cubes_tri_table[1], marching_cubes_tri_table[1] + 4)),
              (std::vector<int>{0, 8, 3, -1}));
    EXPECT_EQ((std::vector<int>(marching_cubes_tri_table[254], marching_cubes_tri_table[254] + 4)),
              (std::vector<int>{0, 3, 8, -1}));
}

// The triangle table must be the published one row for row, not merely a
// valid one: a different split of the same polygon shades the blobs
// differently. The reference file keeps the rows as they are usually printed.
TEST(MarchingTables, TriangleTableIsThePublishedOne) {
    // The test fails rather than skips when the source directory is not given in the environment.
    const char* source = getenv("TREVALON_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream file(std::string(source) + "/tests/effects/mc_tri_table.txt");
    ASSERT_TRUE(file) << "tests/effects/mc_tri_table.txt is missing";
    std::vector<std::vector<int>> rows;
    for (std::string line; std::getline(file, line);) {
        // Blank lines and lines starting with '#' are ignored. Each remaining line is one row,
        // read in order.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::vector<int> row;
        for (int e; in >> e;) row.push_back(e);
        rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 256u);
    for (int c = 0; c < 256; c++) {
        std::vector<int> want = rows[c];
        // Rows in the file may leave out the trailing -1s, so each one is padded to 16 entries
        // before comparing.
        want.resize(16, -1);
        EXPECT_EQ(std::vector<int>(marching_cubes_tri_table[c], marching_cubes_tri_table[c] + 16), want)
            << "case " << c;
    }
}

TEST_F(Metaballs, OneBallWeightsAndDirections) {
    Metaball ball = {0, 0, 0, 0.25f, 0, 0};
    metaball_field_build(&ball, 1);
    // Build fills in both derived radius fields: 0.25 squared is 0.0625, and its inverse is 16.
    EXPECT_FLOAT_EQ(ball.radius_sq, 0.0625f);
    EXPECT_FLOAT_EQ(ball.inv_radius_sq, 16.0f);
    const float* value = metaball_field_values();
    const Vec3* dir = metaball_field_dirs();
    // Index 16 on each axis is the origin, and the ball's centre point gets 2.0. Four points along
    // x it falls to 0.5, with a direction of -0.0625 along x only.
    EXPECT_FLOAT_EQ(value[grid(16, 16, 16)], 2.0f);
    EXPECT_FLOAT_EQ(dir[grid(16, 16, 16)].x, 0.0f);
    EXPECT_FLOAT_EQ(value[grid(20, 16, 16)], 0.5f);
    EXPECT_FLOAT_EQ(dir[grid(20, 16, 16)].x, -0.0625f);
    EXPECT_FLOAT_EQ(dir[grid(20, 16, 16)].y, 0.0f);
    // Only the box 11..20 on each axis is visited.
    for (int i = 0; i < 32; i++)
        for (int j = 0; j < 32; j++)
            for (int k = 0; k < 32; k++)
                if (value[grid(i, j, k)] != 0.0f) {
                    // The visited box is not symmetric about 16: it runs five points below and
                    // four above on each axis.
                    EXPECT_TRUE(i >= 11 && i <= 20 && j >= 11 && j <= 20 && k >= 11 && k <= 20);
                }
    // A build with no balls leaves the whole field zero, so a build never keeps values from an
    // earlier one.
    metaball_field_build(&ball, 0);
    for (int g = 0; g < FIELD_POINTS; g++) ASSERT_EQ(value[g], 0.0f);
}

TEST_F(Metaballs, AccumulationEndsAtABoxBeyondTheGrid) {
    struct Case {
        float x;
        bool ends;
    };
    // Each case puts a small ball first. When its box falls outside the grid (at x = ±0.7 but not
    // ±0.6), accumulation stops there, and the large ball after it never reaches the centre.
    for (Case c : {Case{0.6f, false}, Case{0.7f, true}, Case{-0.6f, false}, Case{-0.7f, true}}) {
        Metaball balls[2] = {{c.x, 0, 0, 0.15f, 0, 0}, {0, 0, 0, 0.25f, 0, 0}};
        metaball_field_build(nullptr, 0);
        metaball_field_accumulate(balls, 2, 1.0f);
        float centre = metaball_field_values()[grid(16, 16, 16)];
        EXPECT_EQ(centre == 0.0f, c.ends) << "x = " << c.x;
        // The ball itself adds nothing either way.
        float sum = 0;
        for (int g = 0; g < FIELD_POINTS; g++) sum += metaball_field_values()[g];
        if (c.ends) {
            EXPECT_EQ(sum, 0.0f);
        }
        // In a rebuild the same ball never ends anything.
        metaball_field_build(balls, 2);
        EXPECT_FLOAT_EQ(metaball_field_values()[grid(16, 16, 16)], 2.0f);
    }
    // Decay alone: 0 leaves nothing.
    Metaball ball = {0, 0, 0, 0.25f, 0, 0};
    metaball_field_build(&ball, 1);
    // A decay factor of 0 scales the field already built down to nothing.
    metaball_field_accumulate(nullptr, 0, 0.0f);
    for (int g = 0; g < FIELD_POINTS; g++) ASSERT_EQ(metaball_field_values()[g], 0.0f);
}

float dot(float ax, float ay, float az, float bx, float by, float bz) { return ax * bx + ay * by + az * bz; }

TEST_F(Metaballs, OneBallSurfaceFacesItsCentre) {
    Metaball ball = {0, 0, 0, 0.25f, 0, 0};
    metaball_field_build(&ball, 1);
    metaball_polygonize(&ball, 1, 0.9f);
    const FieldCell* cells = metaball_cells();
    // The mask sets one bit for each corner at or above the 0.9 threshold. 191 = 255 - 64 means
    // only corner 6 is outside. That corner is the point (19, 17, 17), whose 0.861 is below 0.9.
    EXPECT_EQ(cells[cell(16, 16, 16)].mask, 255);
    EXPECT_EQ(cells[cell(17, 16, 16)].mask, 255);
    EXPECT_EQ(cells[cell(18, 16, 16)].mask, 191);
    EXPECT_FLOAT_EQ(metaball_field_values()[grid(19, 17, 17)], 0.861328125f);
    int examined = 0, surface = 0;
    for (int c = 0; c < FIELD_CELLS; c++)
        if (cells[c].state == 1) {
            examined++;
            if (cells[c].mask != 0 && cells[c].mask != 255) surface++;
        }
    EXPECT_EQ(examined, 473);
    EXPECT_EQ(surface, 224);
    ASSERT_EQ(metaball_tri_count(), 440);
    // With the ball at the origin, both the winding normal and each vertex normal must point back
    // toward the centre, so their dot product with the position is negative.
    for (int t = 0; t < 440; t++) {
        const SurfaceVertex* v = metaball_triangles()[t].v;
        float ux = v[1].x - v[0].x, uy = v[1].y - v[0].y, uz = v[1].z - v[0].z;
        float wx = v[2].x - v[0].x, wy = v[2].y - v[0].y, wz = v[2].z - v[0].z;
        float nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
        float cx = (v[0].x + v[1].x + v[2].x) / 3, cy = (v[0].y + v[1].y + v[2].y) / 3,
              cz = (v[0].z + v[1].z + v[2].z) / 3;
        EXPECT_LT(dot(nx, ny, nz, cx, cy, cz), 0.0f) << "triangle " << t;
        for (int k = 0; k < 3; k++) EXPECT_LT(dot(v[k].nx, v[k].ny, v[k].nz, v[k].x, v[k].y, v[k].z), 0.0f);
    }
    // The upload covered the whole list and the draw asks for it.
    device->clear_log();
    metaball_draw(device);
    ASSERT_FALSE(device->calls.empty());
    const RecCall& draw = device->calls.back();
    EXPECT_EQ(draw.op, REC_DrawPrimitive);
    EXPECT_EQ(draw.a[0], (uint32_t)D3DPT_TRIANGLELIST);
    // The third recorded argument, the primitive count, must match the 440 triangles that
    // polygonize produced.
    EXPECT_EQ(draw.a[2], 440u);
}

TEST_F(Metaballs, SeedsThatAddNothing) {
    Metaball balls[2] = {{0, 0, 0, 0.25f, 0, 0}, {0.05f, 0.05f, 0, 0.01f, 0, 0}};
    // Only the first ball goes into the field. The second ball serves only as a seed, and its walk
    // reaches cells that are already handled.
    metaball_field_build(balls, 1);
    metaball_polygonize(balls, 2, 0.9f);
    EXPECT_EQ(metaball_tri_count(), 440);  // the second walk ends in handled cells

    // x index 30 after limiting: nothing examined; an all-zero field: nothing found.
    Metaball far = {0.45f, 0, 0, 0.1f, 0, 0};
    metaball_field_build(nullptr, 0);
    metaball_polygonize(&far, 1, 0.9f);
    for (int c = 0; c < FIELD_CELLS; c++) ASSERT_EQ(metaball_cells()[c].state, 0);
    EXPECT_EQ(metaball_tri_count(), 0);

    // Truncation toward zero: x = -0.01 seeds column 16, not 15.
    Metaball left = {-0.01f, 0, 0, 0.1f, 0, 0};
    // This reuses the all-zero field from the previous step. The x index is truncated toward zero
    // before the 16 is added, so -0.32 becomes 0.
    metaball_polygonize(&left, 1, 0.9f);
    EXPECT_EQ(metaball_cells()[cell(15, 16, 16)].state, 0);
    EXPECT_EQ(metaball_cells()[cell(16, 16, 16)].state, 1);
}

using Key = std::tuple<long, long, long, long, long, long, long, long, long>;
Key key_of(const SurfaceTriangle& t) {
    // Coordinates are rounded to millionths, so equal triangles from the two walks compare equal
    // despite float noise.
    auto q = [](float f) { return std::lround(f * 1e6f); };
    return {q(t.v[0].x), q(t.v[0].y), q(t.v[0].z), q(t.v[1].x), q(t.v[1].y),
            q(t.v[1].z), q(t.v[2].x), q(t.v[2].y), q(t.v[2].z)};
}

TEST_F(Metaballs, TrackerEmitsOnlyWhatAFullSweepEmits) {
    static SurfaceTriangle sweep[SURFACE_MAX_TRIANGLES];
    // A fixed seed makes every round reproducible.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> position(-0.35f, 0.35f), radius(0.08f, 0.3f);
    for (int round = 0; round < 20; round++) {
        // The ball counts cycle through 1 to 6.
        int count = 1 + round % 6;
        std::vector<Metaball> balls(count);
        for (auto& b : balls) b = {position(random), position(random), position(random), radius(random), 0, 0};
        // A lone ball well inside the grid and big enough that its seed
        // lies in the blob: one convex piece, which tracking must find whole.
        if (count == 1)
            balls[0] = {position(random) * 0.5f,
                        position(random) * 0.5f,
                        position(random) * 0.5f,
                        0.15f + radius(random) * 0.5f,
                        0,
                        0};
        metaball_field_build(balls.data(), count);
        metaball_polygonize(balls.data(), count, 0.9f);
        int swept = metaball_sweep_all(0.9f, sweep, SURFACE_MAX_TRIANGLES);
        std::multiset<Key> all;
        for (int t = 0; t < swept; t++) all.insert(key_of(sweep[t]));
        std::multiset<Key> tracked;
        for (int t = 0; t < metaball_tri_count(); t++) tracked.insert(key_of(metaball_triangles()[t]));
        // Every tracked triangle must also appear in the full sweep. The sweep may find more
        // pieces than the seeds reach.
        for (const Key& k : tracked) ASSERT_TRUE(all.count(k) > 0) << "round " << round;
        EXPECT_LE(metaball_tri_count(), swept);
        if (count == 1) {
            EXPECT_EQ(tracked, all) << "round " << round;
        }
    }
}

}  // namespace
