// A plain energy-rise onset detector: an attack is a moment where the next
// 10 ms carry at least four times (6 dB) the energy of the 30 ms before,
// either over the whole band or in the treble (first difference), so a hit
// counts whether it lands in the bass or on top of a busy mix.
#pragma once

#include <vector>

struct OnsetDetector {
    long rate = 0;
    std::vector<double> full;  // prefix sums of x^2
    std::vector<double> high;  // prefix sums of (x[n] - x[n-1])^2
};

OnsetDetector onset_prepare(const std::vector<float>& mono, long rate);

// 1 when an attack starts at sample `at`.
bool onset_at(const OnsetDetector& d, long at);

// 1 when an attack starts within tolerance seconds of time.
bool onset_near(const OnsetDetector& d, double time, double tolerance);
