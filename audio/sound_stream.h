// The sound output and the music clock. One looping ring of one second,
// kept filled by a thread of its own from the music source (music.h); the
// clock says from the ring's play cursor how much music has been heard.
//
// Order of use: sound_init, music_open, ..., stream_start; audio_time every
// frame; sound_shutdown at the end (or from any failure path).
#pragma once

#include <cstdint>

#include "platform/d3d9.h"  // HWND

// Ring size: one second of 44100 Hz, 16-bit stereo PCM.
constexpr uint32_t SOUND_STREAM_BYTES = 176400;

// Opens the output (the backend chosen with dsound_use_virtual, platform/dsound.h)
// and creates the ring. Returns 1, or 0 when no audio device opens; objects
// made before the failure are freed by sound_release/sound_shutdown.
// The window is accepted for the shape of the call and not used.
int sound_init(HWND window);

// Starts the streaming thread: it fills the whole ring, starts playback, then
// tops the ring up every 100 ms. Returns 1, or 0 without sound_init or when
// it already runs.
int stream_start();

// Seconds of music heard so far, plus the music's start offset; 0 before
// playback has started and after it has stopped.
double audio_time();

// Stops and waits for the streaming thread, then releases the sound objects.
// Returns at once when nothing was started.
void sound_release();

// sound_release, then closes the music. Safe to call at any time, and twice.
void sound_shutdown();

// 1 while the ring plays (from the first fill until the thread ends).
int audio_playing();

// Total bytes of PCM put into the ring since the start (music and the silence
// after it). For diagnostics and tests.
uint64_t audio_bytes_written();
