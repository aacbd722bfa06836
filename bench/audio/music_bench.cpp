// Decode speed of the music source, in times real time: the streaming thread
// must decode a 100 ms refill in a small fraction of 100 ms on a busy machine.
// The music is a generated 60 s stream until the show's own music exists.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../../tests/audio/ogg_fixture.h"
#include "assets/asset.h"
#include "audio/music.h"

namespace {

const char* music_name() {
    static const char* name = [] {
        std::string root = fixture_make_root();
        fixture_write(root, "bench_music.ogg", ogg_encode_tones(60.0, 44100, 2, 0.5f));
        asset_set_root(root.c_str());
        return "bench_music.ogg";
    }();
    return name;
}

// One pass over the whole music in refills the size the streaming thread
// makes (about 100 ms of sound each).
void BM_MusicDecode(benchmark::State& state) {
    const char* name = music_name();
    std::vector<uint8_t> refill(17640 + 4096);
    double seconds_decoded = 0;
    for (auto _ : state) {
        if (!music_open(name, 0)) {
            state.SkipWithError("cannot open the music");
            return;
        }
        uint64_t bytes = 0;
        while (bytes < 60ull * 176400) bytes += (uint64_t)music_decode(refill.data(), (int32_t)refill.size());
        benchmark::DoNotOptimize(refill.data());
        seconds_decoded += (double)bytes / 176400.0;
    }
    music_close();
    state.counters["x_real_time"] = benchmark::Counter(seconds_decoded, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MusicDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Opening the music at a start time: reading it, checking every page, and the
// decoder's seek to the exact frame. Seeking during play reopens like this, so
// it must stay within a few tens of milliseconds for a show-length stream.
void BM_MusicOpenAt(benchmark::State& state) {
    static const char* name = [] {
        music_name();  // the scratch folder
        static std::string root = fixture_make_root();
        fixture_write(root, "show_length.ogg", ogg_encode_tones(193.0, 44100, 2, 0.5f));
        asset_set_root(root.c_str());
        return "show_length.ogg";
    }();
    for (auto _ : state)
        if (!music_open(name, (float)state.range(0))) state.SkipWithError("cannot open the music");
    music_close();
}
BENCHMARK(BM_MusicOpenAt)->Arg(0)->Arg(30)->Arg(100)->Arg(190)->Unit(benchmark::kMillisecond);

}  // namespace
