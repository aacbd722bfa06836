// The show's one sound format, from the music file to the output: 44100
// sample frames a second, two channels of signed 16-bit samples.
#pragma once

#include <cstdint>

constexpr uint32_t SOUND_RATE = 44100;
constexpr uint32_t SOUND_CHANNELS = 2;
constexpr uint32_t SOUND_FRAME_BYTES = 4;  // one 16-bit sample per channel
constexpr uint32_t SOUND_BYTES_PER_SECOND = SOUND_RATE * SOUND_FRAME_BYTES;

// Where the sound stops or jumps it is ramped down and up again over this
// many frames (5 ms): a cut in mid-wave clicks, and a ramp this short is not
// heard as a fade.
constexpr uint32_t SOUND_FADE_FRAMES = SOUND_RATE / 200;
