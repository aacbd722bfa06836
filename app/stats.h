// Frame times by section of the show, as one table: the timing harness and
// a run with --stats print the same rows and columns.
#pragma once

#include <cstdio>
#include <vector>

#include "app/choreography.h"

// One row a section, then the black parts (0 and 106) in a row of their own.
constexpr int STATS_ROWS = SECTION_COUNT + 1;

// The row a frame of `part` is counted in (section_of_part, or the black row).
int stats_row(int part);
const char* stats_row_name(int row);

struct FrameTime {
    int row;
    float ms;
};

struct FrameStats {
    std::vector<FrameTime> frames;  // in the order they were counted
};

// Room for a whole show at a high frame rate, so counting allocates nothing
// while it plays.
void stats_reserve(FrameStats* stats);
void stats_add(FrameStats* stats, int part, double ms);

// The table: per row the frame count, median, 95th percentile and maximum
// in ms, then the whole show.
void stats_print(const FrameStats& stats, FILE* out);

// Frames lost to hitches: each frame that took more than one and a half
// times the run's median frame time stood in for round(time / median) - 1
// frames the display would otherwise have shown.
long stats_dropped_frames(const FrameStats& stats);
