/*
 * Collects one frame time per call, tagged with the stats row of its part, in a vector reserved up
 * front. Printing copies each row's times into a scratch vector, sorts it and reads the
 * nearest-rank median and 95th percentile and the last element as the maximum. A last row pools
 * every frame as the whole show. The dropped-frame estimate sorts all times once and measures each
 * slow frame in multiples of the median.
 */
#include "app/stats.h"

#include <algorithm>
#include <cmath>

int stats_row(int part) {
    int s = section_of_part(part);
    // A negative section means the part is in no section, so it goes to the black row after the
    // sections.
    return s < 0 ? SECTION_COUNT : s;
}

const char* stats_row_name(int row) { return row < SECTION_COUNT ? sections[row].name : "black"; }

void stats_reserve(FrameStats* stats) {
    stats->frames.reserve(200 * 240);  // 200 s at 240 frames a second
}

void stats_add(FrameStats* stats, int part, double ms) { stats->frames.push_back({stats_row(part), (float)ms}); }

// Nearest rank of the sorted values.
static float percentile(const std::vector<float>& sorted, double p) {
    if (sorted.empty()) return 0;
    // The rank rounds p times the last index to the nearest integer. With 5 values, p 0.5 gives
    // 2.5, so index 2; p 0.95 gives 4.3, so index 4, the maximum.
    return sorted[std::min(sorted.size() - 1, (size_t)(p * (sorted.size() - 1) + 0.5))];
}

static void print_row(FILE* out, const char* name, std::vector<float>& ms) {
    std::sort(ms.begin(), ms.end());
    fprintf(out, "%-22s %7zu %9.1f %9.1f %9.1f\n", name, ms.size(), percentile(ms, 0.5), percentile(ms, 0.95),
            ms.empty() ? 0.0f : ms.back());
}

void stats_print(const FrameStats& stats, FILE* out) {
    fprintf(out, "%-22s %7s %9s %9s %9s\n", "section", "frames", "median", "p95", "max");
    std::vector<float> ms;
    for (int row = 0; row < STATS_ROWS; row++) {
        ms.clear();
        for (const FrameTime& f : stats.frames)
            if (f.row == row) ms.push_back(f.ms);
        print_row(out, stats_row_name(row), ms);
    }
    ms.clear();
    for (const FrameTime& f : stats.frames) ms.push_back(f.ms);
    print_row(out, "whole show", ms);
}

long stats_dropped_frames(const FrameStats& stats) {
    std::vector<float> ms;
    for (const FrameTime& f : stats.frames) ms.push_back(f.ms);
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    float median = percentile(ms, 0.5);
    // Zero, negative and NaN medians all fail this test, so there is no division by zero below.
    if (!(median > 0)) return 0;
    long dropped = 0;
    // With a median of 4 ms, a 12.5 ms frame passes the 6 ms bar and counts lround(3.125) - 1 = 2
    // dropped frames.
    for (float m : ms)
        if (m > 1.5f * median) dropped += std::lround(m / median) - 1;
    return dropped;
}
