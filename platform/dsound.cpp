// The DirectSound-shaped output on SDL2 audio, and what both backends share.
//
// The stream buffer is a ring the writer fills through Lock/Unlock while the
// SDL audio callback copies it out. The callback is the only code that moves
// the ring's read position; it never waits on anything the writer or the main
// thread holds for longer than a few instructions (the device lock SDL takes
// around it is only held by SetCurrentPosition/Play/Stop, briefly).
//
// The play cursor must be exact to the byte, monotonic and smooth: the picture
// is timed from it every frame, and the callback runs only every 23 ms. So the
// callback publishes, under a sequence lock, when it ran and how many bytes had
// been taken before its chunk; a reader interpolates inside that chunk with the
// performance counter (never beyond what the callback has actually taken) and
// subtracts the device's own buffer (bytes taken but not yet heard).
#include "platform/dsound.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/dsound_internal.h"

// ------------------------------------------------------------------ shared

int dsound_format_ok(const WAVEFORMATEX* f) {
    return f && f->wFormatTag == WAVE_FORMAT_PCM && f->nChannels == SOUND_CHANNELS && f->nSamplesPerSec == SOUND_RATE &&
           f->wBitsPerSample == 16 && f->nBlockAlign == SOUND_FRAME_BYTES &&
           f->nAvgBytesPerSec == SOUND_BYTES_PER_SECOND;
}

HRESULT dsound_check_stream_desc(const DSBUFFERDESC* desc) {
    if (!dsound_format_ok(desc->lpwfxFormat)) return DSERR_BADFORMAT;
    // Whole frames, and small enough that offsets never overflow.
    if (desc->dwBufferBytes < 4 * SOUND_FRAME_BYTES || desc->dwBufferBytes % SOUND_FRAME_BYTES != 0 ||
        desc->dwBufferBytes > 64u * SOUND_BYTES_PER_SECOND)
        return DSERR_INVALIDPARAM;
    return DS_OK;
}

HRESULT dsound_ring_regions(uint8_t* ring, DWORD size, DWORD offset, DWORD bytes, DWORD flags, void** region1,
                            DWORD* length1, void** region2, DWORD* length2) {
    if (!region1 || !length1) return DSERR_INVALIDPARAM;
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    DWORD first = size - offset < bytes ? size - offset : bytes;
    *region1 = ring + offset;
    *length1 = first;
    DWORD rest = bytes - first;
    if (rest > 0 && (!region2 || !length2)) return DSERR_INVALIDPARAM;
    if (region2) *region2 = rest ? ring : nullptr;
    if (length2) *length2 = rest;
    return DS_OK;
}

namespace {

struct PrimaryBuffer final : IDirectSoundBuffer {
    std::atomic<ULONG> refs{1};

    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG r = --refs;
        if (r == 0) delete this;
        return r;
    }
    HRESULT SetFormat(const WAVEFORMATEX* format) override {
        return dsound_format_ok(format) ? DS_OK : DSERR_BADFORMAT;
    }
    HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Play(DWORD, DWORD, DWORD) override { return DS_OK; }
    HRESULT Stop() override { return DS_OK; }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT GetCurrentPosition(DWORD*, DWORD*) override { return DSERR_INVALIDCALL; }
    HRESULT Restore() override { return DS_OK; }
};

}  // namespace

IDirectSoundBuffer* dsound_primary_create() { return new (std::nothrow) PrimaryBuffer; }

static std::atomic<int> g_use_virtual{0};

void dsound_use_virtual(int on) { g_use_virtual = on ? 1 : 0; }

// ------------------------------------------------------------------ SDL backend

namespace {

struct SdlDevice;

struct SdlBuffer final : IDirectSoundBuffer {
    std::atomic<ULONG> refs{1};
    SdlDevice* device = nullptr;
    uint8_t* ring = nullptr;
    DWORD size = 0;

