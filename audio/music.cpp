// The Ogg Vorbis source. vorbisfile reads the in-memory asset through the
// asset store's four operations, which have exactly its callback shapes; the
// decoder owns the MemFile once opened and frees it through the close call.
#include "audio/music.h"

#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/load_error.h"
#include "assets/reader.h"
#include "audio/music_internal.h"
#include "platform/sound_format.h"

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

// What vorbisfile may be handed. Its seeking bisects the file and trusts the
// page structure it finds there; a damaged file (a cut-off page, streams
// spliced into one another, pages out of order) can make it corrupt memory
// inside the library, where nothing of ours could catch it. So the whole
// file is checked first, as the encoder writes it: whole pages back to back
// from the first byte to the last, every checksum right, and one stream after
// another (chained), each from its first page to its last under one serial
// number, its pages numbered without gaps and its positions never going back.
// Returns 1, or 0 with a record of what was wrong.
int pages_well_formed(const char* name, const uint8_t* data, size_t size) {
    constexpr size_t HEADER = 27;
    constexpr uint8_t CONTINUED = 1, FIRST = 2, LAST = 4;
    size_t at = 0;
    bool in_stream = false;
    uint32_t serial = 0, sequence = 0;
    int64_t granule = 0;
    long streams = 0;
    while (at < size) {
        const uint8_t* page = data + at;
        size_t left = size - at;
        if (left < HEADER || memcmp(page, "OggS", 4) != 0 || page[4] != 0) {
            load_error_set(name, "no Ogg page where one should start, at byte %zu", at);
            return 0;
        }
        size_t header = HEADER + page[26];
        size_t body = 0;
        if (left >= header)
            for (size_t i = HEADER; i < header; i++) body += page[i];
        if (left < header || left - header < body) {
            load_error_set(name, "the Ogg page at byte %zu runs past the end of the file", at);
            return 0;
        }
        uint8_t copy[HEADER + 255];
        memcpy(copy, page, header);
        ogg_page check = {copy, (long)header, const_cast<uint8_t*>(page + header), (long)body};
        ogg_page_checksum_set(&check);
        if (memcmp(copy + 22, page + 22, 4) != 0) {
            load_error_set(name, "the Ogg page at byte %zu fails its checksum", at);
            return 0;
        }
        uint8_t flags = page[5];
        int64_t position;
        uint32_t page_serial, page_sequence;
        memcpy(&position, page + 6, 8);
        memcpy(&page_serial, page + 14, 4);
        memcpy(&page_sequence, page + 18, 4);
        if (flags & FIRST) {
            if (in_stream || (flags & CONTINUED) || (streams > 0 && page_serial == serial)) {
                load_error_set(name, "a stream starts inside another at byte %zu", at);
                return 0;
            }
            in_stream = true;
            streams++;
            serial = page_serial;
            granule = 0;
        } else if (!in_stream || page_serial != serial || page_sequence != sequence + 1) {
            load_error_set(name, "the Ogg page at byte %zu does not follow the page before it", at);
            return 0;
        }
        if (position != -1) {
            if (position < granule) {
                load_error_set(name, "the Ogg page at byte %zu goes back in time", at);
                return 0;
            }
            granule = position;
        }
        sequence = page_sequence;
        if (flags & LAST) in_stream = false;
        at += header + body;
    }
    if (streams == 0) {
        load_error_set(name, size ? "no Ogg stream in the file" : "the file is empty");
        return 0;
    }
    return 1;
}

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
        load_error_set(name, "start time %g s is not a time in the music", (double)start_seconds);
        return 0;
    }
    Reader reader;
    if (!reader_open(&reader, name, "")) return 0;
    MemFile* file = reader.file;
    if (!pages_well_formed(name, file->data, (size_t)file->size)) {
        asset_close(file);
        return 0;
    }

    ov_callbacks callbacks;
    callbacks.read_func = asset_read;
    callbacks.seek_func = asset_seek;
    callbacks.close_func = asset_close;
    callbacks.tell_func = asset_tell;
    int opened = ov_open_callbacks(file, &g_music.decoder, nullptr, 0, callbacks);
    if (opened < 0) {
        load_error_set(name, "not an Ogg Vorbis stream vorbisfile can open (error %d)", opened);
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
        if (!info || info->rate != (long)SOUND_RATE || info->channels != (int)SOUND_CHANNELS) {
            load_error_set(name, "%ld Hz with %d channel(s); the music must be 44100 Hz stereo", info ? info->rate : 0L,
                           info ? info->channels : 0);
            music_close();
            return 0;
        }
    }

    if (start_seconds != 0) music_seek(start_seconds);
    return 1;
}

int music_seek(float seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return 0;
    g_music.start_offset = seconds;
    g_music.ended = 0;
    if (!g_music.ready) return 1;  // nothing open: silence from anywhere
    // Seek to the exact frame: the clock adds start_offset to the frames
    // played, so the sound must begin exactly there.
    ogg_int64_t frame = (ogg_int64_t)std::llround((double)seconds * SOUND_RATE);
    ogg_int64_t total = ov_pcm_total(&g_music.decoder, -1);
    if (total >= 0 && frame >= total) {
        fprintf(stderr, "music: %.3f s is past the end of the music (%.3f s); playing silence\n", (double)seconds,
                (double)total / SOUND_RATE);
        g_music.ended = 1;
    } else if (ov_pcm_seek(&g_music.decoder, frame) != 0) {
        fprintf(stderr, "music: cannot seek to %.3f s\n", (double)seconds);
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
