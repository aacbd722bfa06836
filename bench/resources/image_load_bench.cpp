// Loading the start-up list's 56 pictures through the texture table: decode,
// resample or mip chain, and the copy into textures. Generated images of the
// content's kinds and sizes stand in for the content pack unless
// TREVALON_DATA_DIR names a build folder whose data/ holds all 56. The device
// records and keeps texture memory; no GL upload is timed.
//
// Counters: Mpixel = source megapixels per pass; cpu_ms_per_pass and
// cpu_ms_per_Mpixel = processor time per pass and per source megapixel. Run: build-*/bench/resources/resources_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/asset.h"
#include "platform/d3dx.h"
#include "platform/d3dx_image.h"
#include "platform/recording_device.h"
#include "resources/texture_table.h"
#include "tests/resources/image_fixtures.h"

namespace {

struct Picture {
    std::string name;
    int screen_image;
    uint32_t w, h;
};

// The list's kinds: title build-ups and overlays with alpha kept at their size
// (with mips), 38 full-screen pictures, JPEG sprites and reflection maps.
std::vector<Picture> picture_list() {
    std::vector<Picture> list = {{"white.png", 0, 64, 64}, {"black.png", 0, 64, 64}};
    for (int i = 0; i < 4; i++) list.push_back({"zub_is_back_again_" + std::to_string(i) + ".png", 0, 640, 480});
    for (int i = 0; i < 4; i++) list.push_back({"at_the_jamboree_2003_" + std::to_string(i) + ".png", 0, 640, 480});
    const char* screens[] = {"back_once_again_", "z_u_b_in_your_face_", "zovad_uzezuduzav_", "cred_", "mad_props_",
                             "not_qor_"};
    const int counts[] = {3, 4, 4, 4, 4, 4};
    for (int k = 0; k < 6; k++)
        for (int i = 0; i < counts[k]; i++) list.push_back({screens[k] + std::to_string(i) + ".png", 1, 640, 480});
    list.push_back({"were_back.png", 1, 640, 480});
    for (int i = 0; i <= 10; i++) list.push_back({"piss_the_fuck_off_" + std::to_string(i) + ".png", 1, 640, 480});
    list.push_back({"hardcore.png", 1, 640, 480});
    list.push_back({"eatyrcode.png", 1, 640, 480});
    list.push_back({"circle_particle.jpg", 0, 256, 256});
    list.push_back({"fysikkfjall/refmap.jpg", 0, 512, 512});
    list.push_back({"refmap2.jpg", 0, 512, 512});
    list.push_back({"code-0.jpg", 0, 128, 128});
    list.push_back({"code-1.jpg", 0, 128, 128});
    list.push_back({"overlaytest.jpg", 0, 512, 512});
    list.push_back({"dilldall.png", 0, 512, 512});
    list.push_back({"dilldall2.png", 0, 512, 512});
    list.push_back({"metaballs.png", 1, 640, 480});
    return list;
}

// The real pictures when the content pack is there (TREVALON_DATA_DIR, the
// build folder whose data/ the generators filled); generated ones otherwise.
struct Folder {
    std::string root;
    std::vector<Picture> list = picture_list();
    double megapixels = 0;
    bool generated = false;
    Folder() {
        const char* content = getenv("TREVALON_DATA_DIR");
        if (content && content_complete(content)) {
            root = content;
            return;
        }
        generated = true;
        char pattern[] = "/tmp/trevalon-bench-images-XXXXXX";
        root = mkdtemp(pattern) ? pattern : "/tmp";
        for (const Picture& p : list) {
            std::filesystem::path path = root + "/data/" + p.name;
            std::filesystem::create_directories(path.parent_path());
            bool jpeg = p.name.ends_with(".jpg");
            write_file(path.string(), jpeg ? jpeg_pattern(p.w, p.h) : png_pattern(p.w, p.h, true));
            megapixels += p.w * (double)p.h / 1e6;
        }
    }
    ~Folder() {
        if (generated) std::filesystem::remove_all(root);
    }
    // Every picture present; their sizes are read from the files.
    bool content_complete(const std::string& dir) {
        double total = 0;
        for (const Picture& p : list) {
            FILE* f = fopen((dir + "/data/" + p.name).c_str(), "rb");
            if (!f) return false;
            Bytes bytes;
            uint8_t chunk[65536];
            size_t n;
            while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
            fclose(f);
            DecodedImage image;
            if (!image_decode(bytes.data(), bytes.size(), &image)) return false;
            total += image.width * (double)image.height / 1e6;
            image_free(&image);
        }
        megapixels = total;
        return true;
    }
};

// Processor time, not wall time: the machine is shared and the work is one thread.
struct CpuClock {
    std::clock_t start = std::clock();
    double total_ms = 0;
    void pause() { total_ms += 1000.0 * (double)(std::clock() - start) / CLOCKS_PER_SEC; }
    void resume() { start = std::clock(); }
};

void set_counters(benchmark::State& state, const CpuClock& clock, double megapixels) {
    double per_pass = state.iterations() ? clock.total_ms / (double)state.iterations() : 0;
    state.counters["Mpixel"] = megapixels;
    state.counters["cpu_ms_per_pass"] = per_pass;
    state.counters["cpu_ms_per_Mpixel"] = per_pass / megapixels;
}

void BM_StartupImageList(benchmark::State& state) {
    static Folder folder;
    asset_set_root(folder.root.c_str());
    RecordingDevice* device = recording_device_create();
    CpuClock clock;
    for (auto _ : state) {
        clock.resume();
        for (const Picture& p : folder.list)
            if (tex_load(device, p.name.c_str(), p.screen_image) < 0)
                state.SkipWithError(("failed: " + p.name).c_str());
        clock.pause();
        state.PauseTiming();
        tex_release_all();
        device->clear_log();
        state.ResumeTiming();
    }
    set_counters(state, clock, folder.megapixels);
    state.SetLabel(folder.generated ? "generated pictures" : "content pack");
    device->Release();
    asset_set_root("");
}
BENCHMARK(BM_StartupImageList)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The decoders alone on one picture of each kind.
void BM_Decode(benchmark::State& state) {
    bool jpeg = state.range(0) != 0;
    uint32_t w = 640, h = 480;
    Bytes file = jpeg ? jpeg_pattern(w, h) : png_pattern(w, h, true);
    CpuClock clock;
    for (auto _ : state) {
        clock.resume();
        DecodedImage image;
        if (!image_decode(file.data(), file.size(), &image)) state.SkipWithError("decode failed");
        image_free(&image);
        clock.pause();
    }
    state.SetLabel(jpeg ? "JPEG 640x480" : "PNG RGBA 640x480");
    set_counters(state, clock, w * h / 1e6);
}
BENCHMARK(BM_Decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
