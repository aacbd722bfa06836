// Decoder for the RAR 2.0 compression method (LZ with Huffman tables and the
// multimedia/audio mode). Internal to the archive reader.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t rar_crc32(uint32_t crc, const uint8_t* data, size_t length);

struct Rar20Huffman {
    // Codes of up to FAST_BITS bits resolve with one lookup: entry = symbol | length << 9,
    // 0 = longer code (or none).
    static constexpr int FAST_BITS = 10;
    uint16_t fast[1 << FAST_BITS];
    uint16_t count[16];     // codes per length
    uint16_t first[16];     // first code of each length
    uint16_t offset[16];    // index of that code's symbol in symbols[]
    uint16_t symbols[298];  // symbols ordered by code
};

struct Rar20AudioChannel {
    int k[5];
    int d[4];
    int last_delta;
    int last_char;
    uint32_t dif[11];
    uint32_t byte_count;
};

struct Rar20State {
    uint8_t* window;   // 1 MiB ring, carried along a solid chain
    uint64_t written;  // bytes produced since the chain began
    bool have_tables;
    bool audio;
    int channels;
    int current_channel;
    int channel_delta;
    uint8_t old_lengths[1028];
    uint32_t old_dist[4];
    unsigned old_dist_ptr;
    uint32_t last_length;
    uint32_t last_dist;
    Rar20AudioChannel audio_state[4];
    Rar20Huffman main_code, dist_code, length_code;
    Rar20Huffman audio_code[4];
};

constexpr uint32_t RAR20_WINDOW_SIZE = 1u << 20;

// Allocates the window; returns 0 when memory is short.
int rar20_init(Rar20State* state);
void rar20_free(Rar20State* state);
// Starts a new chain (a non-solid member).
void rar20_reset(Rar20State* state);

// Decodes one member of exactly `unpacked_size` bytes from `packed`. The bytes
// go to `out` when it is not null; *crc receives their CRC-32 either way.
// `more_follow` says a solid successor may need a table change that trails
// this member's data. Returns 1 on success, 0 on malformed data.
int rar20_unpack(Rar20State* state, const uint8_t* packed, size_t packed_size, uint32_t unpacked_size, uint8_t* out,
                 uint32_t* crc, bool more_follow);
