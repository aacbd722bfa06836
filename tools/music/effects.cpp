/*
 * Implements the whole-buffer effects. The echo and the reverb add their wet output into a
 * caller's buffer. The high-pass, compressor, gain and limiter rewrite a buffer in place. Each
 * routine keeps all of its filter and delay state in locals, so calls share nothing and can run in
 * any order.
 */
#include "tools/music/effects.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "tools/music/dsp.h"

// Both channels are zero-filled to frames samples, so the wet effects can add into the result
// directly.
StereoBuffer stereo_make(long frames) {
    StereoBuffer b;
    b.l.assign((size_t)frames, 0.0f);
    b.r.assign((size_t)frames, 0.0f);
    return b;
}

// Each delay line is a ring of len samples, read before it is overwritten. An input sample
// therefore returns on the left after len samples and on the right after 2*len; a time of
// 0.75/2.25 s gives len = 14700. The echo is added to out, not stored, so out must hold at least
// as many frames as in.
void fx_delay(const StereoBuffer& in, StereoBuffer& out, double time, double feedback) {
    long n = (long)in.l.size();
    long len = std::max(1L, (long)std::lround(time * RATE));
    std::vector<float> dl((size_t)len, 0.0f), dr((size_t)len, 0.0f);
    // High-pass and low-pass in the loop: each repeat gets thinner and darker.
    OnePole lp_l = onepole_make(4500.0), lp_r = onepole_make(4500.0);
    OnePole lo_l = onepole_make(250.0), lo_r = onepole_make(250.0);
    long pos = 0;
    for (long i = 0; i < n; ++i) {
        double yl = dl[(size_t)pos], yr = dr[(size_t)pos];
        double fl = onepole_low(lp_l, yl);
        // Subtracting a 250 Hz low-pass from the signal is how the high-pass in the loop is
        // formed.
        fl -= onepole_low(lo_l, fl);
        double fr = onepole_low(lp_r, yr);
        fr -= onepole_low(lo_r, fr);
        double mono = 0.5 * (in.l[(size_t)i] + in.r[(size_t)i]);
        // Ping-pong: the input enters on the left, each echo crosses sides.
        dl[(size_t)pos] = (float)flush_tiny(mono + feedback * fr);
        // The right line hears only the filtered left echo. With feedback 0.42, the repeats
        // alternate sides at about 1, 0.42 and 0.42^2 of the input, before filtering.
        dr[(size_t)pos] = (float)flush_tiny(feedback * fl);
        out.l[(size_t)i] += (float)yl;
        out.r[(size_t)i] += (float)yr;
        if (++pos == len) pos = 0;
    }
}

namespace {

// State of one all-pass diffuser: a ring whose length is the delay in samples, its position, and
// the coefficient g.
struct Allpass {
    std::vector<float> buf;
    long pos = 0;
    double g = 0.6;
};

Allpass allpass_make(long len, double g) {
    Allpass a;
    a.buf.assign((size_t)len, 0.0f);
    a.g = g;
    return a;
}

// Returns the sample stored len calls ago minus g times the newly stored x + g*d. This passes
// every frequency at equal gain while smearing phase, which thickens transients before they enter
// the network. The buffer must be non-empty.
double allpass_process(Allpass& a, double x) {
    double d = a.buf[(size_t)a.pos];
    double v = x + a.g * d;
    a.buf[(size_t)a.pos] = (float)flush_tiny(v);
    if (++a.pos == (long)a.buf.size()) a.pos = 0;
    return d - a.g * v;
}

// In-place 8-point Walsh-Hadamard transform, scaled to be orthonormal, so the
// network's feedback matrix neither gains nor loses energy.
void hadamard8(double* x) {
    // Three butterfly stages, with spans 1, 2 and 4, each double the energy of x, hence the final
    // 1/sqrt(8) scale.
    for (int h = 1; h < 8; h <<= 1)
        for (int i = 0; i < 8; i += h << 1)
            for (int j = i; j < i + h; ++j) {
                double a = x[j], b = x[j + h];
                x[j] = a + b;
                x[j + h] = a - b;
            }
    const double s = 1.0 / std::sqrt(8.0);
    for (int i = 0; i < 8; ++i) x[i] *= s;
}

}  // namespace

