// The archive reader against our writer, against unar (an independent
// unpacker), against hand-assembled streams and against damaged archives.
#include "assets/rar_reader.h"
#include "tests/assets/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

// Looks a member up in memory; checks the failure contract on the way.
bool get(const Bytes& archive, const std::string& name, Bytes* out) {
    // Starts from a non-null pointer and a nonzero size, so a failed lookup passes the checks
    // below only if it resets both to null and 0.
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 12345;
    int ok = rar_get_member_mem(&data, &size, name.c_str(), archive.data(), archive.size());
    if (!ok) {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0u);
        return false;
    }
    EXPECT_NE(data, nullptr);
    // On success the buffer belongs to the caller, hence the free after copying. Even an empty
    // member must come back with a non-null pointer.
    out->assign(data, data + size);
    free(data);
    return true;
}

// compress is left as RarwMember sets it. segments and lz_table_bytes are passed straight through.
RarwMember member(const std::string& name, Bytes data, std::vector<RarwSegment> segments = {},
                  size_t lz_table_bytes = 0) {
    RarwMember m;
    m.name = name;
    m.data = std::move(data);
    m.segments = std::move(segments);
    m.lz_table_bytes = lz_table_bytes;
    return m;
}

Bytes long_range_repeats() {
    // A block seen again ~900 KB later: far distances, the window wraps.
    Bytes a = prose(150000, 7);
    // Layout a, b, a, c, b is 2,200,000 bytes. The second a starts 950,000 bytes after the first,
    // and the second b starts 1,250,000 bytes after the first b.
    Bytes b = noise(800000, 8);
    Bytes c = prose(300000, 9);
    Bytes out = cat({a, b, a, c, b});
    return out;
}

// make builds the case's archive afresh each run. When unar_can_check is false, unar's output is
// not compared for that case.
struct RoundTrip {
    const char* name;
    std::function<RarwArchive()> make;
    bool unar_can_check;
};

const RoundTrip ROUND_TRIPS[] = {
    {"stored",
     [] {
         RarwArchive a;
         RarwMember s = member("plain.txt", prose(5000, 1));
         s.compress = false;
         // A zero-length stored member: get still expects success with a non-null buffer.
         RarwMember e = member("empty.txt", {});
         e.compress = false;
         a.members = {s, e};
         return a;
     },
     true},
    {"text",
     [] {
         RarwArchive a;
         a.members = {member("text.txt", prose(200000, 2))};
         return a;
     },
     true},
    {"incompressible",
     [] {
         RarwArchive a;
         a.members = {member("noise.bin", noise(70000, 3))};
         return a;
     },
     true},
    {"tiny members",
     [] {
         RarwArchive a;
         // One- and two-byte members, an empty one and a 1000-byte run of a single byte.
         a.members = {member("one.bin", {42}), member("two.bin", {1, 1}), member("empty.bin", {}),
                      member("rep.bin", Bytes(1000, 'z'))};
         return a;
     },
     true},
    {"table changes",
     [] {
         RarwArchive a;
         // lz_table_bytes of 40000 over 300000 bytes of text, the case named for its table
         // changes.
         a.members = {member("t.txt", prose(300000, 4), {}, 40000)};
         return a;
     },
     true},
    {"audio 1 channel",
     [] {
         RarwArchive a;
         a.members = {member("a1.raw", waveform(60000, 1), {{0, 1}})};
         return a;
     },
     true},
    {"audio 2 channels",
     [] {
         RarwArchive a;
         // 60001 is odd, so the two-channel data does not split evenly between the channels.
         a.members = {member("a2.raw", waveform(60001, 2), {{0, 2}})};
         return a;
     },
     true},
    {"audio 4 channels",
     [] {
         RarwArchive a;
         a.members = {member("a4.raw", waveform(80000, 4), {{0, 4}})};
         return a;
     },
     true},
    {"lz then audio then lz",
     [] {
         RarwArchive a;
         // Segments are {length, channels} in the data's order: 20000 text, 30000 two-channel
         // audio, 20000 text, then a 0-length segment for the remaining 9000 three-channel bytes.
         Bytes d = cat({prose(20000, 5), waveform(30000, 2), prose(20000, 5), waveform(9000, 3)});
         a.members = {member("mixed.bin", d, {{20000, 0}, {30000, 2}, {20000, 0}, {0, 3}})};
         return a;
     },
     true},
    {"window wraps",
     [] {
         RarwArchive a;
         a.members = {member("big.bin", long_range_repeats())};
         return a;
     },
     true},
    {"solid chain",
     [] {
         RarwArchive a;
         a.solid = true;
         // again.txt starts with first.txt's 50000 bytes, so in the solid chain it can refer back
         // across sound.raw. last.txt reuses the same prose seed.
         a.members = {member("first.txt", prose(50000, 11)), member("sound.raw", waveform(40000, 2), {{0, 2}}),
                      member("again.txt", cat({prose(50000, 11), prose(9000, 12)}), {}, 20000),
                      member("noise.bin", noise(5000, 13)), member("last.txt", prose(30000, 11))};
         return a;
     },
     true},
    {"solid chain across the window",
     [] {
         RarwArchive a;
         a.solid = true;
         Bytes big = long_range_repeats();
         // The long sample split into two members, then its first 100000 bytes again as a third,
         // so matches can reach back into earlier members.
         a.members = {member("p1.bin", Bytes(big.begin(), big.begin() + 700000)),
                      member("p2.bin", Bytes(big.begin() + 700000, big.end())),
                      member("p3.bin", Bytes(big.begin(), big.begin() + 100000))};
         return a;
     },
     true},
    {"solid chain after non-solid members",
     [] {
         RarwArchive a;
         a.solid = true;
         // The stored member leads the chain. rarw_build accepts that, unlike the stored member
         // after a compressed one in ReadsFromAFileAndCompresses.
         RarwMember s = member("stored.txt", prose(3000, 20));
         s.compress = false;
         a.members = {s, member("x.txt", prose(8000, 21)), member("y.txt", prose(8000, 21))};
         return a;
     },
     true},
    // unar ignores a table change that is the very last thing in a member.
    {"tables sent with the previous member",
     [] {
         RarwArchive a;
         a.solid = true;
         RarwMember second = member("second.raw", waveform(20000, 2), {{0, 2}});
         // Both later members get tables_trail_previous, so their table changes travel at the end
         // of the member before them.
         second.tables_trail_previous = true;
         RarwMember third = member("third.txt", prose(20000, 31));
         third.tables_trail_previous = true;
         a.members = {member("first.txt", prose(20000, 30)), second, third};
         return a;
     },
     false},
};

