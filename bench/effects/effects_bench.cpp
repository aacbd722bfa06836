// CPU cost of the effects' per-frame kernels: the warp grid passes, the
// metaball field and the surface tracker (beside a full-grid sweep of the
// same field, the baseline the tracker exists to beat).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "effects/metaball.h"
#include "effects/warp_grid.h"
#include "platform/recording_device.h"

namespace {

// The show's two ball sets: 5 corridor balls and the 640 of the finale,
// placed as its orbit places them at some moment.
std::vector<Metaball> orbit(int count, float tau) {
    // Each position is reduced to a unit direction and then scaled by k. The distance from the
    // centre is therefore |k|, at most 0.4 since each term of k is at most 0.2. A negative k flips
    // the direction. The radius stays between 0.14 and 0.16.
    std::vector<Metaball> balls(count);
    for (int n = 0; n < count; n++) {
        float i = (float)n;
        float px = 0.35f * std::sin(tau + i - std::sin(0.1212111f * i));
        float py = 0.35f * std::cos(tau - 0.29342112f * i);
        float pz = 0.35f * std::sin(std::sin(i - tau) + 0.31121f * tau);
        float k = 0.2f * (std::sin(tau + std::sin(1.3f * tau - i)) + std::cos(0.11131f * i - 0.55311f * tau));
        float length = std::sqrt(px * px + py * py + pz * pz);
        balls[n] = {px / length * k, py / length * k, pz / length * k, 0.15f + 0.01f * std::sin(tau + i), 0, 0};
    }
    return balls;
}

// A static singleton: the recording device is created and metaball_init runs once per process.
// Every benchmark that calls field() shares this state.
struct Field {
    Field() {
        device = recording_device_create();
        metaball_init(device);
    }
    RecordingDevice* device;
};
Field& field() {
    static Field f;
    return f;
}

void BM_WarpRipple(benchmark::State& state) {
    // Static, so the WARP_POINTS vertices stay off the stack and persist between runs of this
    // benchmark.
    static WarpVertex grid[WARP_POINTS];
    // Reset only once, before timing. Each pass works on the grid as the previous pass left it.
    warp_grid_reset(grid, 0, 0);
    for (auto _ : state) {
        warp_grid_ripple(grid, 0.1f, -0.05f, 7, 0.01f);
        benchmark::DoNotOptimize(grid[100].u);
    }
}
BENCHMARK(BM_WarpRipple)->Unit(benchmark::kMicrosecond);

void BM_WarpTunnel(benchmark::State& state) {
    static WarpVertex grid[WARP_POINTS];
    dot_plane_init();
    Mat4 camera, turn;
    mat4_translation(&camera, 1.2f, 0.7f, 130);
    mat4_rotation_euler(&turn, 0.1f, 0.15f, 2.0f);
    // A translation composed with a rotation gives the same fixed off-axis camera for every pass.
    mat4_multiply(&camera, &camera, &turn);
    for (auto _ : state) {
        // Zeroed every pass, so each tunnel fill starts from the same grid.
        warp_grid_zero(grid);
        warp_grid_tunnel(grid, &camera);
        benchmark::DoNotOptimize(grid[100].u);
    }
}
BENCHMARK(BM_WarpTunnel)->Unit(benchmark::kMicrosecond);

void BM_FieldBuild640(benchmark::State& state) {
    // Called only to make the shared field exist before timing starts.
    field();
    auto balls = orbit(640, 75.0f);
    for (auto _ : state) metaball_field_build(balls.data(), 640);
}
BENCHMARK(BM_FieldBuild640)->Unit(benchmark::kMicrosecond);

void BM_FieldAccumulate5(benchmark::State& state) {
    field();
    auto balls = orbit(5, 80.0f);
    for (auto _ : state) metaball_field_accumulate(balls.data(), 5, 0.98f);
}
BENCHMARK(BM_FieldAccumulate5)->Unit(benchmark::kMicrosecond);

// Arg 0: 5 balls (a settled corridor trail), 1: the 640 finale balls.
void prepare(int which, std::vector<Metaball>& balls) {
    field();
    if (which == 0) {
        balls = orbit(5, 80.0f);
        // Case 0 starts from an empty field and accumulates 60 frames, with tau stepping by 1/30.
        // The last frame sits at about tau 82, and balls ends as that frame's set.
        metaball_field_build(nullptr, 0);
        for (int frame = 0; frame < 60; frame++) {
            auto moving = orbit(5, 80.0f + frame / 30.0f);
            metaball_field_accumulate(moving.data(), 5, 0.98f);
            balls = moving;
        }
    } else {
        // Case 1 builds the field once from the finale set at tau 75, the same set
        // BM_FieldBuild640 uses.
        balls = orbit(640, 75.0f);
        metaball_field_build(balls.data(), 640);
    }
}

void BM_Polygonize(benchmark::State& state) {
    std::vector<Metaball> balls;
    prepare((int)state.range(0), balls);
    // The threshold 0.9 matches BM_FullSweep's, so the tracker and the sweep extract the same
    // surface.
    for (auto _ : state) metaball_polygonize(balls.data(), (int)balls.size(), 0.9f);
    // The triangle count is read after the last pass only.
    state.counters["triangles"] = metaball_tri_count();
}
BENCHMARK(BM_Polygonize)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FullSweep(benchmark::State& state) {
    // Holds SURFACE_MAX_TRIANGLES triangles, the same cap that is passed to the sweep.
    static SurfaceTriangle out[SURFACE_MAX_TRIANGLES];
    std::vector<Metaball> balls;
    prepare((int)state.range(0), balls);
    int count = 0;
    for (auto _ : state) count = metaball_sweep_all(0.9f, out, SURFACE_MAX_TRIANGLES);
    // Only the last pass's count is reported.
    state.counters["triangles"] = count;
}
BENCHMARK(BM_FullSweep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
