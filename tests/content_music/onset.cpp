/*
 * Keeps running sums of squared samples and of squared first differences, so the mean energy of
 * any span costs two lookups. onset_prepare builds them first; onset_at weighs the 10 ms from a
 * sample against an earlier span, and onset_near tries positions across a window.
 */
#include "tests/content_music/onset.h"

#include <algorithm>
#include <cmath>

OnsetDetector onset_prepare(const std::vector<float>& mono, long rate) {
    OnsetDetector d;
    d.rate = rate;
    // A leading zero makes the sum over samples [a, b) equal prefix[b] - prefix[a], even for a =
    // 0.
    d.full.assign(mono.size() + 1, 0.0);
    d.high.assign(mono.size() + 1, 0.0);
    float prev = 0.0f;
    for (size_t i = 0; i < mono.size(); ++i) {
        double x = mono[i], dx = (double)mono[i] - prev;
        prev = mono[i];
        d.full[i + 1] = d.full[i] + x * x;
        d.high[i + 1] = d.high[i] + dx * dx;
    }
    return d;
}

static double mean_energy(const std::vector<double>& prefix, long a, long b) {
    long n = (long)prefix.size() - 1;
    a = std::clamp(a, 0L, n);
    b = std::clamp(b, 0L, n);
    return b > a ? (prefix[(size_t)b] - prefix[(size_t)a]) / (double)(b - a) : 0.0;
}

bool onset_at(const OnsetDetector& d, long at) {
    // At 44100 Hz this means 441 samples ahead, compared with samples 1323 back to 88 back, so the
    // last 2 ms before the onset are left out.
    const long after = d.rate / 100, before_far = d.rate * 3 / 100, before_near = d.rate / 500;
    double fa = mean_energy(d.full, at, at + after);
    if (fa < 1e-6) return false;  // below -60 dBFS: nothing audible starts here
    double fb = mean_energy(d.full, at - before_far, at - before_near);
    double ha = mean_energy(d.high, at, at + after);
    double hb = mean_energy(d.high, at - before_far, at - before_near);
    return fa > 4.0 * (fb + 1e-12) || ha > 4.0 * (hb + 1e-12);
}

bool onset_near(const OnsetDetector& d, double time, double tolerance) {
    long centre = std::lround(time * (double)d.rate), reach = std::lround(tolerance * (double)d.rate);
    // At 44100 Hz the step is 22 samples, about 0.5 ms.
    long step = std::max(1L, d.rate / 2000);
    for (long at = centre - reach; at <= centre + reach; at += step)
        if (onset_at(d, at)) return true;
    return false;
}
