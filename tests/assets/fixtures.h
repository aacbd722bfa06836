// Shared helpers for the asset tests: temp folders, deterministic content,
// hand-assembled archive blocks and the unar oracle.
#pragma once

#include "tools/rarwriter/rarwriter.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A fresh folder under /tmp, removed with its contents on destruction.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const Bytes& data);  // makes parent folders
Bytes text_bytes(const std::string& s);

// Content with the kinds of redundancy the method is built for.
Bytes prose(size_t n, uint32_t seed);    // word-like text, many repeats
Bytes noise(size_t n, uint32_t seed);    // incompressible
Bytes waveform(size_t n, int channels);  // 8-bit interleaved sine-ish samples

// Archive pieces assembled by hand, for cases the writer will not produce.
Bytes archive_start(uint16_t main_flags = 0);
// A file header with its data; the header checksum is filled in.
Bytes file_block(const std::string& name, const Bytes& packed, uint32_t unp_size, uint32_t crc, uint16_t flags = 0x8080,
                 uint8_t version = 20, uint8_t method = 0x33);
Bytes end_block();
Bytes cat(std::initializer_list<Bytes> parts);

// MSB-first bit packing for hand-made packed streams.
struct Bits {
    Bytes bytes;
    int used = 0;
    void put(uint32_t v, int n);
    Bytes done();  // aligned, plus one spare byte
};

// unar available? When not, tests that need it skip with a message.
bool have_unar();
// Extracts member `index` (archive order) with unar; false when unar fails.
bool unar_member(const std::string& archive, int index, Bytes* out);
