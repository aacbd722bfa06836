// A small DirectSound-shaped sound output: a device, a primary buffer that
// only carries the output format, and looping secondary buffers that the
// caller writes through Lock/Unlock while a play cursor walks round them.
// Every declaration is our own; the numbers are the ones DirectSound
// documents, so code written against that model reads the same here.
//
// Two backends sit behind the one shape, chosen when the device is created:
// - SDL2 audio (44100 Hz, stereo, signed 16-bit): what the listener hears.
// - a virtual device for capture and tests: nothing plays, and the play
//   cursor moves only when dsound_virtual_advance moves it, handing over the
//   bytes it passes (what a recording of the show must contain).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d9.h"  // HRESULT, DWORD, HWND, IUnknownLike

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_ALLOCATED = (HRESULT)0x8878000Au;
constexpr HRESULT DSERR_INVALIDCALL = (HRESULT)0x88780032u;
constexpr HRESULT DSERR_BADFORMAT = (HRESULT)0x88780064u;
constexpr HRESULT DSERR_NODRIVER = (HRESULT)0x88780078u;
constexpr HRESULT DSERR_BUFFERLOST = (HRESULT)0x88780096u;
constexpr HRESULT DSERR_INVALIDPARAM = (HRESULT)0x80070057u;
constexpr HRESULT DSERR_OUTOFMEMORY = (HRESULT)0x8007000Eu;

constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;

constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_STICKYFOCUS = 0x00004000;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x1;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x2;

constexpr DWORD DSBPLAY_LOOPING = 0x1;

constexpr WORD WAVE_FORMAT_PCM = 1;

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};

struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    WAVEFORMATEX* lpwfxFormat;
};

struct IDirectSoundBuffer : IUnknownLike {
    // Primary buffers only: the output format. Both backends play exactly
    // 44100 Hz, 2 channels, 16-bit PCM and refuse anything else.
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    // Hands out the span [offset, offset + bytes) of the ring as one or two
    // regions (two when it wraps; region2 is null otherwise).
    // DSBLOCK_ENTIREBUFFER locks the whole ring from offset. Fails with
    // DSERR_BUFFERLOST while the buffer is lost (see Restore).
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** region1, DWORD* length1, void** region2, DWORD* length2,
                         DWORD flags) = 0;
    // length1/length2: the bytes actually written into each region.
    virtual HRESULT Unlock(void* region1, DWORD length1, void* region2, DWORD length2) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    // Silence from the cursor on. What plays is ramped down over
    // SOUND_FADE_FRAMES first, so stopping never clicks. Returns at once; the
    // next Lock, Play or SetCurrentPosition waits until the ramp is out (one
    // period of the output at most, 23 ms).
    virtual HRESULT Stop() = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    // play: the byte now being heard (whole frames, never moving backwards
    // while the buffer plays). write: how far the output has taken data.
    virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
    virtual HRESULT Restore() = 0;
};

struct IDirectSound : IUnknownLike {
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) = 0;
};

// Opens the output device of the backend chosen with dsound_use_virtual.
// DSERR_NODRIVER when no audio device can be opened (a message goes to
// standard error).
HRESULT DirectSoundCreate(const void* device, IDirectSound** sound, void* outer);

// Which backend the next DirectSoundCreate opens: 0 = SDL2 audio (default),
// 1 = the virtual capture device.
void dsound_use_virtual(int on);

// Moves the virtual stream buffer's play cursor on by `bytes` (whole frames)
// and copies the bytes it passes into out_pcm (may be null). Waits, up to a
// few seconds, until the writer has put those bytes into the ring, so a
// capture running faster than real time never overtakes the music stream.
// Returns the bytes passed: 0 when there is no virtual buffer or it is not
// playing.
size_t dsound_virtual_advance(size_t bytes, void* out_pcm);

// For tests of the writer's recovery: the virtual stream buffer reports
// itself lost (Lock fails with DSERR_BUFFERLOST) until Restore; with
// `persistent` set, Restore keeps failing too.
void dsound_virtual_lose(int persistent);
