// Small signal-processing building blocks of the music generator: a PRNG,
// band-limited oscillators, envelopes and filters. Everything is inline and
// allocation-free because the voices call these once per sample.
#pragma once

#include <cmath>
#include <cstdint>

constexpr int RATE = 44100;
constexpr double PI = 3.14159265358979323846;

// Recursive filters left to ring into silence decay into subnormal numbers,
// which run a hundred times slower on x86. Adding and removing a tiny
// constant flushes such values to zero and leaves audible ones untouched.
inline double flush_tiny(double x) {
    x += 1e-18;
    return x - 1e-18;
}

// ---------------------------------------------------------------- random
// xorshift32: the same seed gives the same noise on every build and machine.
struct Rng {
    uint32_t state;
};

inline Rng rng_make(uint32_t seed) { return Rng{seed ? seed : 0x9E3779B9u}; }

inline uint32_t rng_next(Rng& r) {
    uint32_t x = r.state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    r.state = x;
    return x;
}

// Uniform in [-1, 1).
inline double rng_bipolar(Rng& r) { return (double)(rng_next(r) >> 8) * (2.0 / 16777216.0) - 1.0; }

// Uniform in [0, 1).
inline double rng_unit(Rng& r) { return (double)(rng_next(r) >> 8) * (1.0 / 16777216.0); }

inline double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }
inline double db_gain(double db) { return std::pow(10.0, db / 20.0); }

// ----------------------------------------------------------- oscillators
// polyBLEP residual: subtracting it from a naive saw or square removes most
// of the aliasing of the step, which matters for the bright stabs and leads.
inline double poly_blep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

struct Osc {
    double phase;  // 0..1
};

inline void osc_advance(Osc& o, double dt) {
    o.phase += dt;
    if (o.phase >= 1.0) o.phase -= std::floor(o.phase);
}

inline double osc_sine(Osc& o, double dt) {
    double v = std::sin(2.0 * PI * o.phase);
    osc_advance(o, dt);
    return v;
}

inline double osc_saw(Osc& o, double dt) {
    double v = 2.0 * o.phase - 1.0 - poly_blep(o.phase, dt);
    osc_advance(o, dt);
    return v;
}

// Pulse with width pw (0.5 = square).
inline double osc_pulse(Osc& o, double dt, double pw) {
    double v = o.phase < pw ? 1.0 : -1.0;
    v += poly_blep(o.phase, dt);
    double t2 = o.phase + 1.0 - pw;
    if (t2 >= 1.0) t2 -= 1.0;
    v -= poly_blep(t2, dt);
    osc_advance(o, dt);
    return v;
}

// -------------------------------------------------------------- envelope
// ADSR with a linear attack and exponential decay and release; the caller
// says how long the gate is held, in samples.
struct Env {
    double attack_step;
    double decay_coef;
    double sustain;
    double release_coef;
    double level;
    int stage;  // 0 attack, 1 decay/sustain, 2 release
};

// Times in seconds; decay and release are time constants to about -60 dB.
inline Env env_make(double attack, double decay, double sustain, double release) {
    Env e{};
    e.attack_step = attack > 0.0 ? 1.0 / (attack * RATE) : 1.0;
    e.decay_coef = decay > 0.0 ? std::exp(-6.9 / (decay * RATE)) : 0.0;
    e.sustain = sustain;
    e.release_coef = release > 0.0 ? std::exp(-6.9 / (release * RATE)) : 0.0;
    e.level = 0.0;
    e.stage = 0;
    return e;
}

inline double env_next(Env& e, bool gate) {
    if (!gate && e.stage != 2) e.stage = 2;
    switch (e.stage) {
        case 0:
            e.level += e.attack_step;
            if (e.level >= 1.0) {
                e.level = 1.0;
                e.stage = 1;
            }
            break;
        case 1:
            e.level = e.sustain + (e.level - e.sustain) * e.decay_coef;
            break;
        default:
            e.level *= e.release_coef;
            break;
    }
    return e.level;
}

// -------------------------------------------------------------- filters
// Trapezoidal state-variable filter (zero-delay feedback): stable under fast
// cutoff sweeps, which the stabs and risers rely on.
struct Svf {
    double g, k, a1, a2, a3;
    double ic1, ic2;
    double low, band, high;
};

inline void svf_set(Svf& f, double cutoff_hz, double resonance) {
    double fc = cutoff_hz;
    if (fc < 10.0) fc = 10.0;
    if (fc > RATE * 0.45) fc = RATE * 0.45;
    if (resonance < 0.0) resonance = 0.0;
    if (resonance > 0.98) resonance = 0.98;
    f.g = std::tan(PI * fc / RATE);
    f.k = 2.0 - 2.0 * resonance;
    f.a1 = 1.0 / (1.0 + f.g * (f.g + f.k));
    f.a2 = f.g * f.a1;
    f.a3 = f.g * f.a2;
}

inline Svf svf_make(double cutoff_hz, double resonance) {
    Svf f{};
    svf_set(f, cutoff_hz, resonance);
    return f;
}

inline void svf_process(Svf& f, double x) {
    double v3 = x - f.ic2;
    double v1 = f.a1 * f.ic1 + f.a2 * v3;
    double v2 = f.ic2 + f.a2 * f.ic1 + f.a3 * v3;
    f.ic1 = flush_tiny(2.0 * v1 - f.ic1);
    f.ic2 = flush_tiny(2.0 * v2 - f.ic2);
    f.low = v2;
    f.band = v1;
    f.high = x - f.k * v1 - v2;
}

// One-pole low-pass, for damping and smoothing.
struct OnePole {
    double a;
    double y;
};

inline OnePole onepole_make(double cutoff_hz) { return OnePole{1.0 - std::exp(-2.0 * PI * cutoff_hz / RATE), 0.0}; }

inline double onepole_low(OnePole& p, double x) {
    p.y = flush_tiny(p.y + p.a * (x - p.y));
    return p.y;
}

// exp(-t / tau) sampled at the audio rate with one multiply per sample, for
// the many decays that every voice runs.
struct Fall {
    double v, k;
};

inline Fall fall_make(double tau) { return Fall{1.0, std::exp(-1.0 / (tau * RATE))}; }

inline double fall_next(Fall& f) {
    double v = f.v;
    f.v *= f.k;
    return v;
}

// Smooth saturation that keeps small signals linear.
inline double soft_clip(double x) { return std::tanh(x); }
