// The streaming thread and the music clock.
//
// The clock is the play cursor seen through the count of bytes written:
// bytes_written - SOUND_STREAM_BYTES + (play - write_offset) is the position of the byte
// under the cursor counted from the very first byte, so refills never move
// the clock and it keeps running on the silence after the music.
//
// The lock guards only the two counters (and the cursor read that goes with
// them); decoding and copying into the ring happen outside it, so a frame
// never waits for the decoder.
#include "audio/sound_stream.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "audio/music.h"
#include "platform/dsound.h"

namespace {

constexpr uint32_t RING = SOUND_STREAM_BYTES;

struct SoundStream {
    IDirectSound* direct_sound = nullptr;
    IDirectSoundBuffer* primary_buffer = nullptr;
    IDirectSoundBuffer* stream_buffer = nullptr;
    std::mutex clock_lock;  // guards bytes_written and write_offset
    uint64_t bytes_written = 0;
    uint32_t write_offset = 0;
    std::atomic<int> playing{0};
    std::atomic<int> stop_requested{0};
    std::atomic<int> thread_finished{1};
    std::thread thread;
    // The silent output after the wall clock: where it began, how far it went.
    std::chrono::steady_clock::time_point wall_start;
    uint64_t wall_frames = 0;
    // Lets sound_release cut the thread's 100 ms naps short.
    std::mutex nap_mutex;
    std::condition_variable nap;
    // Paused, or started again elsewhere and not yet playing: the clock
    // stands at standing_time. Main thread only.
    int paused = 0;
    int moving = 0;
    double standing_time = 0;
    std::atomic<int> fade_in{0};  // the next first fill ramps up from silence
};

SoundStream g_sound;

WAVEFORMATEX stream_format() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = SOUND_CHANNELS;
    f.nSamplesPerSec = SOUND_RATE;
    f.nAvgBytesPerSec = SOUND_BYTES_PER_SECOND;
    f.nBlockAlign = SOUND_FRAME_BYTES;
    f.wBitsPerSample = 16;
    f.cbSize = 0;
    return f;
}

// Sleeps up to `ms`; returns 1 when asked to stop.
int nap(int ms) {
    std::unique_lock<std::mutex> lock(g_sound.nap_mutex);
    g_sound.nap.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_sound.stop_requested.load() != 0; });
    return g_sound.stop_requested.load();
}

// Lock that survives a lost buffer: restore (and restart when playing) and
// try again until it works or the thread is asked to stop. Returns 0 on stop.
int lock_ring(DWORD offset, DWORD bytes, DWORD flags, int restart, void** r1, DWORD* l1, void** r2, DWORD* l2) {
    IDirectSoundBuffer* b = g_sound.stream_buffer;
    while (FAILED(b->Lock(offset, bytes, r1, l1, r2, l2, flags))) {
        if (g_sound.stop_requested) return 0;
        b->Restore();
        if (restart) b->Play(0, 0, DSBPLAY_LOOPING);
        // A buffer can stay lost for a while (the output taken by someone
        // else); retrying flat out would only burn the CPU the show needs.
        if (nap(10)) return 0;
    }
    return 1;
}

// Music that starts in mid-wave clicks; a jump ramps it up from silence.
void fade_in(uint8_t* pcm, int32_t bytes) {
    auto* samples = reinterpret_cast<int16_t*>(pcm);
    uint32_t frames = std::min((uint32_t)bytes / SOUND_FRAME_BYTES, SOUND_FADE_FRAMES);
    for (uint32_t f = 0; f < frames; f++)
        for (uint32_t c = 0; c < SOUND_CHANNELS; c++)
            samples[f * SOUND_CHANNELS + c] =
                (int16_t)(samples[f * SOUND_CHANNELS + c] * ((float)f / SOUND_FADE_FRAMES));
}

void raise_priority() {
    // Best effort: the 100 ms refills should keep their cadence under load,
    // but without the right to raise it the show plays just the same.
    (void)setpriority(PRIO_PROCESS, 0, -10);
}

