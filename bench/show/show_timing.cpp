// show_timing [--data DIR] [--step SECONDS] [--from S] [--to S] [--draws N]
//             [--no-warmup] [--digest]:
// renders the whole show headless at a fixed step of show time (default
// 1/30 s) and prints, per section, the median, 95th percentile and worst
// frame time in ms (draw + read-back, so the software rasteriser has really
// finished), then start-up time and peak memory. Between frames it runs the
// live loop's warm-up slices (loading, rehearsal) and reports them apart:
// their count and cost, and the frames that a slice would make late at
// 30 frames a second. While start-up's loading still runs, no frame is drawn
// before its show time has passed since the first, as in play, where the
// pictures decode on the other cores meanwhile. --no-warmup leaves them out (whatever start-up left is
// then loaded when a frame needs it, and nothing is rehearsed). --from/--to
// render only the frames in that window of show time. --draws N measures
// every draw and prints, per section, where the time goes and the draws of
// its N heaviest frames (a diagnostic run: everything is loaded and
// rehearsed first, and the fences around each draw slow every frame).
// --digest prints, frame by frame, a digest of the pixels so far (to compare
// runs), the frame's time and the warm-up slice's after it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "app/frame.h"
#include "app/show.h"
#include "app/stats.h"
#include "app/timeline.h"
#include "app/warmup.h"
#include "assets/asset.h"
#include "bench/show/draw_report.h"
#include "platform/screen.h"

namespace {

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    double process_began = now_ms();
    const char* data = nullptr;
    double step = 1.0 / 30, from = 0, to = SHOW_END;
    int draws = 0, warmup = 1, digest = 0;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--data") && i + 1 < argc) data = argv[++i];
        else if (!strcmp(argv[i], "--step") && i + 1 < argc) step = atof(argv[++i]);
        else if (!strcmp(argv[i], "--from") && i + 1 < argc) from = atof(argv[++i]);
        else if (!strcmp(argv[i], "--to") && i + 1 < argc) to = atof(argv[++i]);
        else if (!strcmp(argv[i], "--draws") && i + 1 < argc) draws = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--no-warmup")) warmup = 0;
        else if (!strcmp(argv[i], "--digest")) digest = 1;
        else {
            fprintf(stderr,
                    "usage: show_timing [--data DIR] [--step SECONDS] [--from S] [--to S] [--draws N] [--no-warmup] "
                    "[--digest]\n");
            return 2;
        }
    }
    if (!(step > 0)) step = 1.0 / 30;
    if (data) asset_set_root(data);

    double begin = now_ms();
    IDirect3DDevice9* device = show_open_headless(0.0f, 0);
    double startup_ms = now_ms() - begin, first_frame_ms = -1, first_frame_at = 0;
    float first_t = 0;

    const char* names[STATS_ROWS];
    for (int row = 0; row < STATS_ROWS; row++) names[row] = stats_row_name(row);
    FrameStats stats;
    stats_reserve(&stats);
    DrawReport* report = nullptr;
    if (draws > 0) {
        show_load_all();
        frame_rehearse(device);
        report = draw_report_open(device, STATS_ROWS, draws);
    }
    // The warm-up after each frame, as the live loop runs it.
    long slices = 0, late = 0;
    double slices_ms = 0, largest_slice = 0, largest_at = 0;
    const double frame_period = 1000.0 * step;
    std::vector<uint8_t> pixels(SCREEN_WIDTH * SCREEN_HEIGHT * 4);
    uint64_t hash = 1469598103934665603ull;
    long frames = (long)(SHOW_END / step);
    for (long k = 0; k <= frames; k++) {
        float t = (float)(k * step);
        if (t < from || t > to) continue;
        if (first_frame_ms >= 0 && !show_loaded(SYNC_COUNT)) {
            double due = first_frame_at + 1000.0 * (t - first_t);
            if (now_ms() < due) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(due - now_ms()));
        }
        double t0 = now_ms();
        frame_draw_at(device, t, k ? (float)step : 0.0f);
        device->ReadSurface(back_surface, pixels.data(), SCREEN_WIDTH * 4);
        double frame_ms = now_ms() - t0;
        if (first_frame_ms < 0) {
            first_frame_ms = now_ms() - process_began;
            first_frame_at = t0;
            first_t = t;
        }
        stats_add(&stats, current_part, frame_ms);
        if (report) draw_report_frame(report, stats_row(current_part), t, frame_ms);
        double slice_ms = 0;
        if (warmup && !report) {
            double s0 = now_ms();
            warmup_step(device, WARMUP_SLICE_MS);
            slice_ms = now_ms() - s0;
            slices++;
            slices_ms += slice_ms;
            if (slice_ms > largest_slice) largest_slice = slice_ms, largest_at = t;
            if (frame_ms + slice_ms > frame_period && frame_ms <= frame_period) late++;
        }
        if (digest) {
            for (uint8_t b : pixels) hash = (hash ^ b) * 1099511628211ull;
            printf("frame %ld at %.4f s: %016llx, %.1f ms, then %.1f ms of warm-up\n", k, (double)t,
                   (unsigned long long)hash, frame_ms, slice_ms);
        }
    }
    if (report) {
        draw_report_print(report, names, stdout);
        draw_report_close(report);
    }
    show_close_headless();

    stats_print(stats, stdout);
    // The hitch test: no section's largest frame beyond twice its p95.
    printf("largest frame / p95 by section:");
    for (int row = 0; row < STATS_ROWS; row++) {
        std::vector<float> ms;
        for (const FrameTime& f : stats.frames)
            if (f.row == row) ms.push_back(f.ms);
        if (ms.size() < 20) continue;  // too few frames for a 95th percentile
        std::sort(ms.begin(), ms.end());
        float p95 = ms[std::min(ms.size() - 1, (size_t)(0.95 * (ms.size() - 1) + 0.5))];
        printf(" %s %.2f", names[row], p95 > 0 ? ms.back() / p95 : 0.0);
    }
    printf("\n");
    if (slices)
        printf(
            "warm-up after %ld frames: %.0f ms in all, largest slice %.1f ms (after the frame at %.2f s); "
            "frames a slice made late at %.0f a second: %ld\n",
            slices, slices_ms, largest_slice, largest_at, 1000.0 / frame_period, late);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    printf("start-up %.0f ms, first frame read back %.0f ms after the harness began, peak memory %.0f MiB\n",
           startup_ms, first_frame_ms, usage.ru_maxrss / 1024.0);
    return 0;
}
