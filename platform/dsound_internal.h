// Inside the platform layer only: the pieces both sound backends share.
#pragma once

#include "platform/dsound.h"
#include "platform/sound_format.h"  // the one output format both backends play

// 1 when the format is 44100 Hz, stereo, 16-bit PCM with consistent totals.
int dsound_format_ok(const WAVEFORMATEX* format);

// Checks a secondary buffer's description; DS_OK or the error to return.
HRESULT dsound_check_stream_desc(const DSBUFFERDESC* desc);

// Splits [offset, offset + bytes) of a ring of `size` bytes into the one or
// two regions Lock hands out (DSBLOCK_ENTIREBUFFER: the whole ring).
HRESULT dsound_ring_regions(uint8_t* ring, DWORD size, DWORD offset, DWORD bytes, DWORD flags, void** region1,
                            DWORD* length1, void** region2, DWORD* length2);

// The primary buffer: it only validates the output format.
IDirectSoundBuffer* dsound_primary_create();

// The capture backend's device (dsound_virtual.cpp).
IDirectSound* dsound_virtual_device_create();
