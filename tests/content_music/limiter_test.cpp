// The master limiter is what keeps the file clear of clipping: peaks must
// end at the ceiling whatever comes in, and material under it must pass
// untouched once the limiter has recovered.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/music/dsp.h"
#include "tools/music/effects.h"

namespace {

TEST(MasterLimiter, HoldsTheCeilingAndRecovers) {
    const double ceiling = db_gain(-1.5);
    const long n = RATE * 2;
    StereoBuffer in = stereo_make(n);
    for (long i = 0; i < n; ++i) {
        double t = (double)i / RATE;
        in.l[i] = (float)(0.5 * std::sin(2 * PI * 100 * t));
        in.r[i] = (float)(0.5 * std::sin(2 * PI * 150 * t));
    }
    // Single-sample spikes, a dense burst and one on the very first and last
    // sample, where the look-ahead has the least room.
    for (long at : {0L, 1000L, 1001L, 5000L, n - 1}) in.l[at] = 3.0f;
    for (long i = 10000; i < 10400; ++i) in.r[i] = (i % 2) ? 2.5f : -2.5f;

    StereoBuffer out = in;
    fx_limit(out, ceiling, 0.004, 0.08);
    for (long i = 0; i < n; ++i) {
        ASSERT_LE(std::fabs(out.l[i]), ceiling) << i;
        ASSERT_LE(std::fabs(out.r[i]), ceiling) << i;
    }
    // Half a second after the last spike the signal is as it was.
    for (long i : {40000L, 60000L, 80000L}) {
        EXPECT_NEAR(out.l[i], in.l[i], 1e-3) << i;
        EXPECT_NEAR(out.r[i], in.r[i], 1e-3) << i;
    }
}

}  // namespace
