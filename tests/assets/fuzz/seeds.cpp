// Small archives of every kind the writer makes, as the fuzzer's starting points.
#include "tools/rarwriter/rarwriter.h"

#include <cmath>
#include <cstdio>
#include <string>

// Builds exactly n bytes of word-like text from eight fixed words. Each word is picked by a linear
// congruential step on seed, and the last word is cut short at n. The same seed always gives the
// same bytes.
static std::vector<uint8_t> text(size_t n, uint32_t seed) {
    static const char* words[] = {"tunnel ", "blob ", "fog ", "sync ", "the ", "frame\n", "glow ", "part "};
    std::vector<uint8_t> out;
    while (out.size() < n) {
        seed = seed * 1664525u + 1013904223u;
        for (const char* w = words[(seed >> 16) & 7]; *w && out.size() < n; ++w) {
            out.push_back(static_cast<uint8_t>(*w));
        }
    }
    return out;
}

// Samples a sine around 128 with amplitude 100, so every byte lies within 28..228. The i / 2 is
// integer division, so each value appears twice in a row: bytes 0 and 1 are both 128.
static std::vector<uint8_t> wave(size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(128 + static_cast<int>(100 * std::sin(0.05 * static_cast<double>(i / 2))));
    }
    return out;
}

static RarwMember make(const char* name, std::vector<uint8_t> data, std::vector<RarwSegment> segs = {},
                       bool compress = true) {
    RarwMember m;
    m.name = name;
    m.data = std::move(data);
    m.segments = std::move(segs);
    m.compress = compress;
    return m;
}

// Writes bytes to path in binary mode. A failed open, a short write or a failed close each print
// one line on stderr and make it return false.
static bool save(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f) {
        // fclose runs even after a short write, so the handle is released either way.
        ok = fclose(f) == 0 && ok;
    }
    if (!ok) {
        fprintf(stderr, "rar_fuzz_seeds: cannot write %s\n", path.c_str());
    }
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: rar_fuzz_seeds <folder>\n");
        return 2;
    }
    std::vector<std::pair<std::string, RarwArchive>> seeds;
    // One archive is reused for every seed, and each push_back copies it, so later edits leave the
    // earlier seeds as they were.
    RarwArchive a;
    a.members = {make("a.txt", text(300, 1), {}, false)};
    seeds.push_back({"stored", a});
    a.members = {make("a.txt", text(1500, 2))};
    seeds.push_back({"lz", a});
    a.members = {make("b.bin", wave(800), {{0, 2}})};
    seeds.push_back({"audio", a});
    a.members = {make("dir/c.txt", text(1200, 3)), make("b.bin", wave(600), {{0, 1}})};
    a.members[0].lz_table_bytes = 400;
    seeds.push_back({"tables", a});
    // solid stays true for both remaining seeds, so solid-trailing is a solid archive too.
    a.solid = true;
    a.members = {make("a.txt", text(900, 4)), make("b.bin", wave(500), {{200, 0}, {0, 3}}),
                 make("dir/c.txt", text(900, 4))};
    seeds.push_back({"solid", a});
    // Only the copy left in a gets the flag. The solid and solid-trailing seeds differ just in
    // member 1's tables_trail_previous.
    a.members[1].tables_trail_previous = true;
    seeds.push_back({"solid-trailing", a});
    int failures = 0;
    for (const auto& seed : seeds) {
        const std::string& name = seed.first;
        const RarwArchive& archive = seed.second;
        std::vector<uint8_t> bytes;
        std::vector<RarwPlacement> at;
        if (!rarw_build(archive, &bytes, &at)) {
            ++failures;
            continue;
        }
        // The archive goes to <folder>/<name>.rar. A failed save is counted but does not stop the
        // other seeds.
        failures += !save(std::string(argv[1]) + "/" + name + ".rar", bytes);
        // The same packed data in the fuzzer's wrapped form (odd first byte):
        // the first two compressed members' data, sizes and checksums.
        std::vector<size_t> packed;
        // Indexes of the compressed members. Stored members have no packed stream to wrap, and an
        // archive with none of them gets no wrapped file.
        for (size_t i = 0; i < archive.members.size(); ++i) {
            if (archive.members[i].compress) {
                packed.push_back(i);
            }
        }
        if (packed.empty()) {
            continue;
        }
        // Layout: the byte 1, then the first packed size in 2 bytes, then a size (2 bytes) and
        // CRC-32 (4 bytes) for each of two members, zeros when there is no second one, then up to
        // two packed streams back to back.
        std::vector<uint8_t> w = {1};
        // Appends the low n bytes of v, least significant first, so values above 65535 lose their
        // high bits; 1500 becomes 0xDC 0x05.
        auto field = [&](uint32_t v, int n) {
            for (int k = 0; k < n; ++k) {
                w.push_back(static_cast<uint8_t>(v >> (8 * k)));
            }
        };
        auto member_of = [&](size_t k) -> const RarwMember* {
            return k < packed.size() ? &archive.members[packed[k]] : nullptr;
        };
        field(static_cast<uint32_t>(at[packed[0]].pack_size), 2);
        for (size_t k = 0; k < 2; ++k) {
            const RarwMember* m = member_of(k);
            field(m ? static_cast<uint32_t>(m->data.size()) : 0, 2);
            field(m ? rarw_crc32(m->data.data(), m->data.size()) : 0, 4);
        }
        for (size_t k = 0; k < 2 && k < packed.size(); ++k) {
            const RarwPlacement& p = at[packed[k]];
            // Copies the member's packed bytes straight out of the built archive: pack_size bytes
            // from its data offset.
            w.insert(w.end(), bytes.begin() + static_cast<long>(p.data),
                     bytes.begin() + static_cast<long>(p.data + p.pack_size));
        }
        failures += !save(std::string(argv[1]) + "/wrapped-" + name, w);
    }
    // Exit status is 1 if any build or save failed.
    return failures ? 1 : 0;
}
