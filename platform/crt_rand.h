// The classic C-runtime generator: values 0..32767, seed 1 until reseeded.
// glibc's rand has another range and sequence; the show's scattering and
// jitter are tuned to this one, and every run must look the same.
#pragma once

constexpr int CRT_RAND_MAX = 32767;
// The show scales a value taken modulo CRT_RAND_MAX by this, single precision.
constexpr float CRT_RAND_SCALE = 1.0f / CRT_RAND_MAX;  // 3.0518509e-05f

int crt_rand();
void crt_srand(unsigned seed);
// Where the sequence stands: crt_srand of it carries on from here, so a run
// can go back to an earlier point of the sequence.
unsigned crt_rand_state();
// Moves the sequence on as `count` calls of crt_rand would, in a few steps
// whatever the count.
void crt_rand_skip(unsigned long long count);