TEST(RarRoundTrip, ReaderAndUnarGiveBackEveryMember) {
    // Without unar the test still runs, comparing with our reader alone.
    bool unar = have_unar();
    if (!unar) {
        printf("unar not found: checking against our reader only\n");
    }
    TempDir dir;
    for (const RoundTrip& rt : ROUND_TRIPS) {
        // The case name, and below it the member name, are attached to any failure.
        SCOPED_TRACE(rt.name);
        RarwArchive archive = rt.make();
        Bytes bytes;
        ASSERT_TRUE(rarw_build(archive, &bytes));
        // The archive is written to disk for unar, which picks members by their index i.
        std::string path = dir.file(std::string(rt.name) + ".rar");
        write_file(path, bytes);
        for (size_t i = 0; i < archive.members.size(); ++i) {
            const RarwMember& m = archive.members[i];
            SCOPED_TRACE(m.name);
            Bytes got;
            ASSERT_TRUE(get(bytes, m.name, &got));
            EXPECT_TRUE(got == m.data) << "size " << got.size() << " vs " << m.data.size();
            if (unar && rt.unar_can_check) {
                Bytes theirs;
                ASSERT_TRUE(unar_member(path, static_cast<int>(i), &theirs));
                EXPECT_TRUE(theirs == m.data) << "unar size " << theirs.size();
            }
        }
    }
}