    // Owned by the callback; changed elsewhere only under the device lock.
    DWORD read_pos = 0;
    uint64_t taken = 0;  // bytes the callback has copied out since the last SetCurrentPosition
    std::atomic<int> playing{0};
    std::atomic<int> stopping{0};  // the next chunk ramps down, then the buffer stops

    // Makes the writer's bytes visible to the callback (release in Unlock).
    std::atomic<uint32_t> unlocks{0};

    // What the callback publishes for readers, under a sequence lock.
    std::atomic<uint32_t> seq{0};
    std::atomic<uint64_t> pub_ticks{0};
    std::atomic<uint64_t> pub_base{0};   // bytes taken before the chunk now playing
    std::atomic<uint32_t> pub_chunk{0};  // that chunk's length
    std::atomic<uint32_t> pub_start{0};  // ring offset where counting began
    std::atomic<uint32_t> pub_epoch{0};  // bumped by SetCurrentPosition

    // Reader side only (main and streaming threads; the callback never takes it).
    std::mutex reader_mutex;
    uint32_t last_epoch = 0;
    uint64_t last_heard = 0;
    uint64_t last_ticks = 0;  // when last_heard last moved

    ULONG AddRef() override { return ++refs; }
    ULONG Release() override;
    HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }
    HRESULT Lock(DWORD offset, DWORD bytes, void** r1, DWORD* l1, void** r2, DWORD* l2, DWORD flags) override {
        finish_stop();  // the ring is the callback's until its ramp is out
        return dsound_ring_regions(ring, size, offset, bytes, flags, r1, l1, r2, l2);
    }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override {
        unlocks.fetch_add(1, std::memory_order_release);
        return DS_OK;
    }
    HRESULT Play(DWORD, DWORD, DWORD) override;
    HRESULT Stop() override;
    HRESULT SetCurrentPosition(DWORD position) override;
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override;
    HRESULT Restore() override { return DS_OK; }  // an SDL stream is never lost

    // Single writer: the callback, or a caller holding the device lock.
    void publish(uint64_t ticks, uint64_t base, uint32_t chunk, int restart = 0, uint32_t start = 0) {
        uint32_t s = seq.load(std::memory_order_relaxed);
        seq.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        if (restart) {
            pub_start.store(start, std::memory_order_relaxed);
            pub_epoch.store(pub_epoch.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        }
        pub_ticks.store(ticks, std::memory_order_relaxed);
        pub_base.store(base, std::memory_order_relaxed);
        pub_chunk.store(chunk, std::memory_order_relaxed);
        seq.store(s + 2, std::memory_order_release);
    }
    void render(uint8_t* out, int len, uint64_t ticks);
    static void fade_out(uint8_t* out, DWORD bytes);
    // Waits for a Stop's ramp to be taken (or ends the stop itself when the
    // output stalls).
    void finish_stop();
};

struct SdlDevice final : IDirectSound {
    std::atomic<ULONG> refs{1};
    SDL_AudioDeviceID id = 0;
    SdlBuffer* stream = nullptr;  // changed only under the device lock
    DWORD latency = 0;            // bytes taken by the callback but not yet heard

    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG r = --refs;
        if (r == 0) {
            if (id) SDL_CloseAudioDevice(id);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            delete this;
        }
        return r;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD) override { return DS_OK; }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void*) override;
};

ULONG SdlBuffer::Release() {
    ULONG r = --refs;
    if (r == 0) {
        SDL_LockAudioDevice(device->id);
        if (device->stream == this) device->stream = nullptr;
        SDL_UnlockAudioDevice(device->id);
        free(ring);
        device->Release();
        delete this;
    }
    return r;
}

