/*
 * Builds a RAR 2.0 archive in memory. Each compressed member's bytes are appended to a shared
 * history buffer, split into LZ and audio segments, and coded by one Encoder. That encoder's
 * tables, recent-distance ring and audio predictors carry over between members of a solid chain.
 * rarw_build checks every member first, then writes the main header and, for each member, runs
 * encoder blocks and emits a file header whose CRC fix_crc patches in. A member with
 * tables_trail_previous makes the encoder cut the stream just after its first tables, so the
 * previous member is emitted only then, with the cut bytes as its data.
 */
#include "tools/rarwriter/rarwriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <queue>

namespace {

// ---------------------------------------------------------------- checksums

struct CrcTable {
    // v[i] is the CRC of the single byte i, worked bit by bit with the reflected CRC-32
    // polynomial, so crc_update can consume one byte per lookup.
    uint32_t v[256];
    CrcTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                // Each round shifts right and folds in the polynomial when the dropped low bit was
                // set; eight rounds per entry.
                c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0u);
            }
            v[i] = c;
        }
    }
};

// The value is complemented on entry and exit, so passing an earlier result continues that CRC and
// passing 0 starts a fresh one. With n of 0 the input crc comes back unchanged.
uint32_t crc_update(uint32_t crc, const uint8_t* p, size_t n) {
    // A function-local static, so the table is built once, on first use.
    static const CrcTable table;
    crc = ~crc;
    while (n--) {
        // The low byte of the running CRC xor the input byte picks the entry, and the remaining
        // bits shift down by a byte.
        crc = table.v[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

// ---------------------------------------------------------------- bits out

struct BitWriter {
    // Completed bytes, filled from their high bit down.
    std::vector<uint8_t> bytes;
    uint32_t acc = 0;
    int used = 0;  // bits waiting in acc

    // Writes the low n bits of value, most significant first; higher bits of value are ignored and
    // n of 0 writes nothing.
    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc = (acc << 1) | ((value >> i) & 1);
            if (++used == 8) {
                bytes.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                used = 0;
            }
        }
    }
    // Pads with zero bits to a byte boundary. Bits still in acc are not in bytes, so callers align
    // before taking bytes or they would be dropped.
    void align() {
        if (used) {
            put(0, 8 - used);
        }
    }
};

// ---------------------------------------------------------------- Huffman

struct Code {
    // Per symbol, 0 meaning the symbol has no code.
    std::vector<uint8_t> length;
    std::vector<uint16_t> bits;
};

// Code lengths of at most `limit` bits for the given frequencies. A table
// with a single used symbol gets a partner so every code set is complete.
std::vector<uint8_t> huffman_lengths(std::vector<uint32_t> freq, int limit) {
    size_t n = freq.size();
    std::vector<uint8_t> len(n, 0);
    size_t used = 0;
    for (uint32_t f : freq) {
        used += f != 0;
    }
    // No used symbols: every length stays 0, so make_code gives no codes at all.
    if (used == 0) {
        return len;
    }
    // Example: if only symbol 5 is used, len[5] and len[0] become 1; if only symbol 0 is used, its
    // partner is symbol 1.
    if (used == 1) {
        for (size_t i = 0; i < n; ++i) {
            if (freq[i]) {
                len[i] = 1;
                len[i == 0 ? 1 : 0] = 1;
                return len;
            }
        }
    }
    // Rebuilds until the deepest leaf fits the limit. Each failed round halves every nonzero
    // frequency, rounding up so none drops to zero, which flattens the weights and shortens the
    // longest code: 1 and 1000 become 1 and 500.
    for (;;) {
        // Plain Huffman over a node pool; depth of each leaf is its length.
        struct Node {
            uint64_t weight;
            int parent;
        };
        std::vector<Node> nodes;
        using Item = std::pair<uint64_t, int>;
        // A min-heap on weight, with ties broken by node index.
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
        std::vector<int> leaf(n, -1);
        for (size_t i = 0; i < n; ++i) {
            if (freq[i]) {
                leaf[i] = static_cast<int>(nodes.size());
                nodes.push_back({freq[i], -1});
                heap.push({freq[i], leaf[i]});
            }
        }
        // The two lightest items merge under a new node appended after them, so a parent's index
        // is always above its children's.
        while (heap.size() > 1) {
            Item a = heap.top();
            heap.pop();
            Item b = heap.top();
            heap.pop();
            int p = static_cast<int>(nodes.size());
            nodes.push_back({a.first + b.first, -1});
            nodes[a.second].parent = p;
            nodes[b.second].parent = p;
            heap.push({a.first + b.first, p});
        }
        int deepest = 0;
        for (size_t i = 0; i < n; ++i) {
            if (leaf[i] < 0) {
                continue;
            }
            // Depth counts parent links up to the root, the one node whose parent stays -1.
            int d = 0;
            for (int k = leaf[i]; nodes[k].parent >= 0; k = nodes[k].parent) {
                ++d;
            }
            len[i] = static_cast<uint8_t>(d);
            deepest = std::max(deepest, d);
        }
        if (deepest <= limit) {
            return len;
        }
        for (uint32_t& f : freq) {
            if (f) {
                f = (f + 1) / 2;
            }
        }
    }
}

// Canonical codes: by increasing length, then by symbol.
Code make_code(const std::vector<uint8_t>& length) {
    Code c;
    c.length = length;
    c.bits.assign(length.size(), 0);
    // Counts of each length 0..16.
    uint32_t count[17] = {};
    for (uint8_t l : length) {
        count[l]++;
    }
    // Unused symbols must not take up code space.
    count[0] = 0;
    uint32_t next[17] = {};
    uint32_t code = 0;
    // next[l] is the first code of length l: the previous length's first code plus its count,
    // shifted one bit longer. Example lengths {2,1,3,3}: next is 0, 2, 6 for lengths 1..3, giving
    // codes 10, 0, 110, 111.
    for (int l = 1; l <= 16; ++l) {
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    // Symbols of equal length take consecutive codes in symbol order.
    for (size_t i = 0; i < length.size(); ++i) {
        if (length[i]) {
            c.bits[i] = static_cast<uint16_t>(next[length[i]]++);
        }
    }
    return c;
}

// A symbol whose length is 0 writes nothing, so every symbol emitted must have had a nonzero count
// when its table was built.
void put_symbol(BitWriter* bw, const Code& c, int sym) {
    bw->put(c.bits[static_cast<size_t>(sym)], c.length[static_cast<size_t>(sym)]);
}

// ---------------------------------------------------------------- method tables

constexpr int MAIN_SIZE = 298, DIST_SIZE = 48, LENGTH_SIZE = 28, AUDIO_SIZE = 257;
constexpr int SYM_REPEAT = 256, SYM_OLD = 257, SYM_SHORT = 261, SYM_TABLES = 269, SYM_MATCH = 270;

// Slot i covers LENGTH_BASE[i] up to LENGTH_BASE[i] + 2^LENGTH_BITS[i] - 1; the last slot covers
// 224..255.
constexpr uint32_t LENGTH_BASE[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                      24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr int LENGTH_BITS[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// Slots for distance-1 in 0..255. For example, distance 10 gives v 9, which is slot 2 (base 8, 3
// bits) with extra 1.
constexpr uint32_t SHORT_BASE[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr int SHORT_BITS[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Slots 0..3 are single distances, then bit counts grow by one every two slots up to 15 at slots
// 32 and 33, and slots 34..47 carry 16 bits each. Each base is the total size of the slots before
// it.
struct DistTable {
    uint32_t base[48];
    int bits[48];
    DistTable() {
        uint32_t sum = 0;
        for (int i = 0; i < 48; ++i) {
            bits[i] = i < 4 ? 0 : (i < 34 ? (i - 2) / 2 : 16);
            base[i] = sum;
            sum += 1u << bits[i];
        }
    }
};
const DistTable DIST;

// Searches down from the top for the last slot whose base is at most v; v 9 gives slot 8 (base 8,
// 1 bit) with extra 1.
int length_slot(uint32_t v)  // v in 0..255
{
    int i = 27;
    while (LENGTH_BASE[i] > v) {
        --i;
    }
    return i;
}

// Same search over the distance bases. For example, v 4999 gives slot 24 (base 4096, 11 bits) with
// extra 903.
int dist_slot(uint32_t v)  // v = distance - 1
{
    int i = 47;
    while (DIST.base[i] > v) {
        --i;
    }
    return i;
}

// The largest distance searched. It equals PREV_MASK, so a chain slot is only followed within the
// span it can still hold.
constexpr uint32_t MAX_DISTANCE = (1u << 20) - 1;
// Upper bound of limit in parse_lz.
constexpr uint32_t MAX_MATCH = 258;

// ---------------------------------------------------------------- encoder

struct AudioChannel {
    // Per channel: k holds five adaptive weights, d the last deltas and their differences, and dif
    // the summed error of eleven candidate weight tweaks. byte_count sets the 32-byte adaptation
    // step.
    int k[5];
    int d[4];
    int last_delta;
    int last_char;
    uint32_t dif[11];
    uint32_t byte_count;
};

struct AudioState {
    AudioChannel ch[4];
    // The latest byte change of whichever channel stepped last, an input shared by all channels.
    int channel_delta;
};

int iabs(int v) { return v < 0 ? -v : v; }

// Advances the predictor exactly as an unpacker does and returns the delta
// that makes it produce `byte`.
int audio_step(AudioState* s, int channel, uint8_t byte) {
    AudioChannel* c = &s->ch[channel];
    c->byte_count++;
    c->d[3] = c->d[2];
    c->d[2] = c->d[1];
    c->d[1] = c->last_delta - c->d[0];
    c->d[0] = c->last_delta;
    // The weighted prediction is scaled by 8, then shifted back and masked to a byte.
    int p = 8 * c->last_char + c->k[0] * c->d[0] + c->k[1] * c->d[1] + c->k[2] * c->d[2] + c->k[3] * c->d[3] +
            c->k[4] * s->channel_delta;
    p = (p >> 3) & 0xFF;
    // The unpacker takes p minus delta to get byte. Example: p 100 and byte 90 give delta 10.
    int delta = (p - byte) & 0xFF;
    // The signed delta scaled to the same units as the inputs; each tweak is scored against it.
    int e = static_cast<int8_t>(static_cast<uint8_t>(delta)) * 8;
    const int others[10] = {c->d[0],  -c->d[0], c->d[1],  -c->d[1],         c->d[2],
                            -c->d[2], c->d[3],  -c->d[3], s->channel_delta, -s->channel_delta};
    // dif[0] scores the current weights. dif[2j+1], e minus input j, scores lowering weight j, and
    // dif[2j+2], e plus it, scores raising it; input 4 is channel_delta.
    c->dif[0] += static_cast<uint32_t>(iabs(e));
    for (int i = 0; i < 10; ++i) {
        c->dif[i + 1] += static_cast<uint32_t>(iabs(e - others[i]));
    }
    // The signed change from this channel's previous byte, also handed to the next channel through
    // channel_delta.
    c->last_delta = s->channel_delta = static_cast<int8_t>(static_cast<uint8_t>(byte - c->last_char));
    c->last_char = byte;
    // Every 32 bytes the lowest score wins. Ties keep the lower index, so dif[0] wins ties and
    // leaves the weights alone, and weights stay within -17..16.
    if ((c->byte_count & 31) == 0) {
        int best = 0;
        for (int i = 1; i < 11; ++i) {
            if (c->dif[i] < c->dif[best]) {
                best = i;
            }
        }
        std::fill(std::begin(c->dif), std::end(c->dif), 0u);
        if (best) {
            int& k = c->k[(best - 1) / 2];
            if (best & 1) {
                if (k >= -16) {
                    --k;
                }
            } else if (k < 16) {
                ++k;
            }
        }
    }
    return delta;
}

// One LZ-mode code, with everything needed to emit it once tables exist.
struct LzSym {
    uint16_t main;
    int8_t aux;  // length-table symbol (old-distance form) or distance symbol (long form), -1 none
    // Counts of extra bits that follow the codes for extra1 and extra2.
    uint8_t extra1_bits;
    uint8_t extra2_bits;
    uint32_t extra1;  // length extra (long and old-distance forms) or short-distance extra
    uint32_t extra2;  // distance extra (long form)
};

// One chain's coder state. hist grows by every member's bytes and the hash chains index it for
// match search, while tables, recent distances, last match and audio predictors mirror the
// unpacker at the same point.
struct Encoder {
    BitWriter bw;
    std::vector<uint8_t> hist;  // the chain's output so far: what the window holds
    // Hash chains over hist for finding matches.
    static constexpr int HASH_BITS = 16;
    // Latest position for each 3-byte hash, -1 for none.
    std::vector<int32_t> head;
    std::vector<int32_t> prev;  // indexed by position & PREV_MASK
    static constexpr uint32_t PREV_MASK = (1u << 20) - 1;
    size_t hashed = 0;  // positions below this are in the chains

    bool have_tables = false;
    bool audio = false;
    int channels = 1;
    int current_channel = 0;
    // The last table lengths sent. 1028 holds four audio channels of 257, more than the 374 LZ
    // entries, and new tables are coded as differences mod 16 against these.
    uint8_t old_lengths[1028] = {};
    // The last four match distances; ring_ptr is the next slot to write.
    uint32_t ring[4] = {};
    unsigned ring_ptr = 0;
    uint32_t last_length = 0, last_dist = 0;
    AudioState audio_state{};
    // Set for each member. send_tables then ends the current stream right after its tables and
    // moves those bytes to cut_bytes.
    bool cut_after_tables = false;
    std::vector<uint8_t> cut_bytes;
    Code main_code, dist_code, length_code;
    Code audio_code[4];

    std::vector<int32_t> last_pair;  // latest position of each two-byte pair

    // Each table is allocated once here and reused across chains.
    Encoder() : head(1u << HASH_BITS, -1), prev(PREV_MASK + 1, -1), last_pair(1u << 16, -1) {}

    // prev needs no clearing: a position enters a chain only through hash_up_to, which writes its
    // prev slot at the same time.
    void reset_chain() {
        hist.clear();
        std::fill(head.begin(), head.end(), -1);
        std::fill(last_pair.begin(), last_pair.end(), -1);
        hashed = 0;
        have_tables = false;
        audio = false;
        channels = 1;
        current_channel = 0;
        std::fill(std::begin(old_lengths), std::end(old_lengths), 0);
        std::fill(std::begin(ring), std::end(ring), 0u);
        ring_ptr = 0;
        last_length = last_dist = 0;
        audio_state = AudioState{};
    }

    static uint32_t hash3(const uint8_t* p) {
        uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        // A multiplicative hash that keeps the top HASH_BITS bits of the product.
        return (v * 2654435761u) >> (32 - HASH_BITS);
    }

    // Adds positions in increasing order, stopping two bytes before the end of hist since a hash
    // needs three. The increasing order is what the chain walk's next >= cand test relies on.
    void hash_up_to(size_t end) {
        for (; hashed < end && hashed + 3 <= hist.size(); ++hashed) {
            last_pair[(hist[hashed] << 8) | hist[hashed + 1]] = static_cast<int32_t>(hashed);
            uint32_t h = hash3(&hist[hashed]);
            prev[hashed & PREV_MASK] = head[h];
            head[h] = static_cast<int32_t>(hashed);
        }
    }

    // Compares bytes at pos with those dist back, up to limit. When dist is shorter than the
    // length they overlap and are compared one by one, as an LZ copy replays them.
    size_t match_length(size_t pos, uint32_t dist, size_t limit) const {
        size_t n = 0;
        const uint8_t* a = &hist[pos];
        const uint8_t* b = a - dist;
        while (n < limit && a[n] == b[n]) {
            ++n;
        }
        return n;
    }

    // Which code would carry this match now, if any: 0 none, else the main symbol family.
    int match_form(uint32_t len, uint32_t dist, int* ring_index) const {
        if (len == last_length && dist == last_dist) {
            return SYM_REPEAT;
        }
        // Only the newest ring entry equal to dist is tried. If its length does not fit the
        // old-distance form, the search falls through to the short and long forms.
        for (int i = 0; i < 4; ++i) {
            if (ring[(ring_ptr - 1 - static_cast<unsigned>(i)) & 3] == dist && dist != 0) {
                // Longer distances raise the minimum length: dist 0x3000 needs at least 4, and
                // len-4 goes through the length table.
                uint32_t bonus = (dist >= 0x101) + (dist >= 0x2000) + (dist >= 0x40000);
                if (len >= 2 + bonus && len - 2 - bonus <= 255) {
                    *ring_index = i;
                    return SYM_OLD;
                }
                break;
            }
        }
        // Two-byte matches only reach 256 back; a two-byte match farther away gets no form.
        if (len == 2 && dist <= 256) {
            return SYM_SHORT;
        }
        // The long form has no 0x101 step: dist 0x50000 needs length 5 or more.
        uint32_t bonus = (dist >= 0x2000) + (dist >= 0x40000);
        if (len >= 3 + bonus && len - 3 - bonus <= 255) {
            return SYM_MATCH;
        }
        return 0;
    }

    // Every form, repeats included, updates the ring and last match alike, as the unpacker does.
    void note_match(uint32_t len, uint32_t dist) {
        ring[ring_ptr] = dist;
        ring_ptr = (ring_ptr + 1) & 3;
        last_length = len;
        last_dist = dist;
    }

    // Greedy parse of hist[from, to) into codes; the ring and last match are
    // updated as the unpacker will update them.
    void parse_lz(size_t from, size_t to, std::vector<LzSym>* out) {
        size_t pos = from;
        while (pos < to) {
            size_t limit = std::min<size_t>(MAX_MATCH, to - pos);
            uint32_t best_len = 0, best_dist = 0;
            // The recent distances first: they cost the least.
            for (int i = 0; i < 4 && limit >= 2; ++i) {
                uint32_t d = ring[(ring_ptr - 1 - static_cast<unsigned>(i)) & 3];
                // A distance beyond pos would reach before the chain's start.
                if (d == 0 || d > pos) {
                    continue;
                }
                uint32_t l = static_cast<uint32_t>(match_length(pos, d, limit));
                int ri;
                if (l > best_len && match_form(l, d, &ri)) {
                    best_len = l;
                    best_dist = d;
                }
            }
            // The hash search needs three bytes and walks at most 48 candidates, nearest first.
            if (limit >= 3) {
                hash_up_to(pos);
                int32_t cand = head[hash3(&hist[pos])];
                for (int depth = 0; cand >= 0 && depth < 48; ++depth) {
                    uint32_t d = static_cast<uint32_t>(pos - static_cast<size_t>(cand));
                    // Chains run toward older positions, so everything after this is farther
                    // still.
                    if (d > MAX_DISTANCE) {
                        break;
                    }
                    uint32_t l = static_cast<uint32_t>(match_length(pos, d, limit));
                    int ri;
                    // A longer match, or as long but nearer (fewer extra bits).
                    if (l > best_len + (d > best_dist && best_dist ? 1 : 0) && match_form(l, d, &ri)) {
                        best_len = l;
                        best_dist = d;
                        // A match as long as limit cannot be beaten.
                        if (l == limit) {
                            break;
                        }
                    }
                    int32_t next = prev[static_cast<size_t>(cand) & PREV_MASK];
                    if (next >= cand) {
                        break;  // slot reused by a newer position
                    }
                    cand = next;
                }
            }
            if (best_len < 2 && limit >= 3) {
                // A near two-byte match is still cheaper than two literals.
                int32_t p2 = last_pair[(hist[pos] << 8) | hist[pos + 1]];
                // last_pair holds only positions already hashed, all before pos, and its entry is
                // the nearest one.
                if (p2 >= 0 && pos - static_cast<size_t>(p2) <= 256) {
                    best_len = 2;
                    best_dist = static_cast<uint32_t>(pos - static_cast<size_t>(p2));
                }
            }
            if (best_len < 2) {
                // A literal's main symbol is the byte itself.
                out->push_back(LzSym{hist[pos], -1, 0, 0, 0, 0});
                ++pos;
                continue;
            }
            int ri = 0;
            // Recomputed for the chosen match to get its form and ring index. It is never 0, since
            // candidates were kept only with a form and a pair within 256 has the short form.
            int form = match_form(best_len, best_dist, &ri);
            LzSym s{};
            s.aux = -1;
            if (form == SYM_REPEAT) {
                s.main = SYM_REPEAT;
            } else if (form == SYM_OLD) {
                // The ring index counts back from the newest distance: 0 is the last one used.
                s.main = static_cast<uint16_t>(SYM_OLD + ri);
                uint32_t bonus = (best_dist >= 0x101) + (best_dist >= 0x2000) + (best_dist >= 0x40000);
                uint32_t v = best_len - 2 - bonus;
                int slot = length_slot(v);
                s.aux = static_cast<int8_t>(slot);
                s.extra1_bits = static_cast<uint8_t>(LENGTH_BITS[slot]);
                s.extra1 = v - LENGTH_BASE[slot];
            } else if (form == SYM_SHORT) {
                uint32_t v = best_dist - 1;
                int slot = 7;
                while (SHORT_BASE[slot] > v) {
                    --slot;
                }
                s.main = static_cast<uint16_t>(SYM_SHORT + slot);
                s.extra1_bits = static_cast<uint8_t>(SHORT_BITS[slot]);
                s.extra1 = v - SHORT_BASE[slot];
            } else {
                uint32_t bonus = (best_dist >= 0x2000) + (best_dist >= 0x40000);
                // Example: length 10 at distance 5000 gives bonus 0, v 7, length slot 7 with no
                // extra bits, then distance slot 24 with extra 903.
                uint32_t v = best_len - 3 - bonus;
                int slot = length_slot(v);
                s.main = static_cast<uint16_t>(SYM_MATCH + slot);
                s.extra1_bits = static_cast<uint8_t>(LENGTH_BITS[slot]);
                s.extra1 = v - LENGTH_BASE[slot];
                int ds = dist_slot(best_dist - 1);
                s.aux = static_cast<int8_t>(ds);
                s.extra2_bits = static_cast<uint8_t>(DIST.bits[ds]);
                s.extra2 = best_dist - 1 - DIST.base[ds];
            }
            // Updated only after the symbol is built, because the form was chosen against the
            // state before this match.
            note_match(best_len, best_dist);
            out->push_back(s);
            pos += best_len;
        }
    }

    // Sends a full set of tables (lengths coded against the previous ones),
    // preceded by the table-change code when tables are already in force.
    void send_tables(const std::vector<uint8_t>& lengths, bool to_audio, int new_channels) {
        if (have_tables) {
            if (audio) {
                put_symbol(&bw, audio_code[current_channel], 256);
            } else {
                put_symbol(&bw, main_code, SYM_TABLES);
            }
        }
        // Header bits: the audio flag, then the keep-old-lengths flag, then for audio the channel
        // count minus one in two bits.
        bw.put(to_audio ? 1 : 0, 1);
        bw.put(1, 1);  // keep the old lengths: entries are coded as changes to them
        if (to_audio) {
            bw.put(static_cast<uint32_t>(new_channels - 1), 2);
        }
        size_t n = lengths.size();
        // Run-length pass: (symbol, extra bits, extra value).
        struct Item {
            int sym, nbits;
            uint32_t extra;
        };
        std::vector<Item> items;
        size_t i = 0;
        while (i < n) {
            if (lengths[i] == 0) {
                size_t run = 1;
                // Zero runs are capped at 138. Symbol 18 with 7 extra bits covers 11..138, and
                // symbol 17 with 3 covers 3..10.
                while (i + run < n && lengths[i + run] == 0 && run < 138) {
                    ++run;
                }
                if (run >= 11) {
                    items.push_back({18, 7, static_cast<uint32_t>(run - 11)});
                    i += run;
                    continue;
                }
                if (run >= 3) {
                    items.push_back({17, 3, static_cast<uint32_t>(run - 3)});
                    i += run;
                    continue;
                }
            }
            // Symbol 16 repeats the previous entry 3..6 times: five 7s after a 7 become one 16
            // with extra 2.
            if (i > 0) {
                size_t run = 0;
                while (i + run < n && lengths[i + run] == lengths[i - 1] && run < 6) {
                    ++run;
                }
                if (run >= 3) {
                    items.push_back({16, 2, static_cast<uint32_t>(run - 3)});
                    i += run;
                    continue;
                }
            }
            // Otherwise the entry is its difference from the old length mod 16: old 5 and new 3
            // give symbol 14.
            items.push_back({(lengths[i] - old_lengths[i]) & 15, 0, 0});
            ++i;
        }
        std::vector<uint32_t> freq(19, 0);
        for (const Item& it : items) {
            freq[static_cast<size_t>(it.sym)]++;
        }
        // The 19 bit-length symbols get a code of their own, whose lengths go out as plain 4-bit
        // fields.
        Code bl = make_code(huffman_lengths(freq, 15));
        for (int k = 0; k < 19; ++k) {
            bw.put(bl.length[static_cast<size_t>(k)], 4);
        }
        for (const Item& it : items) {
            put_symbol(&bw, bl, it.sym);
            if (it.nbits) {
                bw.put(it.extra, it.nbits);
            }
        }
        if (cut_after_tables) {
            // These tables close the previous member's packed data.
            bw.align();
            // The spare byte the unpacker may read past the last code.
            bw.put(0, 8);
            // The bytes so far belong to the previous member; this member's codes start in a fresh
            // writer on a byte boundary.
            cut_bytes.swap(bw.bytes);
            bw = BitWriter{};
            cut_after_tables = false;
        }
        // Later tables are coded against these, so the copy has to follow the item pass.
        std::copy(lengths.begin(), lengths.end(), old_lengths);
        if (to_audio) {
            channels = new_channels;
            if (current_channel >= channels) {
                current_channel = 0;
            }
            for (int c = 0; c < channels; ++c) {
                // Each channel takes the next 257 lengths.
                audio_code[c] = make_code(
                    std::vector<uint8_t>(lengths.begin() + c * AUDIO_SIZE, lengths.begin() + (c + 1) * AUDIO_SIZE));
            }
        } else {
            main_code = make_code(std::vector<uint8_t>(lengths.begin(), lengths.begin() + MAIN_SIZE));
            dist_code =
                make_code(std::vector<uint8_t>(lengths.begin() + MAIN_SIZE, lengths.begin() + MAIN_SIZE + DIST_SIZE));
            length_code = make_code(std::vector<uint8_t>(lengths.begin() + MAIN_SIZE + DIST_SIZE, lengths.end()));
        }
        audio = to_audio;
        have_tables = true;
    }

    // Codes hist[from, to) in LZ mode under one fresh set of tables.
    void lz_block(size_t from, size_t to) {
        std::vector<LzSym> syms;
        parse_lz(from, to, &syms);
        std::vector<uint32_t> fm(MAIN_SIZE, 0), fd(DIST_SIZE, 0), fl(LENGTH_SIZE, 0);
        fm[SYM_TABLES] = 1;  // the next table change must have a code
        for (const LzSym& s : syms) {
            // Matches count their distance slot and old-distance codes their length slot. Repeat
            // and short forms use only the main table.
            fm[s.main]++;
            if (s.main >= SYM_MATCH) {
                fd[static_cast<size_t>(s.aux)]++;
            } else if (s.main >= SYM_OLD && s.main < SYM_SHORT) {
                fl[static_cast<size_t>(s.aux)]++;
            }
        }
        // Sent as one list: main, then distance, then length tables, 374 entries.
        std::vector<uint8_t> lengths = huffman_lengths(fm, 15);
        std::vector<uint8_t> ld = huffman_lengths(fd, 15), ll = huffman_lengths(fl, 15);
        lengths.insert(lengths.end(), ld.begin(), ld.end());
        lengths.insert(lengths.end(), ll.begin(), ll.end());
        send_tables(lengths, false, channels);
        // The extra bits follow the order the unpacker reads: a full match's length extra comes
        // before its distance code.
        for (const LzSym& s : syms) {
            put_symbol(&bw, main_code, s.main);
            if (s.main >= SYM_MATCH) {
                bw.put(s.extra1, s.extra1_bits);
                put_symbol(&bw, dist_code, s.aux);
                bw.put(s.extra2, s.extra2_bits);
            } else if (s.main >= SYM_OLD && s.main < SYM_SHORT) {
                put_symbol(&bw, length_code, s.aux);
                bw.put(s.extra1, s.extra1_bits);
            } else if (s.main >= SYM_SHORT && s.main < SYM_TABLES) {
                bw.put(s.extra1, s.extra1_bits);
            }
        }
    }

    // Codes hist[from, to) in audio mode with `n` channels.
    void audio_block(size_t from, size_t to, int n) {
        // Picks up at the channel the last audio block stopped at, or 0 if the count shrank.
        int channel = current_channel >= n ? 0 : current_channel;
        std::vector<uint8_t> deltas;
        deltas.reserve(to - from);
        std::vector<std::vector<uint32_t>> freq(static_cast<size_t>(n), std::vector<uint32_t>(AUDIO_SIZE, 0));
        // Predictor steps run on a copy that is committed once every delta is coded.
        AudioState sim = audio_state;
        for (size_t p = from; p < to; ++p) {
            int d = audio_step(&sim, channel, hist[p]);
            deltas.push_back(static_cast<uint8_t>(d));
            freq[static_cast<size_t>(channel)][static_cast<size_t>(d)]++;
            // Bytes are interleaved: with n 2 starting at channel 0, even offsets go to channel 0.
            channel = (channel + 1) % n;
        }
        std::vector<uint8_t> lengths;
        for (int c = 0; c < n; ++c) {
            // 256 is the audio table-change code, so each channel keeps one for the next
            // send_tables.
            freq[static_cast<size_t>(c)][256] = 1;
            std::vector<uint8_t> l = huffman_lengths(freq[static_cast<size_t>(c)], 15);
            lengths.insert(lengths.end(), l.begin(), l.end());
        }
        send_tables(lengths, true, n);
        for (uint8_t d : deltas) {
            // After send_tables, current_channel is the same starting channel as in the
            // simulation, so each delta is coded with the table built from its own counts.
            put_symbol(&bw, audio_code[current_channel], d);
            current_channel = (current_channel + 1) % channels;
        }
        audio_state = sim;
    }
};

// Little-endian, low byte first.
void put16(std::vector<uint8_t>* v, uint32_t x) {
    v->push_back(static_cast<uint8_t>(x));
    v->push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>* v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

void fix_crc(std::vector<uint8_t>* a, size_t at) {
    // The header CRC covers the header from offset+2 to its end, with the size read from the
    // 16-bit field at offset+5. Only the low 16 bits of the CRC-32 are stored.
    size_t size = (*a)[at + 5] | ((*a)[at + 6] << 8);
    uint32_t crc = crc_update(0, a->data() + at + 2, size - 2);
    (*a)[at] = static_cast<uint8_t>(crc);
    (*a)[at + 1] = static_cast<uint8_t>(crc >> 8);
}

bool segments_ok(const RarwMember& m) {
    for (const RarwSegment& s : m.segments) {
        // Only 0 (LZ) to 4 audio channels are accepted.
        if (s.channels < 0 || s.channels > 4) {
            return false;
        }
    }
    return true;
}

}  // namespace

uint32_t rarw_crc32(const uint8_t* data, size_t length) { return crc_update(0, data, length); }

void rarw_fix_header_crc(std::vector<uint8_t>* archive, size_t offset) { fix_crc(archive, offset); }

bool rarw_build(const RarwArchive& archive, std::vector<uint8_t>* out, std::vector<RarwPlacement>* placements) {
    out->clear();
    if (placements) {
        placements->clear();
    }
    const auto& members = archive.members;
    bool compressed_seen = false;
    // Every member is checked before any byte is written, so a false return leaves *out empty.
    for (size_t i = 0; i < members.size(); ++i) {
        const RarwMember& m = members[i];
        // Unpackers disagree on whether a stored member inside a solid chain
        // feeds the window, so we never write one there.
        if (archive.solid && !m.compress && compressed_seen) {
            return false;
        }
        compressed_seen = compressed_seen || m.compress;
        if (!segments_ok(m) || m.data.size() > 0x7FFFFFFF) {
            return false;
        }
        // Trailing tables need a solid chain, a compressed member with data, and a compressed
        // member right before it.
        if (m.tables_trail_previous &&
            (!archive.solid || !m.compress || m.data.empty() || i == 0 || !members[i - 1].compress)) {
            return false;
        }
    }

    std::vector<uint8_t> a = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    // Main header: CRC placeholder, type byte, solid flag, size 13, then reserved zero fields.
    size_t main_at = a.size();
    put16(&a, 0);
    a.push_back(0x73);
    put16(&a, archive.solid ? 0x08 : 0x00);
    put16(&a, 13);
    put16(&a, 0);
    put32(&a, 0);
    fix_crc(&a, main_at);

    Encoder enc;
    bool chain_started = false;
    // Appends a file header, sized 32 plus the name length, then the packed bytes. The header's
    // CRC is over the unpacked data and its method byte differs between compressed and stored
    // members.
    auto emit_member = [&](const RarwMember& m, bool solid_flag, const std::vector<uint8_t>& packed) {
        std::string name = m.name;
        std::replace(name.begin(), name.end(), '/', '\\');
        uint32_t crc = rarw_crc32(m.data.data(), m.data.size());
        size_t at = a.size();
        put16(&a, 0);
        a.push_back(0x74);
        uint16_t flags = 0x8000 | 0x80;  // data follows; 1 MiB dictionary
        if (solid_flag) {
            flags |= 0x10;
        }
        put16(&a, flags);
        put16(&a, static_cast<uint32_t>(32 + name.size()));
        put32(&a, static_cast<uint32_t>(packed.size()));
        put32(&a, static_cast<uint32_t>(m.data.size()));
        a.push_back(0);  // host: MS-DOS
        put32(&a, crc);
        put32(&a, 0x5C210000);  // 2026-01-01 00:00
        a.push_back(20);
        a.push_back(m.compress ? 0x33 : 0x30);
        put16(&a, static_cast<uint32_t>(name.size()));
        put32(&a, 0x20);
        a.insert(a.end(), name.begin(), name.end());
        fix_crc(&a, at);
        size_t data_at = a.size();
        a.insert(a.end(), packed.begin(), packed.end());
        if (placements) {
            placements->push_back({at, data_at, packed.size()});
        }
    };

    bool held_solid_flag = false;  // of a member whose data waits for its successor's tables
    for (size_t i = 0; i < members.size(); ++i) {
        const RarwMember& m = members[i];
        // Stored members are written as they are and never touch the encoder.
        if (!m.compress) {
            emit_member(m, false, m.data);
            continue;
        }
        // A solid chain continues from the previous compressed member; otherwise each member
        // starts from a reset encoder.
        bool continues = archive.solid && chain_started;
        if (!continues) {
            enc.reset_chain();
            chain_started = true;
        }
        enc.cut_after_tables = m.tables_trail_previous;
        size_t from = enc.hist.size();
        enc.hist.insert(enc.hist.end(), m.data.begin(), m.data.end());
        size_t end = enc.hist.size();
        std::vector<RarwSegment> segs = m.segments;
        if (segs.empty()) {
            // With no segments, one LZ segment covers all the data.
            segs.push_back({m.data.size(), 0});
        }
        size_t pos = from;
        for (size_t s = 0; s < segs.size() && pos < end; ++s) {
            // Earlier segments are capped at the data's end, and the last one takes whatever is
            // left.
            size_t seg_end = s + 1 == segs.size() ? end : std::min(end, pos + segs[s].bytes);
            if (segs[s].channels > 0) {
                enc.audio_block(pos, seg_end, segs[s].channels);
            } else {
                // Example: a 10000-byte segment with 4096 becomes blocks of 4096, 4096 and 1808,
                // each under its own tables.
                size_t step = m.lz_table_bytes ? m.lz_table_bytes : seg_end - pos;
                for (size_t p = pos; p < seg_end; p += step) {
                    enc.lz_block(p, std::min(seg_end, p + step));
                }
            }
            pos = seg_end;
        }
        if (m.tables_trail_previous) {
            // The tables just sent closed the previous member's data into cut_bytes, so that
            // member is written now, before this one.
            emit_member(members[i - 1], held_solid_flag, enc.cut_bytes);
        }
        // The next member will send its tables at the end of this one, so the writer stays open
        // and this member is written when that cut happens.
        if (i + 1 < members.size() && members[i + 1].tables_trail_previous) {
            held_solid_flag = continues;
            continue;
        }
        // The unpacker may need one spare byte after the last code.
        enc.bw.align();
        enc.bw.put(0, 8);
        std::vector<uint8_t> packed;
        packed.swap(enc.bw.bytes);
        enc.bw = BitWriter{};
        // Only in non-solid archives, where a member's stream stands alone and its encoder state
        // is dropped with packed.
        if (archive.store_incompressible && !archive.solid && packed.size() >= m.data.size()) {
            RarwMember as_stored = m;
            as_stored.compress = false;
            emit_member(as_stored, false, m.data);
            continue;
        }
        // The solid flag goes on every member after a chain's first.
        emit_member(m, continues, packed);
    }
    // Fixed end-of-archive block.
    static const uint8_t END[7] = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};
    a.insert(a.end(), END, END + 7);
    out->swap(a);
    return true;
}

bool rarw_write_file(const RarwArchive& archive, const char* path) {
    std::vector<uint8_t> bytes;
    // A failed build returns before any file is opened.
    if (!rarw_build(archive, &bytes)) {
        return false;
    }
    FILE* f = fopen(path, "wb");
    if (!f) {
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Both a short write and a failed close count as failure, and the file is closed either way.
    ok = (fclose(f) == 0) && ok;
    return ok;
}
