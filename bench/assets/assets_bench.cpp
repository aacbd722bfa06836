// Archive reading speed: unpacking one compressed member, and the start-up
// pattern of opening 60 assets from a 10 MB solid archive (every open
// unpacks the chain up to its member).
#include "assets/asset.h"
#include "assets/rar_reader.h"
#include "tools/rarwriter/rarwriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Content resembling the show's: text-like runs, repeated blocks and noise
// (already-compressed images and music do not shrink).
std::vector<uint8_t> content(size_t n, uint32_t seed) {
    // The eight words are chosen by three bits of the generator state, so all eight are equally
    // likely.
    static const char* words[] = {"vertex ", "0.125 ", "-1.5 ", "material ", "track ", "key ", "\n", "light "};
    std::vector<uint8_t> out;
    out.reserve(n);
    uint32_t s = seed;
    while (out.size() < n) {
        // A linear congruential step. The same seed always gives the same bytes, so every run
        // packs and unpacks identical content.
        s = s * 1664525u + 1013904223u;
        // About one state in 16 has its top four bits zero. Such a state starts a run of up to 64
        // pseudo-random bytes, each taken from the top byte of a new state; these are the noise
        // the packer cannot shrink.
        if ((s >> 28) == 0) {
            for (int i = 0; i < 64 && out.size() < n; ++i) {
                s = s * 1664525u + 1013904223u;
                out.push_back(static_cast<uint8_t>(s >> 24));
            }
        } else {
            // Otherwise bits 20 to 22 pick one of the eight words. The size check can cut the last
            // word short, so exactly n bytes come back.
            for (const char* w = words[(s >> 20) & 7]; *w && out.size() < n; ++w) {
                out.push_back(static_cast<uint8_t>(*w));
            }
        }
    }
    return out;
}

void BM_UnpackMember(benchmark::State& state) {
    RarwArchive a;
    RarwMember m;
    m.name = "scene.dat";
    m.data = content(8 << 20, 1);
    m.lz_table_bytes = 1 << 20;
    a.members = {m};
    std::vector<uint8_t> bytes;
    // The archive is built once, outside the timed loop, so only lookup and unpacking are
    // measured.
    rarw_build(a, &bytes);
    for (auto _ : state) {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (!rar_get_member_mem(&data, &size, "scene.dat", bytes.data(), bytes.size())) {
            state.SkipWithError("lookup failed");
            break;
        }
        benchmark::DoNotOptimize(data);
        // The unpacked copy belongs to the caller and is released with free after each pass.
        free(data);
    }
    // Bytes processed counts unpacked bytes, so the rate is output speed. ratio is packed size
    // over data size, e.g. 0.25 when 8 MiB of data packs to 2 MiB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(m.data.size()));
    state.counters["ratio"] = static_cast<double>(bytes.size()) / static_cast<double>(m.data.size());
}
BENCHMARK(BM_UnpackMember)->Unit(benchmark::kMillisecond);

void BM_UnpackAudioMember(benchmark::State& state) {
    RarwArchive a;
    RarwMember m;
    m.name = "music.raw";
    m.data.resize(4 << 20);
    for (size_t i = 0; i < m.data.size(); ++i) {
        // i / 2 advances once per pair of bytes, so each value repeats twice. The result is a
        // smooth wave between 28 and 228, centred on 128.
        m.data[i] = static_cast<uint8_t>(128 + static_cast<int>(100 * std::sin(0.01 * static_cast<double>(i / 2))));
    }
    m.segments = {{0, 2}};
    a.members = {m};
    std::vector<uint8_t> bytes;
    rarw_build(a, &bytes);
    for (auto _ : state) {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (!rar_get_member_mem(&data, &size, "music.raw", bytes.data(), bytes.size())) {
            state.SkipWithError("lookup failed");
            break;
        }
        free(data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(m.data.size()));
}
BENCHMARK(BM_UnpackAudioMember)->Unit(benchmark::kMillisecond);

void BM_PackMember(benchmark::State& state) {
    RarwArchive a;
    RarwMember m;
    m.name = "scene.dat";
    m.data = content(8 << 20, 2);
    m.lz_table_bytes = 1 << 20;
    a.members = {m};
    for (auto _ : state) {
        // A fresh vector is made each pass, so every build starts from an empty output.
        std::vector<uint8_t> bytes;
        rarw_build(a, &bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(m.data.size()));
}
// Runs exactly two iterations, whatever the timing.
BENCHMARK(BM_PackMember)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Open60FromSolidArchive(benchmark::State& state) {
    // mkdtemp replaces the six X characters in place, so tmpl then holds the path of the created
    // folder.
    char tmpl[] = "/tmp/trevalon-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        state.SkipWithError("no temp folder");
        return;
    }
    std::string root = tmpl;
    RarwArchive a;
    a.solid = true;
    // 10 MiB split into 60 members gives 174762 bytes each.
    const size_t EACH = (10u << 20) / 60;
    for (int i = 0; i < 60; ++i) {
        RarwMember m;
        // Names are stored with a backslash, but the lookups below use a forward slash. The
        // benchmark finds the assets only if asset_open matches the two forms.
        m.name = "pics\\asset" + std::to_string(i) + ".jpg";
        m.data = content(EACH, static_cast<uint32_t>(i + 10));
        a.members.push_back(std::move(m));
    }
    // The archive is written as data.dat in the temporary folder, and that folder then becomes the
    // asset root.
    rarw_write_file(a, (root + "/data.dat").c_str());
    asset_set_root(root.c_str());
    for (auto _ : state) {
        // Members are opened in order 0 to 59 on every pass.
        for (int i = 0; i < 60; ++i) {
            std::string name = "pics/asset" + std::to_string(i) + ".jpg";
            MemFile* f = asset_open(name.c_str());
            if (!f) {
                state.SkipWithError("asset missing");
                break;
            }
            asset_close(f);
        }
    }
    // Clears the root and deletes the folder, so later benchmarks do not see this archive.
    asset_set_root(nullptr);
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_Open60FromSolidArchive)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
