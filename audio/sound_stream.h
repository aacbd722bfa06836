// The sound output and the music clock. One looping ring of one second,
// kept filled by a thread of its own from the music source (music.h); the
// clock says from the ring's play cursor how much music has been heard.
//
// Order of use: sound_init, music_open, ..., stream_start; audio_time every
// frame; sound_shutdown at the end (or from any failure path).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d9.h"          // HWND
#include "platform/sound_format.h"  // SOUND_RATE, SOUND_FRAME_BYTES

// Ring size: one second of sound.
constexpr uint32_t SOUND_STREAM_BYTES = SOUND_BYTES_PER_SECOND;

// Which output the next sound_init opens: the sound card (0, the default),
// or (1) a silent one that plays nothing and whose clock moves only when told
// to: step by step for recordings and pictures, or after the wall clock for
// playing muted.
void sound_use_silent_output(int on);

// Opens the output and creates the ring. Returns 1, or 0 when no audio device opens; objects
// made before the failure are freed by sound_release/sound_shutdown.
// The window is accepted for the shape of the call and not used.
int sound_init(HWND window);

// Starts the streaming thread: it fills the whole ring, starts playback, then
// tops the ring up every 100 ms. Returns 1, or 0 without sound_init or when
// it already runs.
int stream_start();

// Seconds of music heard so far, plus the music's start offset; 0 before
// playback has started and after it has stopped. While paused, and from a
// seek until the music plays again, the time where the clock stands.
double audio_time();

// The keys of a player, between stream_start and sound_release (the main
// thread's). A jump never clicks: the sound is ramped down before it and up
// after it over SOUND_FADE_FRAMES, and the music starts again as it does at
// a start, so the clock keeps the same step with what is heard.
//
// Silences the music and stops the clock where it stands.
void sound_pause();
// Plays on from where the clock stands.
void sound_resume();
// The music and the clock to `seconds` of music (a negative or endless time:
// the beginning). Playing, the music plays on from there; paused, the clock
// stands there until sound_resume.
void sound_seek(double seconds);
// 1 between sound_pause and sound_resume.
int sound_paused();

// Stops and waits for the streaming thread, then releases the sound objects.
// Returns at once when nothing was started.
void sound_release();

// sound_release, then closes the music. Safe to call at any time, and twice.
void sound_shutdown();

// Silent output: moves the music clock on to the wall-clock time since
// stream_start, as a sound card would play. Call once a frame.
void sound_follow_wall_clock();

// Silent output: moves the music clock on by `frames` sample frames and
// copies the sound they pass into `pcm` (frames * SOUND_CHANNELS samples; may
// be null). Waits, up to a few seconds, while the streaming thread has not
// written them yet, so stepping faster than real time never overtakes the
// music. Returns the frames moved: 0 while the output is not playing.
size_t sound_step(size_t frames, int16_t* pcm);

// 1 while the ring plays (from the first fill until the thread ends).
int audio_playing();

// Total bytes of PCM put into the ring since the start (music and the silence
// after it). For diagnostics and tests.
uint64_t audio_bytes_written();