void SdlBuffer::render(uint8_t* out, int len, uint64_t ticks) {
    if (!playing.load(std::memory_order_relaxed)) {
        memset(out, 0, (size_t)len);
        return;
    }
    unlocks.load(std::memory_order_acquire);
    DWORD n = (DWORD)len;
    DWORD first = size - read_pos < n ? size - read_pos : n;
    memcpy(out, ring + read_pos, first);
    // A callback chunk can in principle exceed the ring; keep wrapping.
    DWORD done = first;
    while (done < n) {
        DWORD part = n - done < size ? n - done : size;
        memcpy(out + done, ring, part);
        done += part;
    }
    read_pos = (DWORD)((read_pos + (uint64_t)n) % size);
    if (stopping.load(std::memory_order_relaxed)) {
        fade_out(out, n);
        playing = 0;
        stopping = 0;
    }
    publish(ticks, taken, n);
    taken += n;
}

// The chunk ramped down to nothing over its first SOUND_FADE_FRAMES, silent after.
void SdlBuffer::fade_out(uint8_t* out, DWORD bytes) {
    auto* samples = reinterpret_cast<int16_t*>(out);
    DWORD frames = bytes / SOUND_FRAME_BYTES;
    for (DWORD f = 0; f < frames; f++) {
        float gain = f < SOUND_FADE_FRAMES ? (float)(SOUND_FADE_FRAMES - f) / SOUND_FADE_FRAMES : 0.0f;
        for (DWORD c = 0; c < SOUND_CHANNELS; c++)
            samples[f * SOUND_CHANNELS + c] = (int16_t)(samples[f * SOUND_CHANNELS + c] * gain);
    }
}

HRESULT SdlBuffer::Play(DWORD, DWORD, DWORD) {
    finish_stop();
    SDL_LockAudioDevice(device->id);
    if (!playing.load()) {
        playing = 1;
        publish(SDL_GetPerformanceCounter(), taken, 0);
    }
    SDL_UnlockAudioDevice(device->id);
    SDL_PauseAudioDevice(device->id, 0);
    return DS_OK;
}

HRESULT SdlBuffer::Stop() {
    // The callback takes the ramp with its next chunk, within one period
    // (23 ms); the caller need not wait for it meanwhile (a jump draws its
    // picture), only what touches the ring next does.
    if (playing.load()) stopping = 1;
    return DS_OK;
}

void SdlBuffer::finish_stop() {
    if (!stopping.load()) return;
    Uint64 deadline = SDL_GetPerformanceCounter() + SDL_GetPerformanceFrequency() / 5;
    while (stopping.load() && SDL_GetPerformanceCounter() < deadline) SDL_Delay(1);
    // A callback that did not come (a stalled output) is not waited for longer.
    SDL_LockAudioDevice(device->id);
    if (stopping.load()) {
        stopping = 0;
        playing = 0;
        publish(SDL_GetPerformanceCounter(), taken, 0);
    }
    SDL_UnlockAudioDevice(device->id);
}

HRESULT SdlBuffer::SetCurrentPosition(DWORD position) {
    if (position >= size) return DSERR_INVALIDPARAM;
    position -= position % SOUND_FRAME_BYTES;
    finish_stop();
    SDL_LockAudioDevice(device->id);
    read_pos = position;
    taken = 0;
    publish(SDL_GetPerformanceCounter(), 0, 0, 1, position);
    SDL_UnlockAudioDevice(device->id);
    return DS_OK;
}

