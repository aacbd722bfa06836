// The frame-time table that the timing harness and --stats print.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/stats.h"

namespace {

std::string printed(const FrameStats& stats) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    stats_print(stats, out);
    fclose(out);
    std::string s = text;
    free(text);
    return s;
}

// Frames count in the section that began last among those drawing them;
// the black parts have a row of their own; percentiles are nearest ranks.
TEST(Stats, TableByRow) {
    FrameStats stats;
    for (int ms = 1; ms <= 20; ms++) stats_add(&stats, 53, ms);  // blob
    stats_add(&stats, 102, 30.0);                                // the tunnel and the finale: the finale
    stats_add(&stats, 0, 2.0);
    stats_add(&stats, 106, 4.0);
    std::string table = printed(stats);
    EXPECT_EQ(table.substr(0, table.find('\n')), "section                 frames    median       p95       max");
    EXPECT_NE(table.find("\nblob                        20      11.0      19.0      20.0\n"), std::string::npos)
        << table;
    EXPECT_NE(table.find("\ntunnel                       0       0.0       0.0       0.0\n"), std::string::npos)
        << table;
    EXPECT_NE(table.find("\nfinale                       1      30.0      30.0      30.0\n"), std::string::npos)
        << table;
    EXPECT_NE(table.find("\nblack                        2       4.0       4.0       4.0\n"), std::string::npos)
        << table;
    EXPECT_NE(table.find("\nwhole show                  23      10.0      20.0      30.0\n"), std::string::npos)
        << table;
}

// At 60 frames a second a 50 ms frame stood in for two more, a 25 ms one
// for one; anything under one and a half frames drops none.
TEST(Stats, DroppedFrames) {
    FrameStats stats;
    EXPECT_EQ(stats_dropped_frames(stats), 0);
    for (int i = 0; i < 10; i++) stats_add(&stats, 60, 16.7);
    stats_add(&stats, 60, 24.0);
    EXPECT_EQ(stats_dropped_frames(stats), 0);
    stats_add(&stats, 60, 50.0);
    stats_add(&stats, 60, 26.0);
    EXPECT_EQ(stats_dropped_frames(stats), 3);
}

}  // namespace