// Eight lines feed one another through the Hadamard mix. The input passes a predelay, a 9 kHz
// low-pass and three all-passes per side; even lines take the left result and odd lines the right.
// out must be at least as long as in.
void fx_reverb(const StereoBuffer& in, StereoBuffer& out, double decay_s, double damping_hz, double predelay_s) {
    long n = (long)in.l.size();
    // Mutually prime line lengths (samples) keep the echo density even.
    static const long LEN[8] = {1553, 1877, 2053, 2311, 2633, 2917, 3203, 3499};
    std::vector<float> line[8];
    long pos[8] = {0};
    double gain[8];
    OnePole damp[8];
    for (int k = 0; k < 8; ++k) {
        line[k].assign((size_t)LEN[k], 0.0f);
        // Each trip round line k loses 60 * LEN[k] / (decay_s * RATE) dB, so the tail falls 60 dB
        // after decay_s seconds. For LEN 1553 and 2.6 s, that is about 0.81 dB per trip, a gain
        // near 0.911.
        gain[k] = std::pow(10.0, -3.0 * (double)LEN[k] / (decay_s * RATE));
        damp[k] = onepole_make(damping_hz);
    }
    // Reading before writing a ring of pre samples delays by exactly pre samples (0.02 s gives
    // 882). The floor of one keeps the ring non-empty.
    long pre = std::max(1L, (long)std::lround(predelay_s * RATE));
    std::vector<float> pl((size_t)pre, 0.0f), pr((size_t)pre, 0.0f);
    long ppos = 0;
    Allpass dl[3] = {allpass_make(142, 0.65), allpass_make(379, 0.6), allpass_make(277, 0.55)};
    Allpass dr[3] = {allpass_make(151, 0.65), allpass_make(397, 0.6), allpass_make(263, 0.55)};
    OnePole in_lp_l = onepole_make(9000.0), in_lp_r = onepole_make(9000.0);
    double v[8];
    for (long i = 0; i < n; ++i) {
        double xl = pl[(size_t)ppos], xr = pr[(size_t)ppos];
        pl[(size_t)ppos] = in.l[(size_t)i];
        pr[(size_t)ppos] = in.r[(size_t)i];
        if (++ppos == pre) ppos = 0;
        xl = onepole_low(in_lp_l, xl);
        xr = onepole_low(in_lp_r, xr);
        for (auto& a : dl) xl = allpass_process(a, xl);
        for (auto& a : dr) xr = allpass_process(a, xr);
        for (int k = 0; k < 8; ++k) v[k] = line[k][(size_t)pos[k]];
        // Taps are taken from the line ends before mixing. The two channels combine different
        // lines with different signs, so they stay decorrelated.
        double ol = v[0] - v[2] + v[4] - v[6] + 0.5 * (v[1] - v[5]);
        double orr = v[1] - v[3] + v[5] - v[7] + 0.5 * (v[2] - v[6]);
        hadamard8(v);
        for (int k = 0; k < 8; ++k) {
            // Each recirculation passes the low-pass again, so the tail darkens with every trip.
            double fb = onepole_low(damp[k], v[k]) * gain[k];
            double inj = (k & 1) ? xr : xl;
            line[k][(size_t)pos[k]] = (float)flush_tiny(fb + inj * 0.35);
            if (++pos[k] == LEN[k]) pos[k] = 0;
        }
        out.l[(size_t)i] += (float)(ol * 0.7);
        out.r[(size_t)i] += (float)(orr * 0.7);
    }
}

// Only the shorter of the buffer and the curve is processed; samples past the end of gain keep
// their value.
void fx_apply_gain(StereoBuffer& buf, const std::vector<float>& gain) {
    size_t n = std::min(buf.l.size(), gain.size());
    for (size_t i = 0; i < n; ++i) {
        buf.l[i] *= gain[i];
        buf.r[i] *= gain[i];
    }
}

