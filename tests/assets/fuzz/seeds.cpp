// Small archives of every kind the writer makes, as the fuzzer's starting points.
#include "tools/rarwriter/rarwriter.h"

#include <cmath>
#include <cstdio>
#include <string>

static std::vector<uint8_t> text(size_t n, uint32_t seed)
{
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

static std::vector<uint8_t> wave(size_t n)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(128 + static_cast<int>(100 * std::sin(0.05 * static_cast<double>(i / 2))));
    }
    return out;
}

static RarwMember make(const char* name, std::vector<uint8_t> data, std::vector<RarwSegment> segs = {},
                       bool compress = true)
{
    RarwMember m;
    m.name = name;
    m.data = std::move(data);
    m.segments = std::move(segs);
    m.compress = compress;
    return m;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: rar_fuzz_seeds <folder>\n");
        return 2;
    }
    std::vector<std::pair<std::string, RarwArchive>> seeds;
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
    a.solid = true;
    a.members = {make("a.txt", text(900, 4)), make("b.bin", wave(500), {{200, 0}, {0, 3}}),
                 make("dir/c.txt", text(900, 4))};
    seeds.push_back({"solid", a});
    a.members[1].tables_trail_previous = true;
    seeds.push_back({"solid-trailing", a});
    int failures = 0;
    for (const auto& [name, archive] : seeds) {
        std::string path = std::string(argv[1]) + "/" + name + ".rar";
        if (!rarw_write_file(archive, path.c_str())) {
            fprintf(stderr, "rar_fuzz_seeds: cannot write %s\n", path.c_str());
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
