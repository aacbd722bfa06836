// The Ogg Vorbis source. vorbisfile reads the in-memory asset through the
// asset store's four operations, which have exactly its callback shapes; the
// decoder owns the MemFile once opened and frees it through the close call.
#include "audio/music.h"

#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/asset.h"
#include "audio/music_internal.h"

namespace {

struct MusicSource {
    OggVorbis_File decoder;
    MemFile* file;  // owned by the decoder once it is open
    int ready;      // the decoder is open; silence only while 0
    int ended;      // nothing more to decode: silence from here on
    float start_offset;
};

MusicSource g_music;
MusicReadFn g_read = ov_read;

// Leaves at most this much of a fill empty: the streaming thread's next
// refill starts where this one stopped, so nothing is lost.
constexpr int32_t SLACK = 4096;
// A damaged packet costs one error and decoding goes on; a decoder that fails
// this many times in a row will not recover, and spinning on it would stall
// the refill for good.
constexpr int MAX_ERRORS_IN_AROW = 64;

}  // namespace

void music_set_read_fn(MusicReadFn read) { g_read = read ? read : ov_read; }

float music_start_offset() { return g_music.start_offset; }

void music_close() {
    if (g_music.ready) ov_clear(&g_music.decoder);  // closes the MemFile too
    memset(&g_music, 0, sizeof g_music);
}

int music_open(const char* name, float start_seconds) {
    music_close();
    if (!name) return 0;
    if (!std::isfinite(start_seconds) || start_seconds < 0) {
        fprintf(stderr, "music: start time %g s is not a time in the music\n", (double)start_seconds);
        return 0;
    }
    MemFile* file = asset_open(name);
    if (!file) return 0;

    ov_callbacks callbacks;
    callbacks.read_func = asset_read;
    callbacks.seek_func = asset_seek;
    callbacks.close_func = asset_close;
    callbacks.tell_func = asset_tell;
    if (ov_open_callbacks(file, &g_music.decoder, nullptr, 0, callbacks) < 0) {
        // A failed open leaves the data source to us.
        asset_close(file);
        memset(&g_music, 0, sizeof g_music);
        return 0;
    }
    g_music.file = file;
    g_music.ready = 1;

    // The PCM goes to the output as it comes; any other rate or layout would
    // play at the wrong speed or scrambled, and the clock would drift off.
    for (long link = 0; link < ov_streams(&g_music.decoder); ++link) {
        vorbis_info* info = ov_info(&g_music.decoder, (int)link);
        if (!info || info->rate != 44100 || info->channels != 2) {
            fprintf(stderr, "music: \"%s\" is %ld Hz with %d channel(s); it must be 44100 Hz stereo\n", name,
                    info ? info->rate : 0L, info ? info->channels : 0);
            music_close();
            return 0;
        }
    }

    if (start_seconds != 0) {
        g_music.start_offset = start_seconds;
        // Seek to the exact frame: the clock adds start_offset to the frames
        // played, so the sound must begin exactly there.
        ogg_int64_t frame = (ogg_int64_t)std::llround((double)start_seconds * 44100.0);
        ogg_int64_t total = ov_pcm_total(&g_music.decoder, -1);
        if (total >= 0 && frame >= total) {
            fprintf(stderr, "music: start %.3f s is past the end of \"%s\" (%.3f s); playing silence\n",
                    (double)start_seconds, name, (double)total / 44100.0);
            g_music.ended = 1;
        } else if (ov_pcm_seek(&g_music.decoder, frame) != 0) {
            fprintf(stderr, "music: cannot seek \"%s\" to %.3f s\n", name, (double)start_seconds);
        }
    }
    return 1;
}

int32_t music_decode(uint8_t* destination, int32_t length) {
    int32_t filled = 0;
    int errors_in_a_row = 0;
    while (length > SLACK) {
        long n = 0;
        if (g_music.ready && !g_music.ended) {
            int section;
            n = g_read(&g_music.decoder, reinterpret_cast<char*>(destination), length, 0, 2, 1, &section);
        }
        if (n == 0) {
            // End of the music (it does not loop), or nothing open.
            memset(destination, 0, (size_t)length);
            n = length;
        } else if (n < 0) {
            // A hole or a damaged packet: the next pass asks the decoder again.
            printf("error in bitstream\n");
            n = 0;
            if (++errors_in_a_row >= MAX_ERRORS_IN_AROW) {
                fprintf(stderr, "music: the decoder keeps failing; silence from here on\n");
                g_music.ended = 1;
            }
        } else {
            errors_in_a_row = 0;
            if (n > length) n = length;
        }
        filled += (int32_t)n;
        destination += n;
        length -= (int32_t)n;
    }
    return filled;
}
