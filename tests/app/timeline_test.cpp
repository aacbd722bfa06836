// The show's clock and part walk, and the shared formulas of the sections.
#include <gtest/gtest.h>

#include "app/choreography.h"
#include "app/timeline.h"

namespace {

TEST(Timeline, PartWalk) {
    struct Case {
        int from;
        float time;
        int part;
    };
    const Case cases[] = {
        {0, 0.05f, 0},                       // before the music: black
        {0, 0.149f, 0},                      // at a sync time the part is still the earlier one
        {0, 0.1491f, 1},     {5, 4.5f, 18},  // a jump of the clock skips parts 6 to 17
        {0, 190.5f, 106},                    // the walk stops after the last entry
        {106, 1000.0f, 106}, {18, sync_times[18], 18},
        {67, 69.475f, 67},  // part 67 lasts 10 ms
    };
    for (const Case& c : cases) EXPECT_EQ(part_walk(c.from, c.time), c.part) << c.time;
    EXPECT_EQ(sync_times[17], 4.4649997f);
    EXPECT_EQ(sync_times[22], 7.8180003f);
    for (int k = 1; k < SYNC_COUNT; k++) EXPECT_LT(sync_times[k - 1], sync_times[k]);
}

TEST(Timeline, FrameValues) {
    timeline_reset();
    timeline_tick(3.45f);
    EXPECT_FLOAT_EQ(show_time, 3.5f);
    EXPECT_FLOAT_EQ(frame_delta, show_time);  // the first frame's step is its time
    EXPECT_EQ(beat, 7);
    EXPECT_EQ(current_part, 5);
    EXPECT_FLOAT_EQ(part_start(), 3.48f);
    timeline_end_frame();
    timeline_tick(4.45f);
    EXPECT_EQ(current_part, 18);
    EXPECT_FLOAT_EQ(frame_delta, 1.0f);
    EXPECT_FALSE(timeline_finished());
    timeline_tick(192.95f);
    EXPECT_FALSE(timeline_finished());  // exactly 193.0 goes on
    timeline_tick(192.96f);
    EXPECT_TRUE(timeline_finished());
    EXPECT_EQ(current_part, 106);
    timeline_reset();
}

TEST(Choreography, SharedFormulas) {
    EXPECT_EQ(fade_down(-0.1f), 1.0f);
    EXPECT_EQ(fade_down(0.25f), 0.75f);
    EXPECT_EQ(fade_down(1.5f), 0.0f);
    EXPECT_EQ(fade_up(1.5f), 1.0f);
    EXPECT_EQ(fade_up(-1.0f), 0.0f);
    EXPECT_EQ(fade_up(0.25f), 0.25f);
    const int k2[] = {0, 1, 1, 2, 2};
    for (int b = 0; b < 5; b++) EXPECT_EQ(two_beat_step(b), k2[b]) << b;

    Metaball balls[640];
    for (float tau : {0.0f, 1.7f, 80.0f}) {
        balls_orbit(balls, 640, tau);
        for (const Metaball& b : balls) {
            EXPECT_LE(b.x * b.x + b.y * b.y + b.z * b.z, 0.4f * 0.4f + 1e-5f);
            EXPECT_NEAR(b.radius, 0.15f, 0.0101f);
        }
    }
}

}  // namespace
