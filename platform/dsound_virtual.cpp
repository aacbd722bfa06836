// The capture backend: the same buffer shape as the SDL output, but nothing
// plays. The play cursor moves only through dsound_virtual_advance, which hands
// over the bytes it passes, so a recording made frame by frame carries exactly
// the sound the listener would have heard, however slowly frames render.
//
// The ring remembers how far the writer has filled it ahead of the cursor
// (from the lengths given to Unlock); an advance that would pass unwritten
// bytes waits for the writer instead.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/dsound.h"
#include "platform/dsound_internal.h"

namespace {

struct VirtualBuffer;

// The stream buffer dsound_virtual_advance drives; cleared by its last Release.
std::mutex g_current_mutex;
VirtualBuffer* g_current = nullptr;

struct VirtualDevice final : IDirectSound {
    std::atomic<ULONG> refs{1};
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG r = --refs;
        if (r == 0) delete this;
        return r;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD) override { return DS_OK; }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void*) override;
};

struct VirtualBuffer final : IDirectSoundBuffer {
    ULONG refs = 1;  // under g_current_mutex, so an advance never revives a dying buffer
    VirtualDevice* device = nullptr;
    uint8_t* ring = nullptr;
    DWORD size = 0;

    std::mutex mutex;
    std::condition_variable written;
    int playing = 0;
    DWORD cursor = 0;     // ring offset of the play cursor
    DWORD ahead = 0;      // bytes from the cursor on that the writer has filled
    DWORD write_end = 0;  // ring offset just past the last bytes unlocked
    int have_written = 0;
    int lost = 0, lost_for_good = 0;

    ULONG AddRef() override {
        std::lock_guard<std::mutex> g(g_current_mutex);
        return ++refs;
    }
    ULONG Release() override {
        ULONG r;
        {
            std::lock_guard<std::mutex> g(g_current_mutex);
            r = --refs;
            if (r == 0 && g_current == this) g_current = nullptr;
        }
        if (r == 0) {
            free(ring);
            device->Release();
            delete this;
        }
        return r;
    }
    HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }
    HRESULT Lock(DWORD offset, DWORD bytes, void** r1, DWORD* l1, void** r2, DWORD* l2, DWORD flags) override {
        {
            std::lock_guard<std::mutex> g(mutex);
            if (lost) return DSERR_BUFFERLOST;
        }
        return dsound_ring_regions(ring, size, offset, bytes, flags, r1, l1, r2, l2);
    }
    HRESULT Unlock(void* r1, DWORD l1, void* r2, DWORD l2) override {
        auto inside = [&](void* p, DWORD n) {
            auto* b = static_cast<uint8_t*>(p);
            return b >= ring && b <= ring + size && n <= (DWORD)(ring + size - b);
        };
        if (!r1 || !inside(r1, l1) || (r2 && !inside(r2, l2)) || (!r2 && l2)) return DSERR_INVALIDPARAM;
        if (l1 + l2 == 0) return DS_OK;
        auto* last = r2 && l2 ? static_cast<uint8_t*>(r2) + l2 : static_cast<uint8_t*>(r1) + l1;
        std::lock_guard<std::mutex> g(mutex);
        write_end = (DWORD)(last - ring) % size;
        have_written = 1;
        // The writer fills from its offset up to at most the cursor, so the
        // span from the cursor to the end of this write is all written; ending
        // exactly at the cursor means the ring is full.
        ahead = (write_end + size - cursor) % size;
        if (ahead == 0) ahead = size;
        written.notify_all();
        return DS_OK;
    }
    HRESULT Play(DWORD, DWORD, DWORD) override {
        std::lock_guard<std::mutex> g(mutex);
        playing = 1;
        return DS_OK;
    }
    HRESULT Stop() override {
        std::lock_guard<std::mutex> g(mutex);
        playing = 0;
        written.notify_all();
        return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD position) override {
        if (position >= size) return DSERR_INVALIDPARAM;
        position -= position % SOUND_FRAME_BYTES;
        std::lock_guard<std::mutex> g(mutex);
        if (position != cursor) {
            cursor = position;
            ahead = have_written ? (write_end + size - cursor) % size : 0;
        }
        return DS_OK;
    }
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
        std::lock_guard<std::mutex> g(mutex);
        if (play) *play = cursor;
        if (write) *write = (DWORD)(((uint64_t)cursor + ahead) % size);
        return DS_OK;
    }
    HRESULT Restore() override {
        std::lock_guard<std::mutex> g(mutex);
        if (lost_for_good) return DSERR_BUFFERLOST;
        lost = 0;
        return DS_OK;
    }

    size_t advance(size_t bytes, uint8_t* out);
};

