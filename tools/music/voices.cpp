/*
 * Renders single notes of the arrangement into a stereo mix, with one private synthesis routine
 * per instrument. voice_render seeds a fresh random generator from the caller's seed and
 * dispatches on the note's instrument. Each routine adds its samples onto what the two buffers
 * already hold. It stops at whichever comes first: its own ring-out length or the count it is
 * given. voice_duration returns, in seconds, the same ring-out length each routine computes before
 * that cap, so the two must change together. Oscillators, filters, envelopes, random numbers, RATE
 * and PI come from dsp.h.
 */
#include "tools/music/voices.h"

#include <algorithm>
#include <cmath>

#include "tools/music/dsp.h"

namespace {

// Constant-power pan, normalised so a centred voice has unit gain per side.
struct Pan {
    // Gains for each side; l² + r² is 2 at every pan position, so a voice keeps its power as it
    // moves.
    double l, r;
};

Pan pan_gains(double pan) {
    double p = std::clamp(pan, -1.0, 1.0);
    // The angle runs from 0 at hard left to π/2 at hard right. At pan 0 it is π/4, cos and sin are
    // both about 0.7071, and the √2 factor brings each side to 1. At pan -1 the left gain is about
    // 1.414 and the right 0. Pans outside -1..1 are clamped first.
    double a = (p + 1.0) * PI * 0.25;
    return Pan{std::cos(a) * std::sqrt(2.0), std::sin(a) * std::sqrt(2.0)};
}

// Short fade at the end of a render so no voice stops on a step.
double tail_fade(long i, long n, long fade) {
    // Linear ramp over the last fade samples. With n 1000 and fade 200, sample 900 gets 0.5 and
    // sample 999 gets 1/200, so the final step is tiny.
    long left = n - i;
    return left < fade ? (double)left / (double)fade : 1.0;
}

// Rounds up, so any positive duration yields at least one sample.
long samples_of(double seconds) { return (long)std::ceil(seconds * RATE); }

// Kick: a sine whose pitch falls from a punchy start to the note's pitch,
// with a noise click on top and a touch of saturation for weight.
// p1: decay seconds (default 0.45); p2: drive (default 1.5).
void render_kick(const Note& n, Rng& rng, float* l, float* r, long count) {
    // Zero or negative p1/p2 select the defaults; the same rule recurs in every render and in
    // voice_duration.
    double decay = n.p1 > 0.0 ? n.p1 : 0.45;
    double drive = n.p2 > 0.0 ? n.p2 : 1.5;
    double f_end = midi_hz(n.pitch);
    double f_start = f_end * 4.2;
    // Rings for 1.6 decay times (0.72 s at the default 0.45), never past the count the caller
    // supplied.
    long total = std::min(count, samples_of(decay * 1.6));
    double phase = 0.0;
    Svf click = svf_make(3000.0, 0.1);
    Pan pg = pan_gains(n.pan);
    // Rescales the tanh so an input of 1 still comes out at 1. At the default drive 1.5, tanh(1.5)
    // is about 0.905 and norm about 1.105.
    double norm = 1.0 / std::tanh(drive);
    Fall sweep = fall_make(0.03), body_fall = fall_make(decay / 3.5), click_fall = fall_make(0.004);
    for (long i = 0; i < total; ++i) {
        double t = (double)i / RATE;
        // f equals f_start, 4.2 times the target, while the sweep envelope reads 1, and approaches
        // f_end as the envelope falls toward 0.
        double f = f_end + (f_start - f_end) * fall_next(sweep);
        phase += f / RATE;
        // One subtraction keeps the phase in 0..1 as long as the step f/RATE stays below 1.
        if (phase >= 1.0) phase -= 1.0;
        // A 1.5 ms linear attack softens the onset, then the body decay takes over.
        double amp = std::min(1.0, t / 0.0015) * fall_next(body_fall);
        double body = std::sin(2.0 * PI * phase) * amp;
        svf_process(click, rng_bipolar(rng));
        // The click is high-passed white noise, faded within a few milliseconds and mixed at half
        // level before the saturation.
        double c = click.high * fall_next(click_fall) * 0.5;
        double v = std::tanh(drive * (body + c)) * norm * n.vel * tail_fade(i, total, 200);
        l[i] += (float)(v * pg.l);
        r[i] += (float)(v * pg.r);
    }
}

// Snare: two tuned body partials and a band of noise. p1 scales the noise decay.
void render_snare(const Note& n, Rng& rng, float* l, float* r, long count) {
    // p1 stretches both the noise decay and the ring length: at p1 2 the note rings 1.3 s instead
    // of 0.7 s.
    double nd = n.p1 > 0.0 ? n.p1 : 1.0;
    long total = std::min(count, samples_of(0.6 * nd + 0.1));
    double base = midi_hz(n.pitch);
    Osc a{0.0}, b{0.25};
    Svf hp = svf_make(1400.0, 0.2);
    Svf bp = svf_make(5200.0, 0.3);
    Pan pg = pan_gains(n.pan);
    Fall drop_fall = fall_make(0.01), body_fall = fall_make(0.05), noise_fall = fall_make(0.11 * nd);
    for (long i = 0; i < total; ++i) {
        double t = (double)i / RATE;
        // Both partials start 40 % sharp and settle to base and 1.78 times base as the drop
        // envelope falls.
        double drop = 1.0 + 0.4 * fall_next(drop_fall);
        double body = (osc_sine(a, base * drop / RATE) * 0.7 + osc_sine(b, base * 1.78 * drop / RATE) * 0.35) *
                      fall_next(body_fall);
        double x = rng_bipolar(rng);
        svf_process(hp, x);
        // The band-pass takes the high-pass output rather than the raw noise, so both noise layers
        // are high-passed.
        svf_process(bp, hp.high);
        double noise = (hp.high * 0.6 + bp.band * 0.8) * fall_next(noise_fall);
        double v = (body + noise) * std::min(1.0, t / 0.0008) * n.vel * tail_fade(i, total, 200);
        l[i] += (float)(v * pg.l);
        r[i] += (float)(v * pg.r);
    }
}

// Clap: a few quick noise bursts through a band-pass, then a short tail.
void render_clap(const Note& n, Rng& rng, float* l, float* r, long count) {
    long total = std::min(count, samples_of(0.5));
    Svf bp = svf_make(1250.0, 0.45);
    Svf bp2 = svf_make(2400.0, 0.3);
    Pan pg = pan_gains(n.pan);
    // Each burst restarts the short decay; the last one also starts the tail.
    static const long BURSTS[4] = {0, 441, 838, 1323};
    // burst and tail are Fall envelopes whose value v is set directly. tail starts silent, so none
    // of it sounds before the last burst.
    Fall burst = fall_make(0.0055), tail = fall_make(0.11);
    tail.v = 0.0;
    for (long i = 0; i < total; ++i) {
        // At each of the four sample offsets the burst envelope jumps back to 1. At the last
        // offset the tail also starts at 0.55, and the louder of the two envelopes is used.
        for (int b = 0; b < 4; ++b)
            if (i == BURSTS[b]) burst.v = 1.0;
        if (i == BURSTS[3]) tail.v = 0.55;
        double e = std::max(fall_next(burst), fall_next(tail));
        double x = rng_bipolar(rng);
        svf_process(bp, x);
        // Both band-passes filter the same noise sample, so they are two colours of one burst.
        svf_process(bp2, x);
        double v = (bp.band * 1.6 + bp2.band * 0.8) * e * n.vel * tail_fade(i, total, 200);
        // Each side draws its own small random gain factor around 1 every sample, so left and
        // right differ slightly. This costs two extra random draws per sample.
        l[i] += (float)(v * pg.l * (1.0 + 0.15 * (rng_unit(rng) - 0.5)));
        r[i] += (float)(v * pg.r * (1.0 + 0.15 * (rng_unit(rng) - 0.5)));
    }
}

// Metallic hat: six detuned square waves (an inharmonic cluster) plus noise,
// high-passed. p1: decay seconds (default 0.04; longer for open hats).
void render_hat(const Note& n, Rng& rng, float* l, float* r, long count) {
    double decay = n.p1 > 0.0 ? n.p1 : 0.04;
    // At the default 0.04 s decay the hat lasts 0.17 s; an open hat with p1 0.3 lasts 1.21 s.
    long total = std::min(count, samples_of(decay * 4.0 + 0.01));
    // Inharmonic ratios above the fixed 420 Hz base; the hat's pitch does not follow n.pitch.
    static const double RATIOS[6] = {1.0, 1.4471, 1.6170, 1.9265, 2.5028, 2.6637};
    Osc osc[6];
    // Random start phases from the note's seeded generator vary the cluster from hit to hit while
    // staying reproducible.
    for (int k = 0; k < 6; ++k) osc[k].phase = rng_unit(rng);
    double base = 420.0;
    Svf hp = svf_make(7600.0, 0.25);
    Svf hp2 = svf_make(6000.0, 0.0);
    Pan pg = pan_gains(n.pan);
    Fall fall = fall_make(decay);
    for (long i = 0; i < total; ++i) {
        double t = (double)i / RATE;
        double m = 0.0;
        for (int k = 0; k < 6; ++k) m += osc_pulse(osc[k], base * RATIOS[k] / RATE, 0.5);
        // The square cluster sits well under the noise (0.12 against 0.6) before two high-passes
        // in series remove the low end.
        double x = m * 0.12 + rng_bipolar(rng) * 0.6;
        svf_process(hp, x);
        svf_process(hp2, hp.high);
        double env = std::min(1.0, t / 0.0005) * fall_next(fall);
        double v = hp2.high * env * n.vel * tail_fade(i, total, 100);
        l[i] += (float)(v * pg.l);
        r[i] += (float)(v * pg.r);
    }
}

// Crash: wide metallic noise with a long decay, decorrelated per side.
void render_crash(const Note& n, Rng& rng, float* l, float* r, long count) {
    double decay = n.p1 > 0.0 ? n.p1 : 1.6;
    // 2.2 decay times, 3.52 s at the default, with a 2000-sample end fade.
    long total = std::min(count, samples_of(decay * 2.2));
    static const double RATIOS[6] = {1.0, 1.3411, 1.7813, 2.1171, 2.7183, 3.1416};
    Osc osc[6];
    for (int k = 0; k < 6; ++k) osc[k].phase = rng_unit(rng);
    // Left and right get separate noise draws and slightly different cutoffs (4200/4400 Hz
    // high-pass, 12000/11000 Hz low-pass), so the sides decorrelate; n.pan is not used.
    Svf hl = svf_make(4200.0, 0.15), hr = svf_make(4400.0, 0.15);
    Svf ll = svf_make(12000.0, 0.0), lr = svf_make(11000.0, 0.0);
    Fall early = fall_make(decay * 0.35), late = fall_make(decay);
    for (long i = 0; i < total; ++i) {
        double t = (double)i / RATE;
        double m = 0.0;
        for (int k = 0; k < 6; ++k) m += osc_pulse(osc[k], 310.0 * RATIOS[k] / RATE, 0.5);
        // 70 % of the level decays at 0.35 times the decay and 30 % at the full decay, giving a
        // fast drop and then a long wash.
        double env = std::min(1.0, t / 0.001) * (0.7 * fall_next(early) + 0.3 * fall_next(late));
        svf_process(hl, rng_bipolar(rng) + m * 0.08);
        svf_process(hr, rng_bipolar(rng) + m * 0.08);
        svf_process(ll, hl.high);
        svf_process(lr, hr.high);
        double g = env * n.vel * tail_fade(i, total, 2000);
        l[i] += (float)(ll.low * g);
        r[i] += (float)(lr.low * g);
    }
}

// Tom: a pitched sine drop with a little noise for the stick.
// p1: decay time constant (default 0.18 s).
void render_tom(const Note& n, Rng& rng, float* l, float* r, long count) {
    double decay = n.p1 > 0.0 ? n.p1 : 0.18;
    // 3.9 decay time constants: about 0.70 s at the default 0.18.
    long total = std::min(count, samples_of(decay * 3.9));
    double f = midi_hz(n.pitch);
    double phase = 0.0;
    Pan pg = pan_gains(n.pan);
    Fall drop = fall_make(0.04), body = fall_make(decay), stick = fall_make(0.01);
    for (long i = 0; i < total; ++i) {
        double t = (double)i / RATE;
        // Pitch starts 60 % high and falls onto the note as the 0.04 s drop envelope falls.
        double ff = f * (1.0 + 0.6 * fall_next(drop));
        phase += ff / RATE;
        if (phase >= 1.0) phase -= 1.0;
        double v = std::sin(2.0 * PI * phase) * fall_next(body) + rng_bipolar(rng) * 0.15 * fall_next(stick);
        // tanh(1.3 v) softly limits the sum of body and stick noise before velocity and the 1 ms
        // attack are applied.
        v = std::tanh(1.3 * v) * n.vel * std::min(1.0, t / 0.001) * tail_fade(i, total, 200);
        l[i] += (float)(v * pg.l);
        r[i] += (float)(v * pg.r);
    }
}

// Bass: saw plus a sub-octave sine through a resonant low-pass that opens
// on each note. p1: base cutoff (default 220 Hz); p2: envelope depth (Hz).
void render_bass(const Note& n, Rng& rng, float* l, float* r, long count) {
    double cutoff = n.p1 > 0.0 ? n.p1 : 220.0;
    double depth = n.p2 > 0.0 ? n.p2 : 1400.0;
    long total = std::min(count, samples_of(n.length + 0.08));
    // gate marks where the envelope's release begins; total lets the release ring 0.08 s longer.
    long gate = samples_of(n.length);
    double f = midi_hz(n.pitch);
    Osc saw{rng_unit(rng)}, saw2{rng_unit(rng)}, sub{0.0};
    // The sub sits an octave down unless that would fall below what the
    // master keeps (and what speakers play); then it doubles the note.
    double sub_f = f * 0.5 >= 36.0 ? f * 0.5 : f;
    Env amp = env_make(0.003, 0.25, 0.75, 0.06);
    Svf lp = svf_make(cutoff, 0.45);
    Pan pg = pan_gains(n.pan);
    for (long i = 0; i < total; ++i) {
        double t = (double)i / RATE;
        // Retuned only every eighth sample. With the defaults the cutoff is 220 + 1400 = 1620 Hz
        // at t 0 and about 735 Hz after 0.09 s, settling on the base cutoff.
        if ((i & 7) == 0) svf_set(lp, cutoff + depth * std::exp(-t / 0.09), 0.45);
        // Two saws 0.4 % apart beat slowly against each other.
        double x = osc_saw(saw, f / RATE) * 0.5 + osc_saw(saw2, f * 1.004 / RATE) * 0.5;
        svf_process(lp, x);
        double s = osc_sine(sub, sub_f / RATE);
        // The envelope is held open while i is inside the gate and released after it.
        double e = env_next(amp, i < gate);
        // tanh(1.4 x) saturates the filtered saws and the sub together, after mixing.
        double v = std::tanh(1.4 * (lp.low * 0.8 + s * 0.7)) * e * n.vel * tail_fade(i, total, 150);
        l[i] += (float)(v * pg.l);
        r[i] += (float)(v * pg.r);
    }
}

// Pad: five detuned saws per note spread across the stereo field, softened
// by a low-pass with a slow drift. p1: cutoff (default 1800 Hz); p2: attack s.
void render_pad(const Note& n, Rng& rng, float* l, float* r, long count) {
    double cutoff = n.p1 > 0.0 ? n.p1 : 1800.0;
    double attack = n.p2 > 0.0 ? n.p2 : 0.6;
    double release = 1.4;
    long gate = samples_of(n.length);
    // Ring-out is 1.2 times the release, 1.68 s after the gate; voice_duration uses the same sum.
    long total = std::min(count, gate + samples_of(release * 1.2));
    static const double DETUNE[5] = {0.0, -0.11, 0.11, -0.19, 0.2};  // semitones
    static const double PANS[5] = {0.0, -0.7, 0.7, -0.35, 0.35};
    Osc osc[5];
    double dt[5];
    Pan pg[5];
    double f = midi_hz(n.pitch);
    for (int k = 0; k < 5; ++k) {
        osc[k].phase = rng_unit(rng);
        // Per-voice phase steps. A detune of 0.11 semitones multiplies the frequency by
        // 2^(0.11/12), about 1.0064.
        dt[k] = f * std::pow(2.0, DETUNE[k] / 12.0) / RATE;
        // The note's pan shifts the whole spread by half its value, then clamps. At pan 1 the 0.7
        // voice would land at 1.2 and is held at 1.
        pg[k] = pan_gains(std::clamp(PANS[k] + n.pan * 0.5, -1.0, 1.0));
    }
    Svf fl = svf_make(cutoff, 0.2), fr = svf_make(cutoff, 0.2);
    Env amp = env_make(attack, 1.5, 0.8, release);
    double lfo_phase = rng_unit(rng);
    for (long i = 0; i < total; ++i) {
        // Every sixteenth sample the cutoff follows a 0.13 Hz sine with a random start phase,
        // swinging ±25 %. The right filter sits 3 % higher for width.
        if ((i & 15) == 0) {
            double lfo = std::sin(2.0 * PI * (lfo_phase + (double)i / RATE * 0.13));
            double c = cutoff * (1.0 + 0.25 * lfo);
            svf_set(fl, c, 0.2);
            svf_set(fr, c * 1.03, 0.2);
        }
        double sl = 0.0, sr = 0.0;
        for (int k = 0; k < 5; ++k) {
            double v = osc_saw(osc[k], dt[k]);
            sl += v * pg[k].l;
            sr += v * pg[k].r;
        }
        svf_process(fl, sl);
        svf_process(fr, sr);
        // 0.22 scales down the sum of five saws.
        double e = env_next(amp, i < gate) * n.vel * 0.22 * tail_fade(i, total, 500);
        l[i] += (float)(fl.low * e);
        r[i] += (float)(fr.low * e);
    }
}

// Pluck for arpeggios: square and saw through a fast filter envelope.
// p1: peak cutoff (default 4200 Hz); p2: decay seconds (default 0.25).
void render_arp(const Note& n, Rng& rng, float* l, float* r, long count) {
    double peak = n.p1 > 0.0 ? n.p1 : 4200.0;
    double decay = n.p2 > 0.0 ? n.p2 : 0.25;
    // The Fall and the filter envelope shape the sound; n.length only adds to the 2.5 decay times
    // the note may ring.
    long total = std::min(count, samples_of(decay * 2.5 + n.length));
    double f = midi_hz(n.pitch);
    Osc a{rng_unit(rng)}, b{rng_unit(rng)};
    Svf lp = svf_make(peak, 0.55);
    Pan pg = pan_gains(n.pan);
    Fall fall = fall_make(decay);
    for (long i = 0; i < total; ++i) {
        double t = (double)i / RATE;
        // Cutoff falls from 300 + peak (4500 Hz by default) toward 300 Hz with a 0.07 s time
        // constant, updated every eighth sample.
        if ((i & 7) == 0) svf_set(lp, 300.0 + peak * std::exp(-t / 0.07), 0.55);
        double x = osc_pulse(a, f / RATE, 0.35) * 0.6 + osc_saw(b, f * 1.003 / RATE) * 0.4;
        svf_process(lp, x);
        double v = lp.low * std::min(1.0, t / 0.002) * fall_next(fall) * n.vel * tail_fade(i, total, 200);
        l[i] += (float)(v * pg.l);
        r[i] += (float)(v * pg.r);
    }
}

// Lead: two detuned saws and a square an octave down, with delayed vibrato.
// p1: cutoff (default 3200 Hz).
void render_lead(const Note& n, Rng& rng, float* l, float* r, long count) {
    double cutoff = n.p1 > 0.0 ? n.p1 : 3200.0;
    long gate = samples_of(n.length);
    // Gate plus 0.35 s of ring-out for the 0.25 s release.
    long total = std::min(count, gate + samples_of(0.35));
    double f = midi_hz(n.pitch);
    Osc a{rng_unit(rng)}, b{rng_unit(rng)}, c{rng_unit(rng)};
    Env amp = env_make(0.008, 0.4, 0.7, 0.25);
    Svf lp = svf_make(cutoff, 0.35);
    Pan pg = pan_gains(n.pan);
    for (long i = 0; i < total; ++i) {
        double t = (double)i / RATE;
        // No vibrato for 0.18 s; it grows linearly over the next 0.3 s, and from 0.48 s swings the
        // pitch ±0.4 % at 5.5 Hz.
        double vib = 1.0 + 0.004 * std::min(1.0, std::max(0.0, (t - 0.18) / 0.3)) * std::sin(2.0 * PI * 5.5 * t);
        // Cutoff opens to 1.8 times its value at the start and settles back with a 0.1 s time
        // constant.
        if ((i & 7) == 0) svf_set(lp, cutoff * (1.0 + 0.8 * std::exp(-t / 0.1)), 0.35);
        // Two saws 0.5 % above and below the note, plus a square an octave down.
        double x = osc_saw(a, f * vib * 1.005 / RATE) * 0.4 + osc_saw(b, f * vib * 0.995 / RATE) * 0.4 +
                   osc_pulse(c, f * vib * 0.5 / RATE, 0.5) * 0.25;
        svf_process(lp, x);
        double v = lp.low * env_next(amp, i < gate) * n.vel * tail_fade(i, total, 200);
        l[i] += (float)(v * pg.l);
        r[i] += (float)(v * pg.r);
    }
}

// Stab: a bright, short chord tone (one note per event) whose filter snaps
// shut; the reverb send makes the classic rave stab. p1: peak cutoff.
void render_stab(const Note& n, Rng& rng, float* l, float* r, long count) {
    double peak = n.p1 > 0.0 ? n.p1 : 6500.0;
    // Fixed 0.9 s regardless of n.length, matching voice_duration.
    long total = std::min(count, samples_of(0.9));
    double f = midi_hz(n.pitch);
    Osc a{rng_unit(rng)}, b{rng_unit(rng)}, c{rng_unit(rng)};
    Svf lpl = svf_make(peak, 0.5), lpr = svf_make(peak, 0.5);
    Pan pg = pan_gains(n.pan);
    Fall fall = fall_make(0.16);
    for (long i = 0; i < total; ++i) {
        double t = (double)i / RATE;
        if ((i & 7) == 0) {
            // Cutoff falls from 500 + peak (7000 Hz by default) toward 500 Hz; the right filter
            // runs 5 % higher.
            double co = 500.0 + peak * std::exp(-t / 0.09);
            svf_set(lpl, co, 0.5);
            svf_set(lpr, co * 1.05, 0.5);
        }
        double xa = osc_saw(a, f * 1.007 / RATE), xb = osc_saw(b, f * 0.993 / RATE),
               xc = osc_pulse(c, f * 2.0 / RATE, 0.4);
        // Left carries saw a and right saw b, detuned apart, with the octave-up pulse shared by
        // both sides, which widens the stab.
        svf_process(lpl, xa * 0.6 + xc * 0.3);
        svf_process(lpr, xb * 0.6 + xc * 0.3);
        double e = std::min(1.0, t / 0.001) * fall_next(fall) * n.vel * tail_fade(i, total, 300);
        l[i] += (float)(lpl.low * e * pg.l);
        r[i] += (float)(lpr.low * e * pg.r);
    }
}

// Stutter slice: a chord tone with noise, gated hard to the note length so
// successive slices each start on their own edge. p1: cutoff.
void render_slice(const Note& n, Rng& rng, float* l, float* r, long count) {
    double cutoff = n.p1 > 0.0 ? n.p1 : 3000.0;
    long gate = samples_of(n.length);
    // 132 samples after the gate let the hard fade finish; voice_duration adds the same 132
    // samples in seconds.
    long total = std::min(count, gate + 132);
    double f = midi_hz(n.pitch);
    // Fixed start phases rather than random ones, so successive slices begin on the same waveform.
    Osc a{0.0}, b{0.5}, c{0.25};
    Svf lp = svf_make(cutoff, 0.4);
    Pan pg = pan_gains(n.pan);
    Fall hiss = fall_make(0.015), body = fall_make(0.03);
    for (long i = 0; i < total; ++i) {
        double t = (double)i / RATE;
        // Saws at the note, at 1.498 (about a fifth above) and at 2.004 (about an octave above),
        // plus a noise burst fading over 0.015 s.
        double x = osc_saw(a, f / RATE) * 0.4 + osc_saw(b, f * 1.498 / RATE) * 0.3 +
                   osc_saw(c, f * 2.004 / RATE) * 0.25 + rng_bipolar(rng) * 0.25 * fall_next(hiss);
        svf_process(lp, x);
        double g = std::min(1.0, t / 0.0008);
        // Linear fade after the gate: 66 samples past it the gain is halved, and at 132 it reaches
        // zero. No tail_fade is applied.
        if (i >= gate) g *= 1.0 - (double)(i - gate) / 132.0;
        // The body factor starts at 1 and sinks toward 0.75, accenting each slice's start.
        double v = lp.low * g * n.vel * (0.75 + 0.25 * fall_next(body));
        l[i] += (float)(v * pg.l);
        r[i] += (float)(v * pg.r);
    }
}

// Impact: a deep falling boom with a noise burst, the big hit of a cut.
// p1: decay seconds (default 1.6).
void render_impact(const Note& n, Rng& rng, float* l, float* r, long count) {
    double decay = n.p1 > 0.0 ? n.p1 : 1.6;
    // 1.8 decay times: 2.88 s at the default 1.6.
    long total = std::min(count, samples_of(decay * 1.8));
    double f_end = midi_hz(n.pitch);
    double phase = 0.0;
    // Separate low-passed noise for each side; like the crash, the impact ignores n.pan.
    Svf nl = svf_make(2200.0, 0.1), nr = svf_make(2000.0, 0.1);
    Fall sweep = fall_make(0.08), boom_fall = fall_make(decay / 3.0), noise_fall = fall_make(0.12);
    for (long i = 0; i < total; ++i) {
        double t = (double)i / RATE;
        // Pitch starts at 3.5 times the target and falls onto it with the 0.08 s sweep.
        double f = f_end * (1.0 + 2.5 * fall_next(sweep));
        phase += f / RATE;
        if (phase >= 1.0) phase -= 1.0;
        double boom = std::sin(2.0 * PI * phase) * fall_next(boom_fall);
        svf_process(nl, rng_bipolar(rng));
        svf_process(nr, rng_bipolar(rng));
        double ne = fall_next(noise_fall) * 0.8;
        double a = std::min(1.0, t / 0.001) * n.vel * tail_fade(i, total, 2000);
        double b = std::tanh(1.6 * boom);
        l[i] += (float)((b + nl.low * ne) * a);
        r[i] += (float)((b + nr.low * ne) * a);
    }
}

// Riser: noise through a band-pass that sweeps up with a rising saw, louder
// towards the end, where it stops short (the downbeat takes over).
void render_riser(const Note& n, Rng& rng, float* l, float* r, long count) {
    // Capped at n.length, so the riser cuts off where the note ends.
    long total = std::min(count, samples_of(n.length));
    double f0 = midi_hz(n.pitch);
    Osc a{0.0}, b{0.3};
    Svf bl = svf_make(300.0, 0.6), br = svf_make(300.0, 0.6);
    for (long i = 0; i < total; ++i) {
        // x is progress through the note: 0 at the start, just under 1 at the last sample.
        double x = (double)i / (double)std::max(1L, total);
        if ((i & 15) == 0) {
            // Band-pass centre climbs exponentially from 250 Hz to 250 × 36 = 9000 Hz across the
            // note, re-set every sixteenth sample; the right side runs 7 % higher.
            double c = 250.0 * std::pow(36.0, x);
            svf_set(bl, c, 0.6);
            svf_set(br, c * 1.07, 0.6);
        }
        // The saw pitch rises two octaves: 2^(2x) goes from 1 to 4.
        double pitch = f0 * std::pow(2.0, 2.0 * x);
        double s = osc_saw(a, pitch / RATE) * 0.5 + osc_saw(b, pitch * 1.01 / RATE) * 0.5;
        svf_process(bl, rng_bipolar(rng) + s * 0.3);
        svf_process(br, rng_bipolar(rng) + s * 0.3);
        // Quadratic rise: halfway through, the gain is a quarter of full. The 220-sample fade
        // softens the cut at the end.
        double g = x * x * n.vel * tail_fade(i, total, 220);
        l[i] += (float)(bl.band * g);
        r[i] += (float)(br.band * g);
    }
}

// Swell: a reversed-cymbal rush of high noise that peaks at its end.
void render_swell(const Note& n, Rng& rng, float* l, float* r, long count) {
    long total = std::min(count, samples_of(n.length));
    Svf hl = svf_make(2500.0, 0.1), hr = svf_make(2700.0, 0.1);
    for (long i = 0; i < total; ++i) {
        double x = (double)i / (double)std::max(1L, total);
        svf_process(hl, rng_bipolar(rng));
        svf_process(hr, rng_bipolar(rng));
        // Cubic rise: halfway through, the gain is an eighth of full, so most of the energy
        // arrives late.
        double g = x * x * x * n.vel * tail_fade(i, total, 300);
        l[i] += (float)(hl.high * g);
        r[i] += (float)(hr.high * g);
    }
}

// Zap: a hardcore stab whose pitch dives an octave onto the note, with a
// fifth above, detuned for width.
void render_zap(const Note& n, Rng& rng, float* l, float* r, long count) {
    long total = std::min(count, samples_of(0.5));
    double f = midi_hz(n.pitch);
    Osc a{rng_unit(rng)}, b{rng_unit(rng)}, c{rng_unit(rng)}, d{rng_unit(rng)};
    Svf lp = svf_make(5000.0, 0.5), lp2 = svf_make(5000.0, 0.5);
    Fall dive_fall = fall_make(0.035), amp = fall_make(0.12);
    for (long i = 0; i < total; ++i) {
        double t = (double)i / RATE;
        // dive starts at 2, an octave above the note, and falls toward 1.
        double dive = 1.0 + fall_next(dive_fall);
        // Pulse width wobbles between 0.15 and 0.85 at 7 Hz; the right side uses the mirrored
        // width 1 - pw.
        double pw = 0.5 + 0.35 * std::sin(2.0 * PI * 7.0 * t);
        if ((i & 7) == 0) {
            svf_set(lp, 800.0 + 6000.0 * std::exp(-t / 0.08), 0.5);
            svf_set(lp2, 850.0 + 6000.0 * std::exp(-t / 0.08), 0.5);
        }
        // Each side pairs a pulse 0.5 % flat or sharp with a saw near a fifth above (1.5 on the
        // left, 1.502 on the right).
        double xl = osc_pulse(a, f * dive * 0.995 / RATE, pw) * 0.5 + osc_saw(c, f * 1.5 * dive / RATE) * 0.3;
        double xr = osc_pulse(b, f * dive * 1.005 / RATE, 1.0 - pw) * 0.5 + osc_saw(d, f * 1.502 * dive / RATE) * 0.3;
        svf_process(lp, xl);
        svf_process(lp2, xr);
        double e = std::min(1.0, t / 0.001) * fall_next(amp) * n.vel * tail_fade(i, total, 200);
        // tanh(2 x) drives each side's filtered signal into saturation.
        l[i] += (float)(std::tanh(2.0 * lp.low) * e);
        r[i] += (float)(std::tanh(2.0 * lp2.low) * e);
    }
}

// Bell: two-operator FM with a decaying index, for the quiet closing.
// p1: decay seconds (default 2.5).
void render_bell(const Note& n, Rng&, float* l, float* r, long count) {
    // The bell takes the generator but draws nothing from it, so its seed has no effect.
    double decay = n.p1 > 0.0 ? n.p1 : 2.5;
    // 1.5 decay times: 3.75 s at the default 2.5.
    long total = std::min(count, samples_of(decay * 1.5));
    double f = midi_hz(n.pitch);
    double pc = 0.0, pm = 0.0;
    Pan pg = pan_gains(n.pan);
    Fall bright = fall_make(0.4), amp = fall_make(decay / 3.0);
    for (long i = 0; i < total; ++i) {
        double t = (double)i / RATE;
        // Modulation index starts at 2.5 and falls toward 0.3, so the overtones fade faster than
        // the tone.
        double index = 2.2 * fall_next(bright) + 0.3;
        double m = std::sin(2.0 * PI * pm);
        double v = std::sin(2.0 * PI * pc + index * m);
        pc += f / RATE;
        // Modulator at 3.5 times the carrier gives inharmonic partials. Phases advance after the
        // sample is taken, so the first sample is at phase 0.
        pm += f * 3.5 / RATE;
        if (pc >= 1.0) pc -= 1.0;
        if (pm >= 1.0) pm -= 1.0;
        v *= std::min(1.0, t / 0.002) * fall_next(amp) * n.vel * tail_fade(i, total, 500);
        l[i] += (float)(v * pg.l);
        r[i] += (float)(v * pg.r);
    }
}

}  // namespace

