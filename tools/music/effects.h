// Whole-buffer effects of the mixer: they run once over a finished bus, so
// look-ahead is free and nothing has to be real-time.
#pragma once

#include <vector>

struct StereoBuffer {
    std::vector<float> l, r;
};

StereoBuffer stereo_make(long frames);

// Tempo-synced ping-pong echo, wet signal only. time in seconds; feedback
// below 1; the echoes are band-limited so they sit behind the dry sound.
void fx_delay(const StereoBuffer& in, StereoBuffer& out, double time, double feedback);

// Dense stereo reverb (feedback delay network), wet signal only.
// decay_s is the time to fall by 60 dB; damping_hz darkens the tail.
void fx_reverb(const StereoBuffer& in, StereoBuffer& out, double decay_s, double damping_hz, double predelay_s);

// Multiplies both channels by gain[i].
void fx_apply_gain(StereoBuffer& buf, const std::vector<float>& gain);

// Feed-forward RMS compressor with a soft knee, linked stereo.
void fx_compress(StereoBuffer& buf, double threshold_db, double ratio, double attack_s, double release_s,
                 double makeup_db);

// Look-ahead peak limiter: afterwards no sample exceeds ceiling (linear).
void fx_limit(StereoBuffer& buf, double ceiling, double lookahead_s, double release_s);

// Removes DC and sub-sonic rumble (second-order high-pass).
void fx_highpass(StereoBuffer& buf, double cutoff_hz);