HRESULT SdlBuffer::GetCurrentPosition(DWORD* play, DWORD* write) {
    uint64_t ticks, base;
    uint32_t chunk, start, epoch, s1, s2;
    do {
        s1 = seq.load(std::memory_order_acquire);
        ticks = pub_ticks.load(std::memory_order_relaxed);
        base = pub_base.load(std::memory_order_relaxed);
        chunk = pub_chunk.load(std::memory_order_relaxed);
        start = pub_start.load(std::memory_order_relaxed);
        epoch = pub_epoch.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        s2 = seq.load(std::memory_order_relaxed);
    } while (s1 != s2 || (s1 & 1));

    uint64_t now = SDL_GetPerformanceCounter();
    uint64_t progress = 0;
    if (chunk > 0 && now > ticks) {
        double seconds = (double)(now - ticks) / (double)SDL_GetPerformanceFrequency();
        double bytes = seconds * SOUND_BYTES_PER_SECOND;
        progress = bytes >= chunk ? chunk : (uint64_t)bytes;
    }
    uint64_t heard = base + progress;
    heard = heard > device->latency ? heard - device->latency : 0;
    const uint64_t taken_total = base + chunk;
    {
        std::lock_guard<std::mutex> guard(reader_mutex);
        if (epoch != last_epoch) {
            last_epoch = epoch;
            last_heard = 0;
            last_ticks = now;
        }
        // A callback that comes late (a busy machine) would stop the
        // interpolation at the end of its chunk and the picture would stand
        // still. Meanwhile the device still plays its own buffer, so keep
        // moving at half speed (never past what the callback has taken) until
        // the next callback's estimate catches up.
        if (last_heard > 0 && now > last_ticks) {
            double seconds = (double)(now - last_ticks) / (double)SDL_GetPerformanceFrequency();
            uint64_t slow = last_heard + (uint64_t)(seconds * SOUND_BYTES_PER_SECOND / 2);
            if (slow > taken_total) slow = taken_total;
            if (slow > heard) heard = slow;
        }
        heard -= heard % SOUND_FRAME_BYTES;
        if (heard < last_heard) heard = last_heard;
        if (heard != last_heard) {
            last_heard = heard;
            last_ticks = now;
        }
    }
    if (play) *play = (DWORD)((start + heard) % size);
    if (write) *write = (DWORD)((start + base + chunk) % size);
    return DS_OK;
}

static void SDLCALL sdl_audio_callback(void* user, Uint8* out, int len) {
    uint64_t ticks = SDL_GetPerformanceCounter();
    auto* device = static_cast<SdlDevice*>(user);
    if (device->stream) device->stream->render(out, len, ticks);
    else memset(out, 0, (size_t)len);
}

HRESULT SdlDevice::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void*) {
    if (!desc || !out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
        *out = dsound_primary_create();
        return *out ? DS_OK : DSERR_OUTOFMEMORY;
    }
    HRESULT hr = dsound_check_stream_desc(desc);
    if (FAILED(hr)) return hr;
    // One device, one stream: the callback plays a single ring.
    if (stream) return DSERR_ALLOCATED;
    auto* buffer = new (std::nothrow) SdlBuffer;
    uint8_t* ring = static_cast<uint8_t*>(calloc(desc->dwBufferBytes, 1));
    if (!buffer || !ring) {
        delete buffer;
        free(ring);
        return DSERR_OUTOFMEMORY;
    }
    buffer->ring = ring;
    buffer->size = desc->dwBufferBytes;
    buffer->device = this;
    AddRef();
    SDL_LockAudioDevice(id);
    stream = buffer;
    SDL_UnlockAudioDevice(id);
    *out = buffer;
    return DS_OK;
}

}  // namespace

HRESULT DirectSoundCreate(const void*, IDirectSound** out, void*) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (g_use_virtual) {
        *out = dsound_virtual_device_create();
        return *out ? DS_OK : DSERR_OUTOFMEMORY;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "sound: no audio output: %s\n", SDL_GetError());
        return DSERR_NODRIVER;
    }
    auto* device = new (std::nothrow) SdlDevice;
    if (!device) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return DSERR_OUTOFMEMORY;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = (int)SOUND_RATE;
    want.format = AUDIO_S16LSB;
    want.channels = SOUND_CHANNELS;
    // 1024 frames: 23 ms per callback, and the pace at which SDL's dummy
    // driver keeps real time on headless runs.
    want.samples = 1024;
    want.callback = sdl_audio_callback;
    want.userdata = device;
    // No allowed changes: SDL converts to whatever the hardware wants, so the
    // callback always sees our format and our chunk size.
    device->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device->id) {
        fprintf(stderr, "sound: cannot open an audio device: %s\n", SDL_GetError());
        device->Release();
        return DSERR_NODRIVER;
    }
    device->latency = have.size ? have.size : (DWORD)have.samples * SOUND_FRAME_BYTES;
    *out = device;
    return DS_OK;
}