// Random mixes of modes, channel counts, table changes and chain layouts:
// the places where a writer and a reader could agree on a private mistake.
TEST(RarRoundTrip, RandomMixesAgreeWithUnar) {
    if (!have_unar()) {
        GTEST_SKIP() << "unar not found: install it (scripts/setup) to compare with an independent unpacker";
    }
    TempDir dir;
    uint32_t seed = 12345;
    // A linear congruential step. (seed >> 8) % n gives 0..n-1 and advances seed, so every draw
    // below depends on the order of the calls.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        RarwArchive a;
        a.solid = next(2) == 0;
        // 1 to 4 members, each made of 1 to 4 pieces of 1 to 6000 bytes.
        int count = 1 + static_cast<int>(next(4));
        for (int i = 0; i < count; ++i) {
            Bytes data;
            std::vector<RarwSegment> segs;
            int pieces = 1 + static_cast<int>(next(4));
            for (int p = 0; p < pieces; ++p) {
                size_t n = 1 + next(6000);
                // One piece in three is plain outright. The rest draw 0..4 channels, where 0 again
                // means no audio.
                int channels = next(3) == 0 ? 0 : static_cast<int>(next(5));
                // Text three times in four, noise otherwise. The current LCG state doubles as the
                // content seed.
                Bytes piece = channels ? waveform(n, channels) : (next(4) ? prose(n, seed) : noise(n, seed));
                data.insert(data.end(), piece.begin(), piece.end());
                segs.push_back({n, channels});
            }
            // Half the members keep lz_table_bytes at 0; the others get 1..3000.
            RarwMember m = member("m" + std::to_string(i) + ".bin", data, segs, next(2) ? 0 : 1 + next(3000));
            // A member is stored one time in eight, but never in a solid archive, since rarw_build
            // refuses a stored member after a compressed one there.
            m.compress = next(8) != 0 || a.solid;
            a.members.push_back(m);
        }
        Bytes bytes;
        ASSERT_TRUE(rarw_build(a, &bytes));
        // Every round overwrites the same mix.rar.
        std::string path = dir.file("mix.rar");
        write_file(path, bytes);
        for (size_t i = 0; i < a.members.size(); ++i) {
            Bytes ours, theirs;
            ASSERT_TRUE(get(bytes, a.members[i].name, &ours)) << "member " << i;
            EXPECT_TRUE(ours == a.members[i].data) << "member " << i;
            ASSERT_TRUE(unar_member(path, static_cast<int>(i), &theirs)) << "member " << i;
            EXPECT_TRUE(theirs == a.members[i].data) << "member " << i;
        }
    }
}

TEST(RarRoundTrip, ReadsFromAFileAndCompresses) {
    TempDir dir;
    RarwArchive a;
    a.members = {member("doc.txt", prose(100000, 40))};
    std::string path = dir.file("a.rar");
    ASSERT_TRUE(rarw_write_file(a, path.c_str()));
    uint8_t* data = nullptr;
    uint32_t size = 0;
    // The member was written as doc.txt; asking for DOC.TXT still finds it.
    ASSERT_TRUE(rar_get_member(&data, &size, "DOC.TXT", path.c_str()));
    EXPECT_TRUE(Bytes(data, data + size) == a.members[0].data);
    free(data);
    // A missing file and a folder given as the archive both make the lookup fail.
    EXPECT_FALSE(rar_get_member(&data, &size, "doc.txt", dir.file("absent.rar").c_str()));
    EXPECT_FALSE(rar_get_member(&data, &size, "doc.txt", dir.path.c_str()));  // a folder

    Bytes bytes;
    ASSERT_TRUE(rarw_build(a, &bytes));
    EXPECT_LT(bytes.size(), 100000u * 2 / 5);  // word-like text packs well below 40 %

    RarwArchive mixed;
    mixed.solid = true;
    mixed.members = {member("x.txt", prose(100, 1)), member("y.txt", prose(100, 2))};
    mixed.members[1].compress = false;
    EXPECT_FALSE(rarw_build(mixed, &bytes));  // stored inside a solid chain: refused
    // A refused build leaves bytes empty rather than holding the archive built before.
    EXPECT_TRUE(bytes.empty());

    // Incompressible members may be stored instead, and still read back.
    a.store_incompressible = true;
    a.members.push_back(member("noise.bin", noise(20000, 41)));
    std::vector<RarwPlacement> at;
    // at gives each member's header and data offsets in the archive.
    ASSERT_TRUE(rarw_build(a, &bytes, &at));
    // Offset 25 is METHOD in the file-header layout below. The text member keeps a compressed
    // method, and the noise member gets 0x30, the stored method the damage cases also use.
    EXPECT_EQ(bytes[at[0].header + 25], 0x33);
    EXPECT_EQ(bytes[at[1].header + 25], 0x30);
    Bytes got;
    ASSERT_TRUE(get(bytes, "noise.bin", &got));
    EXPECT_TRUE(got == a.members[1].data);
}

// ---------------------------------------------------------------- hand-made streams

// Tables where every code of one table has the same length, so a symbol's
// code is simply its index: main 9 bits, distance 6 bits, length 5 bits.
// Table entries themselves are sent with a flat 5-bit code.
void flat_tables(Bits* b, const std::vector<uint8_t>& lengths) {
    b->put(0, 1);  // not audio
    b->put(0, 1);  // fresh lengths
    // 19 table-code lengths of 4 bits, all 5, so each table symbol 0..18 gets the 5-bit code equal
    // to its value, and each length l below is sent as l itself.
    for (int i = 0; i < 19; ++i) {
        b->put(5, 4);
    }
    for (uint8_t l : lengths) {
        b->put(l, 5);
    }
}

