/*
 * Decodes RAR 2.0 packed data, both the LZ mode and the multimedia (audio) mode, into a 1 MiB ring
 * window held in Rar20State, and computes the standard reflected CRC-32 used to check the output.
 * rar20_unpack drives each member: read_tables builds Huffman codes with build_code, decode turns
 * bits into symbols, and literals, matches (copy_match) and audio bytes (decode_audio) land in the
 * window. Output::flush then copies finished stretches of the window to the caller and into the
 * CRC. The state outlives each call so solid members continue from their predecessor: rar20_init
 * first, rar20_reset to start an independent chain, rar20_free last.
 */
#include "assets/rar_unpack20.h"

#include <cstdlib>
#include <cstring>

namespace {

// Eight tables so the checksum takes eight bytes per step: byte-wise it
// cost more than the unpacking itself.
struct CrcTable {
    uint32_t v[8][256];
    // v[0] is the byte-wise table. v[t][i] is the CRC of byte i followed by t zero bytes, each
    // step advancing one zero byte, so eight lookups fold eight input bytes at once.
    constexpr CrcTable() : v() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            }
            v[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i) {
            for (int t = 1; t < 8; ++t) {
                v[t][i] = (v[t - 1][i] >> 8) ^ v[0][v[t - 1][i] & 0xFF];
            }
        }
    }
};
constexpr CrcTable CRC_TABLE;

// The window size is a power of two (1 << 20), so ring positions are reduced with this mask
// instead of a modulo.
constexpr uint32_t WINDOW_MASK = RAR20_WINDOW_SIZE - 1;
// Lengths for all non-audio codes sit one after another (298 + 48 + 28 = 374 entries). An audio
// table takes 257 per channel, up to 4 * 257 = 1028, which sizes fresh and old_lengths.
constexpr int MAIN_SIZE = 298, DIST_SIZE = 48, LENGTH_SIZE = 28, AUDIO_SIZE = 257;
constexpr int TABLE_SIZE = MAIN_SIZE + DIST_SIZE + LENGTH_SIZE;

