// The music files every audio test reads, made once per run in a scratch
// data folder that the asset store is pointed at.
#pragma once

#include <cstdint>
#include <vector>

struct AudioFixtures {
    std::vector<uint8_t> tone3_pcm;  // "tone3.ogg": 3 s, 44100 Hz stereo
    std::vector<uint8_t> short_pcm;  // "short.ogg": 0.5 s
    std::vector<uint8_t> long_pcm;   // "long.ogg": 31 s
    // "chained.ogg": 10 s then 6 s in a second stream. Damaged music: "spliced.ogg",
    // "headless_splice.ogg", "gap.ogg", "flipped.ogg", "cut.ogg".
    std::vector<uint8_t> chained_pcm;
};

// Writes the files on first use and sets the asset root; every later call
// returns the same decoded references.
const AudioFixtures& audio_fixtures();

// Resets the audio modules to their start: shut down, real backend, the
// decoder's own read call.
void audio_reset();