// Each case repeats the ring-out formula of its render, in seconds and before the count cap;
// changing one without the other makes them disagree. Unknown instruments give 0.
double voice_duration(const Note& n) {
    switch (n.inst) {
        case INST_KICK:
            return (n.p1 > 0.0 ? n.p1 : 0.45) * 1.6;
        case INST_SNARE:
            return 0.6 * (n.p1 > 0.0 ? n.p1 : 1.0) + 0.1;
        case INST_CLAP:
            return 0.5;
        case INST_HAT:
            return (n.p1 > 0.0 ? n.p1 : 0.04) * 4.0 + 0.01;
        case INST_CRASH:
            return (n.p1 > 0.0 ? n.p1 : 1.6) * 2.2;
        case INST_TOM:
            return (n.p1 > 0.0 ? n.p1 : 0.18) * 3.9;
        case INST_BASS:
            return n.length + 0.08;
        case INST_PAD:
            return n.length + 1.4 * 1.2;
        case INST_ARP:
            return (n.p2 > 0.0 ? n.p2 : 0.25) * 2.5 + n.length;
        case INST_LEAD:
            return n.length + 0.35;
        case INST_STAB:
            return 0.9;
        case INST_SLICE:
            // The slice's 132-sample post-gate fade, converted to seconds.
            return n.length + 132.0 / RATE;
        case INST_IMPACT:
            return (n.p1 > 0.0 ? n.p1 : 1.6) * 1.8;
        case INST_RISER:
        case INST_SWELL:
            return n.length;
        case INST_ZAP:
            return 0.5;
        case INST_BELL:
            return (n.p1 > 0.0 ? n.p1 : 2.5) * 1.5;
        default:
            return 0.0;
    }
}