std::vector<uint8_t> flat_lengths() {
    // 298 main, 48 distance and 28 length entries make 374, the count the table-change and
    // empty-table streams send.
    std::vector<uint8_t> l(298, 9);
    l.insert(l.end(), 48, 6);
    l.insert(l.end(), 28, 5);
    return l;
}

// write emits the packed bits. unp_size goes into the file header as the unpacked size.
struct Stream {
    const char* name;
    std::function<void(Bits*)> write;
    uint32_t unp_size;
    const char* expect;  // null: must fail
};

const Stream STREAMS[] = {
    {"literals, short, long, repeat and old-distance matches",
     [](Bits* b) {
         flat_tables(b, flat_lengths());
         // The output is 2 literals, then 2 + 3 + 3 + 2 + 7 copied bytes: 19 in all.
         b->put('a', 9);
         b->put('b', 9);
         b->put(261, 9), b->put(1, 2);                // length 2, distance 2
         b->put(270, 9), b->put(1, 6);                // length 3, distance 2
         b->put(256, 9);                              // again: length 3, distance 2
         b->put(257, 9), b->put(0, 5);                // newest old distance (2), length 2
         b->put(274, 9), b->put(4, 6), b->put(1, 1);  // length 7, distance 4 + 1 + 1 = 6
     },
     19, "abababababababababa"},
    {"a table change mid-stream",
     [](Bits* b) {
         flat_tables(b, flat_lengths());
         b->put('x', 9);
         // Symbol 269 asks for new tables, so the bits after it are read as a table header again.
         b->put(269, 9);
         b->put(0, 1), b->put(1, 1);  // keep the previous lengths: all changes 0
         for (int i = 0; i < 19; ++i) {
             b->put(5, 4);
         }
         // 374 zero changes, one per main, distance and length entry, so the tables stay as
         // flat_tables sent them and 'y' still decodes in 9 bits.
         for (int i = 0; i < 374; ++i) {
             b->put(0, 5);
         }
         b->put('y', 9);
     },
     2, "xy"},
    {"over-subscribed table code",
     [](Bits* b) {
         // Two header bits, then 19 one-bit table codes, far more than a 1-bit code can hold.
         b->put(0, 2);
         for (int i = 0; i < 19; ++i) {
             b->put(1, 4);
         }
     },
     1, nullptr},
    {"repeat code with nothing before it",
     [](Bits* b) {
         b->put(0, 2);
         for (int i = 0; i < 19; ++i) {
             b->put(5, 4);
         }
         // Table symbol 16 repeats the previous length, yet it is the first entry. Two count bits
         // and zeros for the rest follow.
         b->put(16, 5);
         b->put(0, 2);
         for (int i = 0; i < 400; ++i) {
             b->put(0, 5);
         }
     },
     1, nullptr},
    {"symbol from an empty table",
     [](Bits* b) {
         // All 374 lengths are 0, so the main table has no codes and the first symbol cannot be
         // read.
         flat_tables(b, std::vector<uint8_t>(374, 0));
         b->put(0, 9);
     },
     1, nullptr},
    {"pattern with no code",
     [](Bits* b) {
         std::vector<uint8_t> l(374, 0);
         l['a'] = 1;  // only "0" is a code
         flat_tables(b, l);
         // The 0 bit decodes 'a'; the second byte then fails on the 1 bit.
         b->put(0, 1);
         b->put(1, 1);
     },
     2, nullptr},
    {"repeat before any match",
     [](Bits* b) {
         flat_tables(b, flat_lengths());
         // 256 repeats the last match, and there has been none.
         b->put(256, 9);
     },
     2, nullptr},
    {"old distance never set",
     [](Bits* b) {
         flat_tables(b, flat_lengths());
         b->put('a', 9);
         // 258 with length code 0 uses an old-distance slot that no match has filled.
         b->put(258, 9), b->put(0, 5);
     },
     3, nullptr},
    {"distance before the first byte",
     [](Bits* b) {
         flat_tables(b, flat_lengths());
         b->put('a', 9);
         // Distance 2 when only one byte has been written.
         b->put(261, 9), b->put(1, 2);
     },
     3, nullptr},
    {"match past the member's end",
     [](Bits* b) {
         flat_tables(b, flat_lengths());
         b->put('a', 9), b->put('b', 9);
         // Two bytes plus a 3-byte match make 5, one more than unp_size 4.
         b->put(270, 9), b->put(1, 6);
     },
     4, nullptr},
    {"packed data runs out",
     [](Bits* b) {
         flat_tables(b, flat_lengths());
         // One literal where 40 bytes are promised, so decoding must stop when the packed bits run
         // out.
         b->put('a', 9);
     },
     40, nullptr},
};

