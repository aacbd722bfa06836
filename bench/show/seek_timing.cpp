// seek_timing [--data DIR] [--rounds N]: how long a jump of live play takes,
// to 20 targets spread over the whole show: the stateful sections brought to
// the target, the frame there drawn and read back (so the rasteriser has
// really finished), the held copy taken and the music stopped and started
// again there, all as the keys do it. The first round meets every section's
// programs for the first time (the rasteriser compiles them); the later
// rounds are what jumps cost once the show has played there. Prints each
// target's median over the later rounds, then their median and maximum.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/choreography.h"
#include "app/controls.h"
#include "app/show.h"
#include "app/timeline.h"
#include "assets/asset.h"
#include "platform/screen.h"

namespace {

constexpr int TARGETS = 20;

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const char* data = nullptr;
    int rounds = 4;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--data") && i + 1 < argc) data = argv[++i];
        else if (!strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = atoi(argv[++i]);
        else {
            fprintf(stderr, "usage: seek_timing [--data DIR] [--rounds N]\n");
            return 2;
        }
    }
    if (rounds < 2) rounds = 2;
    if (data) asset_set_root(data);

    // The music plays on the silent output, as muted play has it.
    IDirect3DDevice9* device = show_open_headless(0.0f, 1);
    controls_reset();
    std::vector<uint8_t> pixels(SCREEN_WIDTH * SCREEN_HEIGHT * 4);
    std::vector<double> cold(TARGETS);
    std::vector<std::vector<double>> warm(TARGETS);
    for (int r = 0; r < rounds; r++)
        for (int i = 0; i < TARGETS; i++) {
            float target = SHOW_END * (i + 0.5f) / TARGETS;
            double t0 = now_ms();
            controls_jump_to(target);
            controls_frame(device);
            device->ReadSurface(back_surface, pixels.data(), SCREEN_WIDTH * 4);
            double ms = now_ms() - t0;
            if (r == 0) cold[i] = ms;
            else warm[i].push_back(ms);
        }
    controls_reset();
    show_close_headless();

    printf("%8s %5s %-14s %9s %9s\n", "target", "part", "section", "first", "median");
    std::vector<double> medians;
    for (int i = 0; i < TARGETS; i++) {
        float target = SHOW_END * (i + 0.5f) / TARGETS;
        int part = part_walk(0, target), section = section_of_part(part);
        medians.push_back(median(warm[i]));
        printf("%8.2f %5d %-14s %9.1f %9.1f\n", target, part, section >= 0 ? sections[section].name : "black", cold[i],
               medians.back());
    }
    printf("seek to %d targets, ms over %d rounds: median %.1f, max %.1f (first visits: median %.1f, max %.1f)\n",
           TARGETS, rounds - 1, median(medians), *std::max_element(medians.begin(), medians.end()), median(cold),
           *std::max_element(cold.begin(), cold.end()));
    return 0;
}
