// The onset detector on a signal made here, so its verdict on the music can
// be trusted: it finds hits over a steady bed and in the bass, and finds
// nothing in steady sound, in a slow swell or in silence.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/content_music/onset.h"

namespace {

constexpr long RATE = 44100;
constexpr double TWO_PI = 6.283185307179586;

std::vector<float> bed_with_hits() {
    std::vector<float> x(4 * RATE);
    unsigned noise = 1;
    for (size_t i = 0; i < x.size(); ++i) {
        double t = (double)i / RATE;
        noise = noise * 1664525u + 1013904223u;
        double n = ((double)(noise >> 8) / 16777216.0 - 0.5) * 0.02;
        double bed = t < 3.0
                         ? 0.1 * (std::sin(TWO_PI * 110 * t) + std::sin(TWO_PI * 220 * t) + std::sin(TWO_PI * 330 * t))
                         : 0.0;
        // A slow swell from 3.0 s to 3.5 s, then silence.
        double swell = (t >= 3.0 && t < 3.5) ? 0.4 * (t - 3.0) / 0.5 * std::sin(TWO_PI * 440 * t) : 0.0;
        double hit = 0.0;
        for (double at : {0.5, 1.0, 1.5}) {
            if (t >= at) hit += 0.3 * n / 0.01 * std::exp(-(t - at) / 0.03);  // noise burst
        }
        if (t >= 2.0) hit += 0.6 * std::sin(TWO_PI * 55 * (t - 2.0)) * std::exp(-(t - 2.0) / 0.2);  // kick
        if (t >= 2.5 && t < 3.0) hit += 0.25 * std::sin(TWO_PI * 880 * t);                          // a new tone
        x[i] = (float)(bed + n * (t < 3.5 ? 1.0 : 0.0) + swell + hit);
    }
    return x;
}

TEST(OnsetDetector, FindsHitsAndNothingElse) {
    OnsetDetector d = onset_prepare(bed_with_hits(), RATE);
    for (double at : {0.5, 1.0, 1.5, 2.0, 2.5}) EXPECT_TRUE(onset_near(d, at, 0.02)) << at;
    // An attack is placed where it starts, not somewhere after it.
    EXPECT_FALSE(onset_near(d, 1.05, 0.02));
    for (double quiet : {0.25, 0.75, 1.25, 1.75, 2.3, 2.75, 3.25, 3.8})
        EXPECT_FALSE(onset_near(d, quiet, 0.02)) << quiet;
}

}  // namespace
