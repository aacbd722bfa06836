// show_timing [--data DIR] [--step SECONDS] [--from S] [--to S] [--draws N]:
// renders the whole show headless at a fixed step of show time (default
// 1/30 s) and prints, per section, the median, 95th percentile and worst
// frame time in ms (draw + read-back, so the software rasteriser has really
// finished), then start-up time and peak memory. --from/--to render only the
// frames in that window of show time. --draws N measures every draw and
// prints, per section, where the time goes and the draws of its N heaviest
// frames (a diagnostic run: the fences around each draw slow every frame).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "app/choreography.h"
#include "app/frame.h"
#include "app/show.h"
#include "app/timeline.h"
#include "assets/asset.h"
#include "bench/show/draw_report.h"
#include "platform/screen.h"

namespace {

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
    const char* data = nullptr;
    double step = 1.0 / 30, from = 0, to = SHOW_END;
    int draws = 0;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--data") && i + 1 < argc) data = argv[++i];
        else if (!strcmp(argv[i], "--step") && i + 1 < argc) step = atof(argv[++i]);
        else if (!strcmp(argv[i], "--from") && i + 1 < argc) from = atof(argv[++i]);
        else if (!strcmp(argv[i], "--to") && i + 1 < argc) to = atof(argv[++i]);
        else if (!strcmp(argv[i], "--draws") && i + 1 < argc) draws = atoi(argv[++i]);
        else {
            fprintf(stderr, "usage: show_timing [--data DIR] [--step SECONDS] [--from S] [--to S] [--draws N]\n");
            return 2;
        }
    }
    if (!(step > 0)) step = 1.0 / 30;
    if (data) asset_set_root(data);

    double begin = now_ms();
    IDirect3DDevice9* device = show_open_headless(0.0f, 0);
    double startup_ms = now_ms() - begin;

    // Each frame counts in the section that began last among those drawing
    // it; the black ends (parts 0 and 106) in a row of their own.
    const int rows = SECTION_COUNT + 1;
    const char* names[rows];
    for (int s = 0; s < SECTION_COUNT; s++) names[s] = sections[s].name;
    names[SECTION_COUNT] = "black";
    std::vector<double> ms[rows];
    DrawReport* report = draws > 0 ? draw_report_open(device, rows, draws) : nullptr;
    std::vector<uint8_t> pixels(SCREEN_WIDTH * SCREEN_HEIGHT * 4);
    long frames = (long)(SHOW_END / step);
    for (long k = 0; k <= frames; k++) {
        float t = (float)(k * step);
        if (t < from || t > to) continue;
        double t0 = now_ms();
        frame_draw_at(device, t, k ? (float)step : 0.0f);
        device->ReadSurface(back_surface, pixels.data(), SCREEN_WIDTH * 4);
        double frame_ms = now_ms() - t0;
        int s = section_of_part(current_part);
        int row = s < 0 ? SECTION_COUNT : s;
        ms[row].push_back(frame_ms);
        if (report) draw_report_frame(report, row, t, frame_ms);
    }
    if (report) {
        draw_report_print(report, names, stdout);
        draw_report_close(report);
    }
    show_close_headless();

    printf("%-22s %7s %9s %9s %9s\n", "section", "frames", "median", "p95", "max");
    std::vector<double> all;
    for (int row = 0; row < rows; row++) {
        const std::vector<double>& v = ms[row];
        printf("%-22s %7zu %9.1f %9.1f %9.1f\n", names[row], v.size(), percentile(v, 0.5), percentile(v, 0.95),
               v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()));
        all.insert(all.end(), v.begin(), v.end());
    }
    printf("%-22s %7zu %9.1f %9.1f %9.1f\n", "whole show", all.size(), percentile(all, 0.5), percentile(all, 0.95),
           all.empty() ? 0.0 : *std::max_element(all.begin(), all.end()));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    printf("start-up %.0f ms, peak memory %.0f MiB\n", startup_ms, usage.ru_maxrss / 1024.0);
    return 0;
}
