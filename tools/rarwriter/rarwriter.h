// Writes RAR 2.0 archives: stored members and members compressed with the
// 2.0 method (LZ77 with canonical Huffman tables, plus the multimedia/audio
// mode), optionally as one solid chain. Used at build time to pack the show's
// data into "data.dat", and by tests to make archives of known content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One stretch of a compressed member coded in one mode. channels 0 = LZ;
// 1..4 = audio mode with that many interleaved channels.
struct RarwSegment {
    size_t bytes;  // length of the stretch; the last segment takes whatever is left
    int channels;
};

struct RarwMember {
    std::string name;  // '/' is written as '\'
    std::vector<uint8_t> data;
    bool compress = true;
    // Empty: the whole member in LZ mode.
    std::vector<RarwSegment> segments;
    // In LZ mode, start fresh tables every this many bytes (0 = one table per
    // segment); each new table is a table change in the stream.
    size_t lz_table_bytes = 0;
    // In a solid archive: send this member's first tables at the end of the
    // previous member's packed data instead of at the start of its own.
    bool tables_trail_previous = false;
};

struct RarwArchive {
    bool solid = false;
    // In a non-solid archive, write a compressed member stored instead when
    // packing would not make it smaller (already-compressed images, music).
    bool store_incompressible = false;
    std::vector<RarwMember> members;
};

// Where each member landed in the written archive.
struct RarwPlacement {
    size_t header;  // offset of the file header
    size_t data;    // offset of the packed data
    size_t pack_size;
};

// Builds the whole archive into *out. Returns false (and leaves *out empty)
// for members it cannot write: a member over 2 GiB, a bad segment channel
// count, a stored member after the first compressed one of a solid archive
// (unpackers disagree on those), or a trailing-table request that has no
// compressed predecessor in the chain.
bool rarw_build(const RarwArchive& archive, std::vector<uint8_t>* out,
                std::vector<RarwPlacement>* placements = nullptr);

// rarw_build, then writes the result to `path`.
bool rarw_write_file(const RarwArchive& archive, const char* path);

// The archive checksum of `length` bytes (reflected CRC-32).
uint32_t rarw_crc32(const uint8_t* data, size_t length);

// Recomputes the header checksum of the block at `offset` (after a test has
// edited the header on purpose).
void rarw_fix_header_crc(std::vector<uint8_t>* archive, size_t offset);
