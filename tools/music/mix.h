// Renders an arrangement to the finished stereo master.
#pragma once

#include "tools/music/effects.h"
#include "tools/music/score.h"

struct MixReport {
    double peak;                // largest absolute sample of the master, linear
    double pre_limit_peak;      // the same just before the limiter
    double limited_share;       // fraction of samples the limiter turned down by more than 1 dB
    double bus_rms[BUS_COUNT];  // whole-song RMS of each bus before the master chain
};

// Renders score into a master of length SONG_LENGTH; the master's peaks are
// held at or below ceiling (linear).
StereoBuffer mix_render(const Score& score, double ceiling, MixReport* report);
