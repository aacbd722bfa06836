// The instruments: each renders one note into a stereo buffer.
#pragma once

#include "tools/music/score.h"

// Seconds a note sounds in total, release and ring-out included.
double voice_duration(const Note& note);

// Adds the note into out_l/out_r (count samples available from the note's
// first sample on). seed makes every note's noise and phases distinct but
// reproducible.
void voice_render(const Note& note, unsigned seed, float* out_l, float* out_r, long count);