TEST(RarStream, HandMadeStreams) {
    bool unar = have_unar();
    TempDir dir;
    for (const Stream& s : STREAMS) {
        SCOPED_TRACE(s.name);
        Bits b;
        s.write(&b);
        Bytes packed = b.done();
        Bytes expect = s.expect ? text_bytes(s.expect) : Bytes(s.unp_size, 0);
        uint32_t crc = rarw_crc32(expect.data(), expect.size());
        // The archive is assembled around the packed bits by the fixture helpers, not by
        // rarw_build.
        Bytes archive = cat({archive_start(), file_block("m.bin", packed, s.unp_size, crc), end_block()});
        Bytes got;
        if (!s.expect) {
            EXPECT_FALSE(get(archive, "m.bin", &got));
            continue;
        }
        ASSERT_TRUE(get(archive, "m.bin", &got));
        EXPECT_EQ(std::string(got.begin(), got.end()), s.expect);
        // unar is compared only on streams that must succeed.
        if (unar) {
            std::string path = dir.file("stream.rar");
            write_file(path, archive);
            Bytes theirs;
            ASSERT_TRUE(unar_member(path, 0, &theirs));
            EXPECT_EQ(std::string(theirs.begin(), theirs.end()), s.expect);
        }
    }
}

// ---------------------------------------------------------------- damaged archives

// Field offsets inside a file header.
enum { FLAGS = 3, SIZE = 5, PACK = 7, UNP = 11, CRC = 16, VER = 24, METHOD = 25, NAME_SIZE = 26 };

// Stores 16 bits least significant byte first; set32 writes two such halves.
void set16(Bytes* a, size_t at, uint32_t v) {
    (*a)[at] = static_cast<uint8_t>(v);
    (*a)[at + 1] = static_cast<uint8_t>(v >> 8);
}

void set32(Bytes* a, size_t at, uint32_t v) {
    set16(a, at, v & 0xFFFF);
    set16(a, at + 2, v >> 16);
}

// Reads 16 bits least significant byte first.
uint32_t get16(const Bytes& a, size_t at) { return a[at] | (a[at + 1] << 8); }

// A block of any type with the given header length (zero-filled body).
Bytes raw_block(uint8_t type, uint16_t flags, uint16_t size, uint32_t add = 0) {
    Bytes b(size, 0);
    b[2] = type;
    set16(&b, 3, flags);
    set16(&b, 5, size);
    // Blocks of 11 bytes or more get a 32-bit value at offset 7, right after the 7-byte common
    // head.
    if (size >= 11) {
        set32(&b, 7, add);
    }
    // The header CRC is fixed last, so the block is wrong only where a test makes it so.
    rarw_fix_header_crc(&b, 0);
    return b;
}

struct Damage {
    const char* name;
    // Edits the archive; h is the wanted member's header offset.
    std::function<void(Bytes*, size_t h)> apply;
};

// Edits to header fields call this so the CRC still matches, leaving only the changed field at
// fault.
void refix(Bytes* a, size_t h) { rarw_fix_header_crc(a, h); }