void stream_thread() {
    g_sound.thread_finished = 0;
    IDirectSoundBuffer* b = g_sound.stream_buffer;
    uint8_t* scratch = nullptr;
    void *r1, *r2;
    DWORD l1, l2;
    if (g_sound.stop_requested) goto finished;
    raise_priority();

    scratch = static_cast<uint8_t*>(malloc(RING));
    if (!scratch) {
        fprintf(stderr, "sound: out of memory for the stream\n");
        goto finished;
    }

    {
        // First fill: the whole ring, one second ahead of the cursor.
        if (!lock_ring(0, RING, DSBLOCK_ENTIREBUFFER, 0, &r1, &l1, &r2, &l2)) goto finished;
        int32_t filled = music_decode(static_cast<uint8_t*>(r1), (int32_t)l1);
        int32_t filled1 = filled;
        if (g_sound.fade_in.exchange(0)) fade_in(static_cast<uint8_t*>(r1), filled1);
        if (r2) filled += music_decode(static_cast<uint8_t*>(r2), (int32_t)l2);
        {
            std::lock_guard<std::mutex> g(g_sound.clock_lock);
            g_sound.bytes_written = (uint64_t)filled;
            g_sound.write_offset = (uint32_t)(g_sound.bytes_written % RING);
        }
        b->Unlock(r1, (DWORD)filled1, r2, (DWORD)(filled - filled1));
    }
    b->SetCurrentPosition(0);
    b->Play(0, 0, DSBPLAY_LOOPING);
    g_sound.playing = 1;

    {
        // The cursor and the write offset are equal both when the ring is
        // empty and when it is full. A refill that ends exactly at the cursor
        // leaves it full; until the cursor moves on there is nothing to
        // write (taking it for empty would overwrite a second of unplayed
        // sound and push the clock a second ahead).
        int full = g_sound.write_offset == 0;
        DWORD full_at = 0;
        for (;;) {
            if (nap(100)) break;
            DWORD play = 0;
            b->GetCurrentPosition(&play, nullptr);
            if (full && play == full_at) continue;
            uint32_t offset = g_sound.write_offset;  // only this thread writes it
            DWORD free_span = offset < play ? play - offset : play - offset + RING;
            if (!lock_ring(offset, free_span, 0, 1, &r1, &l1, &r2, &l2)) break;
            int32_t filled = music_decode(scratch, (int32_t)(l1 + (r2 ? l2 : 0)));
            DWORD w1 = (DWORD)filled < l1 ? (DWORD)filled : l1;
            DWORD w2 = (DWORD)filled - w1;
            memcpy(r1, scratch, w1);
            if (w2) memcpy(r2, scratch + w1, w2);
            // Count the bytes before handing them over: the clock reads the
            // same time either way while the cursor is behind the old write
            // offset, but a cursor that may pass it (the capture device moves
            // as soon as Unlock says the bytes are there) must find the
            // counters already moved, or the clock would drop a second.
            {
                std::lock_guard<std::mutex> g(g_sound.clock_lock);
                g_sound.bytes_written += (uint64_t)filled;
                g_sound.write_offset = (uint32_t)(g_sound.bytes_written % RING);
            }
            b->Unlock(r1, w1, r2, w2);
            full = filled > 0 && g_sound.write_offset == play;
            full_at = play;
        }
    }

finished:
    free(scratch);
    g_sound.playing = 0;
    g_sound.thread_finished = 1;
}

template <typename T>
void release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

}  // namespace

int sound_init(HWND window) {
    if (g_sound.stream_buffer) return 1;
    sound_release();  // whatever a failed earlier attempt left behind
    g_sound.stop_requested = 0;
    g_sound.bytes_written = 0;
    g_sound.write_offset = 0;

    if (FAILED(DirectSoundCreate(nullptr, &g_sound.direct_sound, nullptr))) return 0;
    g_sound.direct_sound->SetCooperativeLevel(window, DSSCL_EXCLUSIVE);

    DSBUFFERDESC desc{};
    desc.dwSize = 36;  // the size DirectSound gives this record, kept for the shape
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_STICKYFOCUS;
    if (FAILED(g_sound.direct_sound->CreateSoundBuffer(&desc, &g_sound.primary_buffer, nullptr))) return 0;

    WAVEFORMATEX format = stream_format();
    if (FAILED(g_sound.primary_buffer->SetFormat(&format))) return 0;

    desc = DSBUFFERDESC{};
    desc.dwSize = 36;
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = RING;
    desc.lpwfxFormat = &format;
    if (FAILED(g_sound.direct_sound->CreateSoundBuffer(&desc, &g_sound.stream_buffer, nullptr))) return 0;
    return 1;
}

