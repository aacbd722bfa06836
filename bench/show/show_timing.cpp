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
#include "app/show.h"
#include "app/timeline.h"
#include "assets/asset.h"
#include "bench/show/draw_report.h"
#include "display/display.h"
#include "platform/dsound.h"
#include "platform/window.h"

namespace {

struct Section {
    const char* name;
    int first, last;  // parts
    std::vector<double> ms;
};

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
    platform_video_init(1);
    dsound_use_virtual(1);
    IDirect3DDevice9* device = display_open("zub : trevalon", 640, 480, D3DFMT_X8R8G8B8, 0);
    if (!device) {
        fprintf(stderr, "show_timing: no device\n");
        return 1;
    }
    show_startup(device, display_window, 0.0f, 0);
    double startup_ms = now_ms() - begin;

    Section sections[] = {
        {"opening (1-20)", 1, 20, {}},         {"greetings (21-39)", 21, 39, {}}, {"abstract (40-51)", 40, 51, {}},
        {"blob (52-68)", 52, 68, {}},          {"corridor (69-78)", 69, 78, {}},  {"code swarms (79-91)", 79, 91, {}},
        {"screen room (92-96)", 92, 96, {}},   {"tunnel (97-101)", 97, 101, {}},  {"finale (102-103)", 102, 103, {}},
        {"corridor back (104)", 104, 104, {}}, {"closing (105)", 105, 105, {}},   {"black (0, 106)", 106, 106, {}},
    };
    const int section_count = (int)std::size(sections);
    DrawReport* report = draws > 0 ? draw_report_open(device, section_count, draws) : nullptr;
    std::vector<uint8_t> pixels(640 * 480 * 4);
    long frames = (long)(SHOW_END / step);
    for (long k = 0; k <= frames; k++) {
        float t = (float)(k * step);
        if (t < from || t > to) continue;
        double t0 = now_ms();
        previous_time = k ? (float)((k - 1) * step) : 0.0f;
        timeline_tick_show(t);
        frame_begin(device);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
        device->BeginScene();
        choreography_draw(device);
        device->EndScene();
        device->ReadSurface(back_surface, pixels.data(), 640 * 4);
        timeline_end_frame();
        double ms = now_ms() - t0;
        int part = current_part == 0 ? 106 : current_part;  // both black ends together
        int first_section = -1;
        for (int i = 0; i < section_count; i++)
            if (part >= sections[i].first && part <= sections[i].last) {
                sections[i].ms.push_back(ms);
                if (first_section < 0) first_section = i;
            }
        if (report) draw_report_frame(report, first_section, t, ms);
    }
    if (report) {
        const char* names[std::size(sections)];
        for (int i = 0; i < section_count; i++) names[i] = sections[i].name;
        draw_report_print(report, names, stdout);
        draw_report_close(report);
    }
    show_shutdown();
    display_close();

    printf("%-22s %7s %9s %9s %9s\n", "section", "frames", "median", "p95", "max");
    std::vector<double> all;
    for (const Section& s : sections) {
        printf("%-22s %7zu %9.1f %9.1f %9.1f\n", s.name, s.ms.size(), percentile(s.ms, 0.5), percentile(s.ms, 0.95),
               s.ms.empty() ? 0.0 : *std::max_element(s.ms.begin(), s.ms.end()));
        all.insert(all.end(), s.ms.begin(), s.ms.end());
    }
    printf("%-22s %7zu %9.1f %9.1f %9.1f\n", "whole show", all.size(), percentile(all, 0.5), percentile(all, 0.95),
           all.empty() ? 0.0 : *std::max_element(all.begin(), all.end()));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    printf("start-up %.0f ms, peak memory %.0f MiB\n", startup_ms, usage.ru_maxrss / 1024.0);
    return 0;
}