const Damage DAMAGE[] = {
    {"empty file", [](Bytes* a, size_t) { a->clear(); }},
    {"wrong marker", [](Bytes* a, size_t) { (*a)[3] ^= 1; }},
    {"main header missing", [](Bytes* a, size_t) { a->erase(a->begin() + 7, a->begin() + 20); }},
    {"main header too short",
     [](Bytes* a, size_t) {
         // Offset 12 is the size field of the main header, which starts at offset 7. The value 12
         // is one less than the 13 fixed bytes HeaderVariantsOfOlderArchivers builds it with.
         set16(a, 12, 12);
         refix(a, 7);
     }},
    {"volume archive",
     [](Bytes* a, size_t) {
         // Offset 10 holds the main header's flags.
         set16(a, 10, 0x01);
         refix(a, 7);
     }},
    {"encrypted headers",
     [](Bytes* a, size_t) {
         set16(a, 10, 0x80);
         refix(a, 7);
     }},
    {"header cut short", [](Bytes* a, size_t h) { a->resize(h + 10); }},
    {"archive ends inside packed data", [](Bytes* a, size_t h) { a->resize(h + get16(*a, h + SIZE) + 5); }},
    {"header size below 7",
     [](Bytes* a, size_t h) {
         // 5 is less than the 7 bytes every block head takes.
         set16(a, h + SIZE, 5);
         refix(a, h);
     }},
    {"header size past the end", [](Bytes* a, size_t h) { set16(a, h + SIZE, 0xFFFF); }},
    {"file header below its fixed part",
     [](Bytes* a, size_t h) {
         // 31 is one byte short of the 32-byte fixed part that HeaderVariantsOfOlderArchivers cuts
         // a file header back to.
         set16(a, h + SIZE, 31);
         refix(a, h);
     }},
    {"name past the header",
     [](Bytes* a, size_t h) {
         // A 200-byte name in a header too small to hold it.
         set16(a, h + NAME_SIZE, 200);
         refix(a, h);
     }},
    {"empty name",
     [](Bytes* a, size_t h) {
         set16(a, h + NAME_SIZE, 0);
         refix(a, h);
     }},
    {"header checksum", [](Bytes* a, size_t h) { (*a)[h + 20] ^= 1; }},
    {"salt past the header",
     [](Bytes* a, size_t h) {
         // A set flag bit announces salt (here) or extended time (below) that the header has no
         // room for.
         set16(a, h + FLAGS, get16(*a, h + FLAGS) | 0x400);
         refix(a, h);
     }},
    {"extended time past the header",
     [](Bytes* a, size_t h) {
         set16(a, h + FLAGS, get16(*a, h + FLAGS) | 0x1000);
         refix(a, h);
     }},
    {"packed size past the end",
     [](Bytes* a, size_t h) {
         // A packed size far beyond the end of the archive.
         set32(a, h + PACK, 0x7FFFFFFF);
         refix(a, h);
     }},
    {"64-bit packed size",
     [](Bytes* a, size_t h) {
         // Eight 0xFF bytes after the 32-byte fixed part act as the size's high half. They are
         // announced by flag 0x100 and counted in the header size, so the packed size no longer
         // fits in 32 bits.
         Bytes high(8, 0xFF);
         a->insert(a->begin() + static_cast<long>(h) + 32, high.begin(), high.end());
         set16(a, h + SIZE, get16(*a, h + SIZE) + 8);
         set16(a, h + FLAGS, get16(*a, h + FLAGS) | 0x100);
         refix(a, h);
     }},
    {"unpacked size beyond what the data can hold",
     [](Bytes* a, size_t h) {
         // An unpacked size near 2 GiB, far more than this member's packed data could hold.
         set32(a, h + UNP, 0x7FFFFFF0);
         refix(a, h);
     }},
    {"unpacked size over 2 GiB",
     [](Bytes* a, size_t h) {
         set32(a, h + UNP, 0x80000000);
         refix(a, h);
     }},
    {"unpacked size one short",
     [](Bytes* a, size_t h) {
         // One less than the 3000 bytes the member really holds.
         set32(a, h + UNP, 2999);
         refix(a, h);
     }},
    {"stored with sizes that differ",
     [](Bytes* a, size_t h) {
         (*a)[h + METHOD] = 0x30;
         refix(a, h);
     }},
    {"password",
     [](Bytes* a, size_t h) {
         set16(a, h + FLAGS, get16(*a, h + FLAGS) | 0x04);
         refix(a, h);
     }},
    {"split before",
     [](Bytes* a, size_t h) {
         set16(a, h + FLAGS, get16(*a, h + FLAGS) | 0x01);
         refix(a, h);
     }},
    {"split after",
     [](Bytes* a, size_t h) {
         set16(a, h + FLAGS, get16(*a, h + FLAGS) | 0x02);
         refix(a, h);
     }},
    {"unknown method",
     [](Bytes* a, size_t h) {
         (*a)[h + METHOD] = 0x36;
         refix(a, h);
     }},
    {"1.5 method",
     [](Bytes* a, size_t h) {
         (*a)[h + VER] = 15;
         refix(a, h);
     }},
    {"3.x method",
     [](Bytes* a, size_t h) {
         (*a)[h + VER] = 29;
         refix(a, h);
     }},
    {"2 MiB dictionary",
     [](Bytes* a, size_t h) {
         // Replaces the bits under mask 0xE0 with 0xA0, the value this case names a 2 MiB
         // dictionary.
         set16(a, h + FLAGS, (get16(*a, h + FLAGS) & ~0xE0u) | 0xA0);
         refix(a, h);
     }},
    {"data checksum",
     [](Bytes* a, size_t h) {
         (*a)[h + CRC] ^= 1;
         // Flips the CRC field and re-checksums the header, so only the data check can catch it.
         refix(a, h);
     }},
    {"packed byte changed", [](Bytes* a, size_t h) { (*a)[h + get16(*a, h + SIZE) + 200] ^= 0x5A; }},
    {"packed data shortened",
     [](Bytes* a, size_t h) {
         // A packed size of 100 cuts the stream well short of its real length.
         set32(a, h + PACK, 100);
         refix(a, h);
     }},
    {"sub-block before the member",
     [](Bytes* a, size_t h) {
         // The inserted blocks go right before b.txt's header; raw_block already gave them
         // matching CRCs.
         Bytes s = raw_block(0x77, 0, 14);
         a->insert(a->begin() + static_cast<long>(h), s.begin(), s.end());
     }},
    {"unknown block that must be understood",
     [](Bytes* a, size_t h) {
         // Type 0x7C without flag 0x4000, unlike the 0x7C blocks SkipsBlocksItDoesNotNeed expects
         // to be skipped.
         Bytes s = raw_block(0x7C, 0, 7);
         a->insert(a->begin() + static_cast<long>(h), s.begin(), s.end());
     }},
    {"extra data past the end",
     [](Bytes* a, size_t h) {
         // Flag 0x8000 with an extra size of 0xFFFFFFFF, reaching far past the end of the archive.
         Bytes s = raw_block(0x7A, 0x8000, 11, 0xFFFFFFFF);
         a->insert(a->begin() + static_cast<long>(h), s.begin(), s.end());
     }},
    {"protect block too short",
     [](Bytes* a, size_t h) {
         // 20 bytes, shorter than the 26-byte protect block that SkipsBlocksItDoesNotNeed accepts.
         Bytes s = raw_block(0x78, 0, 20);
         a->insert(a->begin() + static_cast<long>(h), s.begin(), s.end());
     }},
    {"marker block in the middle",
     [](Bytes* a, size_t h) {
         // A block of marker type 0x72 after the start of the archive.
         Bytes s = raw_block(0x72, 0, 7);
         a->insert(a->begin() + static_cast<long>(h), s.begin(), s.end());
     }},
};