int stream_start() {
    if (!g_sound.stream_buffer || g_sound.thread.joinable()) return 0;
    g_sound.stop_requested = 0;
    g_sound.wall_start = std::chrono::steady_clock::now();
    g_sound.wall_frames = 0;
    try {
        g_sound.thread = std::thread(stream_thread);
    } catch (...) {
        fprintf(stderr, "sound: cannot start the streaming thread\n");
        return 0;
    }
    return 1;
}

double audio_time() {
    if (g_sound.paused || (g_sound.moving && !g_sound.playing)) return g_sound.standing_time;
    if (!g_sound.playing) return 0;
    uint64_t total;
    {
        std::lock_guard<std::mutex> g(g_sound.clock_lock);
        DWORD play = 0;
        g_sound.stream_buffer->GetCurrentPosition(&play, nullptr);
        uint32_t offset = g_sound.write_offset;
        uint64_t delta = offset <= play ? play - offset : (uint64_t)play + RING - offset;
        total = g_sound.bytes_written + delta;
    }
    // total - SOUND_STREAM_BYTES is the byte under the cursor counted from the first byte
    // ever written: what has been heard.
    uint64_t frames = total / SOUND_FRAME_BYTES;
    frames = frames > SOUND_RATE ? frames - SOUND_RATE : 0;
    const float seconds_per_frame = 2.2675737e-05f;  // 1 / SOUND_RATE in single precision
    return (double)frames * (double)seconds_per_frame + (double)music_start_offset();
}

// Ends the streaming thread, if one runs, and waits for it.
static void stop_thread() {
    g_sound.stop_requested = 1;
    {
        std::lock_guard<std::mutex> g(g_sound.nap_mutex);
        g_sound.nap.notify_all();
    }
    if (g_sound.thread.joinable()) g_sound.thread.join();
    g_sound.playing = 0;
}

void sound_release() {
    stop_thread();
    g_sound.paused = g_sound.moving = 0;
    release(g_sound.primary_buffer);
    release(g_sound.stream_buffer);
    release(g_sound.direct_sound);
}

void sound_shutdown() {
    sound_release();
    music_close();
}

void sound_use_silent_output(int on) { dsound_use_virtual(on); }

void sound_follow_wall_clock() {
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_sound.wall_start).count();
    uint64_t due = (uint64_t)(elapsed * SOUND_RATE);
    if (due > g_sound.wall_frames) g_sound.wall_frames += sound_step(due - g_sound.wall_frames, nullptr);
}

size_t sound_step(size_t frames, int16_t* pcm) {
    return dsound_virtual_advance(frames * SOUND_FRAME_BYTES, pcm) / SOUND_FRAME_BYTES;
}

int audio_playing() { return g_sound.playing.load(); }

uint64_t audio_bytes_written() {
    std::lock_guard<std::mutex> g(g_sound.clock_lock);
    return g_sound.bytes_written;
}

int sound_paused() { return g_sound.paused; }

// The music time as the clock will give it next: where it stands, where it
// runs, or, before playback has begun, where it will begin.
static double clock_position() {
    if (g_sound.paused || g_sound.moving || g_sound.playing) return audio_time();
    return music_start_offset();
}

// The ring ramped down and stopped, the thread ended: nothing plays.
static void silence() {
    stop_thread();
    g_sound.stream_buffer->Stop();
}

// As at a start: the ring from its first byte, the music from `seconds`,
// ramped up, the clock standing there until the first fill plays.
static void start_at(double seconds) {
    music_seek((float)seconds);
    g_sound.standing_time = (double)music_start_offset();  // what the clock will start from
    g_sound.moving = 1;
    g_sound.stream_buffer->SetCurrentPosition(0);
    {
        std::lock_guard<std::mutex> g(g_sound.clock_lock);
        g_sound.bytes_written = 0;
        g_sound.write_offset = 0;
    }
    g_sound.fade_in = 1;
    stream_start();
}

void sound_pause() {
    if (g_sound.paused || !g_sound.thread.joinable()) return;
    // Where the music will start again, to the start offset's precision.
    g_sound.standing_time = (double)(float)clock_position();
    g_sound.paused = 1;
    silence();
}

void sound_resume() {
    if (!g_sound.paused) return;
    g_sound.paused = 0;
    start_at(g_sound.standing_time);
}

void sound_seek(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    if (!g_sound.stream_buffer) return;
    if (g_sound.paused) {
        g_sound.standing_time = (double)(float)seconds;
        return;
    }
    if (!g_sound.thread.joinable()) {
        // Not started yet: it will start there.
        music_seek((float)seconds);
        return;
    }
    silence();
    start_at(seconds);
}