// A length slot gives a base plus LENGTH_BITS extra bits. For example, slot 9 is base 10 with 1
// extra bit; main symbols add 3 and length_code symbols add 2 on top.
constexpr uint8_t LENGTH_BASE[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                     24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t LENGTH_BITS[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                     2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// Symbols 261..268 take distance SHORT_BASE + 1 + SHORT_BITS extra bits with a fixed length of 2.
// For example, 263 (index 2) gives 9..16.
constexpr uint8_t SHORT_BASE[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t SHORT_BITS[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct DistTables {
    uint32_t base[48];
    uint8_t bits[48];
    // Slots 0..3 take no extra bits, then (i - 2) / 2 grows by one every two slots up to 15, and
    // slots 34..47 take 16. Base is the running sum of 1 << bits: slots 0..33 cover 131072 values
    // and thirteen 65536-value slots follow, giving 983040 for slot 47.
    constexpr DistTables() : base(), bits() {
        for (int i = 0; i < 48; ++i) {
            bits[i] = static_cast<uint8_t>(i < 4 ? 0 : (i < 34 ? (i - 2) / 2 : 16));
        }
        uint32_t sum = 0;
        for (int i = 0; i < 48; ++i) {
            base[i] = sum;
            sum += 1u << bits[i];
        }
    }
};
constexpr DistTables DIST;
static_assert(DIST.base[47] == 983040);

// MSB-first bit reader. Bytes past the end read as zero, and any consumption
// past the end marks the reader broken, so a cut-off stream is caught without
// touching memory beyond the buffer.
struct BitReader {
    const uint8_t* data;
    size_t size;
    uint64_t pos;  // in bits
    uint64_t end;  // size * 8

    // Loads the three bytes around pos as a 24-bit value and drops the bits after the 16 wanted
    // ones. For example, at pos 13 the value starts at byte 1, offset 5, so it shifts right by 3.
    // Bytes past the buffer count as zero.
    uint32_t peek16() const {
        size_t byte = static_cast<size_t>(pos >> 3);
        uint32_t v;
        if (byte + 3 <= size) {
            v = (uint32_t(data[byte]) << 16) | (uint32_t(data[byte + 1]) << 8) | data[byte + 2];
        } else {
            v = 0;
            for (size_t i = 0; i < 3; ++i) {
                v = (v << 8) | (byte + i < size ? data[byte + i] : 0u);
            }
        }
        return (v >> (8 - (pos & 7))) & 0xFFFF;
    }
    // Reading exactly up to end is allowed; only reading past it counts as an overrun.
    bool overrun() const { return pos > end; }
    uint32_t bits(int n)  // n <= 16
    {
        uint32_t v = peek16() >> (16 - n);
        pos += static_cast<uint64_t>(n);
        return v;
    }
};

// Builds a canonical code from lengths; rejects over-subscribed sets. An
// incomplete set is fine; its unused patterns fail when decoded.
bool build_code(Rar20Huffman* h, const uint8_t* lengths, int n) {
    // Counts codes per length (0..15), ignoring length 0. The Kraft check doubles the free
    // patterns per length and subtracts what is used. For example, three length-1 codes leave 2 -
    // 3 = -1 and are rejected.
    memset(h->count, 0, sizeof h->count);
    for (int i = 0; i < n; ++i) {
        h->count[lengths[i] & 15]++;
    }
    h->count[0] = 0;
    int left = 1;
    for (int len = 1; len < 16; ++len) {
        left <<= 1;
        left -= h->count[len];
        if (left < 0) {
            return false;
        }
    }
    // Canonical codes: the first code of a length is (first + count of the previous length) << 1.
    // Lengths {1,2,2} give first[1] = 0 and first[2] = 2, so the codes are 0, 10 and 11.
    uint32_t code = 0;
    uint16_t index = 0;
    for (int len = 1; len < 16; ++len) {
        code = (code + h->count[len - 1]) << 1;
        h->first[len] = static_cast<uint16_t>(code);
        h->offset[len] = index;
        index = static_cast<uint16_t>(index + h->count[len]);
    }
    // Symbols are placed grouped by length and, within a length, in symbol order, matching the
    // canonical code order.
    uint16_t next[16];
    memcpy(next, h->offset, sizeof next);
    for (int i = 0; i < n; ++i) {
        int len = lengths[i] & 15;
        if (len) {
            h->symbols[next[len]++] = static_cast<uint16_t>(i);
        }
    }
    // Each code of up to FAST_BITS bits fills 2^(FAST_BITS - len) entries; a length-1 code of 0
    // fills entries 0..511. Because len is at least 1, a filled entry is never zero.
    memset(h->fast, 0, sizeof h->fast);
    for (int len = 1; len <= Rar20Huffman::FAST_BITS; ++len) {
        for (int j = 0; j < h->count[len]; ++j) {
            uint32_t c = h->first[len] + static_cast<uint32_t>(j);
            uint16_t sym = h->symbols[h->offset[len] + j];
            int shift = Rar20Huffman::FAST_BITS - len;
            uint32_t lo = c << shift;
            uint32_t hi = lo + (1u << shift);
            for (uint32_t k = lo; k < hi; ++k) {
                h->fast[k] = static_cast<uint16_t>(sym | (len << 9));
            }
        }
    }
    return true;
}

// Returns the symbol, or -1 for a pattern no code was assigned to.
inline int decode(const Rar20Huffman* h, BitReader* br) {
    // The fast path consumes the length stored in the entry. Longer codes are tried by length; the
    // unsigned subtraction wraps when code is below first, so both tests are needed.
    uint32_t v = br->peek16();
    uint16_t e = h->fast[v >> (16 - Rar20Huffman::FAST_BITS)];
    if (e) {
        br->pos += e >> 9;
        return e & 511;
    }
    for (int len = Rar20Huffman::FAST_BITS + 1; len < 16; ++len) {
        uint32_t code = v >> (16 - len);
        uint32_t k = code - h->first[len];
        if (code >= h->first[len] && k < h->count[len]) {
            br->pos += static_cast<uint64_t>(len);
            return h->symbols[h->offset[len] + k];
        }
    }
    return -1;
}

bool read_tables(Rar20State* s, BitReader* br) {
    // Two header bits follow: audio or LZ tables, then whether the new lengths are deltas on the
    // previous ones (a 0 clears the old lengths to zero).
    bool audio = br->bits(1) != 0;
    if (br->bits(1) == 0) {
        memset(s->old_lengths, 0, sizeof s->old_lengths);
    }
    int size = TABLE_SIZE;
    int channels = s->channels;
    if (audio) {
        channels = static_cast<int>(br->bits(2)) + 1;
        // A smaller channel count must not leave the channel cursor out of range.
        if (s->current_channel >= channels) {
            s->current_channel = 0;
        }
        size = AUDIO_SIZE * channels;
    }
    // Nineteen 4-bit lengths define the code used to read all the other lengths.
    uint8_t bit_lengths[19];
    for (int i = 0; i < 19; ++i) {
        bit_lengths[i] = static_cast<uint8_t>(br->bits(4));
    }
    Rar20Huffman bl;
    if (!build_code(&bl, bit_lengths, 19)) {
        return false;
    }
    uint8_t fresh[1028];
    int i = 0;
    while (i < size) {
        // Bits past the end read as zero, so without this check a cut stream could keep decoding
        // zeros.
        if (br->overrun()) {
            return false;
        }
        int sym = decode(&bl, br);
        if (sym < 0) {
            return false;
        }
        if (sym < 16) {
            // Symbols 0..15 add to the previous length modulo 16; for example, an old length of 14
            // and symbol 5 give 3.
            fresh[i] = static_cast<uint8_t>((s->old_lengths[i] + sym) & 15);
            ++i;
        } else if (sym == 16) {
            if (i == 0) {
                return false;
            }
            // Symbol 16 repeats the previous length 3..6 times, 17 writes 3..10 zeros and 18
            // writes 11..138 zeros. All runs are clipped at the table size.
            int n = 3 + static_cast<int>(br->bits(2));
            for (; n > 0 && i < size; --n, ++i) {
                fresh[i] = fresh[i - 1];
            }
        } else {
            int n = sym == 17 ? 3 + static_cast<int>(br->bits(3)) : 11 + static_cast<int>(br->bits(7));
            for (; n > 0 && i < size; --n, ++i) {
                fresh[i] = 0;
            }
        }
    }
    if (br->overrun()) {
        return false;
    }
    // These lengths are the base for deltas in the next table change of the chain.
    memcpy(s->old_lengths, fresh, static_cast<size_t>(size));
    if (audio) {
        for (int c = 0; c < channels; ++c) {
            if (!build_code(&s->audio_code[c], fresh + c * AUDIO_SIZE, AUDIO_SIZE)) {
                return false;
            }
        }
    } else if (!build_code(&s->main_code, fresh, MAIN_SIZE) ||
               !build_code(&s->dist_code, fresh + MAIN_SIZE, DIST_SIZE) ||
               !build_code(&s->length_code, fresh + MAIN_SIZE + DIST_SIZE, LENGTH_SIZE)) {
        return false;
    }
    // The mode and channel count change only once every code has been built.
    s->audio = audio;
    s->channels = channels;
    s->have_tables = true;
    return true;
}

inline int abs_int(int v) { return v < 0 ? -v : v; }

// Per-channel adaptive predictor. It shifts the delta history, predicts the next byte from the
// last byte, weighted deltas and the last delta of any channel (channel_delta), and outputs the
// prediction minus the coded delta modulo 256.
uint8_t decode_audio(Rar20State* s, int delta) {
    Rar20AudioChannel* ch = &s->audio_state[s->current_channel];
    ch->byte_count++;
    ch->d[3] = ch->d[2];
    ch->d[2] = ch->d[1];
    ch->d[1] = ch->last_delta - ch->d[0];
    ch->d[0] = ch->last_delta;
    int predicted = 8 * ch->last_char + ch->k[0] * ch->d[0] + ch->k[1] * ch->d[1] + ch->k[2] * ch->d[2] +
                    ch->k[3] * ch->d[3] + ch->k[4] * s->channel_delta;
    predicted = (predicted >> 3) & 0xFF;
    int out = (predicted - delta) & 0xFF;
    // The coded delta, scaled by 8 like the predictor, is scored against each coefficient nudged
    // up or down. dif[0] is the score with no change.
    int e = static_cast<int8_t>(static_cast<uint8_t>(delta)) * 8;
    ch->dif[0] += static_cast<uint32_t>(abs_int(e));
    ch->dif[1] += static_cast<uint32_t>(abs_int(e - ch->d[0]));
    ch->dif[2] += static_cast<uint32_t>(abs_int(e + ch->d[0]));
    ch->dif[3] += static_cast<uint32_t>(abs_int(e - ch->d[1]));
    ch->dif[4] += static_cast<uint32_t>(abs_int(e + ch->d[1]));
    ch->dif[5] += static_cast<uint32_t>(abs_int(e - ch->d[2]));
    ch->dif[6] += static_cast<uint32_t>(abs_int(e + ch->d[2]));
    ch->dif[7] += static_cast<uint32_t>(abs_int(e - ch->d[3]));
    ch->dif[8] += static_cast<uint32_t>(abs_int(e + ch->d[3]));
    ch->dif[9] += static_cast<uint32_t>(abs_int(e - s->channel_delta));
    ch->dif[10] += static_cast<uint32_t>(abs_int(e + s->channel_delta));
    ch->last_delta = s->channel_delta = static_cast<int8_t>(static_cast<uint8_t>(out - ch->last_char));
    ch->last_char = out;
    // Every 32 bytes the lowest score wins, with dif[0] winning ties. An odd index lowers
    // coefficient (i - 1) / 2 and an even index raises it, keeping each coefficient between -17
    // and 16.
    if ((ch->byte_count & 0x1F) == 0) {
        uint32_t best = ch->dif[0];
        int best_i = 0;
        for (int i = 1; i < 11; ++i) {
            if (ch->dif[i] < best) {
                best = ch->dif[i];
                best_i = i;
            }
        }
        memset(ch->dif, 0, sizeof ch->dif);
        if (best_i > 0) {
            int k = (best_i - 1) / 2;
            if (best_i & 1) {
                if (ch->k[k] >= -16) {
                    ch->k[k]--;
                }
            } else if (ch->k[k] < 16) {
                ch->k[k]++;
            }
        }
    }
    return static_cast<uint8_t>(out);
}

// Output side of one member: bytes land in the window; flush() hands the
// not-yet-seen stretch to the caller's buffer and the running CRC.
struct Output {
    // flushed starts at start and only moves forward, so out + (flushed - start) stays inside the
    // member's unpacked_size bytes.
    Rar20State* s;
    uint64_t start;    // s->written when the member began
    uint64_t limit;    // start + unpacked size
    uint64_t flushed;  // up to here handed on
    uint8_t* out;
    uint32_t crc;

    // Copies in pieces that stop at the window's end. With out null, only the CRC advances, which
    // is how the reader replays earlier members of a solid chain.
    void flush() {
        while (flushed < s->written) {
            uint32_t at = static_cast<uint32_t>(flushed) & WINDOW_MASK;
            uint64_t run = s->written - flushed;
            if (run > RAR20_WINDOW_SIZE - at) {
                run = RAR20_WINDOW_SIZE - at;
            }
            const uint8_t* src = s->window + at;
            if (out) {
                memcpy(out + (flushed - start), src, static_cast<size_t>(run));
            }
            crc = rar_crc32(crc, src, static_cast<size_t>(run));
            flushed += run;
        }
    }
};

// The distance history and last match are updated before validation. old_dist_ptr always points at
// the slot to overwrite next.
inline bool copy_match(Rar20State* s, uint32_t length, uint32_t dist, uint64_t limit) {
    s->old_dist[s->old_dist_ptr] = dist;
    s->old_dist_ptr = (s->old_dist_ptr + 1) & 3;
    s->last_length = length;
    s->last_dist = dist;
    // written counts from the chain start, so a match may reach back into earlier solid members
    // but never before the chain or past this member's limit.
    if (dist == 0 || dist > s->written || length > limit - s->written) {
        return false;
    }
    uint8_t* w = s->window;
    uint32_t dst = static_cast<uint32_t>(s->written) & WINDOW_MASK;
    uint32_t src = (dst - dist) & WINDOW_MASK;
    // Byte-by-byte copying makes overlapping matches repeat; for example, dist 1 with length 5
    // writes the last byte five times.
    for (uint32_t i = 0; i < length; ++i) {
        w[dst] = w[src];
        dst = (dst + 1) & WINDOW_MASK;
        src = (src + 1) & WINDOW_MASK;
    }
    s->written += length;
    return true;
}

}  // namespace

uint32_t rar_crc32(uint32_t crc, const uint8_t* data, size_t length) {
    // Inverting on entry and exit lets calls chain: feeding the result of one buffer into the next
    // gives the CRC of both together.
    crc = ~crc;
    const auto& t = CRC_TABLE.v;
    while (length >= 8) {
        // The first four bytes are mixed with the running CRC and use tables 7..4. The next four
        // have no CRC bits left over and use tables 3..0 directly.
        uint32_t lo = crc ^ (uint32_t(data[0]) | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16) |
                             (uint32_t(data[3]) << 24));
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][data[4]] ^
              t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
        data += 8;
        length -= 8;
    }
    while (length--) {
        crc = t[0][(crc ^ *data++) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

int rar20_init(Rar20State* state) {
    memset(state, 0, sizeof *state);
    // The window is allocated once here; rar20_reset keeps the pointer while zeroing everything
    // else.
    state->window = static_cast<uint8_t*>(calloc(RAR20_WINDOW_SIZE, 1));
    if (!state->window) {
        return 0;
    }
    rar20_reset(state);
    return 1;
}

void rar20_free(Rar20State* state) {
    free(state->window);
    state->window = nullptr;
}

// Clears tables, distance history, audio state and written, then sets one channel. The window
// bytes stay, but with written at 0 copy_match refuses any distance into them.
void rar20_reset(Rar20State* state) {
    uint8_t* window = state->window;
    memset(state, 0, sizeof *state);
    state->window = window;
    state->channels = 1;
}

int rar20_unpack(Rar20State* s, const uint8_t* packed, size_t packed_size, uint32_t unpacked_size, uint8_t* out,
                 uint32_t* crc, bool more_follow) {
    BitReader br{packed, packed_size, 0, static_cast<uint64_t>(packed_size) * 8};
    // The member occupies written..written + unpacked_size of the chain's output, and its CRC
    // starts from 0.
    Output o{s, s->written, s->written + unpacked_size, s->written, out, 0};
    *crc = 0;
    // Tables are read on entry only if the chain has none yet, since solid successors reuse their
    // predecessor's. An empty member reads nothing.
    if (!s->have_tables && unpacked_size > 0 && !read_tables(s, &br)) {
        return 0;
    }
    // Flushing well before the ring wraps keeps unseen bytes from being overwritten.
    constexpr uint64_t FLUSH_AT = RAR20_WINDOW_SIZE / 2;
    uint8_t* w = s->window;
    while (s->written < o.limit) {
        if (br.overrun()) {
            return 0;
        }
        if (s->written - o.flushed >= FLUSH_AT) {
            o.flush();
        }
        if (s->audio) {
            int sym = decode(&s->audio_code[s->current_channel], &br);
            if (sym < 0) {
                return 0;
            }
            // In audio mode, symbol 256 is a table change; otherwise each symbol is a delta for
            // the current channel, and channels rotate byte by byte.
            if (sym == 256) {
                if (!read_tables(s, &br)) {
                    return 0;
                }
                continue;
            }
            w[static_cast<uint32_t>(s->written) & WINDOW_MASK] = decode_audio(s, sym);
            s->written++;
            if (++s->current_channel >= s->channels) {
                s->current_channel = 0;
            }
            continue;
        }
        int sym = decode(&s->main_code, &br);
        if (sym < 0) {
            return 0;
        }
        if (sym < 256) {
            w[static_cast<uint32_t>(s->written) & WINDOW_MASK] = static_cast<uint8_t>(sym);
            s->written++;
            continue;
        }
        uint32_t length, dist;
        // Symbols 270..297 give length slot sym - 270 plus 3, then a distance from dist_code. For
        // example, 279 with 1 extra bit gives 13 or 14, one more from distance 0x2000 and another
        // from 0x40000.
        if (sym >= 270) {
            int i = sym - 270;
            length = LENGTH_BASE[i] + 3u + (LENGTH_BITS[i] ? br.bits(LENGTH_BITS[i]) : 0u);
            int d = decode(&s->dist_code, &br);
            if (d < 0) {
                return 0;
            }
            dist = DIST.base[d] + 1u + (DIST.bits[d] ? br.bits(DIST.bits[d]) : 0u);
            length += (dist >= 0x2000) + (dist >= 0x40000);
        } else if (sym == 269) {
            if (!read_tables(s, &br)) {
                return 0;
            }
            continue;
        } else if (sym == 256) {
            if (s->last_dist == 0) {
                return 0;
            }
            length = s->last_length;
            dist = s->last_dist;
        } else if (sym < 261) {
            dist = s->old_dist[(s->old_dist_ptr - static_cast<unsigned>(sym - 256)) & 3];
            if (dist == 0) {
                return 0;
            }
            int l = decode(&s->length_code, &br);
            if (l < 0) {
                return 0;
            }
            length = LENGTH_BASE[l] + 2u + (LENGTH_BITS[l] ? br.bits(LENGTH_BITS[l]) : 0u);
            length += (dist >= 0x101) + (dist >= 0x2000) + (dist >= 0x40000);
        } else {
            int i = sym - 261;
            dist = SHORT_BASE[i] + 1u + br.bits(SHORT_BITS[i]);
            length = 2;
        }
        if (!copy_match(s, length, dist, o.limit)) {
            return 0;
        }
    }
    // The final symbol may have consumed zero bits from past the end.
    if (br.overrun()) {
        return 0;
    }
    o.flush();
    // A solid successor's table change may trail this member's data.
    if (more_follow) {
        uint64_t byte = (br.pos + 7) >> 3;
        if (byte + 5 <= packed_size) {
            BitReader probe = br;
            int sym = decode(s->audio ? &s->audio_code[s->current_channel] : &s->main_code, &probe);
            if (sym == (s->audio ? 256 : 269)) {
                if (!read_tables(s, &probe)) {
                    return 0;
                }
            }
        }
    }
    *crc = o.crc;
    return 1;
}