// Two 3000-byte text members. b.txt, the second, is the one the damage tests look up.
RarwArchive two_members(bool solid) {
    RarwArchive a;
    a.solid = solid;
    a.members = {member("a.txt", prose(3000, 50)), member("b.txt", prose(3000, 51))};
    return a;
}

TEST(RarDamage, EveryDamagedArchiveFailsCleanly) {
    Bytes base;
    std::vector<RarwPlacement> at;
    ASSERT_TRUE(rarw_build(two_members(false), &base, &at));
    Bytes got;
    ASSERT_TRUE(get(base, "b.txt", &got));  // the undamaged archive reads
    for (const Damage& d : DAMAGE) {
        SCOPED_TRACE(d.name);
        Bytes a = base;
        // Each case edits a fresh copy of base, aimed at b.txt's header.
        d.apply(&a, at[1].header);
        // An exact-size copy so any read past the end is caught by ASan.
        Bytes exact(a.begin(), a.end());
        EXPECT_FALSE(get(exact, "b.txt", &got));
    }
}

TEST(RarDamage, SolidMemberFailsWhenAPredecessorIsDamaged) {
    Bytes a;
    std::vector<RarwPlacement> at;
    ASSERT_TRUE(rarw_build(two_members(true), &a, &at));
    Bytes got;
    ASSERT_TRUE(get(a, "b.txt", &got));
    // Flips a byte inside a.txt's packed data, which b.txt depends on through the solid chain.
    a[at[0].data + 100] ^= 0x33;
    EXPECT_FALSE(get(a, "b.txt", &got));
}

TEST(RarRoundTrip, ChainStartsAtTheFirstMemberEvenIfMarkedContinuing) {
    Bytes a;
    std::vector<RarwPlacement> at;
    RarwArchive arch = two_members(true);
    ASSERT_TRUE(rarw_build(arch, &a, &at));
    // Sets flag 0x10 on the first member, which the test name reads as continuing a chain. Nothing
    // comes before it, so reading must begin there anyway.
    set16(&a, at[0].header + FLAGS, get16(a, at[0].header + FLAGS) | 0x10);
    rarw_fix_header_crc(&a, at[0].header);
    Bytes got;
    ASSERT_TRUE(get(a, "b.txt", &got));
    EXPECT_TRUE(got == arch.members[1].data);
}

TEST(RarDamage, EveryByteFlipFailsOrReadsCorrectly) {
    // Only the wanted member's true content may ever come back.
    Bytes base;
    RarwArchive arch = two_members(true);
    // b.txt becomes 1500 bytes of LZ followed by two-channel audio, so both decoders are
    // exercised.
    arch.members[1].segments = {{1500, 0}, {0, 2}};
    ASSERT_TRUE(rarw_build(arch, &base));
    Bytes got;
    for (size_t i = 0; i < base.size(); i += 3) {
        Bytes a = base;
        // Every third byte is flipped, with an XOR value that changes with i.
        a[i] ^= static_cast<uint8_t>(0x81 + i);
        if (get(a, "b.txt", &got)) {
            EXPECT_TRUE(got == arch.members[1].data) << "byte " << i;
        }
    }
}