size_t VirtualBuffer::advance(size_t bytes, uint8_t* out) {
    bytes -= bytes % SOUND_FRAME_BYTES;
    std::unique_lock<std::mutex> lock(mutex);
    if (!playing) return 0;
    size_t passed = 0;
    while (passed < bytes) {
        size_t want = bytes - passed;
        // The cursor stops one frame short of the last byte written: a cursor
        // on the write offset reads as an empty ring to the writer and to the
        // clock, which would then both be a whole ring (one second) off.
        auto usable = [&] { return ahead > SOUND_FRAME_BYTES ? ahead - SOUND_FRAME_BYTES : 0; };
        size_t take = want;
        if (usable() == 0) {
            // The writer refills every 100 ms; waiting this long means it has
            // stopped, and the cursor moves on over whatever the ring holds,
            // as a real device would during an underrun.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            if (!written.wait_until(lock, deadline, [&] { return usable() > 0 || !playing; })) {
                fprintf(stderr, "sound: capture ran ahead of the music stream\n");
            }
            if (!playing) break;
        }
        if (usable() > 0 && usable() < want) take = usable();
        if (take > size) take = size;
        size_t first = size - cursor < take ? size - cursor : take;
        if (out) {
            memcpy(out + passed, ring + cursor, first);
            memcpy(out + passed + first, ring, take - first);
        }
        cursor = (DWORD)((cursor + take) % size);
        ahead = ahead > take ? ahead - (DWORD)take : 0;
        passed += take;
    }
    return passed;
}

HRESULT VirtualDevice::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void*) {
    if (!desc || !out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
        *out = dsound_primary_create();
        return *out ? DS_OK : DSERR_OUTOFMEMORY;
    }
    HRESULT hr = dsound_check_stream_desc(desc);
    if (FAILED(hr)) return hr;
    auto* buffer = new (std::nothrow) VirtualBuffer;
    uint8_t* ring = static_cast<uint8_t*>(calloc(desc->dwBufferBytes, 1));
    if (!buffer || !ring) {
        delete buffer;
        free(ring);
        return DSERR_OUTOFMEMORY;
    }
    std::lock_guard<std::mutex> g(g_current_mutex);
    // One stream at a time: the advance has to know which ring it walks.
    if (g_current) {
        delete buffer;
        free(ring);
        return DSERR_ALLOCATED;
    }
    buffer->ring = ring;
    buffer->size = desc->dwBufferBytes;
    buffer->device = this;
    ++refs;
    g_current = buffer;
    *out = buffer;
    return DS_OK;
}

}  // namespace

IDirectSound* dsound_virtual_device_create() { return new (std::nothrow) VirtualDevice; }

size_t dsound_virtual_advance(size_t bytes, void* out_pcm) {
    VirtualBuffer* buffer;
    {
        std::lock_guard<std::mutex> g(g_current_mutex);
        buffer = g_current;
        if (!buffer) return 0;
        ++buffer->refs;
    }
    size_t passed = buffer->advance(bytes, static_cast<uint8_t*>(out_pcm));
    buffer->Release();
    return passed;
}

void dsound_virtual_lose(int persistent) {
    std::lock_guard<std::mutex> g(g_current_mutex);
    if (!g_current) return;
    std::lock_guard<std::mutex> b(g_current->mutex);
    g_current->lost = 1;
    g_current->lost_for_good = persistent ? 1 : 0;
}
