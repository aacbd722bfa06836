// Device-side cost of the effects, headless on the OpenGL device at
// 640 x 480: the radial blur, the 5000-particle cloud, and one video frame
// decoded and uploaded (the content's own video when TREVALON_DATA_DIR/data
// holds it). Each frame ends with a read-back so the software rasteriser
// has really finished. "process_ms" is the processor time of the whole
// process per iteration, the rasteriser's threads included: on a shared
// machine it holds still where the wall time does not.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "assets/asset.h"
#include "effects/layer2d.h"
#include "effects/particles.h"
#include "effects/radial_blur.h"
#include "effects/video.h"
#include "platform/headless.h"
#include "resources/texture_table.h"
#include "scene/mat4.h"

namespace {

struct Rig {
    IDirect3DDevice9* device = nullptr;
    IDirect3DSurface9* back = nullptr;
    int source = -1, sprite = -1;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(640 * 480 * 4);

    Rig() {
        HeadlessDevice h;
        if (!headless_open(&h, 640, 480)) return;
        device = h.device;
        back = h.back;
        layer2d_init(device);
        particle_buffers_init(device);
        source = make_texture("source.jpg", 640, 480, 0);
        sprite = make_texture("sprite.jpg", 64, 64, 1);
    }
    int make_texture(const char* name, int w, int h, int round) {
        IDirect3DTexture9* texture = nullptr;
        device->CreateTexture(w, h, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        D3DLOCKED_RECT locked;
        texture->LockRect(0, &locked, nullptr, 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint32_t v =
                    round ? (uint32_t)(255 * std::max(0.0f, 1 - ((x - 32) * (x - 32) + (y - 32) * (y - 32)) / 1024.0f))
                          : (uint32_t)((x ^ y) & 0xFF);
                static_cast<uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = 0xFF000000u | v * 0x010101u;
            }
        texture->UnlockRect(0);
        return tex_register(device, name, texture);
    }
    void finish() { device->ReadSurface(back, pixels.data(), 640 * 4); }
};

double process_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Processor time of the whole process from `start` on, per iteration.
void count_process_time(benchmark::State& state, double start) {
    state.counters["process_ms"] =
        benchmark::Counter((process_ms() - start) / (double)state.iterations(), benchmark::Counter::kDefaults);
}

Rig& rig() {
    static Rig r;
    return r;
}

void BM_RadialBlur(benchmark::State& state) {
    Rig& r = rig();
    if (!r.device) return state.SkipWithError("no device");
    double start = process_ms();
    for (auto _ : state) {
        radial_blur_draw(r.device, 0, 0, 0.5f, 0, r.source, 0);
        r.finish();
    }
    count_process_time(state, start);
}
BENCHMARK(BM_RadialBlur)->Unit(benchmark::kMillisecond);

void BM_ParticleCloud5000(benchmark::State& state) {
    Rig& r = rig();
    if (!r.device) return state.SkipWithError("no device");
    static Particle cloud[5000];
    particles_scatter(cloud, 5000, 0, 0, 0, 800);
    Mat4 view, projection;
    mat4_translation(&view, 0, 0, 600);
    mat4_perspective(&projection, 45, 1.3333334f, 1, 1000);
    r.device->SetTransform(D3DTS_VIEW, &view);
    r.device->SetTransform(D3DTS_PROJECTION, &projection);
    double start = process_ms();
    for (auto _ : state) {
        r.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        particles_draw(r.device, cloud, 5000, r.sprite);
        r.finish();
    }
    count_process_time(state, start);
}
BENCHMARK(BM_ParticleCloud5000)->Unit(benchmark::kMillisecond);

void BM_VideoFrame(benchmark::State& state) {
    Rig& r = rig();
    const char* data = getenv("TREVALON_DATA_DIR");
    if (!r.device || !data) return state.SkipWithError("needs the device and TREVALON_DATA_DIR with test.kpg");
    asset_set_root(data);
    video_init();
    Video* video = video_open(r.device, "test.kpg");
    if (!video) return state.SkipWithError("no test.kpg under TREVALON_DATA_DIR/data");
    float period = video->frame_count / video->fps, time = 0;
    for (auto _ : state) {
        time += 1.0f / video->fps;  // one new frame each time
        if (time >= period) time -= period;
        video_update(video, time);
    }
    state.counters["width"] = video->width;
    state.counters["height"] = video->height;
    video->texture->Release();
    video_close(video);
}
BENCHMARK(BM_VideoFrame)->Unit(benchmark::kMillisecond);

}  // namespace