// The detector averages the squared left and right samples, so one gain moves both channels
// together. The faster coefficient is used whenever the instantaneous power exceeds the tracked
// power. ratio must be nonzero, and ratio 1 gives slope 0 and no reduction.
void fx_compress(StereoBuffer& buf, double threshold_db, double ratio, double attack_s, double release_s,
                 double makeup_db) {
    const double knee = 6.0;
    double att = std::exp(-1.0 / (attack_s * RATE));
    double rel = std::exp(-1.0 / (release_s * RATE));
    double power = 0.0;
    double slope = 1.0 - 1.0 / ratio;
    size_t n = buf.l.size();
    for (size_t i = 0; i < n; ++i) {
        double x = 0.5 * ((double)buf.l[i] * buf.l[i] + (double)buf.r[i] * buf.r[i]);
        double c = x > power ? att : rel;
        power = flush_tiny(c * power + (1.0 - c) * x);
        // Power is a mean square, hence 10*log10; the 1e-12 floors silence at -120 dB.
        double level = 10.0 * std::log10(power + 1e-12);
        double over = level - threshold_db;
        double reduce;
        // Below threshold - 3 dB nothing is removed, and above threshold + 3 dB the full slope
        // applies; a quadratic joins the two. With ratio 2, over = 0 removes 0.375 dB, over = 3
        // removes 1.5 dB on both formulas, and over = 4 removes 2 dB.
        if (over <= -knee * 0.5) reduce = 0.0;
        else if (over >= knee * 0.5) reduce = slope * over;
        else reduce = slope * (over + knee * 0.5) * (over + knee * 0.5) / (2.0 * knee);
        double g = db_gain(makeup_db - reduce);
        buf.l[i] = (float)(buf.l[i] * g);
        buf.r[i] = (float)(buf.r[i] * g);
    }
}

// The limiter makes four passes: the per-sample need, a backward sliding minimum, a release toward
// unity, and a trailing box average. A look-ahead of 0.004 s gives la = 176.
void fx_limit(StereoBuffer& buf, double ceiling, double lookahead_s, double release_s) {
    long n = (long)buf.l.size();
    long la = std::max(1L, (long)std::lround(lookahead_s * RATE));
    // Gain each sample needs on its own.
    std::vector<double> need((size_t)n);
    for (long i = 0; i < n; ++i) {
        double p = std::max(std::fabs((double)buf.l[(size_t)i]), std::fabs((double)buf.r[(size_t)i]));
        // A sample of 2.0 under a ceiling of 0.794 needs a gain of 0.397.
        need[(size_t)i] = p > ceiling ? ceiling / p : 1.0;
    }
    // Minimum over the next la samples (monotonic queue): the gain starts
    // falling before a peak arrives.
    std::vector<double> ahead((size_t)n);
    std::deque<long> q;
    for (long i = n - 1; i >= 0; --i) {
        while (!q.empty() && need[(size_t)q.back()] >= need[(size_t)i]) q.pop_back();
        q.push_back(i);
        while (q.front() > i + la) q.pop_front();
        ahead[(size_t)i] = need[(size_t)q.front()];
    }
    // Slow release, then a box average over la + 1 samples: every value in a
    // box ending on a peak is at most that peak's need, so the smoothing can
    // never let a peak through.
    double rel = 1.0 - std::exp(-1.0 / (release_s * RATE));
    double held = 1.0;
    std::vector<double> smooth((size_t)n);
    for (long i = 0; i < n; ++i) {
        // held drops at once to ahead but climbs back toward 1 only by the fraction rel each
        // sample.
        held = std::min(ahead[(size_t)i], held + (1.0 - held) * rel);
        smooth[(size_t)i] = held;
    }
    double sum = 0.0;
    // sum covers smooth[max(0, i - la)..i]. Early samples average over i + 1 values instead of
    // counting zeros.
    for (long i = 0; i < n; ++i) {
        sum += smooth[(size_t)i];
        long first = i - la;
        if (first > 0) sum -= smooth[(size_t)(first - 1)];
        long width = i - std::max(0L, first) + 1;
        double g = sum / (double)width;
        double yl = buf.l[(size_t)i] * g, yr = buf.r[(size_t)i] * g;
        // Rounding in the running sum could leave a hair above the ceiling.
        buf.l[(size_t)i] = (float)std::clamp(yl, -ceiling, ceiling);
        buf.r[(size_t)i] = (float)std::clamp(yr, -ceiling, ceiling);
    }
}

void fx_highpass(StereoBuffer& buf, double cutoff_hz) {
    // Resonance 0.29 gives k = 1.42, a Q near 0.7, close to a flat Butterworth response. Each
    // channel keeps its own state.
    Svf fl = svf_make(cutoff_hz, 0.29), fr = svf_make(cutoff_hz, 0.29);
    for (size_t i = 0; i < buf.l.size(); ++i) {
        svf_process(fl, buf.l[i]);
        svf_process(fr, buf.r[i]);
        buf.l[i] = (float)fl.high;
        buf.r[i] = (float)fr.high;
    }
}
