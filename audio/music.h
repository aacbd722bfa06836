// The show's music: one Ogg Vorbis asset held in memory and decoded piece by
// piece by the streaming thread into the sound ring.
#pragma once

#include <cstdint>

// Opens the asset `name` (44100 Hz stereo Ogg Vorbis) and positions it at
// start_seconds (0: the beginning, no seek). Returns 1, or 0 when the asset is
// missing, is not Ogg Vorbis, is not 44100 Hz stereo (a message on standard
// error says why) or the start time is negative. A start at or past the end
// opens fine and plays silence. Opening again replaces the previous music.
int music_open(const char* name, float start_seconds);

// Positions the music at `seconds` (exactly, to the sample frame) and makes
// it the start offset, so playback starting afresh from there keeps the clock
// right. Past the end, silence follows. Returns 0, changing nothing, for a
// negative or endless time. Not while the streaming thread runs.
int music_seek(float seconds);

// Fills destination with up to `length` bytes of 16-bit little-endian stereo
// PCM and returns the bytes filled. Stops once at most 4096 bytes of the range
// are left (a range of 4096 bytes or less is left untouched and yields 0).
// After the end of the music the rest of the range is silence and counts as
// filled. Used by the streaming thread only.
int32_t music_decode(uint8_t* destination, int32_t length);

// Where in the music playback began, in seconds (0 unless opened later on).
float music_start_offset();

// Closes the decoder and frees the asset; safe when nothing is open.
void music_close();
