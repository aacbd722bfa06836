// Synthesises the show's music and writes it as Ogg Vorbis.
//
//   music_gen OUTPUT.ogg
//
// Prints the time taken and the loudness of each section, so a change to the
// arrangement or the mix shows its effect in the build log.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "tools/music/dsp.h"
#include "tools/music/encode.h"
#include "tools/music/mix.h"
#include "tools/music/score.h"

namespace {

struct Section {
    const char* name;
    double from, to;
};

const Section SECTIONS[] = {
    {"opening", 0.149, 3.48},        {"ripple/tear", 3.48, 14.367}, {"abstract", 14.367, 29.03},
    {"blob", 29.03, 71.26},          {"corridor", 71.26, 101.8},    {"code swarms", 101.8, 113.93},
    {"screen room", 113.93, 128.15}, {"tunnel", 128.15, 143.04},    {"finale", 143.04, 170.8},
    {"corridor back", 170.8, 183.4}, {"closing", 183.4, 190.0},     {"end", 190.0, 193.0},
};

double to_db(double x) { return x > 0.0 ? 20.0 * std::log10(x) : -200.0; }

double section_rms(const StereoBuffer& b, double from, double to) {
    long a = (long)(from * RATE), z = std::min((long)(to * RATE), (long)b.l.size());
    double sum = 0.0;
    for (long i = a; i < z; ++i)
        sum += (double)b.l[(size_t)i] * b.l[(size_t)i] + (double)b.r[(size_t)i] * b.r[(size_t)i];
    return z > a ? std::sqrt(sum / (2.0 * (double)(z - a))) : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.ogg\n", argc > 0 ? argv[0] : "music_gen");
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    auto t0 = Clock::now();

    Score score = score_build();
    // Every cut of the picture must carry its accent, to the sample grid.
    int missing = score_check_sync(score, 0.005);
    if (missing != 0) {
        std::fprintf(stderr, "music: %d cut(s) without an accent\n", missing);
        return 1;
    }

    // Peaks at -2 dBFS leave room for the encoder's overshoot, which reaches
    // about half a decibel on this material.
    const double ceiling = db_gain(-2.0);
    MixReport report{};
    StereoBuffer master;
    try {
        master = mix_render(score, ceiling, &report);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "music: out of memory while rendering (it needs about 1 GB)\n");
        return 1;
    }
    auto t1 = Clock::now();

    std::string error;
    if (!encode_ogg(master, 0.5f, argv[1], &error)) {
        std::fprintf(stderr, "music: %s\n", error.c_str());
        return 1;
    }
    auto t2 = Clock::now();

    double synth_s = std::chrono::duration<double>(t1 - t0).count();
    double enc_s = std::chrono::duration<double>(t2 - t1).count();
    std::printf(
        "music: %zu notes, synthesis %.2f s, encoding %.2f s, peak %.2f dBFS (%.2f before the limiter, "
        "%.1f%% of samples limited by more than 1 dB)\n",
        score.notes.size(), synth_s, enc_s, to_db(report.peak), to_db(report.pre_limit_peak),
        100.0 * report.limited_share);
    static const char* BUS_NAMES[BUS_COUNT] = {"kick", "drums", "bass", "pad", "lead", "stab", "fx"};
    std::printf("music: bus RMS");
    for (int b = 0; b < BUS_COUNT; ++b) std::printf(" %s %.1f", BUS_NAMES[b], to_db(report.bus_rms[b]));
    std::printf(" dBFS\n");
    for (const Section& s : SECTIONS)
        std::printf("music: %-14s %7.2f-%7.2f s  RMS %6.1f dBFS\n", s.name, s.from, s.to,
                    to_db(section_rms(master, s.from, s.to)));
    return 0;
}
