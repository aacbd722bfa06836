// Small PNG and JPEG files made in memory for the loader tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

struct PngPalette {
    std::vector<uint8_t> rgb;    // 3 bytes an entry
    std::vector<uint8_t> alpha;  // tRNS alphas for the first entries (may be empty)
};

// Samples are the file's own values, `channels` per pixel (1 grey, 2 grey +
// alpha, 3 RGB, 4 RGBA, 1 palette index) at `depth` bits, row by row; they
// are packed as the format demands. trns_key: the tRNS colour of a grey or
// RGB image (1 or 3 values), empty for none.
Bytes png_make(uint32_t w, uint32_t h, int colour_type, int depth, bool interlaced,
               const std::vector<uint16_t>& samples, const PngPalette* palette = nullptr,
               const std::vector<uint16_t>& trns_key = {});

// A JPEG from R, G, B bytes (or grey bytes when grey is set), 4:4:4.
Bytes jpeg_make(uint32_t w, uint32_t h, const std::vector<uint8_t>& samples, bool grey, bool progressive,
                int quality = 100);

// An opaque RGB PNG of w x h with a smooth pattern (for the benchmark and
// size tests).
Bytes png_pattern(uint32_t w, uint32_t h, bool alpha);
Bytes jpeg_pattern(uint32_t w, uint32_t h);

// Rewrites the width and height in a PNG's IHDR (keeping its CRC valid) or a
// JPEG's SOF: a well-formed header that declares another size.
void png_set_declared_size(Bytes& png, uint32_t w, uint32_t h);
void jpeg_set_declared_size(Bytes& jpeg, uint16_t w, uint16_t h);

bool write_file(const std::string& path, const Bytes& bytes);
