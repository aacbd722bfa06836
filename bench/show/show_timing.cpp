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

#include "app/frame.h"
#include "app/show.h"
#include "app/stats.h"
#include "app/timeline.h"
#include "assets/asset.h"
#include "bench/show/draw_report.h"
#include "platform/screen.h"

namespace {

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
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

    const char* names[STATS_ROWS];
    for (int row = 0; row < STATS_ROWS; row++) names[row] = stats_row_name(row);
    FrameStats stats;
    stats_reserve(&stats);
    DrawReport* report = draws > 0 ? draw_report_open(device, STATS_ROWS, draws) : nullptr;
    std::vector<uint8_t> pixels(SCREEN_WIDTH * SCREEN_HEIGHT * 4);
    long frames = (long)(SHOW_END / step);
    for (long k = 0; k <= frames; k++) {
        float t = (float)(k * step);
        if (t < from || t > to) continue;
        double t0 = now_ms();
        frame_draw_at(device, t, k ? (float)step : 0.0f);
        device->ReadSurface(back_surface, pixels.data(), SCREEN_WIDTH * 4);
        double frame_ms = now_ms() - t0;
        stats_add(&stats, current_part, frame_ms);
        if (report) draw_report_frame(report, stats_row(current_part), t, frame_ms);
    }
    if (report) {
        draw_report_print(report, names, stdout);
        draw_report_close(report);
    }
    show_close_headless();

    stats_print(stats, stdout);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    printf("start-up %.0f ms, peak memory %.0f MiB\n", startup_ms, usage.ru_maxrss / 1024.0);
    return 0;
}