TEST(RarBlocks, SkipsBlocksItDoesNotNeed) {
    Bytes base;
    std::vector<RarwPlacement> at;
    ASSERT_TRUE(rarw_build(two_members(false), &base, &at));
    // Blocks of types 0x75, 0x76 and 0x79, and two 0x7C blocks with flag 0x4000. The last also has
    // flag 0x8000 and an extra size of 3, which the three 0xEE bytes supply.
    Bytes skippable = cat({raw_block(0x75, 0, 13), raw_block(0x76, 0, 7), raw_block(0x79, 0, 9),
                           raw_block(0x7C, 0x4000, 8), raw_block(0x7C, 0xC000, 11, 3), Bytes(3, 0xEE)});
    Bytes protect = raw_block(0x78, 0, 26);
    set32(&protect, 7, 4);  // four bytes of recovery data follow
    rarw_fix_header_crc(&protect, 0);
    skippable = cat({skippable, protect, Bytes(4, 0xDD)});
    Bytes a = base;
    // All of them go right before b.txt's header, which must still be found.
    a.insert(a.begin() + static_cast<long>(at[1].header), skippable.begin(), skippable.end());
    Bytes got;
    ASSERT_TRUE(get(a, "b.txt", &got));
    EXPECT_TRUE(got == two_members(false).members[1].data);

    // An archive may end without an end block; a missing member is then just missing.
    Bytes no_end(base.begin(), base.end() - 7);
    // With the 7-byte end block cut off, b.txt still reads and c.txt simply fails.
    EXPECT_TRUE(get(no_end, "b.txt", &got));
    EXPECT_FALSE(get(no_end, "c.txt", &got));
}

TEST(RarBlocks, HeaderVariantsOfOlderArchivers) {
    // A main header carrying a comment (its checksum covers the fixed part
    // only), and a file header with a Unicode name, extended times and a
    // comment (its checksum covers the fields, not the comment).
    Bytes body = text_bytes("stored body");
    Bytes a = archive_start();
    // Main header flags sit at 10 and its size at 12: 13 fixed bytes plus the 6 comment bytes
    // appended next.
    set16(&a, 10, 0x02);
    set16(&a, 12, 13 + 6);
    a.insert(a.end(), {'c', 'm', 't', '.', '.', '.'});
    // Starts at offset 9, past the 2-byte CRC field at 7, and covers 11 bytes.
    set16(&a, 7, rarw_crc32(a.data() + 9, 11) & 0xFFFF);  // over the 13 fixed bytes only

    Bytes f = file_block("x", body, static_cast<uint32_t>(body.size()), rarw_crc32(body.data(), body.size()),
                         0x8000 | 0x200 | 0x1000 | 0x08, 20, 0x30);
    f.resize(f.size() - body.size());
    Bytes name = text_bytes("Dir\\File.txt");
    name.push_back(0);
    name.insert(name.end(), {0x12, 0x34, 0x56});  // the Unicode part we ignore
    // Flags 0xBB00: modification time with 3 extra bytes, creation time 4 + 3.
    Bytes ext_time = {0x00, 0xBB, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Cuts back to the 32-byte fixed part, dropping the name file_block wrote.
    f.resize(32);
    f.insert(f.end(), name.begin(), name.end());
    f.insert(f.end(), ext_time.begin(), ext_time.end());
    // The name size includes the 0 byte and the Unicode tail after it.
    set16(&f, NAME_SIZE, static_cast<uint32_t>(name.size()));
    size_t fields_end = f.size();
    Bytes comment = text_bytes("a file comment");
    f.insert(f.end(), comment.begin(), comment.end());
    set16(&f, SIZE, static_cast<uint32_t>(f.size()));
    // fields_end stops before the comment, so the CRC covers the bytes after the CRC field up to
    // and including the times.
    uint32_t crc = rarw_crc32(f.data() + 2, fields_end - 2);  // over the fields
    set16(&f, 0, crc & 0xFFFF);
    f.insert(f.end(), body.begin(), body.end());

    Bytes archive = cat({a, f, end_block()});
    Bytes got;
    ASSERT_TRUE(get(archive, "dir/file.TXT", &got));
    EXPECT_TRUE(got == body);
}

}  // namespace