void voice_render(const Note& n, unsigned seed, float* l, float* r, long count) {
    // A non-positive count writes nothing.
    if (count <= 0) return;
    // The seed is spread by a multiply and an offset in wrapping unsigned arithmetic. A fresh
    // generator per note makes each note depend only on the note and its seed, not on render
    // order; changing the order of draws inside a render changes its sound.
    Rng rng = rng_make(seed * 2654435761u + 12345u);
    switch (n.inst) {
        case INST_KICK:
            render_kick(n, rng, l, r, count);
            break;
        case INST_SNARE:
            render_snare(n, rng, l, r, count);
            break;
        case INST_CLAP:
            render_clap(n, rng, l, r, count);
            break;
        case INST_HAT:
            render_hat(n, rng, l, r, count);
            break;
        case INST_CRASH:
            render_crash(n, rng, l, r, count);
            break;
        case INST_TOM:
            render_tom(n, rng, l, r, count);
            break;
        case INST_BASS:
            render_bass(n, rng, l, r, count);
            break;
        case INST_PAD:
            render_pad(n, rng, l, r, count);
            break;
        case INST_ARP:
            render_arp(n, rng, l, r, count);
            break;
        case INST_LEAD:
            render_lead(n, rng, l, r, count);
            break;
        case INST_STAB:
            render_stab(n, rng, l, r, count);
            break;
        case INST_SLICE:
            render_slice(n, rng, l, r, count);
            break;
        case INST_IMPACT:
            render_impact(n, rng, l, r, count);
            break;
        case INST_RISER:
            render_riser(n, rng, l, r, count);
            break;
        case INST_SWELL:
            render_swell(n, rng, l, r, count);
            break;
        case INST_ZAP:
            render_zap(n, rng, l, r, count);
            break;
        case INST_BELL:
            render_bell(n, rng, l, r, count);
            break;
        // Instruments outside the enum render nothing.
        default:
            break;
    }
}
